/*
 * Room places each chunk after the held-back bytes; Decode converts them and carries an unfinished
 * UTF-8 tail to the front.
 */
#include "text/QelContentDecoder.h"

#include <cstring>
#include <string_view>

#include "platform/QelUnicode.h"

namespace qel {

char* TQelContentDecoder::Room(std::size_t Max) {
  FRaw.Resize(FHeld + Max);
  return FRaw.data() + FHeld;
}

void TQelContentDecoder::Decode(String& Text, std::size_t Got, bool Last) {
  const std::string_view bytes(FRaw.data(), FHeld + Got);
  const std::size_t keep = Last ? 0 : Utf8UnfinishedTail(bytes);
  Utf8Append(Text, bytes.substr(0, bytes.size() - keep), Utf8Policy::Cp1252);
  // memmove, since the tail and the front may overlap.
  if (keep) std::memmove(FRaw.data(), bytes.data() + bytes.size() - keep, keep);
  FHeld = keep;
}

}  // namespace qel
