// File content decoded a chunk at a time, to exactly the text that decoding
// it whole gives (ContentToText: UTF-8, each stray byte as its Windows-1252
// character). A UTF-8 sequence cut by a chunk's end is held back and decoded
// with the next chunk, which is all that chunking needs: a lead byte is never
// inside a valid sequence, so decoding may stop before it and resume there.
// The chunk is read straight into the decoder's buffer, after what is held
// back; the buffer is reused from chunk to chunk and content to content.
#pragma once

#include <cstddef>

#include "platform/QelTypes.h"
#include "text/QelByteBuffer.h"

namespace qel {

class TQelContentDecoder {
 public:
  // Room for up to Max bytes of the next chunk.
  char* Room(std::size_t Max);
  // Appends to Text what is held back and the Got bytes just put in Room.
  // Unless Last, a sequence that more bytes may complete is held back.
  void Decode(String& Text, std::size_t Got, bool Last);
  // Forgets what is held back, for a new content.
  void Clear() { FHeld = 0; }

 private:
  TQelByteBuffer FRaw;
  std::size_t FHeld = 0;
};

}  // namespace qel
