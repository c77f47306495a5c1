#include "search/QelRefineContentTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelDetailHits.h"
#include "source/QelFdStream.h"

namespace qel {

TQelRefineContentTest::TQelRefineContentTest(std::shared_ptr<const TQelQuery> Query, std::function<bool()> CancelCheck)
    : FQuery(std::move(Query)), FCancelCheck(std::move(CancelCheck)) {
  if (FQuery->ContentPlan()) FMatcher.Use(FQuery->ContentPlan());
  FMatcher.SetCancelCheck(FCancelCheck);
}

TQelContentResult TQelRefineContentTest::Test(int DirFd, const char* Name) { return Run(DirFd, Name, nullptr); }

TQelContentResult TQelRefineContentTest::TestWithHits(int DirFd, const char* Name, TQelFoundHits& Hits) {
  Hits.Reset();
  return Run(DirFd, Name, Hits.Mode == TQelHitMode::None ? nullptr : &Hits);
}

TQelContentResult TQelRefineContentTest::Run(int DirFd, const char* Name, TQelFoundHits* Hits) {
  using V = TQelContentVerdict;
  if (!FQuery->Valid()) return {V::NoMatch};

  const int fd = ::openat(DirFd, Name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {V::Error, errno};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return {V::Error, error};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {V::Error, 0};
  }
  ++FFilesRead;
  FBytesRead += st.st_size;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  };
  try {
    bool match;
    if (Hits && !FSources.Any()) {
      // The hits come from the one read that answers.
      match = ReadWithHits(fd, st.st_size, Name, *Hits);
    } else if (FQuery->ContentPlan()) {
      Closer closer{fd};
      if (!FSources.Any()) {
        match = FMatcher.MatchesFile(fd, st.st_size);
      } else {
        // The signature is looked at in the first chunk the search reads.
        TQelFdStream file(fd, st.st_size, &FCancelCheck, &FSources);
        match = FMatcher.MatchesStream(file);
        if (file.Kind() != TQelSourceKind::Plain) return TestInside(file.Kind(), file.Prefix(), fd);
      }
    } else {
      if (FSources.Any()) {
        TQelFdStream file(fd, st.st_size, &FCancelCheck, &FSources);
        char first[kSourceSniffBytes];
        file.Read(first, sizeof first);
        if (file.Kind() != TQelSourceKind::Plain) {
          Closer closer{fd};
          return TestInside(file.Kind(), file.Prefix(), fd);
        }
        if (::lseek(fd, 0, SEEK_SET) != 0) {
          const int error = errno;
          ::close(fd);
          return {V::Error, error};
        }
      }
      TFileStream stream(fd, FileNameToString(Name));
      stream.SetCancelCheck(FCancelCheck);
      match = FQuery->Evaluate(PaddedContentText(stream), nullptr);
    }
    return {match ? V::Match : V::NoMatch};
  } catch (const EAbort&) {
    return {V::Cancelled};
  } catch (const EStreamError& e) {
    return {V::Error, e.ErrorCode() ? e.ErrorCode() : EIO};
  } catch (const Exception&) {
    return {V::Error, EIO};
  }
}

// Takes Fd. The byte path collects (or counts) its hits as it searches;
// otherwise the executer's details over the decoded text give them.
bool TQelRefineContentTest::ReadWithHits(int Fd, std::int64_t Size, const char* Name, TQelFoundHits& Hits) {
  bool match = false;
  if (FQuery->ContentPlan() && FMatcher.BytesOnly()) {
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{Fd};
    Hits.Units = TQelHitUnits::Bytes;
    if (Hits.Mode == TQelHitMode::Count) {
      Hits.Count = FMatcher.CountFileHits(Fd, Size, match);
    } else {
      Hits.Hits = FMatcher.FileHits(Fd, Size, &match);
      Hits.Count = std::int64_t(Hits.Hits.size());
    }
  } else {
    TFileStream stream(Fd, FileNameToString(Name));
    stream.SetCancelCheck(FCancelCheck);
    TQelRefineDetail detail;
    // Only the hits' places and lengths: no matched texts are kept.
    match = FQuery->Evaluate(PaddedContentText(stream), &detail, 0);
    Hits.Units = TQelHitUnits::Text;
    Hits.Hits = DetailHits(detail);
    Hits.Count = std::int64_t(Hits.Hits.size());
    if (Hits.Mode == TQelHitMode::Count) std::vector<TQelTextHit>().swap(Hits.Hits);
  }
  Hits.Known = match;
  if (!match) Hits.Reset();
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
