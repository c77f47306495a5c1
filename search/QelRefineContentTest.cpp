#include "search/QelRefineContentTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelDetailHits.h"
#include "search/QelContentOpen.h"
#include "source/QelFdStream.h"

namespace qel {

namespace {

// Adds to Total what the matcher reads of files during its life.
class MatcherBytes {
 public:
  MatcherBytes(std::int64_t& Total, const TQelContentMatcher& Matcher)
      : FTotal(Total), FMatcher(Matcher), FBefore(Matcher.BytesReadFromFiles()) {}
  ~MatcherBytes() { FTotal += FMatcher.BytesReadFromFiles() - FBefore; }
  MatcherBytes(const MatcherBytes&) = delete;
  MatcherBytes& operator=(const MatcherBytes&) = delete;

 private:
  std::int64_t& FTotal;
  const TQelContentMatcher& FMatcher;
  const std::int64_t FBefore;
};

// Adds to Total what Stream reads during its life.
class StreamBytes {
 public:
  StreamBytes(std::int64_t& Total, const TQelFdStream& Stream) : FTotal(Total), FStream(Stream) {}
  ~StreamBytes() { FTotal += FStream.BytesRead(); }
  StreamBytes(const StreamBytes&) = delete;
  StreamBytes& operator=(const StreamBytes&) = delete;

 private:
  std::int64_t& FTotal;
  const TQelFdStream& FStream;
};

}  // namespace

TQelRefineContentTest::TQelRefineContentTest(std::shared_ptr<const TQelQuery> Query, std::function<bool()> CancelCheck)
    : FQuery(std::move(Query)), FCancelCheck(std::move(CancelCheck)) {
  if (FQuery->ContentPlan()) FMatcher.Use(FQuery->ContentPlan());
  FMatcher.SetCancelCheck(FCancelCheck);
}

TQelContentResult TQelRefineContentTest::TestListed(const TQelContentFile& File, TQelFoundHits* Hits) {
  if (!Hits) return Run(File, nullptr);
  Hits->Reset();
  return Run(File, Hits->Mode == TQelHitMode::None ? nullptr : Hits);
}

TQelContentResult TQelRefineContentTest::Run(const TQelContentFile& File, TQelFoundHits* Hits) {
  using V = TQelContentVerdict;
  if (!FQuery->Valid()) return {V::NoMatch};

  TQelContentFile file = File;
  // The executer reads through a stream of its own: it gets a descriptor
  // whose type was asked. The details are read as the matcher reads.
  const bool details = Hits && Hits->Mode == TQelHitMode::Details && !FSources.Any();
  const bool executer = !details && (!FQuery->ContentPlan() || (Hits && !FSources.Any() && !FMatcher.BytesOnly()));
  if (executer) file.ListedRegular = false;
  const TQelOpenedFile opened = OpenForContent(file);
  if (opened.Fd < 0) return {V::Error, opened.Error};
  const int fd = opened.Fd;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  ++FFilesRead;
  try {
    bool match;
    if (Hits && !FSources.Any()) {
      // The hits come from the one read that answers.
      if (executer) closer.fd = -1;  // the executer's stream takes it
      match = ReadWithHits(fd, opened.How, File.Name, *Hits);
    } else if (FQuery->ContentPlan()) {
      if (!FSources.Any()) {
        const MatcherBytes count(FBytesRead, FMatcher);
        match = FMatcher.MatchesFile(fd, opened.How);
      } else {
        // The signature is looked at in the first chunk the search reads.
        TQelFdStream stream(fd, opened.How.Size, &FCancelCheck, &FSources);
        if (opened.How.Unchecked) stream.ReadListed(opened.How.ShortReadsEnd);
        const StreamBytes count(FBytesRead, stream);
        match = FMatcher.MatchesStream(stream);
        if (stream.Kind() != TQelSourceKind::Plain) {
          const TQelContentResult inside = TestInside(stream.Kind(), stream.Prefix(), fd);
          // What the container's reader read of the file beyond the first chunk.
          const off_t at = ::lseek(fd, 0, SEEK_CUR);
          if (at > stream.BytesRead()) FBytesRead += at - stream.BytesRead();
          return inside;
        }
      }
    } else {
      if (FSources.Any()) {
        TQelFdStream stream(fd, opened.How.Size, &FCancelCheck, &FSources);
        char first[kSourceSniffBytes];
        stream.Read(first, sizeof first);
        if (stream.Kind() != TQelSourceKind::Plain) return TestInside(stream.Kind(), stream.Prefix(), fd);
        if (::lseek(fd, 0, SEEK_SET) != 0) return {V::Error, errno};
      }
      closer.fd = -1;  // the stream takes it
      TFileStream stream(fd, FileNameToString(File.Name));
      stream.SetCancelCheck(FCancelCheck);
      match = FQuery->Evaluate(PaddedContentText(stream), nullptr);
      FBytesRead += opened.How.Size;
    }
    return {match ? V::Match : V::NoMatch};
  } catch (const EAbort&) {
    return {V::Cancelled};
  } catch (const EStreamError& e) {
    // A FIFO or a device put in a listed file's place: refused as the
    // careful open refuses it.
    if (opened.How.Unchecked && NotARegularFile(fd)) {
      --FFilesRead;
      return {V::Error, 0};
    }
    return {V::Error, e.ErrorCode() ? e.ErrorCode() : EIO};
  } catch (const Exception&) {
    return {V::Error, EIO};
  }
}

// The details come from the file read whole (ReadDetails). The byte path
// collects (or counts) its hits as it searches; otherwise the executer's
// details over the decoded text give them, and its stream takes Fd.
bool TQelRefineContentTest::ReadWithHits(int Fd, const TQelContentMatcher::TFileRead& How, const char* Name,
                                         TQelFoundHits& Hits) {
  bool match = false;
  if (Hits.Mode == TQelHitMode::Details) {
    match = ReadDetails(Fd, How, Hits);
  } else if (FQuery->ContentPlan() && FMatcher.BytesOnly()) {
    const MatcherBytes count(FBytesRead, FMatcher);
    Hits.Units = TQelHitUnits::Bytes;
    if (Hits.Mode == TQelHitMode::Count) {
      Hits.Count = FMatcher.CountFileHits(Fd, How, match);
    } else if (FMatcher.Streams()) {
      // Kept up to a bound, counted beyond it.
      match = FMatcher.StreamFileHits(Fd, How, [&](const std::vector<TQelTextHit>& Found, std::int64_t) {
        Hits.Count += std::int64_t(Found.size());
        if (!Hits.AllKept) return;
        if (Hits.Hits.size() + Found.size() <= TQelFoundHits::kKeptHits) {
          Hits.Hits.insert(Hits.Hits.end(), Found.begin(), Found.end());
        } else {
          Hits.AllKept = false;
          std::vector<TQelTextHit>().swap(Hits.Hits);
        }
      });
    } else {
      Hits.Hits = FMatcher.FileHits(Fd, How, &match);
      Hits.Count = std::int64_t(Hits.Hits.size());
    }
  } else {
    FBytesRead += How.Size;
    TFileStream stream(Fd, FileNameToString(Name));
    stream.SetCancelCheck(FCancelCheck);
    TQelRefineDetail detail;
    const String padded = PaddedContentText(stream);
    // Only the hits' places and lengths: no matched texts are kept.
    match = FQuery->Evaluate(padded, &detail, 0);
    Hits.Units = TQelHitUnits::Text;
    if (Hits.Mode == TQelHitMode::Count) {
      Hits.Count = std::int64_t(DetailHits(detail).size());
    } else {
      // The lines mark the whole word a trailing "*" found.
      Hits.Hits = MarkedDetailHits(detail, padded, FQuery->Options());
      Hits.Count = std::int64_t(Hits.Hits.size());
    }
  }
  Hits.Known = match;
  if (!match) Hits.Reset();
  return match;
}

// The file's bytes, its text and the details are held at once: the
// executer holds the text of a whole file whatever asks for it.
bool TQelRefineContentTest::ReadDetails(int Fd, const TQelContentMatcher::TFileRead& How, TQelFoundHits& Hits) {
  constexpr std::size_t kChunk = 1 << 20;  // read at a time, the cancel check asked between
  constexpr std::size_t kKept = 16 << 20;  // a buffer beyond this is freed after its file
  struct Release {
    TQelByteBuffer& bytes;
    ~Release() {
      if (bytes.size() > kKept) bytes = TQelByteBuffer();
    }
  } release{FBytes};
  {
    TQelFdStream stream(Fd, How.Size, &FCancelCheck);
    if (How.Unchecked) stream.ReadListed(How.ShortReadsEnd);
    const StreamBytes count(FBytesRead, stream);
    // A byte past the size the file had, so that the read that fills it ends it.
    std::size_t size = 0;
    FBytes.Resize(How.Size >= 0 ? std::size_t(How.Size) + 1 : kChunk);
    while (stream.Remaining() > 0) {
      if (size == FBytes.size()) FBytes.Resize(size + std::max(size, kChunk));
      size += stream.Read(FBytes.data() + size, std::min(FBytes.size() - size, kChunk));
    }
    FBytes.Resize(size);
  }
  const std::string_view bytes = FBytes.view();
  bool match = !FQuery->ContentPlan() || FMatcher.MatchesBytes(bytes);
  if (!match) return false;
  {
    String padded(1, u' ');
    padded.reserve(bytes.size() + 2);
    Utf8Append(padded, bytes, Utf8Policy::Cp1252);
    padded.push_back(u' ');
    const bool evaluated = FQuery->Evaluate(padded, &Hits.Detail, -1);
    if (!FQuery->ContentPlan()) match = evaluated;
  }
  Hits.Count = std::int64_t(DetailHits(Hits.Detail).size());
  std::vector<std::size_t> order;
  FMap.Start(DetailPositionHits(Hits.Detail, order), TQelHitUnits::Text);
  // A chunk at a time: the map holds what it is given until it is placed.
  for (std::size_t at = 0; at < bytes.size() && !FMap.Done(); at += kChunk) FMap.Feed(bytes.substr(at, kChunk));
  FMap.Finish();
  Hits.Places = DetailPositionPlaces(FMap.Lines(), order);
  return match;
}

bool TQelRefineContentTest::StreamMatches(TQelSourceStream& Text) {
  if (FQuery->ContentPlan()) return FMatcher.MatchesStream(Text);
  // The executer reads a stream it can measure: the text whole.
  TMemoryStream memory;
  char chunk[1 << 16];
  for (std::size_t n; (n = Text.Read(chunk, sizeof chunk)) > 0;) memory.WriteBuffer(chunk, std::int64_t(n));
  memory.SetPosition(0);
  return FQuery->Evaluate(PaddedContentText(memory), nullptr);
}

// Raises as the plain path does (EAbort, EReadError); problems inside are
// the reader's to note.
TQelContentResult TQelRefineContentTest::TestInside(TQelSourceKind Kind, const std::string& Prefix, int Fd) {
  using V = TQelContentVerdict;
  struct Visitor : TQelStreamVisitor {
    TQelRefineContentTest& Test;
    explicit Visitor(TQelRefineContentTest& t) : Test(t) {}
    bool Stream(const std::string&, TQelSourceStream& Text, const std::vector<TQelSourcePlace>&) override {
      return Test.StreamMatches(Text);
    }
  } visitor(*this);
  if (!FReader) {
    FReader.emplace(FSources);
    FReader->SetCancelCheck(&FCancelCheck);
  }
  if (FReader->Read(Kind, Prefix, Fd, visitor)) return {V::Match};
  if (FReader->Problem()) return {V::Error, FReader->Problem()};
  return {V::NoMatch};
}

}  // namespace qel
