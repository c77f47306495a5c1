// The 10-byte extended float of the value encoding, and the variant's
// conversions the engine relies on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "component/QelValueWriter.h"
#include "component/QelVariant.h"

namespace qel {
namespace {

// The 10 bytes of an extended float split into a 64-bit mantissa (bytes 0 to 7) and a
// sign-and-exponent word (bytes 8 and 9), both little-endian.
struct Ext {
  std::uint64_t mant;
  unsigned se;  // sign and biased exponent
};

Ext ToExt(double d) {
  std::uint8_t b[10];
  DoubleToExtended(d, b);
  Ext e{0, unsigned(b[8]) | (unsigned(b[9]) << 8)};
  // Byte 7 is shifted in first, so it ends up as the mantissa's highest byte.
  for (int i = 7; i >= 0; --i) e.mant = (e.mant << 8) | b[i];
  return e;
}

double FromExt(std::uint64_t mant, unsigned se) {
  std::uint8_t b[10];
  for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(mant >> (8 * i));
  b[8] = std::uint8_t(se);
  b[9] = std::uint8_t(se >> 8);
  return ExtendedToDouble(b);
}

TEST(Extended, DoublesRoundTripExactly) {
  using L = std::numeric_limits<double>;
  for (double d : {0.0, -0.0, 1.0, -2.5, 0.1, 1e308, -1e-300, L::max(), L::min(), L::denorm_min(), 3 * L::denorm_min(),
                   L::min() - L::denorm_min(), L::infinity(), -L::infinity()}) {
    // The round trip must keep every bit, including the sign of zero, subnormals and infinities;
    // NaN is only checked to stay a NaN.
    const Ext e = ToExt(d);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(FromExt(e.mant, e.se)), std::bit_cast<std::uint64_t>(d)) << d;
  }
  EXPECT_TRUE(std::isnan(FromExt(ToExt(L::quiet_NaN()).mant, ToExt(L::quiet_NaN()).se)));
}

TEST(Extended, KnownEncodings) {
  // The extended form stores the leading 1 explicitly at bit 63; with bias 16383 (0x3FFF) 1.0 has
  // exponent 0x3FFF, and -2.0 adds the sign bit: 0x8000 | 0x4000.
  const std::uint64_t one = 1ULL << 63;
  EXPECT_EQ(ToExt(1.0).mant, one);
  EXPECT_EQ(ToExt(1.0).se, 0x3FFFu);
  EXPECT_EQ(ToExt(-2.0).se, 0xC000u);
  EXPECT_EQ(ToExt(0.0).mant, 0u);
  EXPECT_EQ(ToExt(0.0).se, 0u);
  // The smallest subnormal double is a normal extended: 2^-1074.
  EXPECT_EQ(ToExt(std::numeric_limits<double>::denorm_min()).mant, one);
  EXPECT_EQ(ToExt(std::numeric_limits<double>::denorm_min()).se, unsigned(16383 - 1074));
}

TEST(Extended, ReadingRoundsToNearestEven) {
  const std::uint64_t one = 1ULL << 63;
  const double ulp = std::ldexp(1.0, -52);
  // A double keeps 52 of the 63 fraction bits, so bit 10 is exactly half an ulp of 1.0.
  EXPECT_EQ(FromExt(one | (1ULL << 10), 0x3FFF), 1.0);                           // exactly half: stays even
  EXPECT_EQ(FromExt(one | (1ULL << 10) | 1, 0x3FFF), 1.0 + ulp);                 // above half
  EXPECT_EQ(FromExt(one | (1ULL << 11) | (1ULL << 10), 0x3FFF), 1.0 + 2 * ulp);  // half, odd: up
  // All mantissa bits set round up past 2 - ulp and carry into the exponent, giving 2.0.
  EXPECT_EQ(FromExt(~0ULL, 0x3FFF), 2.0);                                        // carry into the exponent
  // Out of the double range.
  EXPECT_EQ(FromExt(one, 0x3FFF + 1024), std::numeric_limits<double>::infinity());
  EXPECT_EQ(FromExt(one, 0x8000 | (0x3FFF + 5000)), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(FromExt(one, 0x3FFF - 1100), 0.0);
  // 2^-1075 is half of denorm_min (2^-1074), a tie that rounds to the even value 0.
  EXPECT_EQ(FromExt(one, 0x3FFF - 1075), 0.0);  // half the smallest subnormal: ties to even
  EXPECT_EQ(FromExt(one | 1, 0x3FFF - 1075), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(FromExt(one, 1), 0.0);
}

TEST(Variant, ConversionsAndStrictEquality) {
  EXPECT_EQ(TVariant::UInt8(4).AsInt64(), 4);
  EXPECT_EQ(TVariant().AsInt64(), 0);
  // 2.5 becomes 2, rounding a tie to even.
  EXPECT_EQ(TVariant::Double(2.5).AsInt64(), 2);  // to even, as the toolkit rounds
  EXPECT_EQ(TVariant::Wide(u" 42 ").AsInt64(), 42);
  EXPECT_THROW(TVariant::Wide(u"4x").AsInt64(), EVariantError);
  EXPECT_THROW(TVariant::Array({1}).AsString(), EVariantError);
  EXPECT_EQ(TVariant::Ansi("\xC3\xA9").AsString(), u"\u00E9");
  EXPECT_EQ(TVariant::Int16(-7).AsString(), u"-7");
  EXPECT_EQ(TVariant::UInt64(~0ULL).AsString(), u"18446744073709551615");
  std::int64_t v = 0;
  EXPECT_FALSE(TVariant::UInt64(~0ULL).TryGetInt64(v));
  // Equality compares the kind as well as the value, so the same number or text under two kinds
  // differs.
  EXPECT_NE(TVariant::UInt8(1), TVariant::Int32(1));
  EXPECT_NE(TVariant::Ansi("a"), TVariant::Wide(u"a"));
  EXPECT_NE(TVariant::Double(1.0), TVariant::Date(1.0));
  EXPECT_EQ(TVariant::Array({1, 2}), TVariant::Array({1, 2}));
}

}  // namespace
}  // namespace qel
