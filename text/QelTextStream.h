// How a file's bytes become searchable text, and how text is put into a
// stream for searching.
//
// Content is decoded as UTF-8; every byte that is not part of a valid
// sequence becomes its Windows-1252 character, so legacy Western files stay
// searchable. No byte-order mark is examined: a UTF-16 file reads as 8-bit
// text. Text streams hold UTF-16LE code units, two bytes each, no prefix.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/QelStream.h"
#include "platform/QelTypes.h"

namespace qel {

// Count bytes read from the stream's position. A stream that delivers fewer
// gives a shorter string: nothing is invented for the missing tail.
AnsiString ReadAnsiText(TStream& Stream, std::int64_t Count);

// File content bytes to text (one unit per ASCII byte).
String ContentToText(std::string_view Bytes);

// Appends ContentToText(ReadAnsiText(Stream, Count)) to Text while holding
// only ChunkSize bytes at a time, never the whole 8-bit copy. A Count below
// 0 reads to the end: until a read delivers nothing. A short read is not the
// end (files of /proc and /sys give a page per read and report a size of 0).
String& AppendContentText(String& Text, TStream& Stream, std::int64_t Count, std::size_t ChunkSize = 1 << 20);

// Writes the code units of s at the stream's position: 2 x length bytes.
void WriteWideText(StringView s, TStream& Stream);

}  // namespace qel
