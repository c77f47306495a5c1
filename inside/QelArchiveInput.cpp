/*
 * Feeds libarchive a container whose first bytes are already in memory, followed by either a file
 * descriptor or a forward-only member stream. Open builds a reader with the filters and formats
 * that TFormats selects, and registers this object so that DoRead and DoSeek answer the library's
 * requests. DoRead serves the prefix first and then chunks from the source. It stores any
 * exception in FCaught instead of letting it cross the C library, and the caller raises it with
 * Rethrow once the libarchive call returns.
 */
#include "inside/QelArchiveInput.h"

#include <archive.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/QelExceptions.h"
#include "source/QelSourceProblem.h"

namespace qel {

namespace {
// 262144 bytes per read from the source; the pointer handed to libarchive points into FBuffer and
// must stay valid until the next read callback.
constexpr std::size_t kInputChunk = 256 << 10;
}

TQelArchiveInput::TQelArchiveInput(std::string_view Prefix, int Fd, std::int64_t& DiskBytes,
                                   const std::function<bool()>* Cancel)
    : FPrefix(Prefix), FFd(Fd), FDiskBytes(&DiskBytes), FCancel(Cancel) {}

TQelArchiveInput::TQelArchiveInput(std::string_view Prefix, TQelSourceStream& Rest) : FPrefix(Prefix), FRest(&Rest) {}

TQelArchiveInput::~TQelArchiveInput() {
  if (FArchive) archive_read_free(FArchive);
}

struct archive* TQelArchiveInput::Open(TFormats Formats) {
  FOpened = false;
  FArchive = archive_read_new();
  if (!FArchive) throw std::bad_alloc();
  // Each compression by its library: one that is missing would fall back to
  // running an outside program, which a search never does.
  if (Formats != TFormats::Zip) {
    archive_read_support_filter_gzip(FArchive);
    archive_read_support_filter_bzip2(FArchive);
    archive_read_support_filter_xz(FArchive);
    archive_read_support_filter_lzma(FArchive);
    archive_read_support_filter_lzip(FArchive);
    archive_read_support_filter_zstd(FArchive);
    archive_read_support_filter_lz4(FArchive);
    archive_read_support_filter_compress(FArchive);
    archive_read_support_format_raw(FArchive);
  }
  if (Formats == TFormats::All) {
    archive_read_support_format_tar(FArchive);
    archive_read_support_format_7zip(FArchive);
    archive_read_support_format_cpio(FArchive);
    archive_read_support_format_ar(FArchive);
    archive_read_support_format_iso9660(FArchive);
  }
  if (Formats != TFormats::Raw) archive_read_support_format_zip(FArchive);
  archive_read_set_callback_data(FArchive, this);
  archive_read_set_read_callback(FArchive, &TQelArchiveInput::ReadCallback);
  if (FFd >= 0) archive_read_set_seek_callback(FArchive, &TQelArchiveInput::SeekCallback);
  if (archive_read_open1(FArchive) != ARCHIVE_OK) {
    // A read failure during open leaves its exception in FCaught and Rethrow raises it here, so
    // null comes back only for libarchive's own failures, which Problem then classifies.
    Rethrow();
    return nullptr;
  }
  FOpened = true;
  return FArchive;
}

void TQelArchiveInput::Rethrow() {
  if (FCaught) {
    std::exception_ptr e = FCaught;
    FCaught = nullptr;
    std::rethrow_exception(e);
  }
}

int TQelArchiveInput::Problem() const {
  if (!FArchive) return spDamaged;
  const char* text = archive_error_string(FArchive);
  // The encryption query is made only after a successful open; otherwise the error text is
  // searched, "ncrypt" matching the word whether or not it is capitalised.
  if ((FOpened && archive_read_has_encrypted_entries(FArchive) > 0) || (text && std::strstr(text, "ncrypt")))
    return spEncrypted;
  if (text && (std::strstr(text, "nsupported") || std::strstr(text, "not supported"))) return spUnsupported;
  return spDamaged;
}

long TQelArchiveInput::ReadCallback(struct archive*, void* Self, const void** Buffer) {
  return static_cast<TQelArchiveInput*>(Self)->DoRead(Buffer);
}

std::int64_t TQelArchiveInput::SeekCallback(struct archive*, void* Self, std::int64_t Offset, int Whence) {
  return static_cast<TQelArchiveInput*>(Self)->DoSeek(Offset, Whence);
}

long TQelArchiveInput::DoRead(const void** Buffer) {
  // The whole unread rest of the prefix is returned at once from its own memory; after a seek back
  // into the prefix, only the bytes from FAt on are returned.
  if (FAt < FPrefix.size()) {
    *Buffer = FPrefix.data() + FAt;
    const std::size_t n = FPrefix.size() - FAt;
    FAt = FPrefix.size();
    return long(n);
  }
  try {
    FBuffer.resize(kInputChunk);
    *Buffer = FBuffer.data();
    if (FRest) return long(FRest->Read(FBuffer.data(), FBuffer.size()));
    if (FCancel && *FCancel && (*FCancel)()) throw EAbort();
    for (;;) {
      const ssize_t n = ::read(FFd, FBuffer.data(), FBuffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        throw EReadError(SysErrorMessage(err), err);
      }
      *FDiskBytes += n;
      return long(n);
    }
  } catch (...) {
    // The exception is kept for Rethrow and the archive is marked failed, so libarchive reports an
    // error rather than being unwound through.
    FCaught = std::current_exception();
    archive_set_error(FArchive, EIO, "read failed");
    return -1;
  }
}

// Only over a descriptor. Positions count from the start of the file; the
// prefix is the file's first bytes, so a position inside it is served from
// memory and the descriptor waits at the prefix's end.
std::int64_t TQelArchiveInput::DoSeek(std::int64_t Offset, int Whence) {
  std::int64_t pos;
  const std::int64_t here = FAt < FPrefix.size() ? std::int64_t(FAt) : ::lseek(FFd, 0, SEEK_CUR);
  switch (Whence) {
    case SEEK_SET: pos = Offset; break;
    case SEEK_CUR: pos = here + Offset; break;
    case SEEK_END: {
      const off_t end = ::lseek(FFd, 0, SEEK_END);
      if (end < 0) return ARCHIVE_FATAL;
      pos = end + Offset;
      break;
    }
    default: return ARCHIVE_FATAL;
  }
  if (pos < 0) return ARCHIVE_FATAL;
  // Example: with a 512-byte prefix, a seek to 100 sets FAt to 100 and parks the descriptor at
  // 512, so the next reads return bytes 100 to 511 and then continue from disk; a seek to 4096
  // sets FAt to 512 and moves the descriptor to 4096.
  if (pos < std::int64_t(FPrefix.size())) {
    FAt = std::size_t(pos);
    if (::lseek(FFd, off_t(FPrefix.size()), SEEK_SET) < 0) return ARCHIVE_FATAL;
  } else {
    FAt = FPrefix.size();
    if (::lseek(FFd, off_t(pos), SEEK_SET) < 0) return ARCHIVE_FATAL;
  }
  return pos;
}

}  // namespace qel
