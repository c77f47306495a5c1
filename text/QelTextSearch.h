// Forward search of a literal in UTF-16 text: the leftmost occurrence from a
// starting point, optionally limited to the current word.
//
// TQelTextSearch prepares a token once (skip table, flags) and searches an
// in-memory buffer without any per-character call: a skip search
// (Horspool) across words, one linear pass inside a word. Its answers are
// exactly those of the character-by-character scan that FindInStream runs on
// a general stream, including where that scan leaves the stream; a memory
// stream is searched through the buffer path. Positions in buffers are
// character indices, positions in streams byte offsets (twice the index).
// What a word separator is follows the word-break rule (QelCharacters.h):
// the separator token matches, and a search inside a word stops at, the
// characters that end a word under it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/QelStream.h"
#include "platform/QelTypes.h"
#include "text/QelCharacters.h"
#include "text/QelProbeSearch.h"

namespace qel {

// A token made of this one character matches any one word separator (and
// never itself); it anchors matches at word boundaries.
inline constexpr Char kSeparatorToken = 0x0001;

class TQelTextSearch {
 public:
  // Without MatchCase the text side is passed through UpperChar; the token is
  // taken as given, so the caller passes it upper-cased.
  TQelTextSearch(StringView Token, bool MatchCase, TQelWordBreaks Breaks = wbSpaces);

  const String& Token() const { return FToken; }
  bool MatchCase() const { return FMatchCase; }
  bool IsSeparatorToken() const { return FSeparatorToken; }
  const TQelBreakChars& Breaks() const { return FBreaks; }

  // The leftmost occurrence starting at or after Start in Text[0, Length), or
  // -1. With CrossWords false the search gives up at the first separator, so
  // a token that holds a separator is never found (the separator token is
  // exempt). Stop, when given, receives where the sequential scan stands
  // afterwards: at the occurrence; otherwise after that separator, or at the
  // end of the text (Start itself when Start is past the end or the token is
  // empty).
  std::int64_t Find(const Char* Text, std::int64_t Length, std::int64_t Start, bool CrossWords,
                    std::int64_t* Stop = nullptr) const;

 private:
  template <bool Fold>
  std::int64_t FindAcrossWords(const Char* Text, std::int64_t Length, std::int64_t Start) const;
  template <bool Fold>
  std::int64_t FindInWord(const Char* Text, std::int64_t Length, std::int64_t Start, std::int64_t& Stop) const;

  String FToken;
  bool FMatchCase;
  TQelBreakChars FBreaks;
  bool FSeparatorToken;
  bool FHasSeparator = false;  // some character of the token is a separator
  std::array<std::int32_t, 256> FSkip{};
  // The vector filter on the first and last character (QelProbeSearch.h);
  // off when a probe's matches without case are not so described.
  bool FProbe = false;
  TQelProbe<Char> FFirst, FLast;
};

// One-off search in a buffer (character indices, -1 when not found).
std::int64_t FindInText(const Char* Text, std::int64_t Length, std::int64_t Start, StringView Token, bool MatchCase,
                        bool CrossWords, TQelWordBreaks Breaks = wbSpaces);

// Searches a text stream from its position. Found: the stream is left at the
// occurrence and its byte offset is returned. Not found: -1, the stream left
// where the scan stopped. An odd trailing byte is not a character.
std::int64_t FindInStream(TStream& Stream, StringView Token, bool MatchCase, bool CrossWords,
                          TQelWordBreaks Breaks = wbSpaces);
std::int64_t FindInStream(TStream& Stream, const TQelTextSearch& Search, bool CrossWords);

}  // namespace qel
