// The decoding itself is the platform's Cp1252 policy of Utf8Append; the
// chunked reader only has to avoid cutting a UTF-8 sequence in two.
#include "text/QelTextStream.h"

#include <algorithm>
#include <vector>

#include "platform/QelUnicode.h"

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
  std::size_t size = toEnd ? ChunkSize : std::size_t(std::min<std::int64_t>(Count, std::int64_t(ChunkSize)));
  if (toEnd) {
    // A small stream gets a buffer of its size (and one byte to see its end
    // in the same read) rather than a whole chunk to clear: the details of
    // every file qelgrep -n shows come through here. A stream that reports
    // no size (files of /proc) or grows is still read to its end.
    const std::int64_t remaining = Stream.Size() - Stream.Position();
    if (remaining > 0 && remaining < std::int64_t(ChunkSize))
      size = std::max<std::size_t>(std::size_t(remaining) + 1, 4);
  }
  std::vector<char> buffer(size);
  std::size_t carried = 0;  // bytes of an unfinished sequence kept at the front
  while (toEnd || Count > 0) {
    const std::size_t room = buffer.size() - carried;
    const std::int64_t want = toEnd ? std::int64_t(room) : std::min<std::int64_t>(Count, std::int64_t(room));
    // ReadUpTo stops short only where a read delivered nothing: the end.
    const std::int64_t got = ReadUpTo(Stream, buffer.data() + carried, want);
    const bool more = got == want && (toEnd || (Count -= got) > 0);
    const std::size_t have = carried + std::size_t(got);
    const std::size_t keep = more ? Utf8UnfinishedTail(std::string_view(buffer.data(), have)) : 0;
    Utf8Append(Text, std::string_view(buffer.data(), have - keep), Utf8Policy::Cp1252);
    if (!more) break;
    std::copy(buffer.data() + have - keep, buffer.data() + have, buffer.data());
    carried = keep;
  }
  return Text;
}

void WriteWideText(StringView s, TStream& Stream) {
  Stream.WriteBuffer(s.data(), std::int64_t(s.size() * sizeof(Char)));
}

}  // namespace qel
