// File content to text: UTF-8 with the Windows-1252 fallback, against a
// reference decoder written from the table of well-formed UTF-8 sequences
// (each byte that does not start one becomes its Windows-1252 character).
//
// Checked on every input: the decoder equals the reference, wherever the
// bytes lie in memory (the ASCII fast path reads 16 bytes at a time);
// Utf8SequenceLength agrees with the table at every position; decoding in
// chunks (carrying Utf8UnfinishedTail over, directly and through
// AppendContentText) equals decoding whole; valid UTF-8 round-trips through
// Utf8Encode; file names round-trip exactly through the Escape policy.
//
// Input: one byte for the chunk size, one for the alignment, then the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "text/QelTextStream.h"

using namespace qel;

namespace {

// Length of the well-formed sequence at p, or 0.
int WellFormedLength(const unsigned char* p, const unsigned char* end) {
  const auto in = [&](int i, unsigned lo, unsigned hi) { return p + i < end && p[i] >= lo && p[i] <= hi; };
  const unsigned b = p[0];
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

Char Windows1252(unsigned char b) {
  static const Char high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : Char(b);
}

String ReferenceDecode(std::string_view bytes, bool& valid) {
  String out;
  valid = true;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const int n = WellFormedLength(p, end);
    if (n == 0) {
      out += Windows1252(*p++);
      valid = false;
      continue;
    }
    char32_t cp = n == 1 ? p[0] : n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
    for (int i = 1; i < n; ++i) cp = cp << 6 | (p[i] & 0x3F);
    if (cp < 0x10000) {
      out += Char(cp);
    } else {
      out += Char(0xD800 + ((cp - 0x10000) >> 10));
      out += Char(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    p += n;
  }
  return out;
}

[[noreturn]] void Fail(const char* what, std::size_t at = 0) {
  std::fprintf(stderr, "fuzz_decode: %s (at %zu)\n", what, at);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 32, align = data[1] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  bool valid = false;
  const String expected = ReferenceDecode(bytes, valid);
  if (Utf8Decode(bytes, Utf8Policy::Cp1252) != expected) Fail("decoding differs from the reference");

  std::vector<char> shifted(align + bytes.size());
  if (!bytes.empty()) std::memcpy(shifted.data() + align, bytes.data(), bytes.size());
  if (Utf8Decode(std::string_view(shifted.data() + align, bytes.size()), Utf8Policy::Cp1252) != expected)
    Fail("decoding depends on where the bytes lie", align);

  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (Utf8SequenceLength(u + i, u + bytes.size()) != WellFormedLength(u + i, u + bytes.size()))
      Fail("Utf8SequenceLength differs from the table", i);

  // Chunk by chunk, the unfinished tail of each chunk carried to the next.
  String chunked = u"x";
  std::string carried;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    carried.append(bytes.substr(at, chunk));
    const bool last = at + chunk >= bytes.size();
    const std::size_t keep = last ? 0 : Utf8UnfinishedTail(carried);
    if (keep > 3) Fail("an unfinished tail longer than three bytes", at);
    Utf8Append(chunked, std::string_view(carried).substr(0, carried.size() - keep), Utf8Policy::Cp1252);
    carried.erase(0, carried.size() - keep);
  }
  if (chunked != u"x" + expected) Fail("chunked decoding differs");

  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
  stream.SetPosition(0);
  String appended = u" ";
  AppendContentText(appended, stream, std::int64_t(bytes.size()), chunk);
  if (appended != u" " + expected) Fail("AppendContentText differs");

  if (valid && Utf8Encode(expected) != bytes) Fail("valid UTF-8 does not round-trip");
  if (StringToFileName(FileNameToString(bytes)) != bytes) Fail("a file name does not round-trip");
  return 0;
}
