// What the content-source fuzz targets share: the input as a file (a memory
// file, so the readers get a real descriptor that seeks), read through the
// container reader as the content test reads it, twice, with small bounds.
//
// Checked on every input: no crash, leak or hang; each stream is within the
// per-stream bound; a stream's places lie inside it in order; reading the
// same bytes again gives the same streams and the same problem.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "source/QelContainerReader.h"

namespace qel::fuzz {

struct TRun {
  std::vector<std::string> Names, Texts;
  int Problem = 0;
  bool operator==(const TRun&) const = default;
};

inline TRun ReadAs(TQelSourceKind Kind, const std::uint8_t* Data, std::size_t Size) {
  TQelSourceOptions o;
  o.Archives = o.Documents = true;
  o.MaxStreamBytes = 1 << 20;
  o.MaxDocumentBytes = 1 << 20;
  o.MaxMembers = 200;
  o.RatioFloor = 1 << 16;
  TRun run;
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (Size && ::write(fd, Data, Size) != ssize_t(Size)) std::abort();
  // The content test has read a first chunk: here up to 4 KiB.
  const std::size_t prefix = Size < 4096 ? Size : 4096;
  ::lseek(fd, off_t(prefix), SEEK_SET);
  struct Visitor : TQelStreamVisitor {
    TRun& Run;
    const TQelSourceOptions& Options;
    Visitor(TRun& r, const TQelSourceOptions& o) : Run(r), Options(o) {}
    bool Stream(const std::string& Name, TQelSourceStream& Text, const std::vector<TQelSourcePlace>& Places) override {
      std::string text;
      char buf[997];
      for (std::size_t n; (n = Text.Read(buf, sizeof buf)) > 0;) text.append(buf, n);
      if (std::int64_t(text.size()) > Options.MaxStreamBytes) {
        std::fprintf(stderr, "stream of %zu bytes past the bound\n", text.size());
        std::abort();
      }
      std::int64_t last = 0;
      for (const TQelSourcePlace& p : Places) {
        if (p.Offset < last || p.Offset > std::int64_t(text.size())) {
          std::fprintf(stderr, "place %s at %lld out of order or outside\n", p.Label.c_str(), (long long)p.Offset);
          std::abort();
        }
        last = p.Offset;
      }
      Run.Names.push_back(Name);
      Run.Texts.push_back(std::move(text));
      return false;
    }
  } visitor(run, o);
  TQelContainerReader reader(o);
  reader.Read(Kind, std::string_view(reinterpret_cast<const char*>(Data), prefix), fd, visitor);
  run.Problem = reader.Problem();
  ::close(fd);
  return run;
}

inline void CheckSource(TQelSourceKind Kind, const std::uint8_t* Data, std::size_t Size) {
  if (Size > (1 << 20)) return;
  const TRun first = ReadAs(Kind, Data, Size);
  if (!(ReadAs(Kind, Data, Size) == first)) {
    std::fprintf(stderr, "the same bytes read twice gave other streams\n");
    std::abort();
  }
}

}  // namespace qel::fuzz
