// Content sources: compressed files and archives (every format and compression, nested ones, documents inside), read from any bytes
// as the content test reads a file whose signature chose this reader.
// Checks in fuzz_sources.h. Seeds: the files tests/source/make_fixtures.py
// writes (fuzz/run.sh generates them).
#include "fuzz_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  qel::fuzz::CheckSource(qel::TQelSourceKind::Archive, Data, Size);
  return 0;
}
