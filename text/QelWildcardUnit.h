// The wildcard matcher: finds, from a position in a UTF-16 text, the next
// word that matches a template with a single-character wildcard ("?") and a
// sequence wildcard ("*", a run inside one word).
//
// A template becomes a list of tokens: a leading separator token (a match
// starts right after a word separator), literal runs and wildcards, and with
// whole words a trailing separator token. The answer is defined by the
// backtracking search over that list: the leftmost start, and for it the
// first way through in which every search for a literal takes its earliest
// occurrence whose remainder still matches. The tokens are compiled into a
// small program (character tests and lazy loops: a "*" before a literal skips
// characters of one word, the separator searches skip any characters) and
// run as a set of threads in priority order over the text, each character
// read once: time bounded by text length times template length, memory by
// the template, no recursion. The threads can be fed text a piece at a time
// (TQelWildcardScan), which is how the walk's content test searches a file in
// chunks. The TStream form reads one character at a time; the buffer form is
// the executer's hot path.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/QelObject.h"
#include "platform/QelStream.h"
#include "text/QelCharacters.h"

namespace qel {

enum TQelWCTokenType { ttConst, ttAnySymbols, ttAnySymbol };

struct TQelWCTemplateToken {
  String szToken;  // the literal of a ttConst; "*" or "$" for the wildcards
  TQelWCTokenType TokenType;
  bool operator==(const TQelWCTemplateToken&) const = default;
};

using TQelWCTemplateTokens = std::vector<TQelWCTemplateToken>;

// The token list of a template (empty for an empty template).
TQelWCTemplateTokens WildcardTemplateTokens(StringView szTemplate, bool WholeWordsOnly, Char AnySingleCharacter,
                                            Char AnySequenceCharacter);

// A template compiled for matching; built by TQelWildcardProcessor.
struct TQelWildcardProgram;

// One search for the next match, fed the text in pieces. Positions are
// absolute character indices chosen by the caller.
class TQelWildcardScan {
 public:
  enum TState { wsRunning, wsFound, wsNotFound };

  // Starts a search at Position, as FindWildcard from there would.
  void Start(const TQelWildcardProgram& Program, std::int64_t Position);
  // Feeds the characters of Text[0, Length), which stand at absolute
  // positions Base.. and must include the search's next position; stops as
  // soon as the answer is known. Eof: the text ends at Base + Length.
  TState Feed(const Char* Text, std::int64_t Length, std::int64_t Base, bool Eof);

  TState State() const { return FState; }
  // The next position the search reads (while running).
  std::int64_t NextPosition() const { return FPos; }
  // The earliest separator a running search may still report as the start of
  // its match (NextPosition when none).
  std::int64_t EarliestStart() const;
  // Found: the separator the match starts at, and where its last token ended.
  std::int64_t MatchSeparator() const { return FMatchSep; }
  std::int64_t MatchEnd() const { return FMatchEnd; }

 private:
  struct Thread {
    std::int32_t pc;
    std::int64_t sep;  // the separator of the leading token, once taken
  };
  void Add(std::vector<Thread>& List, std::int32_t Pc, std::int64_t Sep);
  bool Step(Char C);  // false when no thread is left
  bool Quiet(Char* Keys, int& Count) const;
  void Finish();

  const TQelWildcardProgram* FProgram = nullptr;
  std::vector<Thread> FThreads, FNext;
  std::vector<std::uint32_t> FMark;       // per instruction: the list it was last added to
  std::vector<std::uint32_t> FCompleted;  // per loop: the step in which a thread completed its block
  std::uint32_t FGeneration = 0;
  std::int64_t FPos = 0;
  std::int64_t FMatchSep = -1, FMatchEnd = -1;
  bool FHaveMatch = false;
  TState FState = wsNotFound;
};

class TQelWildcardProcessor : public TObject {
 public:
  QEL_CLASS_NAME(TQelWildcardProcessor)
  TQelWildcardProcessor();
  ~TQelWildcardProcessor() override;
  TQelWildcardProcessor(const TQelWildcardProcessor&) = delete;
  TQelWildcardProcessor& operator=(const TQelWildcardProcessor&) = delete;

  // Without MatchCase the text is compared through UpperChar; literals that
  // are searched for (rather than compared in place) are taken as given, so
  // callers pass an upper-cased template.
  bool MatchCase() const { return FMatchCase; }
  void SetMatchCase(bool Value) { FMatchCase = Value; }
  // The characters that end a word, and so start and end matches and bound
  // the sequence wildcard: the spaces (default) or every non-word character.
  TQelWordBreaks WordBreaks() const { return FWordBreaks; }
  void SetWordBreaks(TQelWordBreaks Value) { FWordBreaks = Value; }

  // At most this many characters of a match go into Founded; a longer match
  // is cut there and Founded ends with kFoundedCutMarker (positions and where
  // the stream is left do not change). Unlimited by default.
  std::int64_t FoundedLimit() const { return FFoundedLimit; }
  void SetFoundedLimit(std::int64_t Value) { FFoundedLimit = Value < 0 ? 0 : Value; }
  static constexpr Char kFoundedCutMarker = 0x2026;  // horizontal ellipsis

  // Searches the stream from its position. Returns the byte offset of the
  // matched word, -1 when there is no further match, 0 for an empty template.
  // Founded receives the matched text (the last character of the stream is
  // never part of it). After a non-empty match the stream stands at the end
  // of the word (at its trailing separator with WholeWordsOnly), so calling
  // again yields the next match.
  std::int64_t FindWildcard(StringView szTemplate, TStream& Stream, String& Founded, bool WholeWordsOnly,
                            Char AnySingleCharacter = u'?', Char AnySequenceCharacter = u'*');

  // The same over Text[0, Length) from Position, which is updated as the
  // stream position would be; positions are character indices.
  std::int64_t FindWildcard(StringView szTemplate, const Char* Text, std::int64_t Length, std::int64_t& Position,
                            String& Founded, bool WholeWordsOnly, Char AnySingleCharacter = u'?',
                            Char AnySequenceCharacter = u'*');

  // The compiled template (kept while template and options stay the same),
  // for callers that feed a TQelWildcardScan themselves.
  const TQelWildcardProgram& Prepare(StringView szTemplate, bool WholeWordsOnly, Char AnySingleCharacter,
                                     Char AnySequenceCharacter);

  // What FindWildcard answers and where it leaves the position, from a
  // search's outcome: Found, the separator and end of the match, the text's
  // length (Size) and, when not found, where the search started. Returns
  // the result; Position receives the position left; FoundedStart and
  // FoundedEnd (characters) the span of Founded, empty when none.
  struct TOutcome {
    std::int64_t result, position, foundedStart, foundedEnd;
  };
  static TOutcome Outcome(const TQelWildcardScan& Scan, bool WholeWordsOnly, std::int64_t Start, std::int64_t Size);

 private:
  bool FMatchCase = false;
  TQelWordBreaks FWordBreaks = wbSpaces;
  std::int64_t FFoundedLimit = std::numeric_limits<std::int64_t>::max();
  // The program of the last template, reused while the executer calls again
  // with the same template and options.
  std::unique_ptr<TQelWildcardProgram> FProgram;
  TQelWildcardScan FScan;
};

}  // namespace qel
