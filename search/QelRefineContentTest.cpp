#include "search/QelRefineContentTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"

namespace qel {

TQelRefineContentTest::TQelRefineContentTest(TQelRefine& Refine, String SearchString, std::function<bool()> CancelCheck)
    : FRefine(Refine), FSearchString(std::move(SearchString)), FCancelCheck(std::move(CancelCheck)) {}

TQelRefineContentTest::TQelRefineContentTest(const TQelRefineContentTest& Prepared, std::function<bool()> CancelCheck)
    : FRefine(Prepared.FRefine),
      FSearchString(Prepared.FSearchString),
      FCancelCheck(std::move(CancelCheck)),
      FCompiled(true),
      FTemplateValid(Prepared.FTemplateValid),
      FFastContent(Prepared.FFastContent) {
  if (FTemplateValid && FFastContent) FFastContent = FMatcher.Prepare(FRefine.Code(), FRefine.ContentOptions());
  FMatcher.SetCancelCheck(FCancelCheck);
}

bool TQelRefineContentTest::Prepare() {
  if (!FCompiled) Compile();
  return FTemplateValid && FFastContent;
}

void TQelRefineContentTest::Compile() {
  FCompiled = true;
  FTemplateValid = FRefine.ParseTemplate(FSearchString);
  if (!FTemplateValid) return;
  FFastContent = FMatcher.Prepare(FRefine.Code(), FRefine.ContentOptions());
  FMatcher.SetCancelCheck(FCancelCheck);
}

TQelContentResult TQelRefineContentTest::Test(int DirFd, const char* Name) {
  using V = TQelContentVerdict;
  if (!FCompiled) Compile();
  if (!FTemplateValid) return {V::NoMatch};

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
  try {
    bool match;
    if (FFastContent) {
      struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
      } closer{fd};
      match = FMatcher.MatchesFile(fd, st.st_size);
    } else {
      TFileStream stream(fd, FileNameToString(Name));
      stream.SetCancelCheck(FCancelCheck);
      TQelRefineDetail detail;
      match = FRefine.SearchTemplateInStream(stream, detail);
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

}  // namespace qel
