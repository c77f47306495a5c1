// The content test of an expression: the fast matcher (TQelContentMatcher)
// on the query's prepared words and, for code the matcher refuses (never
// code compiled from a text), the executer over the decoded content. The
// answer is exactly the expression component's ParseTemplate then
// SearchTemplateInStream.
//
// The query is compiled once for the search and shared by the tests of
// every thread (TQelQuery); a test holds only its matcher's per-file state
// and buffers, so any number of tests can run at once. An invalid query
// makes every file a non-match, with no error and nothing opened.
//
// Files are opened without waiting, regular files only, since the entry may
// have been replaced since the listing (by a link to a device that never
// ends, by a FIFO); a file the listing gave as regular is not asked its type
// first (search/QelContentOpen.h).
//
// With content sources enabled (SetSources), the first chunk of each file
// is looked at: a compressed file, an archive or a document is read through
// its streams (TQelContainerReader), and the file matches when one of its
// streams satisfies the expression on its own. A container that could not
// be read whole and matched nowhere is an error with the problem's code
// (QelSourceProblem.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/QelTypes.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelQuery.h"
#include "search/QelContentTest.h"
#include "source/QelContainerReader.h"
#include "source/QelSourceOptions.h"
#include "text/QelByteBuffer.h"
#include "text/QelHitLineMap.h"

namespace qel {

class TQelRefineContentTest : public TQelContentTest {
 public:
  // CancelCheck is asked between the chunks of a file (it may wait there,
  // for a pause).
  TQelRefineContentTest(std::shared_ptr<const TQelQuery> Query, std::function<bool()> CancelCheck);

  // What is read inside files; nothing, by default. Set before the first test.
  void SetSources(const TQelSourceOptions& Sources) { FSources = Sources; }
  const TQelSourceOptions& Sources() const { return FSources; }

  TQelContentResult Test(int DirFd, const char* Name) override { return Run({DirFd, Name}, nullptr); }
  // Hits are reported for plain files; inside containers they stay
  // unknown. Details reads the file whole into memory: the matcher answers
  // from it, and a match's details and their places come from the same
  // bytes.
  TQelContentResult TestWithHits(int DirFd, const char* Name, TQelFoundHits& Hits) override {
    return TestListed({DirFd, Name}, &Hits);
  }
  // A listed file is opened and read with the fewest system calls.
  TQelContentResult TestListed(const TQelContentFile& File, TQelFoundHits* Hits) override;

  // The regular files opened for their content so far, and the bytes read
  // of them (a file whose answer is decided early is not read to its end).
  std::int64_t FilesRead() const { return FFilesRead; }
  std::int64_t BytesRead() const { return FBytesRead; }

 private:
  TQelContentResult Run(const TQelContentFile& File, TQelFoundHits* Hits);
  bool ReadWithHits(int Fd, const TQelContentMatcher::TFileRead& How, const char* Name, TQelFoundHits& Hits);
  bool ReadDetails(int Fd, const TQelContentMatcher::TFileRead& How, TQelFoundHits& Hits);
  TQelContentResult TestInside(TQelSourceKind Kind, const std::string& Prefix, int Fd);
  bool StreamMatches(TQelSourceStream& Text);

  const std::shared_ptr<const TQelQuery> FQuery;
  std::function<bool()> FCancelCheck;
  TQelContentMatcher FMatcher;
  TQelSourceOptions FSources;
  std::optional<TQelContainerReader> FReader;
  TQelByteBuffer FBytes;  // a file read whole for its details
  TQelHitLineMap FMap;
  std::int64_t FFilesRead = 0;
  std::int64_t FBytesRead = 0;
};

}  // namespace qel
