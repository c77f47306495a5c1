// The decoding itself is the platform's Cp1252 policy of Utf8Append, read a
// chunk at a time through the content decoder.
#include "text/QelTextStream.h"

#include <algorithm>

#include "platform/QelUnicode.h"
#include "text/QelContentDecoder.h"

namespace qel {

namespace {

// Reads until Count bytes or the end of the stream; answers how many came.
std::int64_t ReadUpTo(TStream& Stream, char* Buffer, std::int64_t Count) {
  std::int64_t done = 0;
  while (done < Count) {
    const std::int64_t n = Stream.Read(Buffer + done, Count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

AnsiString ReadAnsiText(TStream& Stream, std::int64_t Count) {
  AnsiString s(std::size_t(std::max<std::int64_t>(Count, 0)), '\0');
  s.resize(std::size_t(ReadUpTo(Stream, s.data(), std::int64_t(s.size()))));
  return s;
}

String ContentToText(std::string_view Bytes) { return Utf8Decode(Bytes, Utf8Policy::Cp1252); }

String& AppendContentText(String& Text, TStream& Stream, std::int64_t Count, std::size_t ChunkSize) {
  ChunkSize = std::max<std::size_t>(ChunkSize, 4);
  const bool toEnd = Count < 0;
  if (Count > 0) Text.reserve(Text.size() + std::size_t(Count));
  TQelContentDecoder decoder;
  while (toEnd || Count > 0) {
    const std::int64_t want = toEnd ? std::int64_t(ChunkSize) : std::min<std::int64_t>(Count, std::int64_t(ChunkSize));
    // ReadUpTo stops short only where a read delivered nothing: the end.
    const std::int64_t got = ReadUpTo(Stream, decoder.Room(std::size_t(want)), want);
    const bool more = got == want && (toEnd || (Count -= got) > 0);
    decoder.Decode(Text, std::size_t(got), !more);
    if (!more) break;
  }
  return Text;
}

void WriteWideText(StringView s, TStream& Stream) {
  Stream.WriteBuffer(s.data(), std::int64_t(s.size() * sizeof(Char)));
}

}  // namespace qel
