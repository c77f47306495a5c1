// TQelRefineExecuter: the stack machine that runs compiled search
// expressions against one text and answers whether the text satisfies them.
//
// Every word of the code is searched from the start of the text; its value is
// the list of positions where it occurs (an empty list: no match). AND, OR,
// NEAR and NOT combine lists on a stack; the answer is a non-empty list at the
// top at the end. Per word the occurrences found are kept as match details,
// which ExecuteCode then cuts down to the positions that reached the answer.
//
// Positions are byte offsets into the text taken as UTF-16 code units (twice
// the character index) and are 64-bit, so texts of 2 GiB and more are
// searched whole. The stack holds position lists directly rather than code
// values. The text is searched in memory through the prepared literal search
// and the buffer form of the wildcard matcher; nothing is read one character
// at a time through a stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/QelObject.h"
#include "platform/QelStream.h"
#include "refine/QelSegment.h"
#include "text/QelCharacters.h"

namespace qel {

struct TQelRefineDetailPositionItem {
  String ActualWord;          // the text a wildcard word matched; empty for a plain word
  std::int64_t Position = 0;  // byte offset of the occurrence
  std::int64_t Length = 0;    // characters it covers, also when ActualWord is cut
  bool operator==(const TQelRefineDetailPositionItem&) const = default;
};

struct TQelRefineDetailItem {
  String SearchWord;                                    // the word as compiled (upper-cased when compiled without case)
  std::vector<TQelRefineDetailPositionItem> Positions;  // in text order
  bool operator==(const TQelRefineDetailItem&) const = default;
};

// One item per word executed, in code order.
using TQelRefineDetail = std::vector<TQelRefineDetailItem>;

// The value of an operand: where it matched; empty when it did not.
using TQelPositionList = std::vector<std::int64_t>;

class TQelRefineExecuter : public TObject {
 public:
  QEL_CLASS_NAME(TQelRefineExecuter)
  TQelRefineExecuter() = default;
  TQelRefineExecuter(const TQelRefineExecuter&) = delete;
  TQelRefineExecuter& operator=(const TQelRefineExecuter&) = delete;

  // Evaluates Code against szText and keeps in Detail only the positions that
  // are part of the final value.
  bool ExecuteCode(const TSegment& Code, StringView szText);
  // Evaluates Code against a stream holding UTF-16LE text from offset 0 (a
  // memory stream is searched in place, any other is read once); Detail keeps
  // every occurrence found. The stream is not freed.
  bool ExecuteCodeByStream(const TSegment& Code, TStream& Stream);

  const TQelRefineDetail& Detail() const { return FDetail; }

  std::int32_t NearLength() const { return FNearLength; }
  void SetNearLength(std::int32_t Value) { FNearLength = Value; }
  bool WholeWordsOnly() const { return FWholeWordsOnly; }
  void SetWholeWordsOnly(bool Value) { FWholeWordsOnly = Value; }
  // What ends a word, for whole words and for the wildcard matcher's word
  // starts and ends: the spaces (default) or every non-word character.
  TQelWordBreaks WordBreaks() const { return FWordBreaks; }
  void SetWordBreaks(TQelWordBreaks Value) { FWordBreaks = Value; }
  // Without MatchCase the words in the code must already be upper-cased;
  // only the text is folded while searching.
  bool MatchCase() const { return FMatchCase; }
  void SetMatchCase(bool Value) { FMatchCase = Value; }
  // At most this many characters of a wildcard word's match are kept in
  // ActualWord; a longer one is cut there and ends with U+2026 (positions
  // stay exact). Unlimited by default.
  std::int64_t ActualWordLimit() const { return FActualWordLimit; }
  void SetActualWordLimit(std::int64_t Value) { FActualWordLimit = Value; }

  Char AnySingleCharacter = u'?';
  Char AnySequenceCharacter = u'*';

 private:
  bool Run(const TSegment& Code, const Char* Text, std::int64_t Length);
  bool Step();
  TQelPositionList Pop();
  void SearchWord(const String& Word);
  void SearchPlainWord(const String& Word, TQelRefineDetailItem& Item, TQelPositionList& Found);
  void SearchWildcardWord(const String& Word, TQelRefineDetailItem& Item, TQelPositionList& Found);
  void FilterDetail();

  TQelRefineDetail FDetail;
  std::vector<TQelPositionList> FStack;
  const TSegment* FCode = nullptr;
  const Char* FText = nullptr;  // the text of the running execution
  std::int64_t FLength = 0;     // its length in characters
  int iPos = 0;
  std::int32_t FNearLength = 50;
  bool FWholeWordsOnly = false;
  TQelWordBreaks FWordBreaks = wbSpaces;
  bool FMatchCase = true;
  std::int64_t FActualWordLimit = INT64_MAX;
};

}  // namespace qel
