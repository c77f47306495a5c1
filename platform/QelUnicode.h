// Conversions between UTF-16 text and 8-bit encodings.
//
// Three policies cover every boundary of the system:
//  - Replace: the system code page (UTF-8); unpaired surrogates and invalid
//    bytes become U+FFFD, so narrowing never fails.
//  - Escape: file names; each byte that is not valid UTF-8 maps to a lone
//    surrogate U+DC80..U+DCFF and back, so every name round-trips exactly.
//  - Cp1252: file content; a byte that is not part of a valid UTF-8 sequence
//    becomes its Windows-1252 character, keeping legacy Western text readable.
#pragma once

#include "platform/QelTypes.h"

namespace qel {

enum class Utf8Policy { Replace, Escape, Cp1252 };

// Appends the decoded text to out; returns out for convenience.
String& Utf8Append(String& out, std::string_view bytes, Utf8Policy policy);
String Utf8Decode(std::string_view bytes, Utf8Policy policy = Utf8Policy::Replace);

// Escape turns U+DC80..U+DCFF back into their bytes; any other unpaired
// surrogate becomes U+FFFD under every policy.
std::string Utf8Encode(StringView text, Utf8Policy policy = Utf8Policy::Replace);

// The Windows-1252 character of a byte (bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D
// have none there and map to the C1 control of the same value).
Char Cp1252Char(unsigned char b);

// Length of the valid UTF-8 sequence that starts at p (1..4), or 0 when the
// bytes at p do not start one. end bounds the look-ahead.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end);

// The character of the valid sequence of Length bytes (1 to 3, as
// Utf8SequenceLength answered) at p; a 4-byte sequence is a surrogate pair.
inline Char Utf8Unit(const unsigned char* p, int Length) {
  switch (Length) {
    case 1: return Char(p[0]);
    case 2: return Char(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    default: return Char(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  }
}

// How many bytes at the end of Bytes begin a sequence that more bytes may
// complete. Decoding may stop before them and resume from them later with
// the same result, since a lead byte is never inside a valid sequence.
std::size_t Utf8UnfinishedTail(std::string_view Bytes);

// Convenience for messages and tests.
inline std::string ToUtf8(StringView s) { return Utf8Encode(s); }
inline String FromUtf8(std::string_view s) { return Utf8Decode(s); }

// The system's 8-bit code page (ANSI) is UTF-8 here.
inline AnsiString WideToAnsi(StringView s) { return Utf8Encode(s, Utf8Policy::Replace); }
inline String AnsiToWide(std::string_view s) { return Utf8Decode(s, Utf8Policy::Cp1252); }

// File names: bytes <-> text, exact round trip.
inline String FileNameToString(std::string_view bytes) { return Utf8Decode(bytes, Utf8Policy::Escape); }
inline std::string StringToFileName(StringView name) { return Utf8Encode(name, Utf8Policy::Escape); }

}  // namespace qel
