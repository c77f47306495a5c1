#include "text/QelFileLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

constexpr std::int64_t kBlock = 64 << 10;

// Up to Count bytes from Offset; fewer only at the end of the file.
std::int64_t ReadAt(int Fd, char* Buffer, std::int64_t Count, std::int64_t Offset) {
  std::int64_t got = 0;
  while (got < Count) {
    const ssize_t n = ::pread(Fd, Buffer + got, std::size_t(Count - got), Offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(SysErrorMessage(errno));
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool TQelFileLines::Open(int DirFd, const char* Name, std::string& Error) {
  Close();
  FFd = ::openat(DirFd, Name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (FFd < 0 || ::fstat(FFd, &st) != 0) {
    Error = ToUtf8(SysErrorMessage(errno));
    Close();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Error = "not a regular file";
    Close();
    return false;
  }
  if (FLimit >= 0) {
    ReadLimited(st.st_size);
  } else if (st.st_size <= kWholeLimit) {
    // Files of /proc and /sys report a size of 0 and give a page per read:
    // those are read whole too, to their end.
    ReadWhole(st.st_size);
  } else {
    FSize = st.st_size;
    FBuffer.resize(std::size_t(kBinaryProbe));
    const std::int64_t got = ReadAt(FFd, FBuffer.data(), kBinaryProbe, 0);
    FBinary = std::memchr(FBuffer.data(), 0, std::size_t(got)) != nullptr;
    FReadSize = got;
    return true;
  }
  FWhole = true;
  FBinary = std::memchr(FBuffer.data(), 0, std::size_t(std::min(FSize, kBinaryProbe))) != nullptr;
  return true;
}

void TQelFileLines::ReadWhole(std::int64_t StatSize) {
  std::int64_t got = 0;
  FBuffer.resize(std::size_t(std::max<std::int64_t>(StatSize, 4096)));
  for (;;) {
    if (got == std::int64_t(FBuffer.size())) {
      // Grown since the stat (or no size given): at most twice the limit for a
      // file that keeps growing, any size for one that reported none.
      if (StatSize > 0 && got >= 2 * kWholeLimit) break;
      FBuffer.resize(FBuffer.size() * 2);
    }
    const std::int64_t n = ReadMore(got);
    if (n == 0) break;
    got += n;
  }
  FSize = got;
}

// One read into the buffer from At to its end; 0 at the end of the file.
std::int64_t TQelFileLines::ReadMore(std::int64_t At) {
  for (;;) {
    const ssize_t n = ::read(FFd, FBuffer.data() + At, FBuffer.size() - std::size_t(At));
    if (n >= 0) return n;
    if (errno != EINTR) throw EReadError(SysErrorMessage(errno));
  }
}

void TQelFileLines::OpenText(std::string Text) {
  Close();
  FBuffer = std::move(Text);
  FSize = std::int64_t(FBuffer.size());
  FWhole = true;
  FCut = false;
  FBinary = std::memchr(FBuffer.data(), 0, std::size_t(std::min(FSize, kBinaryProbe))) != nullptr;
}

// The first FLimit bytes: as many as the status gave, up to the limit, or
// for a file that gives no size whatever it delivers up to the limit.
void TQelFileLines::ReadLimited(std::int64_t StatSize) {
  std::int64_t got = 0;
  FBuffer.resize(std::size_t(StatSize > 0 ? std::min(StatSize, FLimit) : std::min<std::int64_t>(64 << 10, FLimit)));
  for (;;) {
    if (got == std::int64_t(FBuffer.size())) {
      if (got >= FLimit || StatSize > 0) break;
      FBuffer.resize(std::size_t(std::min<std::int64_t>(std::int64_t(FBuffer.size()) * 2, FLimit)));
    }
    const std::int64_t n = ReadMore(got);
    if (n == 0) break;
    got += n;
  }
  FSize = got;
  FCut = StatSize > got || (StatSize == 0 && got >= FLimit);
}

void TQelFileLines::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FReadAt = FReadSize = 0;
  FSize = 0;
  FWhole = FBinary = FCut = false;
}

std::string_view TQelFileLines::Bytes(std::int64_t Offset, std::int64_t Length) {
  Offset = std::clamp<std::int64_t>(Offset, 0, FSize);
  Length = std::clamp<std::int64_t>(Length, 0, FSize - Offset);
  if (FWhole) return {FBuffer.data() + Offset, std::size_t(Length)};
  // Lines are asked for piece by piece, mostly forward: one read serves many.
  if (Offset < FReadAt || Offset + Length > FReadAt + FReadSize) {
    const std::int64_t want = std::max(Length, kReadAhead);
    FBuffer.resize(std::size_t(want));
    FReadAt = Offset;
    FReadSize = ReadAt(FFd, FBuffer.data(), want, Offset);
  }
  const std::int64_t from = Offset - FReadAt;
  return {FBuffer.data() + from, std::size_t(std::clamp<std::int64_t>(FReadSize - from, 0, Length))};
}

int TQelFileLines::Byte(std::int64_t Offset) {
  if (Offset < 0 || Offset >= FSize) return -1;
  const std::string_view b = Bytes(Offset, 1);
  return b.empty() ? -1 : static_cast<unsigned char>(b[0]);
}

std::int64_t TQelFileLines::LastFeedBefore(std::int64_t Offset) {
  while (Offset > 0) {
    const std::int64_t from = std::max<std::int64_t>(0, Offset - kBlock);
    const std::string_view b = Bytes(from, Offset - from);
    if (const void* p = ::memrchr(b.data(), '\n', b.size())) return from + (static_cast<const char*>(p) - b.data());
    Offset = from;
  }
  return -1;
}

std::int64_t TQelFileLines::FirstFeedFrom(std::int64_t Offset) {
  while (Offset < FSize) {
    const std::string_view b = Bytes(Offset, kBlock);
    if (b.empty()) break;
    if (const void* p = std::memchr(b.data(), '\n', b.size())) return Offset + (static_cast<const char*>(p) - b.data());
    Offset += std::int64_t(b.size());
  }
  return FSize;
}

bool TQelFileLines::LineBefore(std::int64_t Start, TRange& Line) {
  if (Start <= 0 || Byte(Start - 1) != '\n') return false;
  Line.End = Start - 1;
  if (Line.End > 0 && Byte(Line.End - 1) == '\r') --Line.End;
  Line.Start = LastFeedBefore(Start - 1) + 1;
  if (Line.End < Line.Start) Line.End = Line.Start;
  return true;
}

TQelFileLines::TRange TQelFileLines::LineAt(std::int64_t Start) {
  TRange line{Start, FirstFeedFrom(Start)};
  if (line.End < FSize && line.End > Start && Byte(line.End - 1) == '\r') --line.End;
  return line;
}

bool TQelFileLines::LineAfter(std::int64_t End, TRange& Line) {
  std::int64_t next;
  const int b = Byte(End);
  if (b == '\n') {
    next = End + 1;
  } else if (b == '\r' && Byte(End + 1) == '\n') {
    next = End + 2;
  } else {
    return false;
  }
  if (next >= FSize) return false;  // the LF ended the file
  Line = LineAt(next);
  return true;
}

}  // namespace qel
