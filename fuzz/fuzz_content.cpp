// The walk's content test against the expression component: on the same
// compiled code and the same content both must give the same answer, whatever
// the chunk size the content is read in. Any difference is a crash.
//
// Input: one byte of options (bit 0 MatchCase, bit 1 whole words, bits 2-4
// the NEAR distance, bit 5 the wildcard characters swapped, bit 6 every
// non-word character ends a word), one byte for the
// chunk size, then the expression up to the first NUL, then the content.
// Lengths are capped so the executer's slow wildcard paths stay quick.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelRefineUnit.h"

using namespace qel;

namespace {

constexpr std::size_t kMaxExpression = 96, kMaxContent = 384;

[[noreturn]] void Differ(const char* how, const std::string& expr, std::string_view content, bool expected) {
  std::fprintf(stderr,
               "fuzz_content: the content matcher (%s) answers %s, the executer %s\nexpression: %s\n"
               "content (%zu bytes): %.*s\n",
               how, expected ? "false" : "true", expected ? "true" : "false", expr.c_str(), content.size(),
               int(content.size()), content.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned options = data[0];
  const std::size_t chunk = 4 + data[1] % 61;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos || nul > kMaxExpression) return 0;
  const std::string expr(rest.substr(0, nul));
  const std::string_view content = rest.substr(nul + 1, kMaxContent);

  static const int nears[] = {0, 1, 2, 3, 5, 10, 50, 1000};
  TQelRefine refine;
  refine.SetMatchCase(options & 1);
  refine.SetWholeWordsOnly(options & 2);
  refine.SetNearestLength(nears[(options >> 2) & 7]);
  refine.SetWordBreaks(options & 64 ? wbNonWordChars : wbSpaces);
  if (options & 32) {
    refine.SetAnySingleCharacter(u'*');
    refine.SetAnySequenceCharacter(u'?');
  }
  const String text = FromUtf8(expr);
  refine.SetTemplate(text);
  if (!refine.ParseTemplate(text)) return 0;

  TQelContentOptions o;
  o.MatchCase = refine.MatchCase();
  o.WholeWordsOnly = refine.WholeWordsOnly();
  o.WordBreaks = refine.WordBreaks();
  o.NearLength = refine.NearestLength();
  o.AnySingleCharacter = refine.AnySingleCharacter();
  o.AnySequenceCharacter = refine.AnySequenceCharacter();
  TQelContentMatcher matcher;
  if (!matcher.Prepare(refine.Code(), o)) {
    std::fprintf(stderr, "fuzz_content: compiled code refused by Prepare: %s\n", expr.c_str());
    std::abort();
  }

  // The reference: the component reads the content as a stream and runs
  // the executer with every detail.
  TMemoryStream stream;
  stream.WriteBuffer(content.data(), std::int64_t(content.size()));
  stream.SetPosition(0);
  TQelRefineDetail detail;
  const bool expected = refine.SearchTemplateInStream(stream, detail);

  matcher.SetChunkSize(chunk);
  if (matcher.MatchesBytes(content) != expected) Differ("small chunks", expr, content, expected);
  matcher.SetChunkSize(1 << 20);
  if (matcher.MatchesBytes(content) != expected) Differ("one chunk", expr, content, expected);

  // The same through a descriptor, as the walk reads a file.
  static const int fd = memfd_create("fuzz_content", 0);
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, content.data(), content.size(), 0) == ssize_t(content.size()) &&
      lseek(fd, 0, SEEK_SET) == 0) {
    matcher.SetChunkSize(chunk);
    if (matcher.MatchesFile(fd, -1) != expected) Differ("file, small chunks", expr, content, expected);
  }
  return 0;
}
