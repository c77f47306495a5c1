/*
 * Implements the streams: TStream builds size queries, exact-count reads and writes, and copying
 * on the Read, Write and Seek that each subclass supplies. TMemoryStream keeps one heap block
 * whose capacity grows ahead of its size; Clear and the destructor free it. TFileStream reads a
 * regular file through a POSIX descriptor, retries interrupted reads, and raises errors that carry
 * the file name and errno; its Write always throws.
 */
#include "platform/QelStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"

namespace qel {

// The position is saved before seeking to the end and restored afterwards, so asking the size
// leaves it unchanged.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) {}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  auto* p = static_cast<char*>(Buffer);
  while (Count > 0) {
    const std::int64_t n = Read(p, Count);
    // A zero or negative answer means the stream ended before Count bytes arrived, which raises
    // instead of looping forever.
    if (n <= 0) throw EReadError(SReadError);
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError(SWriteError);
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Count 0 rewinds Source and copies all of it; a nonzero Count starts at Source's current
  // position.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const std::int64_t total = Count;
  char buf[65536];
  while (Count > 0) {
    // Copies in 64 KiB pieces through the stack buffer, e.g. Count 150000 goes as 65536, 65536,
    // 18928.
    const std::int64_t n = std::min<std::int64_t>(Count, sizeof buf);
    Source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    Count -= n;
  }
  return total;
}

// --- TMemoryStream ---------------------------------------------------------

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

void TMemoryStream::SetCapacity(std::int64_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
  } else {
    // realloc leaves the old block in place when it fails, so the stream is unchanged when
    // bad_alloc is thrown.
    void* p = std::realloc(FMemory, std::size_t(NewCapacity));
    if (!p) throw std::bad_alloc();
    FMemory = static_cast<char*>(p);
  }
  FCapacity = NewCapacity;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  // Capacity grows to exactly NewSize and never shrinks here; shrinking only moves FSize and
  // clamps the position.
  if (NewSize > FCapacity) SetCapacity(NewSize);
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  const std::int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, std::size_t(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t end = FPosition + Count;
  // Grows by at least half, e.g. capacity 1000 and 10 bytes written at 1000 give max(1010, 1500) =
  // 1500, so small writes rarely reallocate.
  if (end > FCapacity) SetCapacity(std::max(end, FCapacity + FCapacity / 2));
  std::memcpy(FMemory + FPosition, Buffer, std::size_t(Count));
  FPosition = end;
  if (end > FSize) FSize = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
  }
  // Negative results clamp to 0; positions past FSize are kept, and a Write there extends FSize to
  // the write's end.
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

// --- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(const String& FileName, unsigned Mode) : FFileName(FileName) {
  (void)Mode;  // read-only; sharing is not enforced on POSIX
  const std::string path = StringToFileName(FileName);
  int err = 0;
  // O_NONBLOCK keeps open from waiting on a FIFO; the fstat check below rejects anything that is
  // not a regular file.
  FHandle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (FHandle < 0) {
    err = errno;
  } else {
    struct stat st;
    if (::fstat(FHandle, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // err stays 0 on success; on failure the descriptor is closed before the exception is thrown.
    if (err) {
      ::close(FHandle);
      FHandle = -1;
    }
  }
  if (err) throw EFOpenError(Format(SFOpenError, {FileName, SysErrorMessage(err)}), err);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  auto* p = static_cast<char*>(Buffer);
  std::int64_t done = 0;
  // With a cancel check, no single read may take long.
  const std::int64_t most = FCancelCheck ? (1 << 20) : (1 << 30);
  while (done < Count) {
    if (FCancelCheck && FCancelCheck()) throw EAbort();
    const ssize_t n = ::read(FHandle, p + done, std::size_t(std::min<std::int64_t>(Count - done, most)));
    if (n < 0) {
      // Interrupted reads are retried; a failure after some bytes returns the partial count, and
      // only one before any byte raises.
      if (errno == EINTR) continue;
      if (done > 0) break;
      const int err = errno;
      throw EReadError(Format(u"%s: %s", {FFileName, SysErrorMessage(err)}), err);
    }
    // read answering 0 is end of file, so the result may be less than Count.
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void*, std::int64_t) { throw EWriteError(SWriteError); }

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(FHandle, off_t(Offset), whence);
  if (r < 0) {
    const int err = errno;
    throw EStreamError(Format(u"%s: %s", {FFileName, SysErrorMessage(err)}), err);
  }
  return r;
}

// Uses fstat rather than seeking, so the position is untouched.
std::int64_t TFileStream::Size() {
  struct stat st;
  if (::fstat(FHandle, &st) != 0) {
    const int err = errno;
    throw EStreamError(Format(u"%s: %s", {FFileName, SysErrorMessage(err)}), err);
  }
  return st.st_size;
}

}  // namespace qel
