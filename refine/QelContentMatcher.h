// The content test of the directory walk: whether a file's text satisfies a
// compiled expression, answered without building match details.
//
// The answer is the executer's (the final value of the postfix code is a
// non-empty position list) over the text " " + content + " ", content decoded
// as in the expression component. Only what decides that answer is computed:
// the presence of each word, and positions only for the two words of a NEAR.
// The code is turned into a small tree once per search; the file is read in
// chunks into reused buffers, every word is searched in each chunk, and the
// reading stops as soon as the tree's value is decided (three-valued: a word
// is present, absent only at the end, or not known yet). Node values are
// decided at most once per file and carried upwards, so a file costs the
// same per word however deep the tree. Memory does not grow
// with the file: text before the earliest position any search may still need
// is dropped between chunks. A file is read until a read returns nothing
// (files of /proc give a page per read), and a cancel check, when given, is
// asked between chunks so that a huge file cannot hold up a cancel.
//
// Two ways through a chunk:
//  - bytes: when every word is a plain ASCII word and there is no NEAR, the
//    raw bytes are searched. An ASCII word occurs in the decoded text exactly
//    where its bytes occur (ASCII bytes decode to themselves, no other byte
//    or sequence decodes or upper-cases to ASCII), so no decoding is needed;
//    the whole-word test decodes the one character on each side (and tests
//    it against the word-break rule, one table read as on the text path).
//    With many words (16 or more) one automaton finds all of them in a
//    single pass instead of one pass per word.
//  - text: otherwise the chunk is decoded to UTF-16 and searched with the
//    text services (TQelTextSearch, the wildcard matcher's buffer form).
// Code that is not a plain expression tree (hand-made code with missing
// operands, NEAR over compound operands, words at the very end) is refused by
// Prepare; the caller then runs the full executer.
//
// What is prepared once from the code (the tree, the words with their
// searches and wildcard programs, the many-word automaton) is a plan
// (TQelContentPlan), immutable and shared by the matchers of every thread;
// a matcher holds only what one file needs (the nodes' and words' state per
// file, its buffers).
//
// The parts, one file each: QelContentMatcher.cpp (reading a file, the run),
// QelContentTree.cpp (the tree and its three-valued decisions),
// QelContentWords.cpp (preparing the words), QelContentBytes.cpp (the byte
// path), QelContentText.cpp (the text path); QelContentMatcherParts.h holds
// what they share.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelTypes.h"
#include "refine/QelSegment.h"
#include "source/QelSourceStream.h"
#include "text/QelByteBuffer.h"
#include "text/QelCharacters.h"
#include "text/QelContentDecoder.h"
#include "text/QelHitLineMap.h"
#include "text/QelMultiWordSearch.h"

namespace qel {

class TQelCodeTree;

// The options an expression is searched under: the one record that goes from
// a front end to the content test (the components keep theirs as published
// properties and turn them into this at the start of a search).
struct TQelContentOptions {
  bool MatchCase = false;
  bool WholeWordsOnly = false;
  TQelWordBreaks WordBreaks = wbSpaces;
  std::int32_t NearLength = 50;
  Char AnySingleCharacter = u'?';
  Char AnySequenceCharacter = u'*';
  // Characters of a wildcard word's match kept per detail position.
  std::int64_t DetailWordLimit = INT64_MAX;
  bool operator==(const TQelContentOptions&) const = default;
};

// The prepared tree and words of a content test (QelContentMatcherParts.h).
struct TQelContentPlan;

// The plan for compiled code read as a tree, or null when the code is not a
// plain expression tree.
std::shared_ptr<const TQelContentPlan> MakeContentPlan(const TQelCodeTree& Tree, const TQelContentOptions& Options);

class TQelContentMatcher {
 public:
  TQelContentMatcher();
  ~TQelContentMatcher();
  TQelContentMatcher(const TQelContentMatcher&) = delete;
  TQelContentMatcher& operator=(const TQelContentMatcher&) = delete;

  // Takes the compiled code (words as the compiler wrote them, upper-cased
  // when the search ignores case). False when the code is not a plain
  // expression tree.
  bool Prepare(const TSegment& Code, const TQelContentOptions& Options);
  // Takes a plan prepared once for every thread (not null).
  void Use(std::shared_ptr<const TQelContentPlan> Plan);

  // How a descriptor is read to its end. Size: the file's size when it was
  // opened, or below 0 when not known; a short read that completes it ends
  // the file, otherwise a read that delivers nothing does (files of /proc
  // give a page per read). Unchecked: the descriptor was opened from a
  // listing that said "regular file" and nobody asked the system since: it
  // is read at explicit offsets (a FIFO put in the file's place refuses) and
  // its type is asked only once a read comes back full (a device put there
  // never ends); a short read ends it when ShortReadsEnd is set.
  struct TFileRead {
    std::int64_t Size = -1;
    bool Unchecked = false;
    bool ShortReadsEnd = false;
  };

  // Reads an open descriptor up to its end and answers. Raises EReadError
  // when reading fails (ESPIPE when an unchecked descriptor is not a
  // regular file), EAbort when the cancel check answers true.
  bool MatchesFile(int Fd, const TFileRead& How);
  bool MatchesFile(int Fd, std::int64_t Size) { return MatchesFile(Fd, TFileRead{Size}); }
  // The bytes read from descriptors so far, by every call.
  std::int64_t BytesReadFromFiles() const { return FFileBytes; }
  bool MatchesBytes(std::string_view Content);
  // Any stream of content: a member of an archive, a document's text. The
  // stream asks its own cancel check, if any.
  bool MatchesStream(TQelSourceStream& Content);

  // The hits of a file on the byte path (BytesOnly): every occurrence that
  // the executer's details keep after its filtering, as bytes of the file
  // (Start, Length), sorted, each once. The whole file is read: no answer
  // stops the search early. A hit that takes the closing padding space
  // ends past the file. Raises as MatchesFile.
  // Matched, when given, is set to the answer (a match may have no hits:
  // NOT).
  bool BytesOnly() const;
  std::vector<TQelTextHit> FileHits(int Fd, const TFileRead& How, bool* Matched = nullptr);
  std::vector<TQelTextHit> FileHits(int Fd, std::int64_t Size, bool* Matched = nullptr) {
    return FileHits(Fd, TFileRead{Size}, Matched);
  }
  std::vector<TQelTextHit> BytesHits(std::string_view Content, bool* Matched = nullptr);
  std::vector<TQelTextHit> StreamHits(TQelSourceStream& Content, bool* Matched = nullptr);
  // How many hits FileHits would give (0 for no match), on the byte path.
  // When every word's hits count (words joined by OR only, no two alike) no
  // position is kept, so memory does not grow with the hits.
  std::int64_t CountFileHits(int Fd, const TFileRead& How, bool& Matched);
  std::int64_t CountFileHits(int Fd, std::int64_t Size, bool& Matched) {
    return CountFileHits(Fd, TFileRead{Size}, Matched);
  }
  // When every word's hits count (Streams), the hits FileHits gives are handed
  // out as the reading finds them, in file order, a batch at a time, so memory
  // does not grow with the hits: each batch holds the hits not given yet that
  // start before Settled (a position of the file; INT64_MAX with the last).
  // Answers the match; raises as MatchesFile.
  using THitBatch = std::function<void(const std::vector<TQelTextHit>& Hits, std::int64_t Settled)>;
  bool Streams() const;
  bool StreamFileHits(int Fd, const TFileRead& How, const THitBatch& Batch);
  bool StreamBytesHits(std::string_view Content, const THitBatch& Batch);

  // Bytes read per chunk (tests use tiny chunks to exercise the seams).
  void SetChunkSize(std::size_t Bytes) { FChunkSize = Bytes < 4 ? 4 : Bytes; }
  // Asked between the chunks of one file (it may wait there, for a pause):
  // true stops the reading. Without one a file is read to its end.
  void SetCancelCheck(std::function<bool()> Check) { FCancelCheck = std::move(Check); }

  struct Node;
  struct Word;
  using Source = TQelSourceStream;
  struct ByteView;
  struct TextView;

 private:
  class FileSource;
  bool Run(Source& Src);
  std::vector<TQelTextHit> CollectHits(Source& Src, bool* Matched);
  bool StreamHits(Source& Src, const THitBatch& Batch);
  void HandOutHits(bool Eof);
  bool RunBytes(Source& Src);
  bool RunText(Source& Src);
  void ScanBytes(bool Eof);
  void ScanBytesInOnePass(bool Eof, const ByteView& V);
  void ScanText(bool Eof);
  template <class View>
  void ScanLiteral(Word& W, bool Eof, const View& V);
  void ScanWildcard(Word& W, bool Eof);
  std::int64_t KeepFrom(const Word& W) const;
  std::int64_t NextReport(const Word& W) const;
  void Found(Word& W, std::int64_t Position);
  void FoundNear(Word& W, std::int64_t Position);
  void Decide(int Node, int Value);
  void MarkMoot(int Node);
  void Finished(Word& W);
  int Value() const;  // of the root: 1 true, 0 false, -1 not known yet
  bool Active(const Word& W) const;
  bool Matters(const Word& W) const;

  std::shared_ptr<const TQelContentPlan> FPlan;
  const TQelContentPlan* P = nullptr;  // FPlan's
  // Per file: the state of each node and word of the plan, by index.
  std::vector<Node> FNodes;
  std::vector<Word> FWords;
  std::vector<int> FMootStack;
  // Every occurrence is kept (Word::hits) and nothing stops the reading;
  // counting, only their number (Word::count).
  bool FCollect = false;
  bool FCountOnly = false;
  // Streaming: the hits found and not handed out yet, and where they go.
  const THitBatch* FHitBatch = nullptr;
  std::vector<TQelTextHit> FFound, FSettled;
  std::size_t FChunkSize = 1 << 20;
  std::function<bool()> FCancelCheck;
  std::int64_t FFileBytes = 0;

  // Per file: the text (or bytes) from absolute position FBase on.
  TQelByteBuffer FBytes;
  String FText;
  std::int64_t FBase = 0;
  TQelContentDecoder FDecoder;
};

}  // namespace qel
