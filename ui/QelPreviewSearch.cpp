#include "ui/QelPreviewSearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelDetailHits.h"
#include "source/QelInsideText.h"
#include "source/QelSourceProblem.h"
#include "text/QelFileLines.h"
#include "text/QelHitLineMap.h"
#include "text/QelHitLines.h"
#include "text/QelLineWindows.h"
#include "ui/QelQtText.h"

namespace qel {

namespace {

// The file's regular descriptor, opened without waiting (the entry may be a
// FIFO by now); -1 with Error otherwise.
int OpenRegular(const QString& Path, QString& Error, std::int64_t& Size) {
  const int fd = ::open(StringToFileName(Str(Path)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    Error = QStr(SysErrorMessage(errno));
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    Error = QStringLiteral("not a regular file");
    ::close(fd);
    return -1;
  }
  Size = st.st_size;
  return fd;
}

// The search's query, or Expression compiled under Options.
std::shared_ptr<const TQelQuery> QueryOf(const TQelPreviewQuery& Query) {
  return Query.Query ? Query.Query : TQelQuery::Compile(Str(Query.Expression), Query.Options);
}

// A line as shown: whole, or in windows around its hits, each on a row of
// its own, with a cut mark where bytes are left out; each hit marked where
// it shows, on its first line. A CR that ends the file (no LF after it) is
// no part of the line.
class TLineShaper {
 public:
  explicit TLineShaper(TQelFileLines& File) : FFile(File) {}

  TQelPreviewLine Shape(const TQelShownLine& L) {
    TQelPreviewLine line;
    line.Number = L.Number;
    std::int64_t end = L.End;
    if (end == FFile.Size() && end > L.Start && FFile.Bytes(end - 1, 1) == "\r") --end;
    HitRuns(L, FRuns);
    // Joined windows stay short: a row is laid out whole when it is shown.
    LineWindows(FFile, L.Start, end, FRuns, TQelPreviewSearch::kLongLine, TQelPreviewSearch::kWindow, FWindows,
                TQelPreviewSearch::kLongLine);
    FWindowUnits.clear();
    std::int64_t shown = L.Start;
    for (const auto& [ws, we] : FWindows) {
      if (!line.Text.isEmpty()) line.Rows.append(int(line.Text.size()));
      if (ws > shown) Cut(line);
      FWindowUnits.push_back(int(line.Text.size()));
      line.Text += Decode(ws, we);
      shown = we;
    }
    if (shown < end) Cut(line);
    for (const TQelLinePiece& p : L.Pieces) {
      // The window that shows the piece's start; none: it lies in a cut.
      auto w = std::upper_bound(FWindows.begin(), FWindows.end(), p.From,
                                [](std::int64_t At, const TQelByteSpan& W) { return At < W.first; });
      if (w == FWindows.begin()) continue;
      --w;
      const auto [ws, we] = *w;
      if (p.From > we || (p.From == we && p.To > p.From)) continue;
      const int start = FWindowUnits[std::size_t(w - FWindows.begin())] + int(Decode(ws, p.From).size());
      line.Marks.append({start, int(Decode(p.From, std::min(p.To, we)).size())});
    }
    return line;
  }

 private:
  QString Decode(std::int64_t From, std::int64_t To) {
    return QStr(Utf8Decode(FFile.Bytes(From, To - From), Utf8Policy::Cp1252));
  }
  static void Cut(TQelPreviewLine& Line) {
    Line.Cuts.append(int(Line.Text.size()));
    Line.Text += QChar(0x2026);
  }

  TQelFileLines& FFile;
  std::vector<TQelByteSpan> FRuns, FWindows;
  std::vector<int> FWindowUnits;  // where each window starts in the line's text
};

// The query's answer and details over Text, decoded into Padded as the
// search takes it. The lines show no matched texts: none are kept (the
// lengths come regardless).
bool SearchText(const TQelQuery& Query, std::string_view Text, TQelRefineDetail& Detail, String& Padded) {
  TMemoryStream stream;
  stream.WriteBuffer(Text.data(), std::int64_t(Text.size()));
  stream.SetPosition(0);
  Padded = PaddedContentText(stream);
  return Query.Evaluate(Padded, &Detail, 0);
}

bool Satisfies(const TQelQuery& Query, std::string_view Text) {
  TQelRefineDetail detail;
  String padded;
  return SearchText(Query, Text, detail, padded);
}

}  // namespace

TQelPreview TQelPreviewSearch::Load(const QString& Path, const TQelPreviewQuery& Query) {
  TQelPreview preview;
  TQelFileLines file;
  file.SetReadLimit(kReadLimit);
  try {
    std::string error;
    if (!file.Open(StringToFileName(Str(Path)), error)) {
      preview.Error = QString::fromStdString(error);
      return preview;
    }
  } catch (const Exception& e) {
    preview.Error = QStr(e.Message());
    return preview;
  }
  preview.ReadCut = file.Cut();
  std::shared_ptr<const TQelQuery> query;
  try {
    if (!Query.Expression.isEmpty()) query = QueryOf(Query);
  } catch (const Exception& e) {
    preview.Error = QStr(e.Message());
    return preview;
  }
  // A container shows its first stream that satisfies the expression on its
  // own, else its first stream.
  TQelFileLines inside;
  std::vector<TQelSourcePlace> places;
  bool isContainer = false;
  try {
    std::string first, firstName;
    std::vector<TQelSourcePlace> firstPlaces;
    bool any = false, took = false;
    int problem = 0;
    isContainer = ReadInside(
        file, Query.Sources, inside, nullptr, kReadLimit,
        [&](const std::string& Name, const std::vector<TQelSourcePlace>& Places) {
          if (Query.Expression.isEmpty() || Satisfies(*query, inside.Memory())) {
            took = true;
            preview.Inside = QString::fromStdString(Name);
            places = Places;
            return true;
          }
          if (!any) {
            first = std::string(inside.Memory());
            firstName = Name;
            firstPlaces = Places;
          }
          any = true;
          return false;
        },
        &problem);
    if (isContainer && !took) {
      if (!any) {
        preview.Error = QString::fromStdString(problem ? ContentErrorText(problem) : std::string("nothing inside"));
        return preview;
      }
      inside.OpenText(std::move(first));
      preview.Inside = QString::fromStdString(firstName);
      places = std::move(firstPlaces);
    }
  } catch (const std::exception& e) {
    preview.Error = QString::fromLocal8Bit(e.what());
    return preview;
  }
  TQelFileLines& shown = isContainer ? inside : file;
  if (isContainer) preview.ReadCut = inside.Size() >= kReadLimit;
  if (shown.Binary()) {
    preview.Binary = true;
    return preview;
  }
  const std::string_view view = shown.Memory();
  TLineShaper shaper(shown);
  // Nothing to mark (no expression, or only NOT words): the file's first lines.
  auto firstLines = [&] {
    preview.FirstLines = true;
    if (view.empty()) return;
    TQelShownLine l;
    const TQelFileLines::TRange first = shown.LineAt(0);
    l.Start = first.Start;
    l.End = first.End;
    for (l.Number = 1; l.Number <= kFirstLines; ++l.Number) {
      preview.Lines.append(shaper.Shape(l));
      TQelFileLines::TRange r;
      if (!shown.LineAfter(l.End, r)) break;
      l.Start = r.Start;
      l.End = r.End;
    }
  };
  if (Query.Expression.isEmpty()) {
    firstLines();
    return preview;
  }

  std::vector<TQelTextHit> hits;
  {
    TQelRefineDetail detail;
    String padded;
    try {
      SearchText(*query, view, detail, padded);
    } catch (const Exception& e) {
      preview.Error = QStr(e.Message());
      return preview;
    } catch (const std::exception& e) {
      // Nothing may leave a pool thread.
      preview.Error = QString::fromLocal8Bit(e.what());
      return preview;
    }
    hits = MarkedDetailHits(detail, padded, query->Options());
  }
  if (hits.size() > std::size_t(kMaxHits)) {
    hits.resize(std::size_t(kMaxHits));
    preview.HitsCut = true;
  }
  TQelHitLineMap map;
  map.Start(std::move(hits), TQelHitUnits::Text);
  map.Feed(view);
  map.Finish();
  preview.Hits = std::int64_t(map.Lines().size());
  if (map.Lines().empty()) {
    firstLines();
    return preview;
  }
  if (!map.Lines().empty()) {
    if (const TQelSourcePlace* place = PlaceAt(places, map.Lines().front().Offset)) {
      if (!preview.Inside.isEmpty()) preview.Inside += QStringLiteral("//");
      preview.Inside += QString::fromStdString(place->Label);
    }
  }

  // Each hit marked on its first line.
  TQelHitLines lines(shown, kContext, kContext, false,
                     [&](const TQelShownLine& l) { preview.Lines.append(shaper.Shape(l)); });
  for (const TQelHitLine& h : map.Lines()) lines.Add(h);
  lines.Finish();
  return preview;
}

std::int64_t TQelPreviewSearch::CountFileHits(const QString& Path, const TQelPreviewQuery& Query,
                                              const std::function<bool()>& Cancel) {
  if (Query.Expression.isEmpty()) return -1;
  QString error;
  std::int64_t size = 0;
  const int fd = OpenRegular(Path, error, size);
  if (fd < 0) return -1;
  const std::shared_ptr<const TQelQuery> query = QueryOf(Query);
  TFileStream stream(fd, Str(Path));
  if (Cancel) stream.SetCancelCheck(Cancel);
  TQelRefineDetail detail;
  try {
    query->Evaluate(PaddedContentText(stream), &detail, 0);
  } catch (const std::exception&) {
    // A read error or the count abandoned; nothing may leave a pool thread.
    return -1;
  }
  return std::int64_t(DetailHits(detail).size());
}

}  // namespace qel
