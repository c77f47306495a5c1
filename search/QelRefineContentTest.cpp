#include "search/QelRefineContentTest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"

namespace qel {

TQelRefineContentTest::TQelRefineContentTest(std::shared_ptr<const TQelQuery> Query, std::function<bool()> CancelCheck)
    : FQuery(std::move(Query)), FCancelCheck(std::move(CancelCheck)) {
  if (FQuery->ContentPlan()) FMatcher.Use(FQuery->ContentPlan());
  FMatcher.SetCancelCheck(FCancelCheck);
}

TQelContentResult TQelRefineContentTest::Test(int DirFd, const char* Name) {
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
  try {
    bool match;
    if (FQuery->ContentPlan()) {
      struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
      } closer{fd};
      match = FMatcher.MatchesFile(fd, st.st_size);
    } else {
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

}  // namespace qel
