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
#include "refine/QelRefineUnit.h"
#include "text/QelFileLines.h"
#include "text/QelHitLineMap.h"
#include "text/QelHitLines.h"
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

void Configure(TQelRefine& Refine, const TQelPreviewQuery& Query) {
  const TQelContentOptions& o = Query.Options;
  Refine.SetAnySingleCharacter(o.AnySingleCharacter);
  Refine.SetAnySequenceCharacter(o.AnySequenceCharacter);
  Refine.SetMatchCase(o.MatchCase);
  Refine.SetWholeWordsOnly(o.WholeWordsOnly);
  Refine.SetWordBreaks(o.WordBreaks);
  if (o.NearLength > 0) Refine.SetNearestLength(o.NearLength);
  // The lines show no matched texts; the lengths come regardless.
  Refine.SetDetailWordLimit(0);
}

// A line's text; a CR that ends the file (no LF after it) is no part of it.
QString LineText(TQelFileLines& File, std::int64_t Start, std::int64_t End) {
  std::string_view bytes = File.Bytes(Start, End - Start);
  if (End == File.Size() && !bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.size() > std::size_t(TQelPreviewSearch::kMaxLineUnits) * 4)
    bytes = bytes.substr(0, std::size_t(TQelPreviewSearch::kMaxLineUnits) * 4);
  QString text = QStr(Utf8Decode(bytes, Utf8Policy::Cp1252));
  if (text.size() > TQelPreviewSearch::kMaxLineUnits) text.truncate(TQelPreviewSearch::kMaxLineUnits);
  return text;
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
  if (file.Binary()) {
    preview.Binary = true;
    return preview;
  }
  const std::string_view view = file.Memory();

  if (Query.Expression.isEmpty()) {
    if (view.empty()) return preview;
    TQelFileLines::TRange r = file.LineAt(0);
    for (std::int64_t n = 1; n <= kFirstLines; ++n) {
      preview.Lines.append({n, LineText(file, r.Start, r.End), {}});
      if (!file.LineAfter(r.End, r)) break;
    }
    return preview;
  }

  std::vector<TQelTextHit> hits;
  {
    TQelRefine refine;
    Configure(refine, Query);
    refine.SetTemplate(Str(Query.Expression));
    TMemoryStream stream;
    stream.WriteBuffer(view.data(), std::int64_t(view.size()));
    stream.SetPosition(0);
    TQelRefineDetail detail;
    try {
      refine.SearchTemplateInStream(stream, detail);
    } catch (const Exception& e) {
      preview.Error = QStr(e.Message());
      return preview;
    } catch (const std::exception& e) {
      // Nothing may leave a pool thread.
      preview.Error = QString::fromLocal8Bit(e.what());
      return preview;
    }
    hits = DetailHits(detail);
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

  // Each hit marked on its first line.
  TQelHitLines lines(file, kContext, kContext, false, [&](const TQelShownLine& l) {
    TQelPreviewLine shown{l.Number, LineText(file, l.Start, l.End), {}};
    for (const TQelLinePiece& p : l.Pieces) {
      const int start = int(std::min<std::int64_t>(p.Hit.Column, shown.Text.size()));
      const int end = int(std::min<std::int64_t>(p.Hit.EndColumn, shown.Text.size()));
      if (end > start || p.Hit.Size == 0) shown.Marks.append({start, std::max(0, end - start)});
    }
    preview.Lines.append(std::move(shown));
  });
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
  TQelRefine refine;
  Configure(refine, Query);
  refine.SetTemplate(Str(Query.Expression));
  TFileStream stream(fd, Str(Path));
  if (Cancel) stream.SetCancelCheck(Cancel);
  TQelRefineDetail detail;
  try {
    refine.SearchTemplateInStream(stream, detail);
  } catch (const std::exception&) {
    // A read error or the count abandoned; nothing may leave a pool thread.
    return -1;
  }
  return std::int64_t(DetailHits(detail).size());
}

}  // namespace qel
