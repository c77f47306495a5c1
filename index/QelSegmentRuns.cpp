/*
 * Spills posting batches to two unnamed temporary files and later merges them into the database in
 * one transaction. Add appends a batch's lists, in trigram order, to the lists file as one run,
 * and appends its file rows to the rows file, numbering files across batches. Write reserves ids
 * for every file, replays the rows, then merges all runs by trigram with a heap into joined
 * segments. Both files are emptied by Reset after Write, whether Write succeeds or fails.
 */
#include "index/QelSegmentRuns.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>
#include <string_view>

namespace qel {

namespace {

// A joined segment is cut at a run's end once this long: rows stay of a
// size SQLite reads in a few pages, whatever the tree.
constexpr std::size_t kSegmentBytes = std::size_t(1) << 20;

// O_TMPFILE makes a file with no name that vanishes when closed. Only the three errno values that
// mark it unsupported fall back to mkostemp plus unlink; any other failure returns -1 with errno
// set.
int OpenTemporary(const std::string& Dir) {
  int fd = ::open(Dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, gone at once.
  std::string name = Dir + "/.qel-build-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Writes raw native bytes. TReader::Get reads them back field by field in the same order, so the
// layouts in Add and Write must match exactly.
template <class T>
void Put(std::string& Out, T Value) {
  Out.append(reinterpret_cast<const char*>(&Value), sizeof Value);
}

[[noreturn]] void Fail(const std::string& Dir, const char* What) {
  throw EQelIndexError("index: " + std::string(What) + " the build's temporary file in " + Dir + ": " +
                       std::strerror(errno));
}

// One region of a temporary file read front to back.
class TReader {
 public:
  // Reads the byte range [Begin, End) of Fd through a buffer. The directory string is held by
  // reference and must outlive the reader.
  TReader(const std::string& Dir, int Fd, std::uint64_t Begin, std::uint64_t End)
      : FDir(Dir), FFd(Fd), FPos(Begin), FEnd(End) {}
  bool AtEnd() const { return FAt == FBuffer.size() && FPos == FEnd; }
  // The next N bytes; valid until the next call.
  const char* Take(std::size_t N) {
    if (FBuffer.size() - FAt < N) Fill(N);
    const char* p = FBuffer.data() + FAt;
    FAt += N;
    return p;
  }
  template <class T>
  T Get() {
    T v;
    std::memcpy(&v, Take(sizeof v), sizeof v);
    return v;
  }

 private:
  // Keeps the unread bytes and reads at least N or 64 KiB, never past End. EINTR is retried. A
  // zero read, or a region too short for N, fails as EIO.
  void Fill(std::size_t N) {
    FBuffer.erase(0, FAt);
    FAt = 0;
    const std::size_t want = std::max<std::size_t>(N, std::size_t(64) << 10);
    while (FBuffer.size() < want && FPos < FEnd) {
      const std::size_t have = FBuffer.size();
      FBuffer.resize(std::size_t(std::min<std::uint64_t>(want, have + (FEnd - FPos))));
      const ssize_t n = ::pread(FFd, FBuffer.data() + have, FBuffer.size() - have, off_t(FPos));
      if (n <= 0) {
        if (n < 0 && errno == EINTR) {
          FBuffer.resize(have);
          continue;
        }
        if (n == 0) errno = EIO;
        Fail(FDir, "reading");
      }
      FBuffer.resize(have + std::size_t(n));
      FPos += std::uint64_t(n);
    }
    if (FBuffer.size() < N) {
      errno = EIO;
      Fail(FDir, "reading");
    }
  }
  const std::string& FDir;
  int FFd;
  std::uint64_t FPos, FEnd;
  std::string FBuffer;
  std::size_t FAt = 0;
};

// A run's next list.
struct TCursor {
  TReader Reader;
  std::size_t Run = 0;
  TQelTrigram Trigram = 0;
  std::uint32_t First = 0, Last = 0;
  std::string_view Gaps;
  bool Next() {
    if (Reader.AtEnd()) return false;
    Trigram = Reader.Get<TQelTrigram>();
    First = Reader.Get<std::uint32_t>();
    Last = Reader.Get<std::uint32_t>();
    const auto size = Reader.Get<std::uint32_t>();
    Gaps = std::string_view(Reader.Take(size), size);
    return true;
  }
};

}  // namespace

// If the second file cannot be made, the first is closed before throwing.
TQelSegmentRuns::TQelSegmentRuns(const std::string& Dir) : FDir(Dir) {
  FLists = OpenTemporary(Dir);
  if (FLists < 0) Fail(FDir, "making");
  FRows = OpenTemporary(Dir);
  if (FRows < 0) {
    ::close(FLists);
    Fail(FDir, "making");
  }
}

TQelSegmentRuns::~TQelSegmentRuns() {
  ::close(FLists);
  ::close(FRows);
}

// Writes at offset Size, looping on short writes and EINTR, and advances Size by what was written.
void TQelSegmentRuns::Append(int Fd, std::uint64_t& Size, const std::string& Bytes) {
  for (std::size_t at = 0; at < Bytes.size();) {
    const ssize_t n = ::pwrite(Fd, Bytes.data() + at, Bytes.size() - at, off_t(Size));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(FDir, "writing");
    }
    at += std::size_t(n);
    Size += std::uint64_t(n);
  }
}

// Adds the files counted so far to every batch-local index, so numbers rise across runs. The list
// buffer is flushed once it reaches kSegmentBytes, bounding memory. A batch with no lists records
// no run, but its rows are still written and counted. Returns the batch's first number.
std::uint32_t TQelSegmentRuns::Add(const TQelPostingBatch& Batch) {
  const std::uint32_t first = FFiles;
  TRun run{FListsSize, FListsSize};
  FBuffer.clear();
  Batch.Lists([&](TQelTrigram Trigram, std::uint32_t First, std::uint32_t Last, const std::string& Gaps) {
    Put(FBuffer, Trigram);
    Put(FBuffer, first + First);
    Put(FBuffer, first + Last);
    Put(FBuffer, std::uint32_t(Gaps.size()));
    FBuffer += Gaps;
    if (FBuffer.size() >= kSegmentBytes) {
      Append(FLists, FListsSize, FBuffer);
      FBuffer.clear();
    }
  });
  Append(FLists, FListsSize, FBuffer);
  run.End = FListsSize;
  if (run.End > run.Begin) FRuns.push_back(run);
  FBuffer.clear();
  for (const TQelPostingBatch::TFile& f : Batch.Files()) {
    Put(FBuffer, std::uint32_t(f.Path.size()));
    FBuffer += f.Path;
    Put(FBuffer, f.Stamp.Size);
    Put(FBuffer, f.Stamp.MTime);
    Put(FBuffer, f.Stamp.CTime);
    Put(FBuffer, f.Stamp.Dev);
    Put(FBuffer, f.Stamp.Ino);
    Put(FBuffer, f.Flags);
    Put(FBuffer, f.Replaces);
  }
  Append(FRows, FRowsSize, FBuffer);
  FFiles += std::uint32_t(Batch.Files().size());
  return first;
}

void TQelSegmentRuns::Reset() {
  FRuns.clear();
  FFiles = 0;
  FListsSize = FRowsSize = 0;
  if (::ftruncate(FLists, 0) != 0 || ::ftruncate(FRows, 0) != 0) Fail(FDir, "emptying");
}

// With no files it only resets and returns 0. Row i gets id base + i. The heap yields lists by
// smallest trigram, then earliest run, and later runs hold higher numbers, so ids rise within a
// trigram. Each run's list after the first joins the blob with the gap from the previous run's
// last id. Base 100, run 0's list numbers 0..4 and run 1's list 10..12 give varint 100, run 0's
// gaps, varint 6, run 1's gaps.
TQelFileId TQelSegmentRuns::Write(TQelIndexDb& Db) {
  if (FFiles == 0) {
    Reset();
    return 0;
  }
  TQelFileId base = 0;
  Db.Begin();
  try {
    base = Db.TakeIds(FFiles);
    TReader rows(FDir, FRows, 0, FRowsSize);
    for (std::uint32_t i = 0; i < FFiles; ++i) {
      TQelIndexedFile f;
      f.Id = base + i;
      const auto size = rows.Get<std::uint32_t>();
      f.Path.assign(rows.Take(size), size);
      f.Stamp.Size = rows.Get<std::int64_t>();
      f.Stamp.MTime = rows.Get<std::int64_t>();
      f.Stamp.CTime = rows.Get<std::int64_t>();
      f.Stamp.Dev = rows.Get<std::uint64_t>();
      f.Stamp.Ino = rows.Get<std::uint64_t>();
      f.Flags = rows.Get<std::uint32_t>();
      const auto replaces = rows.Get<std::int64_t>();
      if (replaces >= 0) Db.RemoveFile(TQelFileId(replaces));
      Db.RemoveFile(f.Path);  // another run may have added it meanwhile
      Db.AddFile(f);
    }

    // Every run's lists merged by trigram, runs in order within one.
    std::vector<TCursor> cursors;
    cursors.reserve(FRuns.size());
    for (std::size_t r = 0; r < FRuns.size(); ++r)
      cursors.push_back({TReader(FDir, FLists, FRuns[r].Begin, FRuns[r].End), r, 0, 0, 0, {}});
    auto later = [&](std::size_t a, std::size_t b) {
      return cursors[a].Trigram != cursors[b].Trigram ? cursors[a].Trigram > cursors[b].Trigram
                                                      : cursors[a].Run > cursors[b].Run;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t r = 0; r < cursors.size(); ++r)
      if (cursors[r].Next()) heap.push(r);
    std::string blob;
    TQelFileId segmentFirst = 0, last = 0;
    TQelTrigram trigram = 0;
    auto flush = [&] {
      if (!blob.empty()) Db.AddSegment(trigram, segmentFirst, blob, false);
      blob.clear();
    };
    while (!heap.empty()) {
      TCursor& c = cursors[heap.top()];
      heap.pop();
      // The initial trigram 0 with an empty blob is harmless, since flush writes nothing when the
      // blob is empty.
      if (c.Trigram != trigram) flush();
      trigram = c.Trigram;
      if (blob.empty()) {
        segmentFirst = base + c.First;
        AppendVarint(blob, segmentFirst);
      } else {
        AppendVarint(blob, base + c.First - last);
      }
      blob += c.Gaps;
      last = base + c.Last;
      // Checked only after a whole list is added, so each new segment starts with an absolute id.
      if (blob.size() >= kSegmentBytes) flush();
      if (c.Next()) heap.push(c.Run);
    }
    flush();
    Db.Commit();
  } catch (...) {
    Db.Rollback();
    // Reset errors are swallowed so that the database error is the one rethrown.
    try {
      Reset();
    } catch (const EQelIndexError&) {
      // The first failure is the one to tell.
    }
    throw;
  }
  Reset();
  return base;
}

}  // namespace qel
