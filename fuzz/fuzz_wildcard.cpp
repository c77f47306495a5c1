// The wildcard matcher against a slow reference written from the rules, not
// from the matcher: a match starts after a separator (the leftmost one that
// leads to a match), literals compare in place, "?" takes any one character,
// "*" takes the shortest run inside the word after which the rest matches
// (backtracking over every earlier choice), and with whole words the match
// ends at a separator. Both forms (buffer and stream) are compared, call
// after call, on the answer, the matched text and the position left.
//
// Input: one byte of options (bit 0 MatchCase, bit 1 whole words, bit 2
// upper-case the template as the callers do, bit 3 pad the text with a space
// on each side as the callers do, bit 4 every non-word character ends a
// word), one byte for the template length, the
// template, then the text. Every byte stands for one character of a small
// alphabet (letters in both cases, separators, wildcards, punctuation), so
// matches are frequent; lengths are capped to keep the reference quick.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "text/QelCharacters.h"
#include "text/QelWildcardUnit.h"

using namespace qel;

namespace {

constexpr std::size_t kMaxTemplate = 12, kMaxText = 48;

const Char kTextAlphabet[16] = {u'a',   u'b',  u'c', u'A',   u'B',   u' ',   u' ',   0x00A0,
                                0x0903, u'\t', u',', 0x00E9, 0x00C9, 0x00B5, 0x039C, u'*'};
const Char kTemplateAlphabet[16] = {u'a', u'b', u'c',   u'A',   u'B',   u'*',   u'*',   u'?',
                                    u'?', u' ', 0x00E9, 0x00C9, 0x00B5, 0x039C, 0x00A0, u','};

struct Token {
  enum Kind { Literal, Separator, Star, One } kind;
  String literal;
};

class Reference {
 public:
  Reference(const String& text, const String& templ, bool matchCase, bool wholeWords, TQelWordBreaks breaks)
      : FText(text), FMatchCase(matchCase), FWholeWords(wholeWords), FBreaks(breaks) {
    FTokens.push_back({Token::Separator, {}});
    String run;
    const auto close = [&] {
      if (!run.empty()) FTokens.push_back({Token::Literal, run});
      run.clear();
    };
    for (Char c : templ) {
      if (c == u'*') {
        close();
        FTokens.push_back({Token::Star, {}});
      } else if (c == u'?') {
        close();
        FTokens.push_back({Token::One, {}});
      } else {
        run += c;
      }
    }
    close();
    if (wholeWords) FTokens.push_back({Token::Separator, {}});
  }

  // As the matcher's buffer form: the word's start, -1 or (empty template) 0.
  std::int64_t Find(std::int64_t& position, String& founded) {
    founded.clear();
    if (FTokens.size() == 1 + FWholeWords) return 0;
    const std::int64_t length = std::int64_t(FText.size());
    FMemo.assign((FTokens.size() + 1) * std::size_t(length + 2), kUnknown);
    for (std::int64_t p = position; p < length; ++p) {
      if (!FBreaks(FText[std::size_t(p)])) continue;
      const std::int64_t end = Anchored(1, p + 1);
      if (end < 0) continue;
      const std::int64_t start = p + 1;
      std::int64_t wordEnd = FWholeWords ? end - 1 : end;
      if (start < wordEnd) {
        if (wordEnd >= length) wordEnd = length - 1;  // the last character is the callers' padding
        if (wordEnd > start) founded = FText.substr(std::size_t(start), std::size_t(wordEnd - start));
        position = wordEnd;
      } else {
        position = end;
      }
      return start;
    }
    return -1;
  }

 private:
  static constexpr std::int64_t kUnknown = -2;

  bool SameInPlace(Char c, Char t) const { return FMatchCase ? c == t : UpperChar(c) == UpperChar(t); }
  // A literal searched for folds only the text: the callers upper-case the template.
  bool SameSearched(Char c, Char t) const { return FMatchCase ? c == t : UpperChar(c) == t; }

  // Where the match of tokens i.. anchored at pos ends, or -1.
  std::int64_t Anchored(std::size_t i, std::int64_t pos) {
    std::int64_t& memo = FMemo[i * std::size_t(FText.size() + 2) + std::size_t(pos)];
    if (memo == kUnknown) memo = Match(i, pos);
    return memo;
  }

  std::int64_t Match(std::size_t i, std::int64_t pos) {
    const std::int64_t length = std::int64_t(FText.size());
    if (i == FTokens.size()) return pos;
    const Token& t = FTokens[i];
    switch (t.kind) {
      case Token::Literal: {
        const std::int64_t n = std::int64_t(t.literal.size());
        if (pos + n > length) return -1;
        for (std::int64_t k = 0; k < n; ++k)
          if (!SameInPlace(FText[std::size_t(pos + k)], t.literal[std::size_t(k)])) return -1;
        return Anchored(i + 1, pos + n);
      }
      case Token::Separator:
        if (pos >= length || !FBreaks(FText[std::size_t(pos)])) return -1;
        return Anchored(i + 1, pos + 1);
      case Token::One:
        if (pos >= length) return -1;
        return Anchored(i + 1, pos + 1);
      case Token::Star: {
        std::size_t j = i + 1;
        while (j < FTokens.size() && FTokens[j].kind == Token::Star) ++j;
        if (j == FTokens.size()) return pos;                         // "*" at the end takes nothing
        if (FTokens[j].kind == Token::One) return Anchored(j, pos);  // nor before "?"
        if (FTokens[j].kind == Token::Separator) {
          for (std::int64_t q = pos; q < length; ++q)
            if (FBreaks(FText[std::size_t(q)])) {
              const std::int64_t r = Anchored(j + 1, q + 1);
              if (r >= 0) return r;
            }
          return -1;
        }
        // The next literal, searched inside the word: the search gives up at
        // the first separator it reads.
        const String& lit = FTokens[j].literal;
        const std::int64_t n = std::int64_t(lit.size());
        for (std::int64_t q = pos; q + n <= length; ++q) {
          bool separator = false;
          for (std::int64_t k = q == pos ? pos : q + n - 1; k < q + n; ++k) separator |= FBreaks(FText[std::size_t(k)]);
          if (separator) return -1;
          bool same = true;
          for (std::int64_t k = 0; k < n && same; ++k)
            same = SameSearched(FText[std::size_t(q + k)], lit[std::size_t(k)]);
          if (!same) continue;
          const std::int64_t r = Anchored(j + 1, q + n);
          if (r >= 0) return r;
        }
        return -1;
      }
    }
    return -1;
  }

  const String& FText;
  const bool FMatchCase, FWholeWords;
  const TQelBreakChars FBreaks;  // what a separator is
  std::vector<Token> FTokens;
  std::vector<std::int64_t> FMemo;
};

std::string Show(const String& s) {
  std::string out;
  for (Char c : s) out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "<U+" + std::to_string(c) + ">";
  return out;
}

[[noreturn]] void Differ(const char* what, int call, const String& templ, const String& text, std::int64_t expected,
                         std::int64_t actual) {
  std::fprintf(stderr, "fuzz_wildcard: call %d: %s differs: expected %lld, got %lld\ntemplate: [%s]\ntext: [%s]\n",
               call, what, (long long)expected, (long long)actual, Show(templ).c_str(), Show(text).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned options = data[0];
  const bool matchCase = options & 1, wholeWords = options & 2;
  const TQelWordBreaks breaks = options & 16 ? wbNonWordChars : wbSpaces;
  const std::size_t templLength = data[1] % (kMaxTemplate + 1);
  if (size < 2 + templLength) return 0;
  String templ, text;
  for (std::size_t i = 0; i < templLength; ++i) templ += kTemplateAlphabet[data[2 + i] & 15];
  if (options & 4) templ = UpperText(templ);
  if (options & 8) text += u' ';
  for (std::size_t i = 2 + templLength; i < size && text.size() < kMaxText; ++i) text += kTextAlphabet[data[i] & 15];
  if (options & 8) text += u' ';

  Reference reference(text, templ, matchCase, wholeWords, breaks);
  TQelWildcardProcessor buffer, streamed;
  buffer.SetMatchCase(matchCase);
  streamed.SetMatchCase(matchCase);
  buffer.SetWordBreaks(breaks);
  streamed.SetWordBreaks(breaks);
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), std::int64_t(text.size() * sizeof(Char)));
  stream.SetPosition(0);

  std::int64_t refPosition = 0, position = 0;
  for (int call = 0; call <= int(text.size()) + 1; ++call) {
    String refFounded, founded, streamFounded;
    const std::int64_t expected = reference.Find(refPosition, refFounded);
    const std::int64_t actual =
        buffer.FindWildcard(templ, text.data(), std::int64_t(text.size()), position, founded, wholeWords);
    const std::int64_t inStream = streamed.FindWildcard(templ, stream, streamFounded, wholeWords);
    if (actual != expected) Differ("the answer", call, templ, text, expected, actual);
    if (inStream != (expected > 0 ? 2 * expected : expected))
      Differ("the answer of the stream form", call, templ, text, expected, inStream);
    if (founded != refFounded || streamFounded != refFounded) {
      std::fprintf(stderr, "expected word [%s], got [%s], stream form [%s]\n", Show(refFounded).c_str(),
                   Show(founded).c_str(), Show(streamFounded).c_str());
      Differ("the matched text", call, templ, text, expected, actual);
    }
    if (expected <= 0) break;  // no match, or the empty template
    if (position != refPosition) Differ("the position left", call, templ, text, refPosition, position);
    if (stream.Position() != 2 * refPosition)
      Differ("the stream position left", call, templ, text, 2 * refPosition, stream.Position());
  }
  return 0;
}
