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
#include "source/QelContainerReader.h"
#include "source/QelSourceKind.h"
#include "source/QelSourceProblem.h"
#include "text/QelHitLineMap.h"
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

QString LineText(std::string_view Bytes) {
  if (Bytes.size() > std::size_t(TQelPreviewSearch::kMaxLineUnits) * 4)
    Bytes = Bytes.substr(0, std::size_t(TQelPreviewSearch::kMaxLineUnits) * 4);
  QString text = QStr(Utf8Decode(Bytes, Utf8Policy::Cp1252));
  if (text.size() > TQelPreviewSearch::kMaxLineUnits) text.truncate(TQelPreviewSearch::kMaxLineUnits);
  return text;
}

// The lines of Bytes as [start, end) without their LF or CRLF.
struct TLineRange {
  std::int64_t Start, End;
};

TLineRange LineAt(std::string_view Bytes, std::int64_t Start) {
  const void* lf = std::memchr(Bytes.data() + Start, '\n', Bytes.size() - std::size_t(Start));
  std::int64_t end = lf ? static_cast<const char*>(lf) - Bytes.data() : std::int64_t(Bytes.size());
  if (end > Start && Bytes[std::size_t(end - 1)] == '\r') --end;
  return {Start, end};
}

// The start of the line after the one that starts at Start; -1 at the end.
std::int64_t NextLineStart(std::string_view Bytes, std::int64_t Start) {
  const void* lf = std::memchr(Bytes.data() + Start, '\n', Bytes.size() - std::size_t(Start));
  if (!lf) return -1;
  const std::int64_t next = static_cast<const char*>(lf) - Bytes.data() + 1;
  return next < std::int64_t(Bytes.size()) ? next : -1;
}

std::int64_t PreviousLineStart(std::string_view Bytes, std::int64_t Start) {
  if (Start <= 0) return -1;
  std::int64_t i = Start - 1;  // the LF that ends the previous line
  while (i > 0 && Bytes[std::size_t(i - 1)] != '\n') --i;
  return i;
}

bool Satisfies(const TQelPreviewQuery& Query, std::string_view Text) {
  TQelRefine refine;
  Configure(refine, Query);
  refine.SetTemplate(Str(Query.Expression));
  TMemoryStream stream;
  stream.WriteBuffer(Text.data(), std::int64_t(Text.size()));
  stream.SetPosition(0);
  TQelRefineDetail detail;
  return refine.SearchTemplateInStream(stream, detail);
}

// Bytes (the container's first bytes) become the text of the stream shown;
// false when the reader found none.
bool LoadInside(int Fd, TQelSourceKind Kind, const TQelPreviewQuery& Query, std::string& Bytes, TQelPreview& Preview,
                std::vector<TQelSourcePlace>& Places) {
  struct Visitor : TQelStreamVisitor {
    const TQelPreviewQuery& Q;
    bool Any = false, Cut = false;
    std::string Text, Name;
    std::vector<TQelSourcePlace> Places;
    explicit Visitor(const TQelPreviewQuery& q) : Q(q) {}
    bool Stream(const std::string& StreamName, TQelSourceStream& Stream,
                const std::vector<TQelSourcePlace>& StreamPlaces) override {
      std::string text;
      char chunk[1 << 16];
      bool cut = false;
      for (std::size_t n; (n = Stream.Read(chunk, sizeof chunk)) > 0;) {
        text.append(chunk, n);
        if (std::int64_t(text.size()) >= TQelPreviewSearch::kReadLimit) {
          cut = true;
          break;
        }
      }
      const bool match = !Q.Expression.isEmpty() && Satisfies(Q, text);
      if (!Any || match) {
        Any = true;
        Text = std::move(text);
        Name = StreamName;
        Places = StreamPlaces;
        Cut = cut;
      }
      return match || Q.Expression.isEmpty();
    }
  } visitor(Query);
  const std::string prefix = Bytes;
  if (::lseek(Fd, off_t(prefix.size()), SEEK_SET) < 0) return false;
  TQelContainerReader reader(Query.Sources);
  reader.Read(Kind, prefix, Fd, visitor);
  if (!visitor.Any) {
    if (reader.Problem()) Preview.Error = QString::fromStdString(ContentErrorText(reader.Problem()));
    return false;
  }
  Bytes = std::move(visitor.Text);
  Preview.Inside = QString::fromStdString(visitor.Name);
  Preview.ReadCut = visitor.Cut;
  Places = std::move(visitor.Places);
  return true;
}

}  // namespace

TQelPreview TQelPreviewSearch::Load(const QString& Path, const TQelPreviewQuery& Query) {
  TQelPreview preview;
  std::int64_t size = 0;
  const int fd = OpenRegular(Path, preview.Error, size);
  if (fd < 0) return preview;
  std::string bytes;
  std::vector<TQelSourcePlace> places;  // of a document's text
  try {
    // Files of /proc report no size: read them up to the limit all the same.
    bytes.resize(std::size_t(size > 0 ? std::min(size, kReadLimit) : std::int64_t(64 << 10)));
    std::size_t got = 0;
    for (;;) {
      if (got == bytes.size()) {
        if (std::int64_t(got) >= kReadLimit || size > 0) break;
        bytes.resize(std::min<std::size_t>(bytes.size() * 2, std::size_t(kReadLimit)));
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EReadError(SysErrorMessage(errno));
      if (n == 0) break;
      got += std::size_t(n);
    }
    bytes.resize(got);
    preview.ReadCut = size > std::int64_t(got) || (size == 0 && std::int64_t(got) >= kReadLimit);
    if (Query.Sources.Any()) {
      const TQelSourceKind kind = SourceKindOf(bytes.data(), bytes.size(), Query.Sources);
      if (kind != TQelSourceKind::Plain && !LoadInside(fd, kind, Query, bytes, preview, places) &&
          !preview.Error.isEmpty()) {
        ::close(fd);
        return preview;
      }
    }
  } catch (const Exception& e) {
    ::close(fd);
    preview.Error = QStr(e.Message());
    return preview;
  }
  ::close(fd);

  if (std::memchr(bytes.data(), 0, std::min<std::size_t>(bytes.size(), kBinaryProbe))) {
    preview.Binary = true;
    return preview;
  }
  const std::string_view view(bytes);

  if (Query.Expression.isEmpty()) {
    std::int64_t at = view.empty() ? -1 : 0;
    for (std::int64_t n = 1; at >= 0 && n <= kFirstLines; ++n) {
      const TLineRange r = LineAt(view, at);
      preview.Lines.append({n, LineText(view.substr(std::size_t(r.Start), std::size_t(r.End - r.Start))), {}});
      at = NextLineStart(view, at);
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
  const std::vector<TQelHitLine>& placed = map.Lines();
  preview.Hits = std::int64_t(placed.size());
  if (!placed.empty()) {
    if (const TQelSourcePlace* place = PlaceAt(places, placed.front().Offset)) {
      preview.Inside += preview.Inside.isEmpty() ? QString() : QStringLiteral("//");
      preview.Inside += QString::fromStdString(place->Label);
    }
  }

  // Hit lines with their context, each line once, in order.
  std::int64_t shownUpTo = 0;  // lines up to this number are in the list
  for (std::size_t i = 0; i < placed.size();) {
    const std::int64_t line = placed[i].Line;
    const std::int64_t lineStart = placed[i].LineStart;
    // Context before: walk back from the hit's line.
    std::vector<std::int64_t> before;
    std::int64_t at = lineStart;
    for (int k = 0; k < kContext && line - 1 - k > shownUpTo; ++k) {
      at = PreviousLineStart(view, at);
      if (at < 0) break;
      before.push_back(at);
    }
    for (std::size_t k = before.size(); k-- > 0;) {
      const TLineRange r = LineAt(view, before[k]);
      preview.Lines.append(
          {line - std::int64_t(k) - 1, LineText(view.substr(std::size_t(r.Start), std::size_t(r.End - r.Start))), {}});
    }
    const TLineRange r = LineAt(view, lineStart);
    TQelPreviewLine hitLine{line, LineText(view.substr(std::size_t(r.Start), std::size_t(r.End - r.Start))), {}};
    for (; i < placed.size() && placed[i].Line == line; ++i) {
      const int start = int(std::min<std::int64_t>(placed[i].Column, hitLine.Text.size()));
      const int end = int(std::min<std::int64_t>(placed[i].EndColumn, hitLine.Text.size()));
      if (end > start || placed[i].Size == 0) hitLine.Marks.append({start, std::max(0, end - start)});
    }
    preview.Lines.append(std::move(hitLine));
    shownUpTo = line;
    // Context after, up to the next hit's line.
    const std::int64_t nextHitLine = i < placed.size() ? placed[i].Line : INT64_MAX;
    at = lineStart;
    for (int k = 1; k <= kContext && line + k < nextHitLine; ++k) {
      at = NextLineStart(view, at);
      if (at < 0) break;
      const TLineRange c = LineAt(view, at);
      preview.Lines.append({line + k, LineText(view.substr(std::size_t(c.Start), std::size_t(c.End - c.Start))), {}});
      shownUpTo = line + k;
    }
  }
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
