/*
 * Reads an open descriptor chunk by chunk, first serving any bytes held in FPrefix. With content
 * sources enabled it looks at the first chunk, or at a look-ahead of kSourceSniffBytes when the
 * caller asks for less. On a container's signature it keeps those bytes, reports the end and
 * leaves the descriptor at FRead for the container reader. ReadSome does the system reads and
 * decides the end, and Check asks the file's type once for listed files.
 */
#include "source/QelFdStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/QelExceptions.h"

namespace qel {

namespace {

[[noreturn]] void Fail(int Error) { throw EReadError(SysErrorMessage(Error), Error); }

}  // namespace

std::size_t TQelFdStream::Read(char* Buffer, std::size_t Max) {
  // A plain file's look-ahead is served before any new read is made.
  if (FServe < FPrefix.size()) {
    const std::size_t n = std::min(Max, FPrefix.size() - FServe);
    std::memcpy(Buffer, FPrefix.data() + FServe, n);
    FServe += n;
    return n;
  }
  if (FEnd) return 0;
  // A reader that asks for less than the signatures need (tests read in
  // tiny chunks) gets the first bytes from a look-ahead of that size.
  if (FRead == 0 && FSources && Max < kSourceSniffBytes) {
    FPrefix.resize(kSourceSniffBytes);
    std::size_t got = 0;
    while (got < FPrefix.size() && !FEnd) got += ReadSome(FPrefix.data() + got, FPrefix.size() - got);
    FPrefix.resize(got);
    FKind = SourceKindOf(FPrefix.data(), FPrefix.size(), *FSources);
    // A container: FServe at the prefix's size makes Remaining report 0, and Prefix is left for
    // the caller.
    if (FKind != TQelSourceKind::Plain) {
      FServe = FPrefix.size();
      FEnd = true;
      HandOver();
      return 0;
    }
    // Plain: FServe is still 0, so this call serves the look-ahead from its start.
    return Read(Buffer, Max);
  }
  const bool first = FRead == 0;
  const std::size_t n = ReadSome(Buffer, Max);
  if (first && FSources && n > 0) {
    FKind = SourceKindOf(Buffer, n, *FSources);
    if (FKind != TQelSourceKind::Plain) {
      FPrefix.assign(Buffer, n);
      FServe = n;
      FEnd = true;
      HandOver();
      return 0;
    }
  }
  return n;
}

std::size_t TQelFdStream::ReadSome(char* Buffer, std::size_t Max) {
  if (FRead > 0 && FCancel && *FCancel && (*FCancel)()) throw EAbort();
  for (;;) {
    const ssize_t n = FPositional ? ::pread(FFd, Buffer, Max, FRead) : ::read(FFd, Buffer, Max);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    FRead += n;
    const bool shortRead = std::size_t(n) < Max;
    if (FUnchecked && !shortRead) Check();
    // Example: with FSize 100 and Max 64, a full read of 64 comes first, then 36 with FRead at
    // 100, which ends the stream without an empty read.
    FEnd = n == 0 || (shortRead && (FShortReadsEnd || (FSize > 0 && FRead >= FSize)));
    return std::size_t(n);
  }
}

void TQelFdStream::Check() {
  struct stat st;
  if (::fstat(FFd, &st) != 0) Fail(errno);
  if (!S_ISREG(st.st_mode)) Fail(ESPIPE);
  FUnchecked = false;
  FSize = st.st_size;
}

void TQelFdStream::HandOver() {
  // pread leaves the descriptor's offset where it was, so the offset is moved to FRead here; read
  // has already moved it there.
  if (FPositional) ::lseek(FFd, FRead, SEEK_SET);
}

}  // namespace qel
