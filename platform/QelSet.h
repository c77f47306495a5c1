// The toolkit's small sets: a set over an enumeration, bit n = member n.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace qel {

// The underlying value of each member must lie in 0..31, since each member picks one bit of a
// 32-bit word.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    // Duplicate members set the same bit only once.
    for (E m : members) FBits |= Bit(m);
  }
  // Keeps only the low 32 bits of bits.
  constexpr explicit TSet(long long bits) : FBits(std::uint32_t(bits)) {}
  static constexpr TSet FromBits(std::uint32_t bits) { return TSet((long long)bits); }

  constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
  constexpr TSet& Include(E m) {
    FBits |= Bit(m);
    return *this;
  }
  constexpr TSet& Exclude(E m) {
    FBits &= ~Bit(m);
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr std::uint32_t Bits() const { return FBits; }
  constexpr explicit operator long long() const { return FBits; }

  constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
  // Removes o's members, e.g. {0,1,2} - {1} is 0b111 & ~0b010 = 0b101.
  constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
  constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  // Member n is 1 << n, e.g. member 3 is 8.
  static constexpr std::uint32_t Bit(E m) { return std::uint32_t(1) << unsigned(m); }
  std::uint32_t FBits = 0;
};

}  // namespace qel
