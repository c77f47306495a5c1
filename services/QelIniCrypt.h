// The encodings of stored texts. They hide a text from a casual reader and
// nothing more: the key is 16 bits, the scheme is documented, and anybody
// with the program can decode; they are no protection for secrets.
//
// icmKey narrows the text to the 8-bit code page (Windows-1252 here, so
// every byte widens to one character and back; characters outside it
// become "?") and runs each byte through a keyed XOR whose key advances
// with every encoded byte. icmTextKey writes icmKey's bytes in a printable
// form: the byte count, ":", then each group of three bytes (padded with
// blanks) as four characters from "0" to "o".
#pragma once

#include <cstdint>
#include <string>

#include "platform/QelTypes.h"

namespace qel {

// Windows-1252: the byte of a character ('?' when it has none), and back.
std::string NarrowToCp1252(StringView Text);
String WidenFromCp1252(std::string_view Bytes);

// The keyed XOR; both directions advance the key with the encoded byte.
std::string KeyEncodeBytes(std::string_view Plain, std::uint16_t Key);
std::string KeyDecodeBytes(std::string_view Encoded, std::uint16_t Key);

String KeyEncode(StringView Text, std::uint16_t Key);
String KeyDecode(StringView Text, std::uint16_t Key);
String TextKeyEncode(StringView Text, std::uint16_t Key);
// A text not in the printable form (no count, a count that is not a
// number, characters outside "0".."o", a length that is not whole groups)
// is answered unchanged.
String TextKeyDecode(StringView Text, std::uint16_t Key);

}  // namespace qel
