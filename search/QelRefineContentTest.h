// The content test of an expression: the walk's fast matcher
// (TQelContentMatcher) and, behind it, the expression component's own
// executer for code the matcher refuses. The answer is exactly the
// component's ParseTemplate then SearchTemplateInStream.
//
// The search string is compiled once, when the first file is tested: the
// expression and its options cannot change while a search runs. A string
// that does not compile makes every file a non-match, with no error.
//
// Files are opened without waiting, regular files only, since the entry may
// have been replaced since the listing (by a link to a device that never
// ends, by a FIFO); a file the listing gave as regular is not asked its type
// first (search/QelContentOpen.h). The matcher's buffers are
// this object's own; the fallback runs the component's executer, which
// belongs to the component, so only the walking thread may take that path.
// A test for another thread is made from a prepared one: it prepares a
// matcher of its own from the component's code, read while no thread
// compiles, and never touches the component afterwards.
//
// With content sources enabled (SetSources), the first chunk of each file
// is looked at: a compressed file, an archive or a document is read through
// its streams (TQelContainerReader), and the file matches when one of its
// streams satisfies the expression on its own. A container that could not
// be read whole and matched nowhere is an error with the problem's code
// (QelSourceProblem.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/QelTypes.h"
#include "refine/QelContentMatcher.h"
#include "search/QelContentTest.h"
#include "source/QelContainerReader.h"
#include "source/QelSourceOptions.h"

namespace qel {

class TQelRefine;

class TQelRefineContentTest : public TQelContentTest {
 public:
  // Refine must outlive the test; its options (case, whole words, NEAR,
  // wildcards) apply. CancelCheck is asked between the chunks of a file
  // (it may wait there, for a pause).
  TQelRefineContentTest(TQelRefine& Refine, String SearchString, std::function<bool()> CancelCheck);

  // A test for another thread, from Prepared (whose Prepare answered true).
  TQelRefineContentTest(const TQelRefineContentTest& Prepared, std::function<bool()> CancelCheck);

  // What is read inside files; nothing, by default. Set before the first test.
  void SetSources(const TQelSourceOptions& Sources) { FSources = Sources; }
  const TQelSourceOptions& Sources() const { return FSources; }

  // Compiles now, if not done yet. True when the fast matcher took the
  // code, so that tests for other threads can be made from this one.
  bool Prepare();

  TQelContentResult Test(int DirFd, const char* Name) override { return TestFile({DirFd, Name}); }
  // Without hits asked for, a listed file is opened and read with the fewest
  // system calls; with them, as TestWithHits reads it.
  TQelContentResult TestListed(const TQelContentFile& File, TQelFoundHits* Hits) override;

  // The regular files opened for their content so far, and the bytes read
  // of them (a file whose answer is decided early is not read to its end).
  std::int64_t FilesRead() const { return FFilesRead; }
  std::int64_t BytesRead() const { return FBytesRead; }

 private:
  void Compile();
  TQelContentResult TestFile(const TQelContentFile& File);
  TQelContentResult TestInside(TQelSourceKind Kind, const std::string& Prefix, int Fd);
  bool StreamMatches(TQelSourceStream& Text);

  TQelRefine& FRefine;
  const String FSearchString;
  std::function<bool()> FCancelCheck;
  bool FCompiled = false;
  bool FTemplateValid = false;
  bool FFastContent = false;  // the matcher took the code; else the component evaluates
  TQelContentMatcher FMatcher;
  TQelSourceOptions FSources;
  std::optional<TQelContainerReader> FReader;
  std::int64_t FFilesRead = 0;
  std::int64_t FBytesRead = 0;
};

}  // namespace qel
