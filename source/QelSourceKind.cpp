/*
 * Picks the reader a content needs from its first bytes, among the kinds the options enable.
 * SourceKindOf looks up the first byte in kStarts and only on a hit tries the document signatures,
 * then IsArchive's switch on that byte. The two signatures at fixed offsets are tried whatever the
 * first byte is. Every test goes through Has, which gives false rather than read past Size, so a
 * short prefix is never read beyond its end.
 */
#include "source/QelSourceKind.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qel {

namespace {

// First bytes that may start a signature.
constexpr std::array<bool, 256> MakeStarts() {
  std::array<bool, 256> t{};
  // These are exactly the first bytes of IsArchive's cases; '%' and 'P' also cover the PDF and zip
  // tests in SourceKindOf, so this list and those tests must change together.
  for (const int c :
       {0x1F, int('B'), 0xFD, 0x28, 0x04, int('P'), int('7'), int('0'), 0xC7, 0x71, int('!'), int('%'), 0x5D, int('L')})
    t[std::size_t(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kStarts = MakeStarts();

bool Has(const char* Bytes, std::size_t Size, std::size_t At, std::string_view Sig) {
  return Size >= At + Sig.size() && std::memcmp(Bytes + At, Sig.data(), Sig.size()) == 0;
}

std::uint16_t Le16(const char* p) { return std::uint16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8); }

// The first member of a zip: an office document names its parts first.
bool ZipIsOffice(const char* Bytes, std::size_t Size) {
  if (Size < 30) return false;
  // The zip local header keeps the name length at 26 and the extra length at 28, little-endian,
  // and the name starts at 30. For a first member named mimetype with no extra field, its text
  // starts at 30 + 8 + 0 = 38.
  const std::size_t nameLen = Le16(Bytes + 26), extraLen = Le16(Bytes + 28);
  if (Size < 30 + nameLen) return false;
  const std::string_view name(Bytes + 30, nameLen);
  if (name == "[Content_Types].xml") return true;
  if (name != "mimetype") return false;
  // Stored, not compressed: its text follows the header.
  const std::size_t at = 30 + nameLen + extraLen;
  return Has(Bytes, Size, at, "application/vnd.oasis.opendocument.") || Has(Bytes, Size, at, "application/epub+zip");
}

bool IsArchive(const char* Bytes, std::size_t Size) {
  // Bytes[0] is read without a size check, because SourceKindOf calls this only when Size is above
  // zero.
  switch (std::uint8_t(Bytes[0])) {
    case 0x1F: return Has(Bytes, Size, 0, "\x1F\x8B\x08") || Has(Bytes, Size, 0, "\x1F\x9D");
    case 'B': return Has(Bytes, Size, 0, "BZh") && Has(Bytes, Size, 4, "\x31\x41\x59\x26\x53\x59");
    case 0xFD:
      // The length is given explicitly because the signature holds a NUL, and a string_view built
      // from a plain literal would stop there.
      return Has(Bytes, Size, 0,
                 std::string_view("\xFD"
                                  "7zXZ\0",
                                  6));
    case 0x28: return Has(Bytes, Size, 0, "\x28\xB5\x2F\xFD");
    case 0x04: return Has(Bytes, Size, 0, "\x04\x22\x4D\x18");
    case 'P': return Has(Bytes, Size, 0, "PK\x03\x04") || Has(Bytes, Size, 0, "PK\x05\x06");
    case '7': return Has(Bytes, Size, 0, "7z\xBC\xAF\x27\x1C");
    case '0': return Has(Bytes, Size, 0, "07070");
    case 0xC7: return Has(Bytes, Size, 0, "\xC7\x71");
    case 0x71: return Has(Bytes, Size, 0, "\x71\xC7");
    case '!': return Has(Bytes, Size, 0, "!<arch>\n");
    case 0x5D: return Has(Bytes, Size, 0, std::string_view("\x5D\0\0", 3));  // lzma alone
    case 'L': return Has(Bytes, Size, 0, "LZIP");
    default: return false;
  }
}

}  // namespace

TQelSourceKind SourceKindOf(const char* Bytes, std::size_t Size, const TQelSourceOptions& Options) {
  using K = TQelSourceKind;
  if (Size == 0) return K::Plain;
  if (kStarts[std::uint8_t(Bytes[0])]) {
    if (Options.Documents) {
      if (Has(Bytes, Size, 0, "%PDF-")) return K::Pdf;
      // Documents are tried before archives. A zip whose first member marks an office document is
      // Office when both options are on, and it is Archive only when Documents is off.
      if (Has(Bytes, Size, 0, "PK\x03\x04") && ZipIsOffice(Bytes, Size)) return K::Office;
    }
    if (Options.Archives && IsArchive(Bytes, Size)) return K::Archive;
  }
  if (Options.Archives && Size > 262) {
    if (Has(Bytes, Size, 257, "ustar")) return K::Archive;
    if (Has(Bytes, Size, 32769, "CD001")) return K::Archive;
  }
  return K::Plain;
}

}  // namespace qel
