// TSegment: a growable, ordered list of codes (TVariant values) with stack
// operations — the compiled form of a search expression, the parser's
// per-sub-expression pieces and the executer's evaluation stack.
//
// Codes are stored contiguously in exactly Capacity slots; slots from Count
// on hold the empty value. Out-of-range indexes are not errors: reads answer
// the empty value and writes do nothing. Growth follows a fixed rule (8, then
// 32, then a quarter) up to 134,217,727 slots; an append beyond that raises
// ESegmentError rather than losing the code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "platform/QelObject.h"
#include "component/QelValueWriter.h"
#include "component/QelVariant.h"

namespace qel {

class ESegmentError : public Exception {
  using Exception::Exception;
};

class TSegment : public TObject {
 public:
  QEL_CLASS_NAME(TSegment)
  static constexpr int MaxCapacity = 0x7FFFFFF;

  TSegment() = default;
  ~TSegment() override;
  TSegment(const TSegment&) = delete;
  TSegment& operator=(const TSegment&) = delete;

  void Clear();
  void AddCode(const TVariant& Value) { Append(TVariant(Value)); }
  void AddCode(TVariant&& Value) { Append(std::move(Value)); }
  void AddCodes(std::initializer_list<TVariant> Values);
  // Appends a copy of every code of Seg; Seg itself is left as it is.
  virtual void AddSegment(const TSegment& Seg);

  TVariant GetCode(int Index) const { return At(Index); }
  void SetCode(int Index, const TVariant& Value);
  // The last code (property Code).
  TVariant GetCode() const { return At(FCount - 1); }
  void SetCode(const TVariant& Value) { SetCode(FCount - 1, Value); }
  // Read access without a copy; the empty value when Index is out of range.
  const TVariant& At(int Index) const;

  // The last code, removed; the empty value on an empty segment.
  TVariant Pop();
  void Delete(int Index);

  int Count() const { return FCount; }
  void SetCount(int NewCount);
  int Capacity() const { return FCapacity; }
  void SetCapacity(int NewCapacity);

  // Codes after the last parameter marker, or -1 without one; GetParam(i)
  // is the i-th of them (1-based), Def when there is no such code.
  int ParamsCount() const;
  TVariant GetParam(int Index, const TVariant& Def) const;
  // The marker is the 32-bit signed code whose bit pattern is 0x80000000,
  // i.e. the value 2,147,483,648 seen through 32 bits.
  static TVariant ParamMarker() { return TVariant::Int32(INT32_MIN); }
  static bool IsParamMarker(const TVariant& V) { return V == ParamMarker(); }

  // The stored form: a list of integer, float and text values. Save answers
  // false for a code it cannot hold (empty, array, an unsigned 64-bit value
  // above the signed range) or a writer failure, leaving what was written.
  // Load reads back integers as Int32, floats as Double, texts as UTF-16,
  // and answers false on any other tag (64-bit integers included) or a
  // reader failure, keeping the codes read so far.
  bool Save(TValueWriter& Writer) const;
  bool Load(TValueReader& Reader);

  // A user object owned by the segment, and a user integer.
  std::unique_ptr<TObject> Data;
  std::int32_t lRes = 0;

 protected:
  virtual void Grow();

 private:
  void Append(TVariant&& Value);

  std::unique_ptr<TVariant[]> FList;
  int FCount = 0;
  int FCapacity = 0;
};

}  // namespace qel
