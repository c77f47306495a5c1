// A found file opened again to show its lines: its bytes by offset, whether
// it is binary, and the lines next to a given one (for context). A small file
// (or one that reports no size, as files of /proc do) is read whole, to its
// end, into a reused buffer; a larger one is read where asked (pread), so a
// 3 GiB file or a 100 MB line is never held: the neighbour searches go
// through it 64 KiB at a time. With a read limit the file is taken as its
// first bytes only, read whole (a preview of a huge file).
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

class TQelFileLines {
 public:
  static constexpr std::int64_t kWholeLimit = 4 << 20;  // read whole up to this size
  static constexpr std::int64_t kBinaryProbe = 8192;    // a NUL in these first bytes: binary

  TQelFileLines() = default;
  ~TQelFileLines() { Close(); }
  TQelFileLines(const TQelFileLines&) = delete;
  TQelFileLines& operator=(const TQelFileLines&) = delete;

  // A regular file, opened without waiting (the entry may have become a
  // FIFO since it was searched), Name relative to the directory DirFd
  // (AT_FDCWD for a path), so names of any length work. False with Error
  // (the system's reason) otherwise. Raises EReadError when the first read
  // fails.
  bool Open(int DirFd, const char* Name, std::string& Error);
  bool Open(const std::string& Path, std::string& Error) { return Open(AT_FDCWD, Path.c_str(), Error); }
  // Text already in memory (a member of an archive, a document's text),
  // shown as a file would be.
  void OpenText(std::string Text);
  void Close();

  // Before Open: take only the first Bytes of the file (below 0: all of it).
  void SetReadLimit(std::int64_t Bytes) { FLimit = Bytes; }
  // The file holds more than the read limit let in.
  bool Cut() const { return FCut; }

  int Fd() const { return FFd; }
  std::int64_t Size() const { return FSize; }
  // The whole content when the file is small (Whole), else empty.
  bool Whole() const { return FWhole; }
  std::string_view Memory() const { return {FBuffer.data(), FWhole ? std::size_t(FSize) : 0}; }
  bool Binary() const { return FBinary; }

  // Bytes [Offset, Offset + Length) cut to the file; valid until the next
  // call. Raises EReadError.
  std::string_view Bytes(std::int64_t Offset, std::int64_t Length);

  struct TRange {
    std::int64_t Start = 0, End = 0;  // a line's bytes, without LF or CRLF
  };
  // The line that starts at Start.
  TRange LineAt(std::int64_t Start);
  // The line before the one that starts at Start; false for the first line.
  bool LineBefore(std::int64_t Start, TRange& Line);
  // The line after the one that ends at End (at its LF or CRLF); false for
  // the last line.
  bool LineAfter(std::int64_t End, TRange& Line);

 private:
  void ReadWhole(std::int64_t StatSize);
  std::int64_t ReadMore(std::int64_t At);
  void ReadLimited(std::int64_t StatSize);
  int Byte(std::int64_t Offset);                     // -1 outside the file
  std::int64_t LastFeedBefore(std::int64_t Offset);  // -1 when none
  std::int64_t FirstFeedFrom(std::int64_t Offset);   // Size when none

  int FFd = -1;
  std::int64_t FSize = 0;
  std::int64_t FLimit = -1;
  bool FWhole = false;
  bool FBinary = false;
  bool FCut = false;
  std::string FBuffer;  // the whole file, or the bytes of the last pread
  static constexpr std::int64_t kReadAhead = 256 << 10;
  std::int64_t FReadAt = 0, FReadSize = 0;  // the bytes FBuffer holds when not Whole
};

}  // namespace qel
