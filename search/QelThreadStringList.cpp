/*
 * A TStringList guarded by a critical section. For unsorted lists it keeps a key-to-position
 * index, which is rebuilt whenever the list's change count has moved since the last indexing.
 */
#include "search/QelThreadStringList.h"

#include "text/QelCharacters.h"

namespace qel {

String TThreadStringList::Key(const String& S) const { return CaseSensitive() ? S : UpperText(S); }

void TThreadStringList::Reindex() const {
  FIndex.clear();
  if (!Sorted())
    for (int i = 0; i < Count(); ++i) FIndex.emplace(Key(Strings(i)), i);
  FIndexedAt = ChangeCount();
}

int TThreadStringList::Add(const String& S) {
  std::lock_guard<TQelCriticalSection> g(FCriticalSection);
  // Add extends the index in place only if the index was current; otherwise IndexOf rebuilds it
  // later.
  const bool current = FIndexedAt == ChangeCount();
  const int at = TStringList::Add(S);
  if (current && !Sorted()) {
    FIndex.emplace(Key(S), at);
    FIndexedAt = ChangeCount();
  }
  return at;
}

int TThreadStringList::IndexOf(const String& S) const {
  std::lock_guard<TQelCriticalSection> g(FCriticalSection);
  if (Sorted()) return TStringList::IndexOf(S);
  if (FIndexedAt != ChangeCount()) Reindex();
  const auto it = FIndex.find(Key(S));
  return it == FIndex.end() ? -1 : it->second;
}

}  // namespace qel
