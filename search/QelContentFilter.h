// A narrowing in front of the content test: something that knows, without
// reading a file, that its content cannot match (an index of the files'
// texts). A file it lets through gets the content test as before, and one it
// rules out is answered "no match" without being opened, so the walk's
// reports and their order are those of the unfiltered test whenever the
// filter is right. One filter is shared by the content tests of every
// thread: MayMatch must be safe to call concurrently.
#pragma once

#include "search/QelContentTest.h"

namespace qel {

class TQelContentFilter {
 public:
  virtual ~TQelContentFilter() = default;
  // False only for a file whose content certainly does not match.
  virtual bool MayMatch(int DirFd, const char* Name) const = 0;
};

// A content test behind a filter; both must outlive it.
class TQelFilteredContentTest : public TQelContentTest {
 public:
  TQelFilteredContentTest(TQelContentTest& Inner, const TQelContentFilter& Filter) : FInner(Inner), FFilter(Filter) {}
  TQelContentResult Test(const TQelContentFile& File) override {
    if (!FFilter.MayMatch(File.DirFd, File.Name)) return {TQelContentVerdict::NoMatch};
    return FInner.Test(File);
  }

 private:
  TQelContentTest& FInner;
  const TQelContentFilter& FFilter;
};

}  // namespace qel
