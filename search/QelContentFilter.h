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
  TQelContentResult Test(int DirFd, const char* Name) override {
    if (!FFilter.MayMatch(DirFd, Name)) return {TQelContentVerdict::NoMatch};
    return FInner.Test(DirFd, Name);
  }
  TQelContentResult TestWithHits(int DirFd, const char* Name, TQelFoundHits& Hits) override {
    if (!FFilter.MayMatch(DirFd, Name)) {
      Hits.Reset();
      return {TQelContentVerdict::NoMatch};
    }
    return FInner.TestWithHits(DirFd, Name, Hits);
  }
  TQelContentResult TestListed(const TQelContentFile& File, TQelFoundHits* Hits) override {
    if (!FFilter.MayMatch(File.DirFd, File.Name)) {
      if (Hits) Hits->Reset();
      return {TQelContentVerdict::NoMatch};
    }
    return FInner.TestListed(File, Hits);
  }

 private:
  TQelContentTest& FInner;
  const TQelContentFilter& FFilter;
};

}  // namespace qel
