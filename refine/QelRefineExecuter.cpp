// The executer works on a character buffer: an occurrence at character index
// i is reported as byte position 2 * i. A word's search restarts one
// character past each occurrence, so overlapping occurrences count; the
// wildcard matcher continues where its last match left off.
#include "refine/QelRefineExecuter.h"

#include <algorithm>

#include "refine/QelOpcodes.h"
#include "text/QelCharacters.h"
#include "text/QelTextSearch.h"
#include "text/QelWildcardUnit.h"

namespace qel {

namespace {

constexpr std::int64_t kCharBytes = 2;

// OR and AND: R's positions followed by L's.
TQelPositionList Concat(TQelPositionList R, const TQelPositionList& L) {
  R.insert(R.end(), L.begin(), L.end());
  return R;
}

// For each r of R in order, each l of L in order with |r - l| < Bound: r, l.
TQelPositionList NearPairs(const TQelPositionList& R, const TQelPositionList& L, std::int32_t Bound) {
  TQelPositionList result;
  if (Bound <= 0) return result;
  if (std::is_sorted(L.begin(), L.end())) {
    // Word positions come in text order: the partners of r are one run of L.
    for (const std::int64_t r : R) {
      auto l = std::upper_bound(L.begin(), L.end(), r - Bound);
      for (; l != L.end() && *l < r + Bound; ++l) {
        result.push_back(r);
        result.push_back(*l);
      }
    }
    return result;
  }
  for (const std::int64_t r : R)
    for (const std::int64_t l : L)
      if ((r > l ? r - l : l - r) < Bound) {
        result.push_back(r);
        result.push_back(l);
      }
  return result;
}

}  // namespace

bool TQelRefineExecuter::ExecuteCode(const TSegment& Code, StringView szText) {
  const bool result = Run(Code, szText.data(), std::int64_t(szText.size()));
  FilterDetail();
  return result;
}

bool TQelRefineExecuter::ExecuteCodeByStream(const TSegment& Code, TStream& Stream) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream))
    return Run(Code, reinterpret_cast<const Char*>(memory->Memory()), memory->Size() / kCharBytes);
  // One read of the whole text instead of a read per character; a stream
  // that delivers less simply ends earlier.
  String text(std::size_t(std::max<std::int64_t>(Stream.Size(), 0) / kCharBytes), Char(0));
  Stream.SetPosition(0);
  std::int64_t got = 0;
  const std::int64_t want = std::int64_t(text.size()) * kCharBytes;
  while (got < want) {
    const std::int64_t n = Stream.Read(reinterpret_cast<char*>(text.data()) + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  text.resize(std::size_t(got / kCharBytes));
  return Run(Code, text.data(), std::int64_t(text.size()));
}

bool TQelRefineExecuter::Run(const TSegment& Code, const Char* Text, std::int64_t Length) {
  FDetail.clear();
  FStack.clear();
  FCode = &Code;
  FText = Text;
  FLength = Length;
  iPos = 0;
  struct Release {
    TQelRefineExecuter& e;
    ~Release() {
      e.FCode = nullptr;
      e.FText = nullptr;
      e.FLength = 0;
    }
  } release{*this};
  while (Step()) {}
  return !FStack.empty() && !FStack.back().empty();
}

TQelPositionList TQelRefineExecuter::Pop() {
  if (FStack.empty()) return {};
  TQelPositionList top = std::move(FStack.back());
  FStack.pop_back();
  return top;
}

bool TQelRefineExecuter::Step() {
  if (iPos >= FCode->Count()) return false;
  const TVariant& code = FCode->At(iPos);
  std::int64_t op;
  if (!code.TryGetInt64(op)) op = code.IsInteger() ? -1 : code.AsInt64();  // -1: beyond 64 bits, skipped
  switch (op) {
    case opWord:
      ++iPos;
      SearchWord(FCode->At(iPos).AsString());
      break;
    case opAnd: {
      TQelPositionList r = Pop();
      TQelPositionList l = Pop();
      FStack.push_back(!r.empty() && !l.empty() ? Concat(std::move(r), l) : TQelPositionList());
      break;
    }
    case opOr: {
      TQelPositionList r = Pop();
      TQelPositionList l = Pop();
      FStack.push_back(l.empty() ? std::move(r) : r.empty() ? std::move(l) : Concat(std::move(r), l));
      break;
    }
    case opNear: {
      TQelPositionList r = Pop();
      TQelPositionList l = Pop();
      FStack.push_back(NearPairs(r, l, FNearLength));
      break;
    }
    case opNot: {
      const TQelPositionList x = Pop();
      // Position 0 stands for "matched by absence"; no word is ever reported there.
      FStack.push_back(x.empty() ? TQelPositionList{0} : TQelPositionList());
      break;
    }
    default: break;
  }
  ++iPos;
  return true;
}

void TQelRefineExecuter::SearchWord(const String& Word) {
  TQelRefineDetailItem item;
  item.SearchWord = Word;
  TQelPositionList found;
  const bool wildcard =
      Word.find(AnySingleCharacter) != String::npos || Word.find(AnySequenceCharacter) != String::npos;
  if (wildcard) {
    SearchWildcardWord(Word, item, found);
  } else {
    SearchPlainWord(Word, item, found);
  }
  FDetail.push_back(std::move(item));
  FStack.push_back(std::move(found));
}

// An occurrence at offset 0 is passed over (only positions above 0 are ever
// reported) and the search goes on from the next character. With whole words
// both neighbours must end words; the end of the text counts as doing so.
void TQelRefineExecuter::SearchPlainWord(const String& Word, TQelRefineDetailItem& Item, TQelPositionList& Found) {
  const TQelTextSearch search(Word, FMatchCase, FWordBreaks);
  const TQelBreakChars& breaks = search.Breaks();
  const std::int64_t n = std::int64_t(Word.size());
  for (std::int64_t q = search.Find(FText, FLength, 0, true); q >= 0; q = search.Find(FText, FLength, q + 1, true)) {
    if (q == 0) continue;
    if (FWholeWordsOnly && !(breaks(FText[q - 1]) && (q + n >= FLength || breaks(FText[q + n])))) continue;
    Item.Positions.push_back({String(), q * kCharBytes, n});
    Found.push_back(q * kCharBytes);
  }
}

// The matcher anchors every match right after a separator (and, with whole
// words, right before one), so there is nothing left to check here.
void TQelRefineExecuter::SearchWildcardWord(const String& Word, TQelRefineDetailItem& Item, TQelPositionList& Found) {
  TQelWildcardProcessor matcher;
  matcher.SetMatchCase(FMatchCase);
  matcher.SetWordBreaks(FWordBreaks);
  matcher.SetFoundedLimit(FActualWordLimit);
  std::int64_t pos = 0;
  String founded;
  const auto next = [&] {
    return matcher.FindWildcard(Word, FText, FLength, pos, founded, FWholeWordsOnly, AnySingleCharacter,
                                AnySequenceCharacter);
  };
  // After a match that took characters the position is its end.
  for (std::int64_t q = next(); q > 0; q = next()) {
    const std::int64_t length = founded.empty() ? 0 : pos - q;
    Item.Positions.push_back({std::move(founded), q * kCharBytes, length});
    Found.push_back(q * kCharBytes);
  }
}

// Keeps in Detail only the positions held by some list left on the stack.
void TQelRefineExecuter::FilterDetail() {
  TQelPositionList keep;
  for (const TQelPositionList& list : FStack) keep.insert(keep.end(), list.begin(), list.end());
  FStack.clear();
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  for (TQelRefineDetailItem& item : FDetail)
    std::erase_if(item.Positions, [&](const TQelRefineDetailPositionItem& p) {
      return !std::binary_search(keep.begin(), keep.end(), p.Position);
    });
}

}  // namespace qel
