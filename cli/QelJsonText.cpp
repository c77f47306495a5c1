/*
 * Writes JSON strings and match-detail arrays. AppendJsonString passes runs that need no escape
 * through Utf8Encode in one piece and escapes the rest. AppendJsonDetail builds the nested arrays
 * and takes one place per position, in order across all words.
 */
#include "cli/QelJsonText.h"

#include "cli/QelTerminalText.h"

#include "platform/QelUnicode.h"

namespace qel {

namespace {

void AppendEscape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

bool IsHigh(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void AppendJsonString(std::string& Out, StringView s) {
  Out.push_back('"');
  // Runs that need no escape go through the system's encoder in one piece.
  std::size_t run = 0;
  // run is the start of the pending unescaped stretch; each escape first flushes that stretch and
  // then moves run past the escaped units.
  const auto flush = [&](std::size_t end) {
    if (end > run) Out += Utf8Encode(s.substr(run, end - run));
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    // Controls and format characters are escaped as well, so that the output
    // cannot drive a terminal it is shown on.
    if (c >= 0x20 && c != u'"' && c != u'\\' && !IsHigh(c) && !IsLow(c) && (c < 0x7F || !IsTerminalControl(c)))
      continue;
    if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      // A valid pair is decoded so the whole character can be tested: 0xD83D followed by 0xDE00
      // gives 0x1F600. It stays in the run unless IsTerminalControl reports it, in which case both
      // units are escaped.
      const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
      if (!IsTerminalControl(cp)) {
        ++i;
        continue;
      }
      flush(i);
      AppendEscape(Out, c);
      AppendEscape(Out, s[++i]);
      run = i + 1;
      continue;
    }
    flush(i);
    run = i + 1;
    switch (c) {
      case u'"': Out += "\\\""; break;
      case u'\\': Out += "\\\\"; break;
      case u'\n': Out += "\\n"; break;
      case u'\t': Out += "\\t"; break;
      case u'\r': Out += "\\r"; break;
      case u'\b': Out += "\\b"; break;
      case u'\f': Out += "\\f"; break;
      default: AppendEscape(Out, c); break;  // other controls and unpaired surrogates
    }
  }
  flush(s.size());
  Out.push_back('"');
}

void AppendJsonDetail(std::string& Out, const TQelRefineDetail& Detail, const std::vector<TDetailPlace>* Places) {
  std::size_t place = 0;
  Out.push_back('[');
  for (std::size_t i = 0; i < Detail.size(); ++i) {
    if (i) Out.push_back(',');
    Out += "{\"word\":";
    AppendJsonString(Out, Detail[i].SearchWord);
    Out += ",\"positions\":[";
    const auto& positions = Detail[i].Positions;
    for (std::size_t k = 0; k < positions.size(); ++k) {
      if (k) Out.push_back(',');
      Out += "{\"position\":";
      Out += std::to_string(positions[k].Position);
      Out += ",\"actual\":";
      AppendJsonString(Out, positions[k].ActualWord);
      if (Places) {
        const TDetailPlace at = place < Places->size() ? (*Places)[place] : TDetailPlace();
        ++place;
        if (at.Line > 0) {
          Out += ",\"line\":" + std::to_string(at.Line) + ",\"offset\":" + std::to_string(at.Offset);
        } else {
          Out += ",\"line\":null,\"offset\":null";
        }
        if (!at.Place.empty()) {
          Out += ",\"place\":";
          AppendJsonString(Out, FromUtf8(at.Place));
        }
      }
      Out.push_back('}');
    }
    Out += "]}";
  }
  Out.push_back(']');
}

}  // namespace qel
