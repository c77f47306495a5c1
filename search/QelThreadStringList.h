// The found list: a string list whose Add and IndexOf take its own lock, so
// the worker can fill it while the main thread reads it between LockList and
// UnlockList. Every other operation takes no lock; callers bracket them.
//
// IndexOf is answered from a hash index kept up to date by Add and rebuilt
// when any other change has touched the list, so a search that looks up
// every found path before adding it stays linear.
#pragma once

#include <unordered_map>

#include "component/QelStringList.h"
#include "platform/QelLocks.h"

namespace qel {

class TThreadStringList : public TStringList {
 public:
  QEL_CLASS_NAME(TThreadStringList)
  TThreadStringList() = default;

  int Add(const String& S) override;
  int IndexOf(const String& S) const override;
  void LockList() { FCriticalSection.Enter(); }
  void UnlockList() { FCriticalSection.Leave(); }

 private:
  String Key(const String& S) const;
  void Reindex() const;

  mutable TQelCriticalSection FCriticalSection;
  mutable std::unordered_map<String, int> FIndex;  // key -> first index
  mutable std::uint64_t FIndexedAt = ~std::uint64_t(0);
};

}  // namespace qel
