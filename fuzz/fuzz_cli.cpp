// qelgrep's option parser on any command line: the input split at NUL bytes
// is the argument list. Every list gives options or an error, never an
// exception or a crash; a valid list gives settings that hold together.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/QelCliOptions.h"

using namespace qel;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_cli: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  if (size > 0) args.push_back(word);

  const TCliParseResult r = ParseCommandLine(args);
  for (const std::string& a : args) (void)ParseSize(a);
  if (!r.Error.empty()) return 0;
  const TCliOptions& o = r.Options;
  if ((o.Mode == TCliMode::Search || o.Mode == TCliMode::Files || o.Mode == TCliMode::Index) && o.Dirs.empty())
    Fail("a search or an index without a directory");
  if (o.MinSize < 0 || o.MaxSize < 0) Fail("a negative size bound");
  if (o.Mode == TCliMode::Search && o.Details && o.Format != TOutputFormat::Json) Fail("--details without --json");
  if (o.Before < 0 || o.After < 0 || o.MaxColumns < 0) Fail("a negative context or column count");
  if ((o.Before > 0 || o.After > 0 || o.MaxColumns > 0) && o.Format != TOutputFormat::Lines &&
      (o.Mode == TCliMode::Search || o.Mode == TCliMode::Files))
    Fail("context or --max-columns without -n");
  if ((o.Format == TOutputFormat::Lines || o.Format == TOutputFormat::CountMatches) && o.Mode == TCliMode::Files)
    Fail("lines without an expression");
  return 0;
}
