/*
 * Walks a file and, recursively, the archives inside it, handing each text stream it finds to a
 * visitor. Read resets the per-file state and calls Level, which picks a handler by kind. Plain
 * text goes to the visitor as it is; PDF and office documents go through TQelPdfText or
 * TQelOfficeText wrapped in Bounded. Archives go to Archive, which sniffs the head of each regular
 * member to find its kind and calls Level again one depth deeper. Bounded and Member raise
 * ESourceProblem, which loses just the current member unless FStopAll is set, in which case it
 * unwinds to Read. A visitor returning true stops the whole walk.
 */
#include "source/QelContainerReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/QelExceptions.h"
#include "source/QelArchiveInput.h"
#include "source/QelFdStream.h"
#include "source/QelOfficeText.h"
#include "source/QelPdfText.h"
#include "source/QelSourceProblem.h"

namespace qel {

// A stream as the bounds let it through: cut at the per-stream bound (noted,
// not fatal), and the file stopped when what its depth extracted outgrows
// what was read from the disk by the ratio.
class TQelContainerReader::Bounded : public TQelSourceStream {
 public:
  Bounded(TQelContainerReader& Reader, TQelSourceStream& Inner, int Depth)
      : FReader(Reader), FInner(Inner), FDepth(std::size_t(Depth)) {}
  std::size_t Read(char* Buffer, std::size_t Max) override {
    if (FCut) return 0;
    const TQelSourceOptions& o = FReader.FOptions;
    // Bytes read past the bound are dropped: with 100 left and 4096 read, 100 are passed on, the
    // cut is noted once, and later reads return 0.
    const std::int64_t left = o.MaxStreamBytes - FBytes;
    std::size_t n = FInner.Read(Buffer, Max);
    if (std::int64_t(n) > left) {
      n = std::size_t(std::max<std::int64_t>(left, 0));
      FCut = true;
      FReader.Note(spTooLarge);
    }
    FBytes += std::int64_t(n);
    // Output is summed per depth over all streams of the file.
    std::int64_t& out = FReader.FOut[FDepth];
    out += std::int64_t(n);
    // With FDisk 1,000,000 and MaxRatio 100, the integer quotient first exceeds FDisk at
    // 100,000,100 bytes of output, provided that output is also above RatioFloor.
    if (out > o.RatioFloor && out / o.MaxRatio > FReader.FDisk) {
      FReader.FStopAll = true;
      throw ESourceProblem(spTooLarge);
    }
    return n;
  }
  std::int64_t Remaining() const override { return FCut ? 0 : FInner.Remaining(); }

 private:
  TQelContainerReader& FReader;
  TQelSourceStream& FInner;
  std::size_t FDepth;
  std::int64_t FBytes = 0;
  bool FCut = false;
};

// The data of the archive's current member.
class TQelContainerReader::Member : public TQelSourceStream {
 public:
  Member(struct archive* A, TQelArchiveInput& Input, const std::function<bool()>* Cancel)
      : FArchive(A), FInput(Input), FCancel(Cancel) {}
  std::size_t Read(char* Buffer, std::size_t Max) override {
    if (FEnd) return 0;
    // The cancel function is polled before each read, and a true result ends the read with EAbort.
    if (FCancel && *FCancel && (*FCancel)()) throw EAbort();
    const la_ssize_t n = archive_read_data(FArchive, Buffer, Max);
    FInput.Rethrow();
    if (n < 0) throw ESourceProblem(FInput.Problem());
    // archive_read_data returns 0 at the end of the member; after that, reads return 0 without
    // calling it again.
    FEnd = n == 0;
    return std::size_t(n);
  }
  // The member's size is not taken from its header, so the remaining amount stays open until the
  // end is reached.
  std::int64_t Remaining() const override { return FEnd ? 0 : INT64_MAX; }

 private:
  struct archive* FArchive;
  TQelArchiveInput& FInput;
  const std::function<bool()>* FCancel;
  bool FEnd = false;
};

namespace {
// Member paths are chained with '//': 'a.zip' and 'b/c.txt' give 'a.zip//b/c.txt'. When one side
// is empty, the other is returned.
std::string Join(const std::string& Outer, std::string_view Inner) {
  if (Outer.empty()) return std::string(Inner);
  if (Inner.empty()) return Outer;
  return Outer + "//" + std::string(Inner);
}
const std::vector<TQelSourcePlace> kNoPlaces;
}  // namespace

bool TQelContainerReader::Read(TQelSourceKind Kind, std::string_view Prefix, int Fd, TQelStreamVisitor& Visitor) {
  FProblem = 0;
  FStopAll = false;
  // FDisk starts at the number of bytes the caller already read into Prefix.
  FDisk = std::int64_t(Prefix.size());
  FMembers = 0;
  FStreams = 0;
  // Holds one counter per depth, with depths counted from 1 and room past MaxDepth. A MaxDepth
  // below 1 counts as 1.
  FOut.assign(std::size_t(std::max(FOptions.MaxDepth, 1)) + 2, 0);
  TQelFdStream rest(Fd, -1, FCancel);
  try {
    return Level(Kind, Prefix, rest, Fd, std::string(), 1, Visitor);
  } catch (const ESourceProblem& e) {
    // The problem is noted and the result is false. Exceptions of other types pass on to the
    // caller.
    Note(e.Code());
    return false;
  }
}

void TQelContainerReader::CountMember() {
  // Counted across the whole file, including directories, encrypted members and office parts;
  // exceeding the limit stops the whole walk.
  if (++FMembers > FOptions.MaxMembers) {
    FStopAll = true;
    throw ESourceProblem(spTooLarge);
  }
}

std::string TQelContainerReader::ReadWhole(std::string_view Prefix, TQelSourceStream& Rest) {
  std::string data(Prefix);
  for (;;) {
    // Checked before each read, so a document longer than MaxDocumentBytes always fails, though up
    // to one more MiB may be held first.
    if (std::int64_t(data.size()) > FOptions.MaxDocumentBytes) throw ESourceProblem(spTooLarge);
    const std::size_t at = data.size();
    // Grows the string by 1 MiB for each read, then shrinks it back to what arrived.
    data.resize(at + (1 << 20));
    const std::size_t n = Rest.Read(data.data() + at, 1 << 20);
    data.resize(at + n);
    if (n == 0) return data;
  }
}

bool TQelContainerReader::Level(TQelSourceKind Kind, std::string_view Prefix, TQelSourceStream& Rest, int Fd,
                                const std::string& Name, int Depth, TQelStreamVisitor& Visitor) {
  using K = TQelSourceKind;
  switch (Kind) {
    case K::Plain: {
      // Plain text gets no Bounded of its own here; its only bounds are those of Rest, which for a
      // member is the member's Bounded.
      TQelPrefixedStream text(Prefix, Rest);
      ++FStreams;
      return Visitor.Stream(Name, text, kNoPlaces);
    }
    case K::Pdf: {
      // The whole PDF is read into memory before its text is extracted.
      TQelPdfText pdf(ReadWhole(Prefix, Rest), FCancel);
      Bounded text(*this, pdf, Depth);
      ++FStreams;
      return Visitor.Stream(Name, text, pdf.Places());
    }
    case K::Office: {
      // Fd is a real descriptor only at the top level; nested documents are read from the
      // enclosing stream.
      auto input = Fd >= 0 ? std::make_unique<TQelArchiveInput>(Prefix, Fd, FDisk, FCancel)
                           : std::make_unique<TQelArchiveInput>(Prefix, Rest);
      // Office parts count toward MaxMembers through this callback.
      TQelOfficeText office(*input, FCancel, [this] { CountMember(); });
      Bounded text(*this, office, Depth);
      ++FStreams;
      const bool stop = Visitor.Stream(Name, text, office.Places());
      // The office reader's own problem is noted only after the visitor has read the text.
      if (office.Problem()) Note(office.Problem());
      return stop;
    }
    case K::Archive: return Archive(Prefix, Rest, Fd, Name, Depth, Visitor);
  }
  return false;
}

bool TQelContainerReader::Archive(std::string_view Prefix, TQelSourceStream& Rest, int Fd, const std::string& Name,
                                  int Depth, TQelStreamVisitor& Visitor) {
  auto input = Fd >= 0 ? std::make_unique<TQelArchiveInput>(Prefix, Fd, FDisk, FCancel)
                       : std::make_unique<TQelArchiveInput>(Prefix, Rest);
  struct archive* a = input->Open(TQelArchiveInput::TFormats::All);
  if (!a) throw ESourceProblem(input->Problem());
  // The same buffer holds each member's sniffed head in turn.
  std::string head;
  for (bool any = false;; any = true) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    input->Rethrow();
    // Done only on the first header of a top-level file whose format is not raw and which has a
    // filter above the bottom one.
    if (r == ARCHIVE_EOF && !any && Fd >= 0 && archive_format(a) != ARCHIVE_FORMAT_RAW && archive_filter_count(a) > 1) {
      // A compressed content that begins with zero blocks reads as an empty
      // tar: it is read again as the one stream it is.
      if (::lseek(Fd, off_t(Prefix.size()), SEEK_SET) < 0) throw ESourceProblem(spDamaged);
      input = std::make_unique<TQelArchiveInput>(Prefix, Fd, FDisk, FCancel);
      a = input->Open(TQelArchiveInput::TFormats::Raw);
      if (!a) throw ESourceProblem(input->Problem());
      // Setting any makes the retry happen at most once.
      any = true;
      continue;
    }
    if (r == ARCHIVE_EOF) return false;
    // Warnings are accepted; only results below ARCHIVE_WARN fail the archive.
    if (r < ARCHIVE_WARN) throw ESourceProblem(input->Problem());
    CountMember();
    // Directories, links and other non-regular entries are counted but not read.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    if (archive_entry_is_data_encrypted(entry)) {
      Note(spEncrypted);
      continue;
    }
    std::string member = Name;
    // A raw stream has no member path, so it keeps the enclosing name.
    if (archive_format(a) != ARCHIVE_FORMAT_RAW) {
      const char* path = archive_entry_pathname_utf8(entry);
      if (!path) path = archive_entry_pathname(entry);
      member = Join(Name, path ? path : "");
    }
    try {
      Member data(a, *input, FCancel);
      Bounded bounded(*this, data, Depth);
      // Enough of the member to see what it is.
      head.resize(kSourceSniffBytes);
      std::size_t got = 0;
      // Reads until kSourceSniffBytes or the end of the member, so a shorter member gives a
      // shorter head.
      while (got < head.size()) {
        const std::size_t n = bounded.Read(head.data() + got, head.size() - got);
        if (n == 0) break;
        got += n;
      }
      head.resize(got);
      const TQelSourceKind kind = SourceKindOf(head.data(), head.size(), FOptions);
      // A container nested past MaxDepth is skipped and noted; plain text is read at any depth.
      if (kind != TQelSourceKind::Plain && Depth >= FOptions.MaxDepth) {
        Note(spTooLarge);
        continue;
      }
      // The head goes back in front as Prefix and the rest comes through the same Bounded. Fd -1
      // keeps nested readers on the stream. A true result from the visitor ends every level.
      if (Level(kind, head, bounded, -1, member, Depth + 1, Visitor)) return true;
    } catch (const ESourceProblem& e) {
      // The member is lost; the archive goes on if it can.
      Note(e.Code());
      // Problems that stop the whole file unwind further; any other problem skips only this
      // member, and the loop goes on to the next header.
      if (FStopAll) throw;
    }
  }
}

}  // namespace qel
