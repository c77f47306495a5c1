// The content sources on their own: which reader a file needs, the streams
// inside every container type (the same texts as the plain files), the text
// of documents, the bounds, and damaged, encrypted and hostile input.
#include <gtest/gtest.h>

#include <atomic>

#include "SourceFixtures.h"
#include "platform/QelExceptions.h"
#include "source/QelSourceKind.h"

namespace qel::test {
namespace {

using K = TQelSourceKind;

// Options with both archives and documents turned on.
TQelSourceOptions Both() {
  TQelSourceOptions o;
  o.Archives = o.Documents = true;
  return o;
}

std::string Path(const std::string& Name) { return FixtureDir() + "/" + Name; }

// Maps each stream's name to its text; if two streams share a name, the later text replaces the
// earlier.
std::map<std::string, std::string> ByName(const TExtracted& X) {
  std::map<std::string, std::string> m;
  for (const auto& s : X.Streams) m[s.Name] = s.Text;
  return m;
}

// The reader is chosen from the file's bytes under four option sets. A kind the options do not
// enable stays Plain. Office files count as archives with archives alone, but as Office as soon as
// documents are enabled.
TEST(SourceKind, TheFirstBytesChooseTheReader) {
  TQelSourceOptions none, archives, documents;
  archives.Archives = true;
  documents.Documents = true;
  const struct {
    const char* file;
    K withNone, withArchives, withDocuments, withBoth;
  } cases[] = {
      {"plain/a.txt", K::Plain, K::Plain, K::Plain, K::Plain},
      {"tree.zip", K::Plain, K::Archive, K::Plain, K::Archive},
      {"tree.tar", K::Plain, K::Archive, K::Plain, K::Archive},
      {"tree.tar.gz", K::Plain, K::Archive, K::Plain, K::Archive},
      {"a.txt.bz2", K::Plain, K::Archive, K::Plain, K::Archive},
      {"a.txt.xz", K::Plain, K::Archive, K::Plain, K::Archive},
      {"a.txt.lzma", K::Plain, K::Archive, K::Plain, K::Archive},
      {"tree.7z", K::Plain, K::Archive, K::Plain, K::Archive},
      {"tree.cpio", K::Plain, K::Archive, K::Plain, K::Archive},
      {"tree.a", K::Plain, K::Archive, K::Plain, K::Archive},
      {"tree.iso", K::Plain, K::Archive, K::Plain, K::Archive},
      {"report.pdf", K::Plain, K::Plain, K::Pdf, K::Pdf},
      {"report.docx", K::Plain, K::Archive, K::Office, K::Office},
      {"notes.odt", K::Plain, K::Archive, K::Office, K::Office},
      {"story.epub", K::Plain, K::Archive, K::Office, K::Office},
  };
  for (const auto& c : cases) {
    const std::string bytes = ReadFile(Path(c.file));
    SCOPED_TRACE(c.file);
    EXPECT_EQ(SourceKindOf(bytes.data(), bytes.size(), none), c.withNone);
    EXPECT_EQ(SourceKindOf(bytes.data(), bytes.size(), archives), c.withArchives);
    EXPECT_EQ(SourceKindOf(bytes.data(), bytes.size(), documents), c.withDocuments);
    EXPECT_EQ(SourceKindOf(bytes.data(), bytes.size(), Both()), c.withBoth);
  }
  // Texts that start like a signature are still texts.
  for (const std::string text : {"BZh is not bzip2", "PK\x03 almost", "%PDF", "0707 numbers", "!<arch> no newline"}) {
    EXPECT_EQ(SourceKindOf(text.data(), text.size(), Both()), K::Plain) << text;
  }
}

TEST(Containers, EveryTypeHoldsTheSameTexts) {
  std::map<std::string, std::string> flat;
  // tree.a keeps only base names. rfind gives npos for a name without "/", and npos + 1 wraps to
  // 0, so such names are kept whole.
  for (const auto& [name, text] : FixtureTexts()) flat[name.substr(name.rfind('/') + 1)] = text;
  std::vector<std::pair<std::string, const std::map<std::string, std::string>*>> cases = {
      {"tree.zip", &FixtureTexts()},    {"tree.stored.zip", &FixtureTexts()}, {"tree.tar", &FixtureTexts()},
      {"tree.tar.gz", &FixtureTexts()}, {"tree.tar.bz2", &FixtureTexts()},    {"tree.tar.xz", &FixtureTexts()},
      {"tree.7z", &FixtureTexts()},     {"tree.cpio", &FixtureTexts()},       {"tree.a", &flat},
      {"tree.iso", &FixtureTexts()},
  };
  // zst and lz4 fixtures are tested only when they exist.
  for (const char* tool : {"zst", "lz4"})
    if (::access(Path(std::string("tree.tar.") + tool).c_str(), F_OK) == 0)
      cases.push_back({std::string("tree.tar.") + tool, &FixtureTexts()});
  TQelSourceOptions archives;
  archives.Archives = true;
  for (const auto& [file, expected] : cases) {
    // Each container is read once in chunks of 1 MiB and once in chunks of 7 bytes, and the same
    // texts must come out both times.
    for (const std::size_t chunk : {std::size_t(1) << 20, std::size_t(7)}) {
      SCOPED_TRACE(file + " in chunks of " + std::to_string(chunk));
      const TExtracted x = Extract(Path(file), archives, nullptr, chunk);
      EXPECT_EQ(x.Kind, K::Archive);
      EXPECT_EQ(x.Problem, 0) << ContentErrorText(x.Problem);
      EXPECT_EQ(ByName(x), *expected);
    }
  }
}

// A single compressed file gives exactly one stream, with an empty name and the plain file's text.
// Fixtures that are absent are skipped.
TEST(Containers, ACompressedFileIsOneStreamNamedAfterItself) {
  TQelSourceOptions archives;
  archives.Archives = true;
  for (const char* ext : {"gz", "bz2", "xz", "lzma", "zst", "lz4"}) {
    const std::string file = Path(std::string("a.txt.") + ext);
    if (::access(file.c_str(), F_OK) != 0) continue;
    SCOPED_TRACE(file);
    const TExtracted x = Extract(file, archives);
    ASSERT_EQ(x.Streams.size(), 1u);
    EXPECT_EQ(x.Streams[0].Name, "");
    EXPECT_EQ(x.Streams[0].Text, FixtureTexts().at("a.txt"));
    EXPECT_EQ(x.Problem, 0);
  }
}

TEST(Containers, NestedMembersAreNamedThroughEachContainer) {
  TQelSourceOptions archives;
  archives.Archives = true;
  std::map<std::string, std::string> expected;
  // "//" separates a member's path from the names inside it, level by level.
  for (const auto& [name, text] : FixtureTexts()) expected["inner/tree.tar.gz//" + name] = text;
  // The compressed member's single stream has an empty name, so it is named only after the member.
  expected["a.txt.gz"] = FixtureTexts().at("a.txt");
  EXPECT_EQ(ByName(Extract(Path("nested.zip"), archives)), expected);

  // Documents inside an archive, with both options.
  const TExtracted docs = Extract(Path("docs.zip"), Both());
  const auto byName = ByName(docs);
  ASSERT_EQ(byName.count("inner/report.pdf"), 1u);
  EXPECT_NE(byName.at("inner/report.pdf").find("zipped pdf words"), std::string::npos);
  ASSERT_EQ(byName.count("inner/report.docx"), 1u);
  EXPECT_NE(byName.at("inner/report.docx").find("First paragraph of the report"), std::string::npos);
  // Without documents, the members are their bytes.
  TQelSourceOptions archivesOnly;
  archivesOnly.Archives = true;
  // With documents off, the PDF member comes out as its raw bytes.
  EXPECT_EQ(ByName(Extract(Path("docs.zip"), archivesOnly)).at("inner/report.pdf").substr(0, 5), "%PDF-");
}

TEST(Documents, TextWithLineBreaksAtParagraphsAndCells) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"report.docx", "First paragraph of the report\nSecond\ttabbed\ncell one\ncell two\nHeader text\n"},
      {"book.xlsx", "Revenue\nNet income\n4711\ninline words\n4711\n"},
      {"slides.pptx", "Quarterly plan\nfirst slide\nRoadmap\nsecond slide\n"},
      {"notes.odt", "Chapter heading\nOpen document text here\ntab\tbed\nbroken line\n"},
      {"story.epub", "Chapter One\nIt was a dark and stormy night.\nChapter Two\nThe end came.\n"},
  };
  TQelSourceOptions documents;
  documents.Documents = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Every document is read in chunks of 1 MiB and of 5 bytes, and both must give the same text.
    for (const std::size_t chunk : {std::size_t(1) << 20, std::size_t(5)}) {
      const TExtracted x = Extract(Path(c.file), documents, nullptr, chunk);
      EXPECT_EQ(x.Kind, K::Office);
      EXPECT_EQ(x.Problem, 0) << ContentErrorText(x.Problem);
      ASSERT_EQ(x.Streams.size(), 1u);
      EXPECT_EQ(x.Streams[0].Name, "");
      EXPECT_EQ(x.Streams[0].Text, c.text);
    }
  }
  // The slides are places of their text.
  const TExtracted slides = Extract(Path("slides.pptx"), documents);
  ASSERT_EQ(slides.Streams.at(0).Places.size(), 2u);
  EXPECT_EQ(slides.Streams[0].Places[1].Label, "slide 2");
  // The second slide's offset points at its first word in the joined text.
  EXPECT_EQ(slides.Streams[0].Text.substr(std::size_t(slides.Streams[0].Places[1].Offset), 7), "Roadmap");
}

TEST(Documents, PdfPagesArePlacesOfOneStream) {
  TQelSourceOptions documents;
  documents.Documents = true;
  const TExtracted x = Extract(Path("report.pdf"), documents);
  EXPECT_EQ(x.Kind, K::Pdf);
  EXPECT_EQ(x.Problem, 0);
  ASSERT_EQ(x.Streams.size(), 1u);
  const auto& s = x.Streams[0];
  ASSERT_EQ(s.Places.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.Places[i].Label, "page " + std::to_string(i + 1));
  // A missing word gives npos, which turns into -1 as int64, so the ASSERT_GE checks fail instead
  // of passing a bogus offset to PlaceAt.
  const auto at = [&](const char* word) { return std::int64_t(s.Text.find(word)); };
  ASSERT_GE(at("Annual report"), 0) << s.Text;
  ASSERT_GE(at("the pool is open"), 0) << s.Text;
  // PlaceAt answers the place holding the offset, so each word lands on its own page.
  EXPECT_EQ(PlaceAt(s.Places, at("alpha beta"))->Label, "page 1");
  EXPECT_EQ(PlaceAt(s.Places, at("the pool is open"))->Label, "page 2");
  EXPECT_EQ(PlaceAt(s.Places, at("gamma"))->Label, "page 3");
}

TEST(Bounds, EachBoundIsReportedAndTheRestGoesOn) {
  // One stream too long: cut there, the next member still read.
  TQelSourceOptions o;
  o.Archives = true;
  // big.txt is cut to exactly 1000 bytes, and small.txt after it is still read whole.
  o.MaxStreamBytes = 1000;
  TExtracted x = Extract(Path("bad/big.tar.gz"), o);
  EXPECT_EQ(x.Problem, spTooLarge);
  EXPECT_EQ(ByName(x).at("big.txt").size(), 1000u);
  EXPECT_EQ(ByName(x).at("small.txt"), "small words\n");

  // A decompression bomb: stopped near the floor, not at its 24 MiB.
  o = TQelSourceOptions();
  o.Archives = true;
  x = Extract(Path("bad/bomb.gz"), o);
  EXPECT_EQ(x.Problem, spTooLarge);
  ASSERT_LE(x.Streams.size(), 1u);
  if (!x.Streams.empty()) {
    // Default options stop the bomb below 4 MiB.
    EXPECT_LT(x.Streams[0].Text.size(), std::size_t(4) << 20);
  }
  o.MaxRatio = 100000;  // the bound is settable
  x = Extract(Path("bad/bomb.gz"), o);
  EXPECT_EQ(x.Problem, 0);
  // With the ratio raised, all 24 << 20 = 25,165,824 bytes come out.
  EXPECT_EQ(x.Streams.at(0).Text.size(), std::size_t(24) << 20);

  // Nesting: the gzip at depth 5 is not read with the default bound of 4.
  o = TQelSourceOptions();
  o.Archives = true;
  x = Extract(Path("deep.tar"), o);
  EXPECT_EQ(x.Problem, spTooLarge);
  EXPECT_TRUE(x.Streams.empty());
  // A bound of 5 reaches the gzip, named through the three tars above it.
  o.MaxDepth = 5;
  x = Extract(Path("deep.tar"), o);
  EXPECT_EQ(x.Problem, 0);
  EXPECT_EQ(ByName(x), (std::map<std::string, std::string>{
                           {"level2.tar//level1.tar//level0.tar//a.txt.gz", FixtureTexts().at("a.txt")}}));

  // Members: reading stops at the bound.
  o = TQelSourceOptions();
  o.Archives = true;
  o.MaxMembers = 10;
  x = Extract(Path("bad/many.zip"), o);
  EXPECT_EQ(x.Problem, spTooLarge);
  // Exactly ten streams come out before reading stops.
  EXPECT_EQ(x.Streams.size(), 10u);

  // A PDF larger than a document may be.
  o = TQelSourceOptions();
  o.Documents = true;
  o.MaxDocumentBytes = 100;
  x = Extract(Path("report.pdf"), o);
  EXPECT_EQ(x.Problem, spTooLarge);
  EXPECT_TRUE(x.Streams.empty());
  EXPECT_EQ(ContentErrorText(spTooLarge), "too large to read inside");
}

TEST(BadInput, DamagedAndEncryptedAreReportedPerFile) {
  const struct {
    const char* file;
    int problem;
  } cases[] = {
      {"bad/cut.tar.gz", spDamaged},   {"bad/corrupt.zip", spDamaged}, {"bad/encrypted.zip", spEncrypted},
      {"bad/secret.pdf", spEncrypted}, {"bad/cut.pdf", spDamaged},     {"bad/garbage.pdf", spDamaged},
      {"bad/notzip.docx", spDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TExtracted x = Extract(Path(c.file), Both());
    // Each damaged or encrypted file is still recognised as a container or document; only its
    // problem is reported.
    EXPECT_NE(x.Kind, K::Plain);
    EXPECT_EQ(x.Problem, c.problem) << ContentErrorText(x.Problem);
  }
  // The zip's second member is still read past the damaged first.
  EXPECT_EQ(ByName(Extract(Path("bad/corrupt.zip"), Both())).count("b.txt"), 1u);
}

TEST(Cancel, AskedBetweenTheChunksOfAMember) {
  TQelSourceOptions o;
  o.Archives = true;
  o.MaxRatio = 100000;
  // Every chunk of the 24 MiB member asks; a pause would wait there.
  std::atomic<int> asked{0};
  std::function<bool()> count = [&] {
    ++asked;
    return false;
  };
  Extract(Path("bad/bomb.gz"), o, &count, 1 << 16);
  // One ask per 64 KiB chunk of the 24 MiB member gives at least 24 << 20 / 1 << 16 = 384 asks.
  EXPECT_GE(asked.load(), (24 << 20) / (1 << 16));
  // A cancel stops it there.
  asked = 0;
  // The fourth ask returns true, so Extract raises EAbort; at most five asks may happen in all.
  std::function<bool()> cancel = [&] { return ++asked > 3; };
  EXPECT_THROW(Extract(Path("bad/bomb.gz"), o, &cancel, 1 << 16), EAbort);
  EXPECT_LE(asked.load(), 5);
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// VmHWM is the peak resident size in kB. stoll skips the leading spaces and stops at " kB". A
// missing line gives -1.
std::int64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// A 2 GiB member of a .tar.gz is searched a chunk at a time: the word at its
// end is found with the peak memory of a plain file's search.
TEST(Bounds, AHugeMemberIsSearchedInBoundedMemory) {
  const std::string path = FixtureDir() + "/huge.tar.gz";
  // The member holds 2 GiB plus 4096 bytes, written with gzip level 1.
  const std::int64_t size = (std::int64_t(2) << 30) + 4096;
  {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_filter_option(a, "gzip", "compression-level", "1");
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "logs/huge.log");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, size);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    std::string chunk;
    while (chunk.size() < (1 << 20)) chunk += "a line of the huge member, nothing to find here\n";
    // Trims the repeated filler line to exactly 1 MiB.
    chunk.resize(1 << 20);
    // Filler fills all but the last 16 bytes. The final write is 15 characters plus the literal's
    // NUL, so the member holds exactly size bytes.
    std::int64_t left = size - 16;
    while (left > 0) {
      // Each write is a full chunk, except the last, which is whatever is left.
      const std::size_t n = std::size_t(std::min<std::int64_t>(left, std::int64_t(chunk.size())));
      ASSERT_EQ(archive_write_data(a, chunk.data(), n), la_ssize_t(n));
      left -= std::int64_t(n);
    }
    archive_write_data(a, "\nneedle at end\n", 16);
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
  }
  TQelSourceOptions o;
  o.Archives = true;
  // Both bounds are raised above the member's size and compression ratio, so neither one cuts the
  // read.
  o.MaxStreamBytes = std::int64_t(4) << 30;
  o.MaxRatio = 1000000;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TQelFdStream file(fd, -1, nullptr, &o);
  char first[1 << 16];
  // The kind is checked only after a first read of 64 KiB from the stream.
  file.Read(first, sizeof first);
  ASSERT_EQ(file.Kind(), TQelSourceKind::Archive);
  // The search's own way of reading: chunks into one reused buffer.
  struct Find : TQelStreamVisitor {
    std::int64_t Bytes = 0;
    bool Found = false;
    // Reads the member into one reused 1 MiB buffer, counting bytes. The tail keeps up to 16
    // earlier bytes in front of each new chunk, so a "needle" split across two chunks is still
    // found.
    bool Stream(const std::string&, TQelSourceStream& Text, const std::vector<TQelSourcePlace>&) override {
      std::string buf(1 << 20, '\0'), tail;
      for (std::size_t n; (n = Text.Read(buf.data(), buf.size())) > 0;) {
        Bytes += std::int64_t(n);
        tail = tail.substr(tail.size() > 16 ? tail.size() - 16 : 0) + buf.substr(0, n);
        Found = Found || tail.find("needle") != std::string::npos;
      }
      return Found;
    }
  } find;
  TQelContainerReader reader(o);
  // The reader gets the kind, the bytes already read and the descriptor, and returns the visitor's
  // answer.
  EXPECT_TRUE(reader.Read(file.Kind(), file.Prefix(), fd, find));
  ::close(fd);
  ::unlink(path.c_str());
  // Every byte of the member reached the visitor.
  EXPECT_EQ(find.Bytes, size);
  EXPECT_EQ(reader.Problem(), 0);
  // The peak stays under 256 * 1024 KiB, which is 256 MiB, far below the member's 2 GiB.
  EXPECT_LT(PeakResidentKiB(), 256 * 1024);
}

}  // namespace
}  // namespace qel::test
