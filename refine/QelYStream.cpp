/*
 * Keeps input and output as UTF-16 code units in memory streams. get_char reads one unit and moves
 * the line and column counters; unget_char seeks back one unit. FPastEnd counts the NULs answered
 * at the end of the input, so ungetting one of them moves nothing. The loaders write the text,
 * then a line feed and two NULs, and rewind the input.
 */
#include "refine/QelYStream.h"

namespace qel {

Char TYVCLStream::get_char() {
  Char c = 0;
  // A short read is taken as the end of the input and answered with NUL.
  if (aInStream.Read(&c, sizeof c) != sizeof c) {
    ++FPastEnd;
    return 0;
  }
  if (c == u'\n') {
    ++yylineno;
    yycolno = 0;
  } else {
    ++yycolno;
  }
  return c;
}

void TYVCLStream::unget_char(Char c) {
  // Only these NULs are matched; a real character's unget always seeks back.
  if (FPastEnd > 0) {  // that NUL was never read from the input
    --FPastEnd;
    return;
  }
  aInStream.Seek(-std::int64_t(sizeof(Char)), soCurrent);
  if (c == u'\n') --yylineno;
  --yycolno;
}

void TYVCLStream::put_char(Char c) { aOutStream.WriteBuffer(&c, sizeof c); }

void TYVCLStream::message(const String& msg) {
  aOutStream.WriteBuffer(msg.data(), std::int64_t(msg.size() * sizeof(Char)));
  put_char(u'\n');
}

void TYVCLStream::yyclear() {
  aInStream.Clear();
  FPastEnd = 0;
}

void TYVCLStream::LoadFromStrings(const TStringList& aStrings) {
  yyclear();
  for (const String& line : aStrings) {
    aInStream.WriteBuffer(line.data(), std::int64_t(line.size() * sizeof(Char)));
    const Char lf = u'\n';
    aInStream.WriteBuffer(&lf, sizeof lf);
  }
  // A final line feed, then two NULs: get_char answers NUL at the first of them without reaching
  // the true end.
  const Char tail[3] = {u'\n', 0, 0};
  aInStream.WriteBuffer(tail, sizeof tail);
  aInStream.SetPosition(0);
}

void TYVCLStream::SaveToStrings(TStringList& aStrings) {
  aStrings.Clear();
  const auto* units = reinterpret_cast<const Char*>(aOutStream.Memory());
  // The stream size is in bytes, so it is divided by the unit size to get the count of code units.
  const StringView text(units, std::size_t(aOutStream.Size()) / sizeof(Char));
  std::size_t start = 0;
  // The output "a\n\nb\n" gives the lines "a", "", "b"; a final line feed adds no empty last line.
  while (start < text.size()) {
    std::size_t lf = text.find(u'\n', start);
    if (lf == StringView::npos) lf = text.size();
    aStrings.Add(String(text.substr(start, lf - start)));
    start = lf + 1;
  }
}

void LoadExpressionText(TYVCLStream& Stream, StringView Text) {
  Stream.yyclear();
  Stream.aInStream.WriteBuffer(Text.data(), std::int64_t(Text.size() * sizeof(Char)));
  const Char tail[3] = {u'\n', 0, 0};
  Stream.aInStream.WriteBuffer(tail, sizeof tail);
  Stream.aInStream.SetPosition(0);
}

}  // namespace qel
