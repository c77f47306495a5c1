#include "search/QelRefineContentTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/QelExceptions.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"
#include "search/QelContentOpen.h"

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

TQelContentResult TQelRefineContentTest::Test(const TQelContentFile& File) {
  using V = TQelContentVerdict;
  if (!FCompiled) Compile();
  if (!FTemplateValid) return {V::NoMatch};

  TQelContentFile file = File;
  // The component's executer reads through a stream of its own: it gets a
  // descriptor whose type was asked.
  if (!FFastContent) file.ListedRegular = false;
  const TQelOpenedFile opened = OpenForContent(file);
  if (opened.Fd < 0) return {V::Error, opened.Error};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{opened.Fd};
  ++FFilesRead;
  const std::int64_t before = FMatcher.BytesReadFromFiles();
  struct Count {
    TQelRefineContentTest& t;
    std::int64_t before;
    std::int64_t stream = 0;
    ~Count() { t.FBytesRead += t.FMatcher.BytesReadFromFiles() - before + stream; }
  } count{*this, before};
  try {
    bool match;
    if (FFastContent) {
      match = FMatcher.MatchesFile(opened.Fd, opened.How);
    } else {
      TFileStream stream(opened.Fd, FileNameToString(File.Name));
      stream.SetCancelCheck(FCancelCheck);
      TQelRefineDetail detail;
      match = FRefine.SearchTemplateInStream(stream, detail);
      count.stream = opened.How.Size;
    }
    return {match ? V::Match : V::NoMatch};
  } catch (const EAbort&) {
    return {V::Cancelled};
  } catch (const EStreamError& e) {
    // A FIFO or a device put in a listed file's place: refused as the
    // careful open refuses it.
    if (opened.How.Unchecked && NotARegularFile(opened.Fd)) {
      --FFilesRead;
      return {V::Error, 0};
    }
    return {V::Error, e.ErrorCode() ? e.ErrorCode() : EIO};
  } catch (const Exception&) {
    return {V::Error, EIO};
  }
}

}  // namespace qel
