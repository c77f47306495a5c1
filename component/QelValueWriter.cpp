/*
 * Writes and reads a tagged binary form of values. Each value starts with a one-byte tag naming
 * its encoding, followed by little-endian lengths and the payload. The writer picks the smallest
 * form: integers by range, texts as 8-bit or UTF-16, whichever is shorter. Floating point is
 * written as a 10-byte extended value. The reader checks each tag against the kind the caller asks
 * for, checks lengths against the bytes left in the stream, and throws EReadError on any mismatch.
 */
#include "component/QelValueWriter.h"

#include <bit>
#include <cstring>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

// A high surrogate followed by a low one is skipped as a pair. Any other surrogate unit, such as a
// lone 0xDC00 or a 0xD800 at the end, makes the text unencodable as UTF-8.
bool HasUnpairedSurrogate(StringView s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// Every malformed-input path in the reader ends here, so callers see a single exception type.
[[noreturn]] void BadValue() { throw EReadError(SReadError); }

}  // namespace

// ------------------------------------------------------------------ writer

void TValueWriter::WriteTag(TValueTag Tag) {
  const auto b = std::uint8_t(Tag);
  WriteBytes(&b, 1);
}

void TValueWriter::WriteLE(std::uint64_t Value, int Bytes) {
  std::uint8_t buf[8];
  // Bytes are written least significant first: 200 in two bytes is C8 00.
  for (int i = 0; i < Bytes; ++i) buf[i] = std::uint8_t(Value >> (8 * i));
  WriteBytes(buf, std::size_t(Bytes));
}

void TValueWriter::WriteInteger(std::int64_t Value) {
  // The narrowest tag that holds the value is used: -1 becomes Int8 FF, 200 becomes Int16 C8 00,
  // and 70000 becomes Int32.
  if (Value >= -128 && Value <= 127) {
    WriteTag(TValueTag::Int8);
    WriteLE(std::uint64_t(Value), 1);
  } else if (Value >= -32768 && Value <= 32767) {
    WriteTag(TValueTag::Int16);
    WriteLE(std::uint64_t(Value), 2);
  } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
    WriteTag(TValueTag::Int32);
    WriteLE(std::uint64_t(Value), 4);
  } else {
    WriteTag(TValueTag::Int64);
    WriteLE(std::uint64_t(Value), 8);
  }
}

void TValueWriter::WriteFloat(double Value) {
  std::uint8_t ext[10];
  DoubleToExtended(Value, ext);
  WriteTag(TValueTag::Extended);
  WriteBytes(ext, sizeof ext);
}

void TValueWriter::WriteString(StringView Value) {
  if (!HasUnpairedSurrogate(Value)) {
    const std::string utf8 = Utf8Encode(Value);
    // The 8-bit form is used only when it is shorter than UTF-16. "héllo" is 6 bytes, less than
    // 10, so it becomes Utf8String. "é" is 2 bytes, not less than 2, so it becomes WString. An
    // empty text also becomes WString, with a count of 0.
    if (utf8.size() < 2 * Value.size()) {
      bool ascii = true;
      for (unsigned char b : utf8) ascii = ascii && b < 128;
      if (!ascii) {
        WriteTag(TValueTag::Utf8String);
        WriteLE(utf8.size(), 4);
      } else if (utf8.size() <= 255) {
        WriteTag(TValueTag::String);
        WriteLE(utf8.size(), 1);
      } else {
        WriteTag(TValueTag::LString);
        WriteLE(utf8.size(), 4);
      }
      WriteBytes(utf8.data(), utf8.size());
      return;
    }
  }
  WriteTag(TValueTag::WString);
  WriteLE(Value.size(), 4);
  // Each code unit is stored low byte first.
  std::string units(2 * Value.size(), '\0');
  for (std::size_t i = 0; i < Value.size(); ++i) {
    units[2 * i] = char(Value[i] & 0xFF);
    units[2 * i + 1] = char(Value[i] >> 8);
  }
  WriteBytes(units.data(), units.size());
}

// ------------------------------------------------------------------ reader

TValueTag TValueReader::ReadTag() {
  std::uint8_t b = 0;
  ReadBytes(&b, 1);
  return TValueTag(b);
}

TValueTag TValueReader::NextValue() {
  const TValueTag tag = ReadTag();
  // The stream is moved back one byte so that the next read sees the tag again; NextValue only
  // peeks.
  FStream.Seek(-1, soCurrent);
  return tag;
}

void TValueReader::ReadListBegin() {
  if (ReadTag() != TValueTag::List) BadValue();
}

void TValueReader::ReadListEnd() {
  if (ReadTag() != TValueTag::ListEnd) BadValue();
}

std::uint64_t TValueReader::ReadLE(int Bytes) {
  std::uint8_t buf[8];
  ReadBytes(buf, std::size_t(Bytes));
  std::uint64_t v = 0;
  // Bytes are assembled from the last one read back to the first: C8 00 gives 0x00C8, which is
  // 200.
  for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | buf[i];
  return v;
}

std::uint32_t TValueReader::ReadCount(std::size_t UnitSize) {
  const auto count = std::uint32_t(ReadLE(4));
  // The count is checked before any buffer is sized, so a corrupt length cannot ask for more than
  // the stream holds. A WString count of 10 needs 20 bytes left.
  if (count > 0x7FFFFFFF) BadValue();
  const std::int64_t left = FStream.Size() - FStream.Position();
  if (std::int64_t(count) * std::int64_t(UnitSize) > left) BadValue();
  return count;
}

std::int64_t TValueReader::ReadInteger() {
  switch (ReadTag()) {
    // The signed casts sign-extend, so an Int8 byte FF reads back as -1.
    case TValueTag::Int8: return std::int8_t(ReadLE(1));
    case TValueTag::Int16: return std::int16_t(ReadLE(2));
    case TValueTag::Int32: return std::int32_t(ReadLE(4));
    case TValueTag::Int64: return std::int64_t(ReadLE(8));
    default: BadValue();
  }
}

double TValueReader::ReadFloat() {
  if (ReadTag() != TValueTag::Extended) BadValue();
  std::uint8_t ext[10];
  ReadBytes(ext, sizeof ext);
  return ExtendedToDouble(ext);
}

String TValueReader::ReadString() {
  const TValueTag tag = ReadTag();
  std::string bytes;
  switch (tag) {
    // The short form's length is a single byte and does not go through ReadCount.
    case TValueTag::String: bytes.resize(std::size_t(ReadLE(1))); break;
    case TValueTag::LString:
    case TValueTag::Utf8String: bytes.resize(ReadCount(1)); break;
    case TValueTag::WString: {
      String text(ReadCount(2), u'\0');
      std::string units(2 * text.size(), '\0');
      ReadBytes(units.data(), units.size());
      for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = Char(std::uint8_t(units[2 * i]) | (std::uint8_t(units[2 * i + 1]) << 8));
      return text;
    }
    default: BadValue();
  }
  ReadBytes(bytes.data(), bytes.size());
  // 8-bit texts are in the system code page (UTF-8, legacy bytes kept readable).
  return tag == TValueTag::Utf8String ? Utf8Decode(bytes) : AnsiToWide(bytes);
}

// ------------------------------------------------------------------ extended

void DoubleToExtended(double Value, std::uint8_t Out[10]) {
  // The extended form is 8 mantissa bytes with an explicit integer bit at bit 63, then a 15-bit
  // exponent biased by 16383 and the sign bit. For example, 1.0 gives mantissa 1<<63 and exponent
  // 0x3FFF, and zero keeps only its sign.
  const auto bits = std::bit_cast<std::uint64_t>(Value);
  const unsigned sign = unsigned(bits >> 63);
  const int exp = int((bits >> 52) & 0x7FF);
  const std::uint64_t frac = bits & ((std::uint64_t(1) << 52) - 1);
  std::uint64_t mant = 0;
  int e = 0;  // biased extended exponent
  if (exp == 0x7FF) {
    e = 0x7FFF;
    mant = (std::uint64_t(1) << 63) | (frac << 11);
  } else if (exp != 0) {
    e = exp - 1023 + 16383;
    mant = (std::uint64_t(1) << 63) | (frac << 11);
  } else if (frac != 0) {  // subnormal double: normal in extended
    // A subnormal double is frac*2^-1074. Shifting frac up to bit 63 gives mant*2^(-1074-shift),
    // and since the extended value is mant*2^(e-16383-63), e = 16383-1011-shift.
    const int shift = std::countl_zero(frac);
    mant = frac << shift;
    e = -1011 - shift + 16383;
  }
  for (int i = 0; i < 8; ++i) Out[i] = std::uint8_t(mant >> (8 * i));
  const unsigned se = (sign << 15) | unsigned(e);
  Out[8] = std::uint8_t(se);
  Out[9] = std::uint8_t(se >> 8);
}

double ExtendedToDouble(const std::uint8_t In[10]) {
  std::uint64_t mant = 0;
  for (int i = 7; i >= 0; --i) mant = (mant << 8) | In[i];
  const unsigned se = unsigned(In[8]) | (unsigned(In[9]) << 8);
  const std::uint64_t sign = std::uint64_t(se >> 15) << 63;
  const int e = int(se & 0x7FFF);
  constexpr std::uint64_t kFracMask = (std::uint64_t(1) << 52) - 1;
  constexpr std::uint64_t kInf = std::uint64_t(0x7FF) << 52;
  if (e == 0x7FFF) {
    // Keeping a NaN payload of 0 would produce infinity, so bit 51 is set instead to keep the
    // result a NaN.
    const std::uint64_t payload = (mant << 1) >> 12;  // drop the integer bit
    if ((mant << 1) == 0) return std::bit_cast<double>(sign | kInf);
    return std::bit_cast<double>(sign | kInf | (payload ? payload : std::uint64_t(1) << 51));
  }
  if (mant == 0) return std::bit_cast<double>(sign);
  // value = mant * 2^(E - 63), with mant normalised to bit 63.
  int E = (e == 0 ? 1 : e) - 16383;
  // An extended exponent of 0 is read as 1, because its integer bit may be clear. Normalising
  // moves the leading 1 to bit 63 and lowers E to match.
  const int lead = std::countl_zero(mant);
  mant <<= lead;
  E -= lead;
  if (E > 1023) return std::bit_cast<double>(sign | kInf);
  // Number of low bits to drop: 11 for a normal double, more below its range.
  const int drop = E >= -1022 ? 11 : -1011 - E;
  // With more than 64 bits to drop, even the whole mantissa is below half of the last place, so
  // the result is a signed zero.
  if (drop > 64) return std::bit_cast<double>(sign);
  // The 128-bit width keeps shifts of up to 64 bits defined.
  const unsigned __int128 wide = mant;
  std::uint64_t keep = std::uint64_t(wide >> drop);
  const unsigned __int128 rem = wide & (((unsigned __int128)1 << drop) - 1);
  const unsigned __int128 half = (unsigned __int128)1 << (drop - 1);
  // Ties round to even: with 11 bits dropped, a remainder of exactly 1024 rounds up only when keep
  // is odd.
  if (rem > half || (rem == half && (keep & 1))) ++keep;
  if (E >= -1022) {
    if (keep >> 53) {  // rounding carried into a new bit
      keep >>= 1;
      if (++E > 1023) return std::bit_cast<double>(sign | kInf);
    }
    return std::bit_cast<double>(sign | (std::uint64_t(E + 1023) << 52) | (keep & kFracMask));
  }
  // Subnormal result; a carry into bit 52 yields the smallest normal by itself.
  return std::bit_cast<double>(sign | keep);
}

}  // namespace qel
