// The toolkit's string list: an ordered list of texts. Comparisons are made
// without regard to case unless CaseSensitive is set (case folding through
// UpperChar). Duplicates matters only for a sorted list, as in the toolkit.
#pragma once

#include <cstdint>
#include <vector>

#include "component/QelComponent.h"

namespace qel {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  QEL_CLASS_NAME(TStringList)
  TStringList() = default;

  virtual int Add(const String& S);
  virtual int IndexOf(const String& S) const;
  void Insert(int Index, const String& S);
  void Delete(int Index);
  virtual void Clear();
  int Count() const { return int(FItems.size()); }
  const String& Strings(int Index) const { return FItems.at(std::size_t(Index)); }
  const String& operator[](int Index) const { return Strings(Index); }
  void SetStrings(int Index, const String& S) {
    FItems.at(std::size_t(Index)) = S;
    ++FChangeCount;
  }

  // Lines joined by line feeds (each line ends with one); the setter splits
  // at LF, CR LF or CR.
  String Text() const;
  void SetText(StringView Value);

  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

  void Assign(TPersistent* Source) override;

  // Grows with every change of the list's contents or order, so that a
  // derived list can tell whether an index it keeps is still current.
  std::uint64_t ChangeCount() const { return FChangeCount; }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 protected:
  int CompareStrings(StringView A, StringView B) const;

 private:
  int FindSorted(const String& S, bool& Found) const;

  std::vector<String> FItems;
  bool FCaseSensitive = false;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  std::uint64_t FChangeCount = 0;
};

// Ordinal comparison after folding each code unit with UpperChar.
int CompareText(StringView A, StringView B);
inline bool SameText(StringView A, StringView B) { return A.size() == B.size() && CompareText(A, B) == 0; }

}  // namespace qel
