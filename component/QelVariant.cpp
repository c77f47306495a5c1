/*
 * Implements TVariant's conversions, typed accessors and debug text. Each integer kind goes first
 * through TryGetInt64, so AsInt64, AsDouble and AsString share that path and fall back to per-kind
 * handling only for empty, UInt64 values above the signed range, floats, texts and arrays. Each
 * refused conversion ends in CannotConvert, which throws EVariantError naming the kind from
 * kKindNames. Texts parse through ParseInteger, and AsDouble reads a text through AsInt64.
 */
#include "component/QelVariant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/QelUnicode.h"

namespace qel {

namespace {

// Indexed by TVarKind, so the order and count (15) must follow the enum.
constexpr const char* kKindNames[] = {"empty", "i8",     "u8",     "i16",  "u16",  "i32",  "u32",  "i64",
                                      "u64",   "single", "double", "date", "ansi", "wide", "array"};

[[noreturn]] void CannotConvert(const TVariant& V, const char16_t* To) {
  throw EVariantError(u"Could not convert a variant of kind " + FromUtf8(kKindNames[std::size_t(V.Kind())]) +
                      u" into " + To);
}

// Trims spaces at both ends and allows one leading '+'; e.g. " +42 " gives 42, while "", "4x" and
// a value beyond 64 bits throw.
std::int64_t ParseInteger(const std::string& text, const TVariant& V) {
  std::int64_t value = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  if (b < e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, value);
  if (b == e || ec != std::errc() || p != e) CannotConvert(V, u"an integer");
  return value;
}

}  // namespace

bool TVariant::TryGetInt64(std::int64_t& Out) const {
  return std::visit(
      [&Out](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        // Leaves Out untouched when it answers false.
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
          Out = std::int64_t(v);
          return true;
        } else if constexpr (std::is_integral_v<T>) {
          Out = std::int64_t(v);
          return true;
        } else {
          return false;
        }
      },
      FValue);
}

std::int64_t TVariant::AsInt64() const {
  std::int64_t out = 0;
  if (TryGetInt64(out)) return out;
  switch (Kind()) {
    case TVarKind::Empty: return 0;
    case TVarKind::Single:
    case TVarKind::Double:
    case TVarKind::Date: {
      // Rounds in the current rounding mode, ties to even by default: 2.5 gives 2. NaN fails both
      // comparisons below and throws, and 2^63 itself is refused because it does not fit.
      const double d = std::nearbyint(AsDouble());
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) CannotConvert(*this, u"an integer");
      return std::int64_t(d);
    }
    case TVarKind::AnsiText: return ParseInteger(AnsiValue(), *this);
    case TVarKind::WideText: return ParseInteger(ToUtf8(WideValue()), *this);
    default: CannotConvert(*this, u"an integer");
  }
}

double TVariant::AsDouble() const {
  std::int64_t i = 0;
  if (TryGetInt64(i)) return double(i);
  switch (Kind()) {
    case TVarKind::Empty: return 0;
    // Only a UInt64 above 2^63 - 1 gets here; the double may round it.
    case TVarKind::UInt64: return double(std::get<std::uint64_t>(FValue));
    case TVarKind::Single: return double(std::get<float>(FValue));
    case TVarKind::Double: return std::get<double>(FValue);
    case TVarKind::Date: return std::get<DateBox>(FValue).Value;
    case TVarKind::AnsiText:
    // Texts parse as integers, so "1.5" throws rather than giving 1.5.
    case TVarKind::WideText: return double(AsInt64());
    default: CannotConvert(*this, u"a floating-point number");
  }
}

String TVariant::AsString() const {
  switch (Kind()) {
    case TVarKind::Empty: return String();
    case TVarKind::AnsiText: return AnsiToWide(AnsiValue());
    case TVarKind::WideText: return WideValue();
    case TVarKind::IntArray: CannotConvert(*this, u"a string");
    // Every UInt64 is formatted directly, since AsInt64 would throw above the signed range.
    case TVarKind::UInt64: return FromUtf8(std::to_string(std::get<std::uint64_t>(FValue)));
    case TVarKind::Single:
    case TVarKind::Double:
    case TVarKind::Date: {
      char buf[32];
      // Up to 15 significant digits; a Single is widened to double first.
      std::snprintf(buf, sizeof buf, "%.15g", AsDouble());
      return FromUtf8(buf);
    }
    default: return FromUtf8(std::to_string(AsInt64()));
  }
}

const AnsiString& TVariant::AnsiValue() const {
  // CannotConvert never returns, so no return follows.
  if (const auto* p = std::get_if<AnsiString>(&FValue)) return *p;
  CannotConvert(*this, u"an 8-bit text");
}

const String& TVariant::WideValue() const {
  if (const auto* p = std::get_if<String>(&FValue)) return *p;
  CannotConvert(*this, u"a text");
}

const TIntArray& TVariant::ArrayValue() const {
  if (const auto* p = std::get_if<TIntArray>(&FValue)) return *p;
  CannotConvert(*this, u"an array");
}

TIntArray& TVariant::ArrayValue() {
  if (auto* p = std::get_if<TIntArray>(&FValue)) return *p;
  CannotConvert(*this, u"an array");
}

// E.g. "array:[1,2]"; the other kinds add ":" and their AsString text.
std::string VarToDebugText(const TVariant& V) {
  std::string out = kKindNames[std::size_t(V.Kind())];
  switch (V.Kind()) {
    case TVarKind::Empty: return out;
    case TVarKind::AnsiText: return out + ":'" + V.AnsiValue() + "'";
    case TVarKind::WideText: return out + ":'" + ToUtf8(V.WideValue()) + "'";
    case TVarKind::IntArray: {
      out += ":[";
      for (std::size_t i = 0; i < V.ArrayValue().size(); ++i) {
        if (i) out += ",";
        out += std::to_string(V.ArrayValue()[i]);
      }
      return out + "]";
    }
    default: return out + ":" + ToUtf8(V.AsString());
  }
}

}  // namespace qel
