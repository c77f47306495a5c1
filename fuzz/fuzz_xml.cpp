// The XML of office parts reduced to text: any bytes under each dialect.
// Checked: no crash or leak; the text is the same whether the part comes
// whole or in chunks of any size (expat's state carries over); a part that
// parses whole parses in chunks too.
//
// Input: one byte for the dialect, one for the chunk size, then the XML.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source/QelXmlText.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2 || Size > 65536) return 0;
  const auto dialect = TQelXmlDialect(Data[0] % 6);
  const std::size_t chunk = std::size_t(Data[1] % 64) + 1;
  const char* xml = reinterpret_cast<const char*>(Data + 2);
  const std::size_t n = Size - 2;

  TQelXmlText whole;
  std::string wholeText;
  whole.Start(dialect);
  const bool wholeOk = whole.Feed(xml, n, true, wholeText);

  TQelXmlText pieces;
  std::string piecesText;
  pieces.Start(dialect);
  bool ok = true;
  for (std::size_t at = 0; ok; at += chunk) {
    const std::size_t len = at >= n ? 0 : (n - at < chunk ? n - at : chunk);
    ok = pieces.Feed(xml + (at < n ? at : n), len, at + len >= n, piecesText);
    if (at + len >= n) break;
  }
  if (ok != wholeOk || (ok && piecesText != wholeText)) {
    std::fprintf(stderr, "whole: %d [%s]\nchunks of %zu: %d [%s]\n", wholeOk, wholeText.c_str(), chunk, ok,
                 piecesText.c_str());
    std::abort();
  }
  return 0;
}
