// The component value encoding: tagged values on a byte stream, as the
// toolkit's component writer and reader store them.
//
// Each value is a tag byte and its payload, numbers little-endian. Only the
// tags a code segment needs are written or read here: lists, integers of 1,
// 2, 4 and 8 bytes, 10-byte extended floats and the four text forms. Reading
// checks every count against what the stream still holds before allocating,
// so a damaged stream fails with EReadError instead of a huge allocation.
#pragma once

#include <cstdint>

#include "platform/QelStream.h"
#include "platform/QelTypes.h"

namespace qel {

// The tags keep the stored form's names. A scoped enumerator cannot hide the
// type String, but GCC's -Wshadow says it does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class TValueTag : std::uint8_t {
  ListEnd = 0,  // also "null"
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,  // 10-byte x87 extended precision
  String = 6,    // 1-byte length, 8-bit characters
  LString = 12,  // 4-byte length, 8-bit characters
  WString = 18,  // 4-byte count, UTF-16LE code units
  Int64 = 19,
  Utf8String = 20,  // 4-byte byte count, UTF-8
};
#pragma GCC diagnostic pop

class TValueWriter {
 public:
  explicit TValueWriter(TStream& Stream) : FStream(Stream) {}

  void WriteListBegin() { WriteTag(TValueTag::List); }
  void WriteListEnd() { WriteTag(TValueTag::ListEnd); }
  // The smallest of Int8, Int16, Int32, Int64 that holds the value.
  void WriteInteger(std::int64_t Value);
  void WriteFloat(double Value);
  // UTF-8 (tag 20, or 6 / 12 for plain ASCII) when that is shorter than
  // UTF-16, otherwise UTF-16 (tag 18). A text with an unpaired surrogate is
  // always written as UTF-16, which keeps it exactly.
  void WriteString(StringView Value);

 private:
  void WriteTag(TValueTag Tag);
  void WriteBytes(const void* Data, std::size_t Count) { FStream.WriteBuffer(Data, std::int64_t(Count)); }
  void WriteLE(std::uint64_t Value, int Bytes);

  TStream& FStream;
};

class TValueReader {
 public:
  explicit TValueReader(TStream& Stream) : FStream(Stream) {}

  // The next tag without consuming it; EReadError at the end of the stream.
  TValueTag NextValue();
  TValueTag ReadTag();
  // EReadError unless the next tag is List.
  void ReadListBegin();
  bool EndOfList() { return NextValue() == TValueTag::ListEnd; }
  void ReadListEnd();
  // Tags Int8, Int16, Int32, Int64; EReadError for any other.
  std::int64_t ReadInteger();
  double ReadFloat();
  // Tags String, LString, Utf8String, WString; EReadError for any other.
  String ReadString();

 private:
  void ReadBytes(void* Data, std::size_t Count) { FStream.ReadBuffer(Data, std::int64_t(Count)); }
  std::uint64_t ReadLE(int Bytes);
  std::uint32_t ReadCount(std::size_t UnitSize);

  TStream& FStream;
};

// Conversions between double and the 10-byte extended format (64-bit
// mantissa with explicit integer bit, 15-bit exponent). Reading rounds to
// the nearest double, ties to even; out-of-range values become infinities or
// zeros, and NaNs stay NaNs.
void DoubleToExtended(double Value, std::uint8_t Out[10]);
double ExtendedToDouble(const std::uint8_t In[10]);

}  // namespace qel
