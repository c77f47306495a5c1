// A file read as it is, from an open descriptor: the read loop of the
// content test. The end is a read that delivers nothing (files of /proc
// give a page per read and report a size of 0), or a short read that
// completes the size the file had when it was opened, which saves a regular
// file its last, empty read. The cancel check is asked before every chunk
// but the first (the caller looked just before opening).
//
// With content sources enabled, the first chunk is also looked at for a
// container's signature (SourceKindOf): a container's first chunk is kept
// aside and the stream then reads as ended, so the caller's search of the
// plain bytes stops at once and the container reader takes over from there
// (Prefix, then the descriptor where it stands). A plain file pays one table
// read of its first byte.
//
// A file opened from a listing that said "regular file", not asked its type
// since (ReadListed), is read at explicit offsets, so that a FIFO put in its
// place refuses (ESPIPE); it is asked its type once a read comes back full,
// since a device put there would never end (ESPIPE then too); and where the
// file system gives whole reads a short read is its end, which saves a small
// file its last, empty read without asking its size.
#pragma once

#include <functional>
#include <string>

#include "source/QelSourceKind.h"
#include "source/QelSourceStream.h"

namespace qel {

class TQelFdStream : public TQelSourceStream {
 public:
  // Cancel may be null or empty; it must outlive the stream, as Sources.
  TQelFdStream(int Fd, std::int64_t Size, const std::function<bool()>* Cancel,
               const TQelSourceOptions* Sources = nullptr)
      : FFd(Fd), FSize(Size), FCancel(Cancel), FSources(Sources && Sources->Any() ? Sources : nullptr) {}

  // Before the first Read: the descriptor is a listed file's (above).
  void ReadListed(bool ShortReadsEnd) {
    FPositional = FUnchecked = true;
    FShortReadsEnd = ShortReadsEnd;
  }

  std::size_t Read(char* Buffer, std::size_t Max) override;
  std::int64_t Remaining() const override { return FEnd && FServe == FPrefix.size() ? 0 : INT64_MAX; }

  // Plain unless the first chunk was a container's.
  TQelSourceKind Kind() const { return FKind; }
  const std::string& Prefix() const { return FPrefix; }
  std::int64_t BytesRead() const { return FRead; }

 private:
  int FFd;
  std::int64_t FSize;
  const std::function<bool()>* FCancel;
  const TQelSourceOptions* FSources;
  std::int64_t FRead = 0;
  bool FEnd = false;
  TQelSourceKind FKind = TQelSourceKind::Plain;
  std::string FPrefix;
  std::size_t FServe = 0;    // of a plain file's look-ahead, given out so far
  bool FPositional = false;  // reads at FRead, the descriptor's offset untouched
  bool FUnchecked = false;   // the type not asked yet
  bool FShortReadsEnd = false;

  std::size_t ReadSome(char* Buffer, std::size_t Max);
  void Check();
  // A container's reader goes on from the descriptor's offset.
  void HandOver();
};

}  // namespace qel
