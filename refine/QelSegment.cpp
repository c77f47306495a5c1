/*
 * Keeps the codes in one owned array of exactly FCapacity slots, FCount of them in use. Every
 * append passes through Append, which calls Grow when the array is full; Grow picks a new size and
 * SetCapacity moves the live codes into a fresh array. Pop, Delete and SetCount reset each slot
 * they free to the empty value. ParamsCount and GetParam count back from the top to the last
 * parameter marker, and Save and Load convert codes to and from a tagged value list.
 */
#include "refine/QelSegment.h"

#include <exception>
#include <utility>

namespace qel {

namespace {
const TVariant kEmpty;
}

TSegment::~TSegment() { Clear(); }

void TSegment::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TSegment::Append(TVariant&& Value) {
  if (FCount == FCapacity) Grow();
  // Grow at MaxCapacity leaves the capacity unchanged, so a second full check here means the
  // segment cannot take another code.
  if (FCount == FCapacity) throw ESegmentError(u"Code segment is full");
  FList[FCount++] = std::move(Value);
}

void TSegment::AddCodes(std::initializer_list<TVariant> Values) {
  for (const TVariant& v : Values) AddCode(v);
}

void TSegment::AddSegment(const TSegment& Seg) {
  // Seg may be this segment: take the count first and read by index.
  const int n = Seg.FCount;
  for (int i = 0; i < n; ++i) AddCode(Seg.FList[i]);
}

// kEmpty lives as long as the program, so the returned reference stays valid even for an
// out-of-range index.
const TVariant& TSegment::At(int Index) const { return Index >= 0 && Index < FCount ? FList[Index] : kEmpty; }

void TSegment::SetCode(int Index, const TVariant& Value) {
  if (Index >= 0 && Index < FCount) FList[Index] = Value;
}

TVariant TSegment::Pop() {
  if (FCount == 0) return TVariant();
  TVariant v = std::move(FList[FCount - 1]);
  Delete(FCount - 1);
  return v;
}

void TSegment::Delete(int Index) {
  if (Index < 0 || Index >= FCount) return;
  // Shifts every later code down one slot, so deleting near the front costs the whole tail; for
  // the last index, as in Pop, the loop runs zero times.
  for (int i = Index; i + 1 < FCount; ++i) FList[i] = std::move(FList[i + 1]);
  FList[--FCount] = TVariant();
}

void TSegment::SetCount(int NewCount) {
  // A negative count or one above MaxCapacity is ignored without notice.
  if (NewCount < 0 || NewCount > MaxCapacity) return;
  if (NewCount > FCapacity) SetCapacity(NewCount);
  // When shrinking, the dropped slots are reset so slots past the count keep holding the empty
  // value.
  for (int i = NewCount; i < FCount; ++i) FList[i] = TVariant();
  FCount = NewCount;
}

void TSegment::SetCapacity(int NewCapacity) {
  // Never shrinks below the count, so no code is lost; a capacity of 0 with a count of 0 frees the
  // array, which is how Clear releases it.
  if (NewCapacity < FCount || NewCapacity > MaxCapacity || NewCapacity == FCapacity) return;
  std::unique_ptr<TVariant[]> list;
  if (NewCapacity > 0) {
    list = std::make_unique<TVariant[]>(std::size_t(NewCapacity));
    for (int i = 0; i < FCount; ++i) list[i] = std::move(FList[i]);
  }
  FList = std::move(list);
  FCapacity = NewCapacity;
}

void TSegment::Grow() {
  // Starting from an empty segment the capacities run 8, 16, 24, then 56, 88, 120, 152 (120 is not
  // above 128, so it still gets 32), then 190 (152 / 4 = 38).
  const int delta = FCapacity > 128 ? FCapacity / 4 : FCapacity > 16 ? 32 : 8;
  // Comparing against MaxCapacity - delta keeps FCapacity + delta from overflowing int.
  SetCapacity(FCapacity > MaxCapacity - delta ? MaxCapacity : FCapacity + delta);
}

int TSegment::ParamsCount() const {
  // For the codes [a, M, x, y] with the marker M at index 1, the answer is 4 - 1 - 1 = 2.
  for (int i = FCount - 1; i >= 0; --i)
    if (IsParamMarker(FList[i])) return FCount - 1 - i;
  return -1;
}

TVariant TSegment::GetParam(int Index, const TVariant& Def) const {
  const int n = ParamsCount();
  if (Index < 1 || Index > n) return Def;
  // In the same example, GetParam(1) has n = 2 and reads index 4 - 1 - (2 - 1) = 2, which is x.
  return GetCode(FCount - 1 - (n - Index));
}

bool TSegment::Save(TValueWriter& Writer) const {
  try {
    Writer.WriteListBegin();
    for (int i = 0; i < FCount; ++i) {
      const TVariant& v = FList[i];
      std::int64_t n = 0;
      if (v.TryGetInt64(n)) {
        Writer.WriteInteger(n);
      } else if (v.IsFloat()) {
        Writer.WriteFloat(v.AsDouble());
      } else if (v.IsText()) {
        Writer.WriteString(v.AsString());
      } else {
        // Leaves without writing the list end, so the writer holds an unclosed list.
        return false;
      }
    }
    Writer.WriteListEnd();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TSegment::Load(TValueReader& Reader) {
  // Clearing first means a failed load leaves only the codes read so far.
  Clear();
  try {
    Reader.ReadListBegin();
    for (;;) {
      switch (Reader.NextValue()) {
        case TValueTag::ListEnd: Reader.ReadListEnd(); return true;
        case TValueTag::Int8:
        case TValueTag::Int16:
        case TValueTag::Int32: AddCode(TVariant::Int32(std::int32_t(Reader.ReadInteger()))); break;
        case TValueTag::Extended: AddCode(TVariant::Double(Reader.ReadFloat())); break;
        case TValueTag::String:
        case TValueTag::LString:
        case TValueTag::WString:
        case TValueTag::Utf8String: AddCode(TVariant::Wide(Reader.ReadString())); break;
        // Any other tag ends the load with false, and nothing is read for it.
        default: return false;
      }
    }
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qel
