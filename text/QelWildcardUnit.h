// The wildcard matcher: finds, from a position in a UTF-16 text, the next
// word that matches a template with a single-character wildcard ("?") and a
// sequence wildcard ("*", a run inside one word).
//
// A template becomes a list of tokens: a leading separator token (a match
// starts right after a word separator), literal runs and wildcards, and with
// whole words a trailing separator token. A recursive backtracking matcher
// walks the list; it is written once over a small cursor and instantiated for
// a TStream (byte positions, one character read at a time) and for an
// in-memory buffer (character indices, no calls per character). Both give the
// same answers; the buffer form is the content search's hot path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/QelObject.h"
#include "platform/QelStream.h"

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

  struct TPrepared;

 private:
  const TPrepared& Prepare(StringView szTemplate, bool WholeWordsOnly, Char AnySingleCharacter,
                           Char AnySequenceCharacter);

  bool FMatchCase = false;
  // The prepared tokens of the last template, reused while the executer
  // calls again with the same template and options.
  std::unique_ptr<TPrepared> FPrepared;
};

}  // namespace qel
