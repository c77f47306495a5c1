// UTF-8 codecs with the three policies of QelUnicode.h. The decoder is on the
// path of every content search: ASCII runs are widened sixteen bytes at a
// time where SSE2 is available (every x86-64), eight bytes otherwise.
#include "platform/QelUnicode.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qel {

namespace {

// Windows-1252 for 0x80..0x9F; 0xA0..0xFF equal Latin-1.
constexpr Char kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Chooses the UTF-16 unit for a byte that starts no valid sequence; the decoder calls it only for
// bytes of 0x80 and above.
inline Char InvalidByte(unsigned char b, Utf8Policy policy) {
  switch (policy) {
    // Byte b becomes U+DC00+b, so these bytes land in U+DC80..U+DCFF, which Utf8Encode's Escape
    // branch turns back into the same byte.
    case Utf8Policy::Escape: return Char(0xDC00 + b);
    case Utf8Policy::Cp1252: return Cp1252Char(b);
    case Utf8Policy::Replace: break;
  }
  return 0xFFFD;
}

// Writes one code point as UTF-8 without checking it, e.g. 0xE9 is below 0x800 and becomes
// 0xC0|0x03 = 0xC3 then 0x80|0x29 = 0xA9.
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

Char Cp1252Char(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
  return Char(b);
}

int Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  const std::ptrdiff_t avail = end - p;
  // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return (avail >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if (b0 == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    if (b0 == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

String& Utf8Append(String& out, std::string_view bytes, Utf8Policy policy) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  const std::size_t base = out.size();
  // Each byte yields at most one unit and a four-byte sequence yields two, so the byte count
  // bounds the output; the string is trimmed to the written length at the end.
  out.resize(base + bytes.size());  // never more units than bytes
  Char* w = out.data() + base;
  while (p < end) {
    // ASCII fast path: sixteen, then eight bytes at a time while none has
    // the high bit.
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Any byte with the high bit set stops the wide copy, and the byte-by-byte code below takes
      // over there.
      if (_mm_movemask_epi8(chunk)) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(chunk, zero));
      p += 16;
      w += 16;
    }
#endif
    while (end - p >= 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if (chunk & 0x8080808080808080ULL) break;
      for (int i = 0; i < 8; ++i) w[i] = Char(p[i]);
      p += 8;
      w += 8;
    }
    if (p >= end) break;
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      *w++ = Char(b0);
      ++p;
      continue;
    }
    switch (Utf8SequenceLength(p, end)) {
      case 2:
        *w++ = Utf8Unit(p, 2);
        p += 2;
        break;
      case 3:
        *w++ = Utf8Unit(p, 3);
        p += 3;
        break;
      case 4: {
        // Becomes a surrogate pair, e.g. U+1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D and 0xDC00
        // + (0xF600 & 0x3FF) = 0xDE00.
        const char32_t cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                            char32_t(p[3] & 0x3F);
        *w++ = Char(0xD800 + ((cp - 0x10000) >> 10));
        *w++ = Char(0xDC00 + ((cp - 0x10000) & 0x3FF));
        p += 4;
        break;
      }
      // Length 0 means an invalid lead or a sequence cut short by end; only that one byte is
      // consumed, so decoding resumes at the next byte.
      default:
        *w++ = InvalidByte(b0, policy);
        ++p;
        break;
    }
  }
  out.resize(std::size_t(w - out.data()));
  return out;
}

// Looks back at most three bytes: an ASCII byte means the end is complete, and the first lead byte
// counts only if it needs more bytes than remain, e.g. ending E2 82 finds 0xE2 at back 2, needs 3,
// answers 2.
std::size_t Utf8UnfinishedTail(std::string_view Bytes) {
  const std::size_t n = Bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(Bytes[n - back]);
    if (b < 0x80) return 0;
    if (b >= 0xC0) {
      const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      return need > back ? back : 0;
    }
  }
  return 0;
}

String Utf8Decode(std::string_view bytes, Utf8Policy policy) {
  String out;
  Utf8Append(out, bytes, policy);
  return out;
}

std::string Utf8Encode(StringView text, Utf8Policy policy) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF && policy == Utf8Policy::Escape) {
      out.push_back(char(c - 0xDC00));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace qel
