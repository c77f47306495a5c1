/*
 * Implements the string list: a vector of texts, with comparison either case-folded or ordinal. A
 * sorted list keeps its order by binary search in Add and IndexOf. An unsorted list appends and
 * scans linearly. Every change to the contents or the order raises FChangeCount.
 */
#include "component/QelStringList.h"

#include <algorithm>

#include "platform/QelExceptions.h"
#include "platform/QelUpperCase.h"

namespace qel {

int CompareText(StringView A, StringView B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Char a = UpperChar(A[i]), b = UpperChar(B[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" against "ABC" gives -1.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

int TStringList::CompareStrings(StringView A, StringView B) const {
  // The case-sensitive path compares code units as ordinals, with no folding.
  if (FCaseSensitive) return A.compare(B) < 0 ? -1 : (A == B ? 0 : 1);
  return CompareText(A, B);
}

// Returns the leftmost position at which S fits. For [a, b, b, c] and b: mid 1 matches, so hi
// becomes 0 and Found is set; then mid 0 gives a < b, so lo becomes 1. The result is 1, the first
// b.
int TStringList::FindSorted(const String& S, bool& Found) const {
  int lo = 0, hi = Count() - 1;
  Found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareStrings(FItems[std::size_t(mid)], S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) Found = true;
    }
  }
  return lo;
}

int TStringList::Add(const String& S) {
  ++FChangeCount;
  if (!FSorted) {
    FItems.push_back(S);
    return Count() - 1;
  }
  bool found;
  const int at = FindSorted(S, found);
  if (found) {
    // dupIgnore returns the existing index. dupAccept falls through and inserts before the run of
    // equal items.
    if (FDuplicates == dupIgnore) return at;
    if (FDuplicates == dupError) throw EStringListError(u"String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + at, S);
  return at;
}

int TStringList::IndexOf(const String& S) const {
  // A sorted list uses the binary search. Otherwise a linear scan finds the first item equal under
  // the same comparison.
  if (FSorted) {
    bool found;
    const int at = FindSorted(S, found);
    return found ? at : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[std::size_t(i)], S) == 0) return i;
  return -1;
}

void TStringList::Insert(int Index, const String& S) {
  // Index may equal Count(), which appends. The item goes exactly at Index, even in a sorted list.
  if (Index < 0 || Index > Count()) throw EStringListError(u"List index out of bounds");
  FItems.insert(FItems.begin() + Index, S);
  ++FChangeCount;
}

void TStringList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EStringListError(u"List index out of bounds");
  FItems.erase(FItems.begin() + Index);
  ++FChangeCount;
}

void TStringList::Clear() {
  FItems.clear();
  ++FChangeCount;
}

void TStringList::SetSorted(bool Value) {
  // A stable sort keeps equal items in their previous relative order. Turning sorting off leaves
  // the order as it is.
  if (Value && !FSorted)
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const String& a, const String& b) { return CompareStrings(a, b) < 0; });
  FSorted = Value;
  ++FChangeCount;
}

String TStringList::Text() const {
  String out;
  for (const String& s : FItems) {
    out += s;
    out.push_back(u'\n');
  }
  return out;
}

void TStringList::SetText(StringView Value) {
  FItems.clear();
  ++FChangeCount;
  std::size_t i = 0;
  while (i < Value.size()) {
    std::size_t j = i;
    while (j < Value.size() && Value[j] != u'\n' && Value[j] != u'\r') ++j;
    // "a\r\nb\n\nc" gives "a", "b", "" and "c". A CR LF pair counts as one break, and a final line
    // feed adds no empty item.
    FItems.emplace_back(Value.substr(i, j - i));
    if (j < Value.size() && Value[j] == u'\r') ++j;
    if (j < Value.size() && Value[j] == u'\n') ++j;
    i = j;
  }
}

void TStringList::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TStringList*>(Source)) {
    // Assigning to itself skips the copy but still counts as a change.
    if (other != this) FItems = other->FItems;
    ++FChangeCount;
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace qel
