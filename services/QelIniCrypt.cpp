/*
 * Converts stored texts between UTF-16 and Windows-1252 bytes and applies the keyed XOR, with an
 * optional printable wrapper. KeyEncode and KeyDecode narrow, transform and widen, so their result
 * holds one character per byte. TextKeyEncode and TextKeyDecode instead carry the bytes as a
 * decimal count plus 6-bit digits. In both directions the XOR key advances from the ciphertext
 * byte, so decoding rebuilds the same key sequence that encoding used.
 */
#include "services/QelIniCrypt.h"

#include <array>

#include "platform/QelUnicode.h"

namespace qel {

namespace {

// The bytes 0x80..0x9F of Windows-1252; 0xA0..0xFF are Latin-1 itself.
unsigned char Cp1252Byte(Char c) {
  // Characters below 0x80 and from 0xA0 to 0xFF are their own byte; only the remaining characters
  // are searched in the table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  // Built once, on the first call that needs it, from Cp1252Char of each byte 0x80..0x9F; the
  // lookup below scans these 32 entries in order.
  static const std::array<Char, 32> high = [] {
    std::array<Char, 32> t{};
    for (unsigned b = 0x80; b < 0xA0; ++b) t[b - 0x80] = Cp1252Char(static_cast<unsigned char>(b));
    return t;
  }();
  for (unsigned i = 0; i < high.size(); ++i)
    if (high[i] == c) return static_cast<unsigned char>(0x80 + i);
  // A character not in the table, for example any UTF-16 unit above 0xFF that none of the 32 bytes
  // widens to, becomes '?'.
  return '?';
}

}  // namespace

// Gives exactly one byte per UTF-16 unit, so the output length equals Text.size().
std::string NarrowToCp1252(StringView Text) {
  std::string out;
  out.reserve(Text.size());
  for (Char c : Text) out.push_back(static_cast<char>(Cp1252Byte(c)));
  return out;
}

String WidenFromCp1252(std::string_view Bytes) {
  String out;
  out.reserve(Bytes.size());
  for (char b : Bytes) out.push_back(Cp1252Char(static_cast<unsigned char>(b)));
  return out;
}

std::string KeyEncodeBytes(std::string_view Plain, std::uint16_t Key) {
  std::string out(Plain.size(), '\0');
  std::uint16_t k = Key;
  for (std::size_t i = 0; i < Plain.size(); ++i) {
    // Each plain byte is XORed with the high byte of the running 16-bit key.
    const auto c = static_cast<unsigned char>(static_cast<unsigned char>(Plain[i]) ^ (k >> 8));
    out[i] = static_cast<char>(c);
    // The next key is computed from the output byte, truncated to 16 bits. KeyDecodeBytes feeds
    // the same ciphertext byte, so both sides advance the key identically.
    k = static_cast<std::uint16_t>((k + c) * 19228u + 34844u);
  }
  return out;
}

std::string KeyDecodeBytes(std::string_view Encoded, std::uint16_t Key) {
  std::string out(Encoded.size(), '\0');
  std::uint16_t k = Key;
  for (std::size_t i = 0; i < Encoded.size(); ++i) {
    // Here c is the encoded input byte, the same value that the encoder used to advance its key.
    const auto c = static_cast<unsigned char>(Encoded[i]);
    out[i] = static_cast<char>(c ^ (k >> 8));
    k = static_cast<std::uint16_t>((k + c) * 19228u + 34844u);
  }
  return out;
}

String KeyEncode(StringView Text, std::uint16_t Key) {
  // The round trip depends on widening and narrowing being inverse for every byte. Characters
  // outside the code page are already '?' before encoding, so they decode as '?'.
  return WidenFromCp1252(KeyEncodeBytes(NarrowToCp1252(Text), Key));
}
String KeyDecode(StringView Text, std::uint16_t Key) {
  return WidenFromCp1252(KeyDecodeBytes(NarrowToCp1252(Text), Key));
}

String TextKeyEncode(StringView Text, std::uint16_t Key) {
  std::string bytes = KeyEncodeBytes(NarrowToCp1252(Text), Key);
  const std::size_t count = bytes.size();
  // Padding blanks are added after encoding and are never keyed. For example, 4 bytes are padded
  // to 6.
  bytes.resize((count + 2) / 3 * 3, ' ');
  // The prefix is the real byte count, so the decoder can drop the padding again.
  String out = FromUtf8(std::to_string(count));
  out.push_back(u':');
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    // Each 24-bit group is split into four 6-bit values, most significant first. Each value is
    // offset by 48, so every digit lies between '0' and 'o'.
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(Char(48 + ((group >> shift) & 63)));
  }
  return out;
}

String TextKeyDecode(StringView Text, std::uint16_t Key) {
  const auto colon = Text.find(u':');
  // A text is returned unchanged when it has no colon, an empty count, or a count of more than
  // nine digits; the digit limit keeps the count below one billion.
  if (colon == StringView::npos || colon == 0 || colon > 9) return String(Text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return String(Text);
    count = count * 10 + std::size_t(Text[i] - u'0');
  }
  const StringView body = Text.substr(colon + 1);
  // Exactly the groups that hold count bytes.
  if (body.size() % 4 != 0 || body.size() / 4 != (count + 2) / 3) return String(Text);
  std::string bytes;
  bytes.reserve(body.size() / 4 * 3);
  for (std::size_t i = 0; i < body.size(); i += 4) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const Char c = body[i + j];
      if (c < 48 || c > 48 + 63) return String(Text);
      group = group << 6 | std::uint32_t(c - 48);
    }
    bytes.push_back(static_cast<char>(group >> 16));
    bytes.push_back(static_cast<char>(group >> 8));
    bytes.push_back(static_cast<char>(group));
  }
  // The padding bytes are dropped before decoding, so the blanks never reach the key stream.
  bytes.resize(count);
  return WidenFromCp1252(KeyDecodeBytes(bytes, Key));
}

}  // namespace qel
