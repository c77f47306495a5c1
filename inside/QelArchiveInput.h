// What libarchive reads: the first bytes of a container, already read by
// whoever looked at its signature, then the rest of it, either straight
// from the file's descriptor (the file itself is the container: reads can
// seek, which zip and 7z use to read their directory at the end) or from
// the stream of the member that holds it (nested: reads go forward only).
//
// libarchive is C: nothing may be thrown through it. The callbacks catch
// what the stream under them raises (a cancel, a read error, a bound), fail
// the archive call, and the caller raises it again after that call returns
// (Rethrow).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "source/QelSourceStream.h"

struct archive;

namespace qel {

class TQelArchiveInput {
 public:
  // From a file's descriptor, positioned right after Prefix. DiskBytes
  // counts what is read from the disk (the bound on the ratio).
  TQelArchiveInput(std::string_view Prefix, int Fd, std::int64_t& DiskBytes, const std::function<bool()>* Cancel);
  // From the stream of a member, after Prefix.
  TQelArchiveInput(std::string_view Prefix, TQelSourceStream& Rest);
  ~TQelArchiveInput();
  TQelArchiveInput(const TQelArchiveInput&) = delete;
  TQelArchiveInput& operator=(const TQelArchiveInput&) = delete;

  // The archive, opened over this input with the compressions and formats
  // that are read inside. Null when the open failed; then Problem says why,
  // after Rethrow.
  enum class TFormats {
    All,
    Zip,  // an office document or EPUB
    Raw,  // the compressions only: the content is one stream
  };
  struct archive* Open(TFormats Formats);
  struct archive* Archive() const {
    return FArchive;
  }

  // Raises what a callback caught since the last call, if anything.
  void Rethrow();

  // The problem code of libarchive's last failure (QelSourceProblem.h).
  int Problem() const;

 private:
  static long ReadCallback(struct archive*, void* Self, const void** Buffer);
  static std::int64_t SeekCallback(struct archive*, void* Self, std::int64_t Offset, int Whence);
  long DoRead(const void** Buffer);
  std::int64_t DoSeek(std::int64_t Offset, int Whence);

  std::string_view FPrefix;
  std::size_t FAt = 0;  // in the prefix, or its size once past it
  int FFd = -1;
  std::int64_t* FDiskBytes = nullptr;
  const std::function<bool()>* FCancel = nullptr;
  TQelSourceStream* FRest = nullptr;
  std::vector<char> FBuffer;
  std::exception_ptr FCaught;
  struct archive* FArchive = nullptr;
  // The library asks its format about encryption: none is chosen until an
  // open succeeds.
  bool FOpened = false;
};

}  // namespace qel
