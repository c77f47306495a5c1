// What the files of the content test share: the plan (the tree's nodes and
// the prepared words), the per-file state of nodes and words, and the scan
// of a literal word that the byte path and the text path both run, each
// over its own view (raw bytes or decoded text) of the buffer.
//
// Positions are absolute: a word's resume point and the positions it reports
// count from the start of the padded content (position 0 is the leading
// space), in bytes on the byte path and in characters on the text path; the
// buffer holds what the searches may still need from FBase on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "refine/QelContentMatcher.h"
#include "text/QelProbeSearch.h"
#include "text/QelTextSearch.h"
#include "text/QelWildcardUnit.h"

namespace qel {

// The plan: read-only once made, shared by every thread's matcher.
struct TQelContentPlan {
  struct Node {
    enum Kind { kWord, kAnd, kOr, kNot, kNear } kind;
    int a = -1, b = -1;  // operands, left first
    int parent = -1;
    int word = -1;  // kWord
  };
  struct Word {
    String text;
    int node = -1;  // its node in the tree
    bool wildcard = false;
    int nearNode = -1;                               // the NEAR this word is an operand of: all its positions count
    int partner = -1;                                // the other operand of that NEAR
    std::unique_ptr<TQelTextSearch> search;          // plain words
    std::unique_ptr<TQelWildcardProcessor> matcher;  // wildcard words: owns the compiled template
    const TQelWildcardProgram* program = nullptr;
    // Plain ASCII words on the byte path: the bytes and the vector filter's probes.
    std::string bytes;
    TQelProbe<unsigned char> probeFirst, probeLast;
  };

  TQelContentOptions options;
  TQelBreakChars breaks;  // of options.WordBreaks
  std::vector<Node> nodes;
  std::vector<Word> words;
  int root = -1;
  bool bytesOnly = false;
  // Every word's hits are kept (OR and words only) and no two words are
  // alike: the hits can be counted without their positions.
  bool countable = false;
  // Many words on the byte path: all searched in one pass.
  TQelMultiWordSearch multi;
  std::vector<int> multiWord;  // automaton word -> index in words

  bool BuildTree(const TQelCodeTree& Tree);  // QelContentTree.cpp
  void PrepareWords();                       // QelContentWords.cpp
};

// A node's state in the file being read: its value once decided (1 true,
// 0 false, -1 not yet), whether some node above it is decided (then nothing
// below can change the answer), and for a NEAR whether a pair was found.
struct TQelContentMatcher::Node {
  signed char value = -1;
  bool moot = false;
  bool nearFound = false;
};

// A word's state in the file being read. Finished: searched to the end of
// the text.
struct TQelContentMatcher::Word {
  const TQelContentPlan::Word* p = nullptr;  // the prepared word
  bool present = false;
  bool finished = false;
  std::int64_t resume = 0;             // absolute position the search goes on from
  std::deque<std::int64_t> positions;  // NEAR operands: accepted starts (characters)
  std::vector<std::int64_t> hits;      // collecting: every accepted start
  std::int64_t count = 0;              // counting: accepted starts
  TQelWildcardScan scan;               // wildcard: the search for the next match
  bool scanning = false;               // wildcard: scan runs (from resume)
};

// Whether the word's presence can still change the answer: not when a node
// above it is decided (an AND with a false operand, an OR with a true one).
// Such decisions never change back, so a word that stops mattering never
// matters again. Asked for every occurrence: inline.
inline bool TQelContentMatcher::Matters(const Word& W) const {
  return FCollect || !FNodes[std::size_t(W.p->node)].moot;
}

inline bool TQelContentMatcher::Active(const Word& W) const {
  if (W.p->text.empty()) return false;
  if (FCollect) return true;
  if (W.p->nearNode < 0) return !W.present;
  return !FNodes[std::size_t(W.p->nearNode)].nearFound && P->options.NearLength > 0;
}

// An accepted occurrence: asked for every one, so the common case is inline.
inline void TQelContentMatcher::Found(Word& W, std::int64_t Position) {
  if (FCountOnly) {
    ++W.count;
  } else if (FHitBatch) {
    FFound.push_back({Position - 1, std::int64_t(W.p->bytes.size())});
  } else if (FCollect) {
    W.hits.push_back(Position);
  }
  if (W.p->nearNode >= 0) {
    FoundNear(W, Position);
  } else if (!W.present) {
    // Its first occurrence decides it; the others only count.
    W.present = true;
    Decide(W.p->node, 1);
  }
}

// A word that ends with the last character of the text has nothing after it;
// the executer counts the end of the text as a word boundary.
inline constexpr bool kContentEndIsBoundary = true;

// The occurrences of a literal word from its resume point to what the buffer
// holds. A View answers the word's length in its units (Size), the next
// occurrence (Find), whether one is a whole word (Whole), and how many units
// the character after a word may take (kAfter).
template <class View>
void TQelContentMatcher::ScanLiteral(Word& W, bool Eof, const View& V) {
  const std::int64_t n = V.Size(W);
  // A start is decided once the word and, for whole words, the character
  // after it are in the buffer.
  const std::int64_t maxStart = Eof ? V.len - n : V.len - n - (P->options.WholeWordsOnly ? View::kAfter : 0);
  std::int64_t pos = W.resume - FBase;
  for (;;) {
    const std::int64_t p = V.Find(W, pos);
    if (p < 0) {
      W.resume = FBase + std::max(pos, V.len - n + 1);
      return;
    }
    if (p > maxStart) {
      W.resume = FBase + p;
      return;
    }
    // Position 0 (the leading space) is never reported. The next search
    // starts one character past this occurrence, so overlapping ones count.
    const bool accepted = FBase + p > 0 && (!P->options.WholeWordsOnly || V.Whole(p, n));
    pos = p + 1;
    if (accepted) {
      Found(W, FBase + p);
      if (!Active(W)) {
        W.resume = FBase + pos;
        return;
      }
    }
  }
}

}  // namespace qel
