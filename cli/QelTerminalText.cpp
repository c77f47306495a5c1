/*
 * Decides which code points must not reach a terminal, and rewrites byte strings for display.
 * IsTerminalControl binary-searches the sorted range table. AppendTerminalText copies runs of
 * printable ASCII and valid, harmless UTF-8 in bulk and puts "?" in place of each control
 * character or invalid byte. AppendTerminalContent works byte by byte, keeps tabs, and turns bytes
 * outside valid UTF-8 into their Windows-1252 character re-encoded as UTF-8.
 */
#include "cli/QelTerminalText.h"

#include <algorithm>
#include <iterator>

#include "platform/QelUnicode.h"

namespace qel {

namespace {

struct Range {
  char32_t first, last;
};

// C0, DEL and C1; the line and paragraph separators; and category Cf as of
// Unicode 15. Sorted.
constexpr Range kControls[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// The length of the valid UTF-8 sequence at the start of s and its code
// point, or 0 when the first byte does not start one.
std::size_t DecodeOne(std::string_view s, char32_t& c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n;
  char32_t min;
  // Starting the two-byte range at 0xC2 rejects overlong leads; the min check below does the same
  // for three- and four-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off at the end of the input returns 0, so its lead byte becomes "?".
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Surrogate code points and values above U+10FFFF are not valid UTF-8 even when well formed.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool IsTerminalControl(char32_t c) {
  const auto it = std::upper_bound(std::begin(kControls), std::end(kControls), c,
                                   [](char32_t v, const Range& r) { return v < r.first; });
  // upper_bound finds the first range starting after c, so only the range before it can hold c:
  // for 0x2029 that is {0x2028, 0x202E}, which contains it; for 0x41 it is {0x0000, 0x001F}, which
  // does not.
  return it != std::begin(kControls) && c <= std::prev(it)->last;
}

void AppendTerminalText(std::string& Out, std::string_view Bytes) {
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < Bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(Bytes[i]);
    // Printable ASCII is not copied here; it stays in the pending run and is appended in one
    // piece.
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    char32_t c = b;
    // A byte below 0x80 that reaches this point is C0 or DEL, so c keeps the byte and is classed
    // as a control.
    const std::size_t n = b < 0x80 ? 1 : DecodeOne(Bytes.substr(i), c);
    if (n > 0 && !IsTerminalControl(c)) {
      i += n;
      continue;
    }
    Out.append(Bytes.substr(run, i - run));
    Out.push_back('?');
    // An invalid byte consumes only itself, so a bad lead followed by ASCII still shows the ASCII.
    i += n > 0 ? n : 1;
    run = i;
  }
  // Flushes the run left after the last replacement.
  Out.append(Bytes.substr(run));
}

void AppendTerminalContent(std::string& Out, std::string_view Bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* end = p + Bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if ((b >= 0x20 && b < 0x7F) || b == '\t') {
      Out.push_back(char(b));
      ++p;
      continue;
    }
    const int n = b < 0x80 ? 1 : Utf8SequenceLength(p, end);
    char32_t c = b;
    if (n > 1) {
      const String unit = Utf8Decode(std::string_view(reinterpret_cast<const char*>(p), std::size_t(n)));
      // Utf8Decode yields UTF-16, so a surrogate pair is rejoined: D83D DE00 gives 0x10000 + (0x3D
      // << 10) + 0x200 = 0x1F600.
      c = unit.size() == 2 ? 0x10000 + ((char32_t(unit[0]) - 0xD800) << 10) + (char32_t(unit[1]) - 0xDC00)
                           : char32_t(unit[0]);
    } else if (n == 0) {
      // n of 0 is treated as a stray byte and read as Windows-1252.
      c = Cp1252Char(b);
    }
    if (IsTerminalControl(c)) {
      Out.push_back('?');
    } else if (n == 0) {
      Out += ToUtf8(String(1, Char(c)));
    } else {
      Out.append(reinterpret_cast<const char*>(p), std::size_t(n));
    }
    p += n > 0 ? n : 1;
  }
}

}  // namespace qel
