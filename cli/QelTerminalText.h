// Text bound for a terminal. A file name can hold anything but "/" and NUL,
// so a name shown as it stands can move the cursor, clear the screen, send
// a C1 control sequence (U+009B, or a raw 0x9B byte that an 8-bit terminal
// takes for one) or reverse what follows with a bidirectional override
// (U+202E). Every control character (C0, DEL, C1), every format character
// (Unicode category Cf: the bidirectional marks, overrides and isolates,
// zero-width characters, the byte-order mark, ...), the line and paragraph
// separators, and every byte that is not part of valid UTF-8 is shown as
// "?", one per character or stray byte. Everything else passes unchanged.
// The status line, messages on a terminal, the human-readable outputs on a
// terminal and the JSON escapes all use this one classification.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// True for a code point that must not reach a terminal as it stands.
bool IsTerminalControl(char32_t c);

// Appends Bytes (UTF-8, or anything) with each such character or invalid
// byte replaced by "?".
void AppendTerminalText(std::string& Out, std::string_view Bytes);

// Appends file content for a terminal as the search decoded it: a byte
// outside valid UTF-8 as the UTF-8 of its Windows-1252 character, tabs
// kept, every other character above replaced by "?".
void AppendTerminalContent(std::string& Out, std::string_view Bytes);

}  // namespace qel
