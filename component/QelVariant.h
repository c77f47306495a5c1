// The toolkit's variant: the value of one code in a code segment.
//
// A TVariant is empty, an integer that keeps its width and signedness, a
// floating-point value that keeps its precision (single, double, date), a
// text (8-bit in the system code page, i.e. UTF-8, or UTF-16), or a
// one-dimensional array of 32-bit integers whose lower bound is 1. It is held
// and copied by value. Equality (operator==) is strict: same kind and same
// value, so tests can compare whole code sequences kind by kind.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/QelExceptions.h"
#include "platform/QelTypes.h"

namespace qel {

enum class TVarKind : std::uint8_t {
  Empty,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Single,
  Double,
  Date,
  AnsiText,
  WideText,
  IntArray,
};

// Element i (1-based in the toolkit's terms) is at index i - 1.
using TIntArray = std::vector<std::int32_t>;

// A conversion the value's kind does not support.
class EVariantError : public EConvertError {
  using EConvertError::EConvertError;
};

class TVariant {
 public:
  TVariant() = default;
  static TVariant Int8(std::int8_t v) { return TVariant(v); }
  static TVariant UInt8(std::uint8_t v) { return TVariant(v); }
  static TVariant Int16(std::int16_t v) { return TVariant(v); }
  static TVariant UInt16(std::uint16_t v) { return TVariant(v); }
  static TVariant Int32(std::int32_t v) { return TVariant(v); }
  static TVariant UInt32(std::uint32_t v) { return TVariant(v); }
  static TVariant Int64(std::int64_t v) { return TVariant(v); }
  static TVariant UInt64(std::uint64_t v) { return TVariant(v); }
  static TVariant Single(float v) { return TVariant(v); }
  static TVariant Double(double v) { return TVariant(v); }
  static TVariant Date(TDateTime v) { return TVariant(DateBox{v}); }
  static TVariant Ansi(AnsiString v) { return TVariant(std::move(v)); }
  static TVariant Wide(String v) { return TVariant(std::move(v)); }
  static TVariant Array(TIntArray v) { return TVariant(std::move(v)); }

  TVarKind Kind() const { return TVarKind(FValue.index()); }
  bool IsEmpty() const { return Kind() == TVarKind::Empty; }
  bool IsInteger() const { return Kind() >= TVarKind::Int8 && Kind() <= TVarKind::UInt64; }
  bool IsFloat() const { return Kind() >= TVarKind::Single && Kind() <= TVarKind::Date; }
  bool IsText() const { return Kind() == TVarKind::AnsiText || Kind() == TVarKind::WideText; }
  bool IsArray() const { return Kind() == TVarKind::IntArray; }

  // An integer code whose value does not fit in 64 signed bits (a UInt64
  // above 2^63 - 1) answers false; IsInteger stays true for it.
  bool TryGetInt64(std::int64_t& Out) const;

  // Conversions in the toolkit's manner: empty reads as 0 or the empty text,
  // floats round to the nearest integer, texts parse as decimal integers or
  // format numbers. Anything else raises EVariantError.
  std::int64_t AsInt64() const;
  double AsDouble() const;
  String AsString() const;

  // Direct access for the kind at hand; raises EVariantError for another kind.
  const AnsiString& AnsiValue() const;
  const String& WideValue() const;
  const TIntArray& ArrayValue() const;
  TIntArray& ArrayValue();

  friend bool operator==(const TVariant& A, const TVariant& B) = default;

 private:
  struct DateBox {
    TDateTime Value;
    friend bool operator==(const DateBox&, const DateBox&) = default;
  };
  using Storage =
      std::variant<std::monostate, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                   std::int64_t, std::uint64_t, float, double, DateBox, AnsiString, String, TIntArray>;
  static_assert(std::variant_size_v<Storage> == std::size_t(TVarKind::IntArray) + 1,
                "TVarKind follows the storage's alternatives one to one");
  template <class T>
  explicit TVariant(T v) : FValue(std::move(v)) {}

  Storage FValue;
};

// A readable form of a value with its kind, e.g. "u8:1", "ansi:'word'";
// used by test failure messages.
std::string VarToDebugText(const TVariant& V);

}  // namespace qel
