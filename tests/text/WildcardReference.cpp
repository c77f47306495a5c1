/*
 * A reference wildcard matcher over a UTF-16 buffer. The template is split into tokens, each
 * carrying an upper-cased copy (unless matching case) and a buffer search, and a recursive matcher
 * walks them with one shared cursor. Scanning finds candidates for a constant token with the
 * search and backtracks past each failed one; fixed matching compares character by character. The
 * cursor's position is what each token consumes, and the caller reads it back as the new Position.
 */
#include "WildcardReference.h"

#include <vector>

#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"
#include "text/QelWildcardUnit.h"

namespace qel::test {

namespace {

struct Token {
  TQelWCTokenType type;
  bool separator;
  String upper;
  TQelTextSearch search;
};

class Cursor {
 public:
  Cursor(const Char* text, std::int64_t length, std::int64_t pos) : FText(text), FLength(length), FPos(pos) {}
  std::int64_t Pos() const { return FPos; }
  void Seek(std::int64_t pos) { FPos = pos; }
  std::int64_t Size() const { return FLength; }
  bool AtEnd() const { return FPos >= FLength; }
  Char Read() { return FText[FPos++]; }
  // The search writes where it stopped into FPos, so even a failed search moves the cursor to the
  // end of its scan.
  std::int64_t Find(const TQelTextSearch& search, bool crossWords) {
    return search.Find(FText, FLength, FPos, crossWords, &FPos);
  }
  String ReadChars(std::int64_t count) {
    String s(FText + FPos, std::size_t(count));
    FPos += count;
    return s;
  }

 private:
  const Char* FText;
  std::int64_t FLength, FPos;
};

class Matcher {
 public:
  Matcher(Cursor& cursor, const std::vector<Token>& tokens, bool matchCase, TQelBreakChars breaks)
      : FCur(cursor), FTokens(tokens), FMatchCase(matchCase), FBreaks(breaks) {}

  // Returns where tokens from index on match, or -1, with EndPos set to the match end. With Scan a
  // constant may be found anywhere ahead; otherwise it must start at the cursor.
  std::int64_t MatchTokens(std::size_t index, std::int64_t& EndPos, bool Scan, bool CrossWords) {
    EndPos = FCur.Pos();
    if (index >= FTokens.size()) return EndPos;
    const Token& token = FTokens[index];
    std::int64_t inner;
    switch (token.type) {
      case ttConst:
        if (Scan) {
          for (std::int64_t p = FCur.Find(token.search, CrossWords); p >= 0; p = FCur.Find(token.search, CrossWords)) {
            FCur.Seek(p + std::int64_t(token.upper.size()));
            if (MatchTokens(index + 1, inner, false, true) >= 0) {
              EndPos = inner;
              return p;
            }
            // Retries one past the candidate's start, so overlapping occurrences are tried: a
            // failed candidate at 1 makes the next search start at 2.
            FCur.Seek(p + 1);
          }
          return -1;
        } else {
          const std::int64_t start = FCur.Pos();
          for (Char t : token.upper) {
            if (FCur.AtEnd()) return Fail(start);
            const Char c = FCur.Read();
            // A separator token matches any break character; otherwise the text character is
            // upper-cased unless case matters, since token.upper is already upper-cased.
            const bool same = token.separator ? FBreaks(c) : FMatchCase ? c == t : UpperChar(c) == t;
            if (!same) return Fail(start);
          }
          EndPos = FCur.Pos();
          if (MatchTokens(index + 1, inner, false, true) < 0) return -1;
          EndPos = inner;
          return start;
        }
      // Matches no characters itself. The next token is scanned without crossing words, and if
      // there is none the match ends where the cursor stands.
      case ttAnySymbols: {
        const std::int64_t start = FCur.Pos();
        if (MatchTokens(index + 1, inner, true, false) < 0) return -1;
        EndPos = inner;
        return start;
      }
      case ttAnySymbol: {
        if (FCur.AtEnd()) return -1;
        const std::int64_t start = FCur.Pos();
        FCur.Seek(start + 1);
        if (MatchTokens(index + 1, inner, false, true) < 0) return -1;
        EndPos = inner;
        return start;
      }
    }
    return -1;
  }

  std::int64_t FindWildcard(bool WholeWordsOnly, String& Founded) {
    std::int64_t endPos;
    const std::int64_t r = MatchTokens(0, endPos, true, true);
    // The result is one-based: a match starting at index 3 gives 4.
    const std::int64_t result = r >= 0 ? r + 1 : -1;
    if (WholeWordsOnly) endPos -= 1;
    if (result >= 0 && result < endPos) {
      // The end is clamped to the last index before Founded is read from result onward and the
      // cursor is left at the end.
      if (endPos >= FCur.Size()) endPos = FCur.Size() - 1;
      FCur.Seek(result);
      if (endPos > result) Founded = FCur.ReadChars(endPos - result);
      FCur.Seek(endPos);
    }
    return result;
  }

 private:
  std::int64_t Fail(std::int64_t start) {
    FCur.Seek(start);
    return -1;
  }

  Cursor& FCur;
  const std::vector<Token>& FTokens;
  const bool FMatchCase;
  const TQelBreakChars FBreaks;
};

}  // namespace

std::int64_t ReferenceFindWildcard(StringView szTemplate, const Char* Text, std::int64_t Length, std::int64_t& Position,
                                   String& Founded, bool WholeWordsOnly, bool MatchCase, Char AnySingleCharacter,
                                   Char AnySequenceCharacter, TQelWordBreaks Breaks) {
  Founded.clear();
  // An empty template gives 0 and leaves Position as it was.
  if (szTemplate.empty()) return 0;
  std::vector<Token> tokens;
  for (const TQelWCTemplateToken& t :
       WildcardTemplateTokens(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter)) {
    // Only a one-character constant holding the separator token becomes a separator.
    const bool separator = t.TokenType == ttConst && t.szToken.size() == 1 && t.szToken[0] == kSeparatorToken;
    tokens.push_back({t.TokenType, separator, MatchCase ? t.szToken : UpperText(t.szToken),
                      TQelTextSearch(t.szToken, MatchCase, Breaks)});
  }
  Cursor cursor(Text, Length, Position);
  const std::int64_t result =
      Matcher(cursor, tokens, MatchCase, TQelBreakChars(Breaks)).FindWildcard(WholeWordsOnly, Founded);
  Position = cursor.Pos();
  return result;
}

}  // namespace qel::test
