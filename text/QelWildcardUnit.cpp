// MatchTokens is the one matching routine; the cursors below are its only
// view of the text. Literals found by scanning use TQelTextSearch (prepared
// once per template), so the stream form searches memory streams through the
// buffer path as well.
#include "text/QelWildcardUnit.h"

#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"

namespace qel {

struct TQelWildcardProcessor::TPrepared {
  struct Token {
    TQelWCTokenType type;
    bool separator;    // the separator token
    String upper;      // the literal through UpperChar, for in-place comparison
    TQelTextSearch search;
  };
  String templ;
  bool wholeWords, matchCase;
  Char single, sequence;
  std::vector<Token> tokens;
};

TQelWCTemplateTokens WildcardTemplateTokens(StringView szTemplate, bool WholeWordsOnly, Char AnySingleCharacter,
                                            Char AnySequenceCharacter) {
  TQelWCTemplateTokens tokens;
  if (szTemplate.empty()) return tokens;
  const String separator(1, kSeparatorToken);
  tokens.push_back({separator, ttConst});
  String run;
  auto closeRun = [&] {
    if (!run.empty()) tokens.push_back({std::move(run), ttConst});
    run.clear();
  };
  for (Char c : szTemplate) {
    if (c == AnySequenceCharacter) {
      closeRun();
      tokens.push_back({u"*", ttAnySymbols});
    } else if (c == AnySingleCharacter) {
      closeRun();
      tokens.push_back({u"$", ttAnySymbol});
    } else {
      run.push_back(c);
    }
  }
  closeRun();
  if (WholeWordsOnly) tokens.push_back({separator, ttConst});
  return tokens;
}

namespace {

using Prepared = TQelWildcardProcessor::TPrepared;

// A general stream: byte positions, one character (two bytes) per read.
class StreamCursor {
 public:
  static constexpr std::int64_t kChar = 2;
  explicit StreamCursor(TStream& stream) : FStream(stream), FSize(stream.Size()) {}
  std::int64_t Pos() { return FStream.Position(); }
  void Seek(std::int64_t pos) { FStream.SetPosition(pos); }
  std::int64_t Size() const { return FSize; }
  bool AtEnd() { return Pos() + kChar > FSize; }
  Char Read() {
    Char c = 0;
    FStream.Read(&c, kChar);
    return c;
  }
  std::int64_t Find(const TQelTextSearch& search, bool crossWords) { return FindInStream(FStream, search, crossWords); }
  String ReadChars(std::int64_t count) {
    String s(std::size_t(count), Char(0));
    FStream.ReadBuffer(s.data(), count * kChar);
    return s;
  }

 private:
  TStream& FStream;
  const std::int64_t FSize;
};

// An in-memory text: character indices, everything inline.
class BufferCursor {
 public:
  static constexpr std::int64_t kChar = 1;
  BufferCursor(const Char* text, std::int64_t length, std::int64_t pos) : FText(text), FLength(length), FPos(pos) {}
  std::int64_t Pos() const { return FPos; }
  void Seek(std::int64_t pos) { FPos = pos; }
  std::int64_t Size() const { return FLength; }
  bool AtEnd() const { return FPos >= FLength; }
  Char Read() { return FText[FPos++]; }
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

template <class Cursor>
class Matcher {
 public:
  Matcher(Cursor& cursor, const Prepared& prepared) : FCur(cursor), FTokens(prepared.tokens), FMatchCase(prepared.matchCase) {}

  // Where the match of tokens [index, end) starts, or -1; EndPos receives
  // where the whole remaining match ends. Scan searches forward for a
  // literal instead of requiring it here; CrossWords lets that search pass
  // separators (off after a sequence wildcard, which keeps it in one word).
  std::int64_t MatchTokens(std::size_t index, std::int64_t& EndPos, bool Scan, bool CrossWords) {
    EndPos = FCur.Pos();
    if (index >= FTokens.size()) return EndPos;
    const Prepared::Token& token = FTokens[index];
    std::int64_t inner;
    switch (token.type) {
      case ttConst:
        if (Scan) {
          // Every later occurrence is tried in turn: backtracking.
          for (std::int64_t p = FCur.Find(token.search, CrossWords); p >= 0; p = FCur.Find(token.search, CrossWords)) {
            FCur.Seek(p + std::int64_t(token.upper.size()) * Cursor::kChar);
            if (MatchTokens(index + 1, inner, false, true) >= 0) {
              EndPos = inner;
              return p;
            }
            FCur.Seek(p + Cursor::kChar);
          }
          return -1;
        } else {
          const std::int64_t start = FCur.Pos();
          for (Char t : token.upper) {
            if (FCur.AtEnd()) return Fail(start);
            const Char c = FCur.Read();
            const bool same = token.separator ? IsWordSeparator(c) : FMatchCase ? c == t : UpperChar(c) == t;
            if (!same) return Fail(start);
          }
          EndPos = FCur.Pos();
          if (MatchTokens(index + 1, inner, false, true) < 0) return -1;
          EndPos = inner;
          return start;
        }
      case ttAnySymbols: {
        const std::int64_t start = FCur.Pos();
        if (MatchTokens(index + 1, inner, true, false) < 0) return -1;
        EndPos = inner;
        return start;
      }
      case ttAnySymbol: {
        if (FCur.AtEnd()) return -1;
        const std::int64_t start = FCur.Pos();
        FCur.Seek(start + Cursor::kChar);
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
    const std::int64_t result = r >= 0 ? r + Cursor::kChar : -1;  // the word starts after the separator
    if (WholeWordsOnly) endPos -= Cursor::kChar;  // and ends before one
    if (result >= 0 && result < endPos) {
      // The callers pad the text with a space; the last character is never part of a word.
      if (endPos >= FCur.Size()) endPos = FCur.Size() - Cursor::kChar;
      FCur.Seek(result);
      if (endPos > result) Founded = FCur.ReadChars((endPos - result) / Cursor::kChar);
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
  const std::vector<Prepared::Token>& FTokens;
  const bool FMatchCase;
};

}  // namespace

TQelWildcardProcessor::TQelWildcardProcessor() = default;
TQelWildcardProcessor::~TQelWildcardProcessor() = default;

const TQelWildcardProcessor::TPrepared& TQelWildcardProcessor::Prepare(StringView szTemplate, bool WholeWordsOnly,
                                                                       Char AnySingleCharacter,
                                                                       Char AnySequenceCharacter) {
  const TPrepared* p = FPrepared.get();
  if (p && p->templ == szTemplate && p->wholeWords == WholeWordsOnly && p->matchCase == FMatchCase &&
      p->single == AnySingleCharacter && p->sequence == AnySequenceCharacter)
    return *p;
  auto prepared = std::make_unique<TPrepared>(
      TPrepared{String(szTemplate), WholeWordsOnly, FMatchCase, AnySingleCharacter, AnySequenceCharacter, {}});
  for (const TQelWCTemplateToken& t :
       WildcardTemplateTokens(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter)) {
    const bool separator = t.TokenType == ttConst && t.szToken.size() == 1 && t.szToken[0] == kSeparatorToken;
    prepared->tokens.push_back(
        {t.TokenType, separator, FMatchCase ? t.szToken : UpperText(t.szToken), TQelTextSearch(t.szToken, FMatchCase)});
  }
  FPrepared = std::move(prepared);
  return *FPrepared;
}

std::int64_t TQelWildcardProcessor::FindWildcard(StringView szTemplate, TStream& Stream, String& Founded,
                                                 bool WholeWordsOnly, Char AnySingleCharacter,
                                                 Char AnySequenceCharacter) {
  Founded.clear();
  if (szTemplate.empty()) return 0;
  StreamCursor cursor(Stream);
  return Matcher<StreamCursor>(cursor, Prepare(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter))
      .FindWildcard(WholeWordsOnly, Founded);
}

std::int64_t TQelWildcardProcessor::FindWildcard(StringView szTemplate, const Char* Text, std::int64_t Length,
                                                 std::int64_t& Position, String& Founded, bool WholeWordsOnly,
                                                 Char AnySingleCharacter, Char AnySequenceCharacter) {
  Founded.clear();
  if (szTemplate.empty()) return 0;
  BufferCursor cursor(Text, Length, Position);
  const std::int64_t result =
      Matcher<BufferCursor>(cursor, Prepare(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter))
          .FindWildcard(WholeWordsOnly, Founded);
  Position = cursor.Pos();
  return result;
}

}  // namespace qel
