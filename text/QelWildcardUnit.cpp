// Why the thread program gives the backtracking answer: the backtracking
// search tries, in order, every separator from the position, then for each
// literal searched for after a "*" every occurrence in the word from where the
// previous token ended, taking the first whose remainder matches. That is the
// order of a lazy loop ("skip one more character only when stopping here
// fails"), so the tokens read as a pattern of character tests and lazy loops,
// and the first match in that order is what a thread list kept in priority
// order finds: threads advance together one character at a time, a thread
// that reaches the end of the program cuts every thread of lower priority,
// and of two threads at the same instruction and position only the first is
// kept (whatever the second could still match, the first matches too, and
// it comes first). The details that make the tokens such a pattern:
//  - the leading separator token (and a separator token after a "*") is
//    searched across words: any characters may be skipped before it;
//  - a literal after a "*" is searched inside the word: only characters that
//    are no separators may be skipped, and a literal that holds a separator
//    is never found there;
//  - a "*" before a "?", another "*" or the end matches the empty run;
//  - literals searched for fold only the text, literals compared in place
//    fold both sides, the separator token matches any separator.
// A separator is a character that ends a word under the processor's
// word-break rule (QelCharacters.h): the spaces by default, or every
// character that is not a letter, a digit or "_".
// One pruning keeps the thread count small for many "*": when a thread
// completes the block after a "*" (its literal and the fixed tokens up to
// the next "*"), and the block cannot read a separator, every thread of lower
// priority still skipping characters in that loop is dropped. Such a thread
// would complete the block later in the same word; a search for the next
// literal (or separator) from a later point in the same word finds a subset
// of what it finds from the earlier one, so wherever the dropped thread
// could match, the completing thread matches too, and comes first.
#include "text/QelWildcardUnit.h"

#include <algorithm>

#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"

namespace qel {

struct TQelWildcardProgram {
  enum Op : std::uint8_t {
    opSep,       // one separator
    opAny,       // any one character
    opChar,      // one character equal to value (through UpperChar unless matchCase)
    opScanWord,  // lazy loop over characters that are no separators, before a literal
    opScanAll,   // lazy loop over any characters, before a separator
    opDead,      // a literal that can never be found: no thread gets past
    opMatch,
  };
  struct Instr {
    Op op;
    Char value;
    std::int32_t completes = -1;  // the last of a block that prunes its loop: the loop
  };
  String templ;
  bool wholeWords = false, matchCase = false;
  Char single = 0, sequence = 0;
  TQelBreakChars breaks;    // what a separator is: the characters that end a word
  std::vector<Instr> code;  // code[0], code[1]: the leading separator search
  // The characters the first tokens after the leading separator must be
  // (up to the first that is no plain character test): a separator not
  // followed by them starts no match.
  String prefix;
  // A template that starts with "*" and a literal: no thread gets anywhere
  // before that literal occurs in the word after its separator.
  std::unique_ptr<TQelTextSearch> lead;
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

using Program = TQelWildcardProgram;

void Compile(Program& P, const TQelWCTemplateTokens& Tokens) {
  auto& code = P.code;
  code.push_back({Program::opScanAll, 0});
  code.push_back({Program::opSep, 0});
  bool afterSequence = false;
  for (std::size_t k = 1; k < Tokens.size(); ++k) {
    const TQelWCTemplateToken& t = Tokens[k];
    if (t.TokenType == ttAnySymbols) {
      afterSequence = true;
      continue;
    }
    if (t.TokenType == ttAnySymbol) {
      code.push_back({Program::opAny, 0});
    } else if (t.szToken.size() == 1 && t.szToken[0] == kSeparatorToken) {
      if (afterSequence) code.push_back({Program::opScanAll, 0});
      code.push_back({Program::opSep, 0});
    } else if (afterSequence) {
      if (std::any_of(t.szToken.begin(), t.szToken.end(), P.breaks)) {
        code.push_back({Program::opDead, 0});
        break;
      }
      if (code.size() == 2) P.lead = std::make_unique<TQelTextSearch>(t.szToken, P.matchCase, P.breaks.Rule());
      code.push_back({Program::opScanWord, 0});
      for (Char c : t.szToken) code.push_back({Program::opChar, c});
    } else {
      for (Char c : t.szToken) code.push_back({Program::opChar, P.matchCase ? c : UpperChar(c)});
    }
    afterSequence = false;
  }
  code.push_back({Program::opMatch, 0});
  for (std::size_t pc = 2; pc < code.size() && code[pc].op == Program::opChar && P.prefix.size() < 16; ++pc)
    P.prefix.push_back(code[pc].value);
  // Blocks that cannot read a separator: only characters that are none.
  for (std::size_t loop = 0; loop < code.size(); ++loop) {
    if (code[loop].op != Program::opScanWord) continue;
    std::size_t end = loop + 1;
    bool prunes = true;
    for (; code[end].op == Program::opChar || code[end].op == Program::opAny || code[end].op == Program::opSep; ++end)
      prunes = prunes && code[end].op == Program::opChar && !P.breaks(code[end].value);
    if (prunes) code[end - 1].completes = std::int32_t(loop);
  }
}

}  // namespace

// --- TQelWildcardScan ----------------------------------------------------------

void TQelWildcardScan::Start(const TQelWildcardProgram& Program, std::int64_t Position) {
  FProgram = &Program;
  if (FMark.size() < Program.code.size()) {
    FMark.assign(Program.code.size(), 0);
    FCompleted.assign(Program.code.size(), 0);
    FGeneration = 0;
  }
  FPos = Position;
  FHaveMatch = false;
  FMatchSep = FMatchEnd = -1;
  FState = wsRunning;
  FThreads.clear();
  ++FGeneration;
  Add(FThreads, 0, -1);
}

// Follows the lazy loop's two ways, stopping here first: the instruction
// after a loop is never another loop, so this goes one level deep at most.
inline __attribute__((always_inline)) void TQelWildcardScan::Add(std::vector<Thread>& List, std::int32_t Pc,
                                                                 std::int64_t Sep) {
  const auto& code = FProgram->code;
  if (FMark[std::size_t(Pc)] == FGeneration) return;
  FMark[std::size_t(Pc)] = FGeneration;
  const auto op = code[std::size_t(Pc)].op;
  if (op == Program::opScanWord || op == Program::opScanAll) {
    const std::int32_t next = Pc + 1;
    if (FMark[std::size_t(next)] != FGeneration && code[std::size_t(next)].op != Program::opDead) {
      FMark[std::size_t(next)] = FGeneration;
      List.push_back({next, Sep});
    }
  } else if (op == Program::opDead) {
    return;
  }
  List.push_back({Pc, Sep});
}

bool TQelWildcardScan::Step(Char C) {
  const auto& code = FProgram->code;
  const bool matchCase = FProgram->matchCase;
  const bool separator = FProgram->breaks(C);
  ++FGeneration;
  FNext.clear();
  for (const Thread& t : FThreads) {
    const Program::Instr in = code[std::size_t(t.pc)];
    switch (in.op) {
      case Program::opMatch:
        // Every thread after this one has lower priority.
        FHaveMatch = true;
        FMatchSep = t.sep;
        FMatchEnd = FPos;
        goto done;
      case Program::opSep:
        if (separator) Add(FNext, t.pc + 1, t.pc == 1 ? FPos : t.sep);
        break;
      case Program::opAny: Add(FNext, t.pc + 1, t.sep); break;
      case Program::opChar:
        if ((matchCase ? C : UpperChar(C)) != in.value) break;
        if (in.completes >= 0) FCompleted[std::size_t(in.completes)] = FGeneration;
        Add(FNext, t.pc + 1, t.sep);
        break;
      case Program::opScanWord:
        if (!separator && FCompleted[std::size_t(t.pc)] != FGeneration) Add(FNext, t.pc, t.sep);
        break;
      case Program::opScanAll: Add(FNext, t.pc, t.sep); break;
      case Program::opDead: break;
    }
  }
done:
  FThreads.swap(FNext);
  ++FPos;
  return !FThreads.empty();
}

void TQelWildcardScan::Finish() {
  for (const Thread& t : FThreads)
    if (FProgram->code[std::size_t(t.pc)].op == Program::opMatch) {
      FHaveMatch = true;
      FMatchSep = t.sep;
      FMatchEnd = FPos;
      break;
    }
  FThreads.clear();
  FState = FHaveMatch ? wsFound : wsNotFound;
}

// Whether the threads are only lazy loops, each right after the first test
// of what follows it: then a character that is no separator and not one of
// those tests' characters (at most four, in Keys) leaves them as they are.
bool TQelWildcardScan::Quiet(Char* Keys, int& Count) const {
  const auto& code = FProgram->code;
  Count = 0;
  if (FThreads.size() % 2 || FThreads.size() > 8) return false;
  for (std::size_t k = 0; k < FThreads.size(); k += 2) {
    const std::int32_t loop = FThreads[k + 1].pc;
    const auto op = code[std::size_t(loop)].op;
    if ((op != Program::opScanWord && op != Program::opScanAll) || FThreads[k].pc != loop + 1) return false;
    const Program::Instr& first = code[std::size_t(loop + 1)];
    if (first.op == Program::opChar) {
      if (Count == 4) return false;
      Keys[Count++] = first.value;
    } else if (first.op != Program::opSep) {
      return false;
    }
  }
  return true;
}

TQelWildcardScan::TState TQelWildcardScan::Feed(const Char* Text, std::int64_t Length, std::int64_t Base, bool Eof) {
  if (FState != wsRunning) return FState;
  const bool fold = !FProgram->matchCase;
  const TQelBreakChars breaks = FProgram->breaks;
  std::int64_t i = FPos - Base;
  Char keys[4];
  int count = 0;
  bool quiet = Quiet(keys, count);
  const String& prefix = FProgram->prefix;
  const std::int64_t n = std::int64_t(prefix.size());
  while (i < Length) {
    if (quiet && FThreads.size() == 2 && FThreads[0].pc == 1 && FProgram->lead) {
      // Only the leading separator search, and the template starts with "*"
      // and a literal: step from the last separator before the literal's
      // next occurrence (or before the end, whose word may go on).
      for (;;) {
        const std::int64_t q = FProgram->lead->Find(Text, Length, i, true);
        const std::int64_t end = q < 0 ? Length : q;
        std::int64_t s = end - 1;
        while (s >= i && !breaks(Text[s])) --s;
        if (s >= i) {
          i = s;
          break;
        }
        if (q < 0) {
          i = Length;
          break;
        }
        i = q + 1;  // in a word that started before: no thread there
      }
      FPos = Base + i;
      if (i == Length) break;
    } else if (quiet && FThreads.size() == 2 && FThreads[0].pc == 1 && n > 0) {
      // Only the leading separator search: a separator whose next characters
      // already differ from the prefix starts a thread that dies before it
      // could touch any other, so it is passed over as well.
      for (; i < Length; ++i) {
        if (!breaks(Text[i])) continue;
        std::int64_t j = 0;
        while (j < n && i + 1 + j < Length && (fold ? UpperChar(Text[i + 1 + j]) : Text[i + 1 + j]) == prefix[j]) ++j;
        if (j == n || i + 1 + j >= Length) break;
      }
      FPos = Base + i;
      if (i == Length) break;
    } else if (quiet) {
      for (; i < Length; ++i) {
        const Char c = Text[i];
        if (breaks(c)) break;
        const Char key = fold ? UpperChar(c) : c;
        int k = 0;
        while (k < count && keys[k] != key) ++k;
        if (k < count) break;
      }
      FPos = Base + i;
      if (i == Length) break;
    }
    if (!Step(Text[i++])) {
      FState = FHaveMatch ? wsFound : wsNotFound;
      return FState;
    }
    quiet = Quiet(keys, count);
  }
  if (Eof) Finish();
  return FState;
}

std::int64_t TQelWildcardScan::EarliestStart() const {
  std::int64_t earliest = FPos;
  for (const Thread& t : FThreads)
    if (t.sep >= 0) earliest = std::min(earliest, t.sep);
  if (FHaveMatch) earliest = std::min(earliest, FMatchSep);
  return earliest;
}

// --- TQelWildcardProcessor -----------------------------------------------------

TQelWildcardProcessor::TQelWildcardProcessor() = default;
TQelWildcardProcessor::~TQelWildcardProcessor() = default;

const TQelWildcardProgram& TQelWildcardProcessor::Prepare(StringView szTemplate, bool WholeWordsOnly,
                                                          Char AnySingleCharacter, Char AnySequenceCharacter) {
  const TQelWildcardProgram* p = FProgram.get();
  if (p && p->templ == szTemplate && p->wholeWords == WholeWordsOnly && p->matchCase == FMatchCase &&
      p->breaks.Rule() == FWordBreaks && p->single == AnySingleCharacter && p->sequence == AnySequenceCharacter)
    return *p;
  auto program = std::make_unique<TQelWildcardProgram>();
  program->templ = String(szTemplate);
  program->wholeWords = WholeWordsOnly;
  program->matchCase = FMatchCase;
  program->breaks = TQelBreakChars(FWordBreaks);
  program->single = AnySingleCharacter;
  program->sequence = AnySequenceCharacter;
  Compile(*program, WildcardTemplateTokens(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter));
  FProgram = std::move(program);
  return *FProgram;
}

// The word starts after its separator and, with whole words, ends before
// one; the last character of the text (the callers' padding) is never part
// of it. After a non-empty match the position is the word's end; after an
// empty one, where the last token ended; without a match, the end of the
// text, where the search for a separator stopped.
TQelWildcardProcessor::TOutcome TQelWildcardProcessor::Outcome(const TQelWildcardScan& Scan, bool WholeWordsOnly,
                                                               std::int64_t Start, std::int64_t Size) {
  if (Scan.State() != TQelWildcardScan::wsFound) return {-1, std::max(Start, Size), 0, 0};
  const std::int64_t result = Scan.MatchSeparator() + 1;
  std::int64_t endPos = Scan.MatchEnd() - (WholeWordsOnly ? 1 : 0);
  if (result >= endPos) return {result, Scan.MatchEnd(), 0, 0};
  if (endPos >= Size) endPos = Size - 1;
  return {result, endPos, result, std::max(endPos, result)};
}

namespace {

void SetFounded(String& Founded, const Char* Text, std::int64_t Count, std::int64_t Limit) {
  if (Count <= Limit) {
    Founded.assign(Text, std::size_t(Count));
  } else {
    Founded.assign(Text, std::size_t(Limit));
    Founded.push_back(TQelWildcardProcessor::kFoundedCutMarker);
  }
}

}  // namespace

std::int64_t TQelWildcardProcessor::FindWildcard(StringView szTemplate, const Char* Text, std::int64_t Length,
                                                 std::int64_t& Position, String& Founded, bool WholeWordsOnly,
                                                 Char AnySingleCharacter, Char AnySequenceCharacter) {
  Founded.clear();
  if (szTemplate.empty()) return 0;
  const TQelWildcardProgram& program = Prepare(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter);
  const std::int64_t start = std::max<std::int64_t>(Position, 0);
  FScan.Start(program, start);
  if (start < Length) {
    FScan.Feed(Text, Length, 0, true);
  } else {
    FScan.Feed(Text, 0, start, true);
  }
  const TOutcome o = Outcome(FScan, WholeWordsOnly, start, Length);
  if (o.foundedEnd > o.foundedStart)
    SetFounded(Founded, Text + o.foundedStart, o.foundedEnd - o.foundedStart, FFoundedLimit);
  Position = o.position;
  return o.result;
}

// Byte positions, as the stream has them: the text is the whole characters
// from the stream's position on, read a block at a time.
std::int64_t TQelWildcardProcessor::FindWildcard(StringView szTemplate, TStream& Stream, String& Founded,
                                                 bool WholeWordsOnly, Char AnySingleCharacter,
                                                 Char AnySequenceCharacter) {
  constexpr std::int64_t kChar = 2;
  Founded.clear();
  if (szTemplate.empty()) return 0;
  const TQelWildcardProgram& program = Prepare(szTemplate, WholeWordsOnly, AnySingleCharacter, AnySequenceCharacter);
  const std::int64_t start = Stream.Position();
  const std::int64_t size = Stream.Size();
  const std::int64_t chars = size > start ? (size - start) / kChar : 0;
  FScan.Start(program, 0);
  Char block[2048];
  for (std::int64_t base = 0; FScan.State() == TQelWildcardScan::wsRunning;) {
    const std::int64_t want = std::min<std::int64_t>(std::int64_t(std::size(block)), chars - base);
    std::int64_t got = 0;
    while (got < want) {
      const std::int64_t n = Stream.Read(reinterpret_cast<char*>(block + got), (want - got) * kChar);
      if (n <= 0) break;
      got += n / kChar;  // a stream delivers whole characters of a whole-character request
    }
    FScan.Feed(block, got, base, got < std::int64_t(std::size(block)) || base + got >= chars);
    base += got;
  }
  if (FScan.State() != TQelWildcardScan::wsFound) {
    Stream.SetPosition(start + chars * kChar);
    return -1;
  }
  const std::int64_t result = start + (FScan.MatchSeparator() + 1) * kChar;
  const std::int64_t end = start + FScan.MatchEnd() * kChar;
  std::int64_t endPos = end - (WholeWordsOnly ? kChar : 0);
  if (result < endPos) {
    if (endPos >= size) endPos = size - kChar;
    if (endPos > result) {
      const std::int64_t count = (endPos - result) / kChar;
      const std::int64_t keep = std::min(count, FFoundedLimit);
      Founded.assign(std::size_t(keep), Char(0));
      Stream.SetPosition(result);
      Stream.ReadBuffer(Founded.data(), keep * kChar);
      if (keep < count) Founded.push_back(kFoundedCutMarker);
    }
    Stream.SetPosition(endPos);
  } else {
    Stream.SetPosition(end);
  }
  return result;
}

}  // namespace qel
