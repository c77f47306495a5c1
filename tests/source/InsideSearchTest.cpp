// Searching inside: the same texts as plain files and inside every
// container type give the same decisions and the same hits (each stream is
// decided on its own), and a search of the fixture tree through the
// component finds the containers, reports the bad ones with their reason,
// and finds today's files only when the options are off.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "SourceFixtures.h"
#include "platform/QelUnicode.h"
#include "refine/QelContentMatcher.h"
#include "refine/QelRefineUnit.h"
#include "search/QelRefineContentTest.h"
#include "search/QelSearchFileGrep.h"

namespace qel::test {
namespace {

// Resolves fixture names under FixtureDir, then checks search results three ways. For each
// expression in kExpressions, the first test builds a matcher and records a decision per plain
// fixture file, keyed by its name. It then feeds each container's streams through Decide and
// expects the same map. The second test compares the content test's verdict on a container with
// whether any plain file matched. Walk runs the grep component over the whole fixture tree and
// returns found paths and error codes, both relative to the fixture root.
std::string Path(const std::string& Name) { return FixtureDir() + "/" + Name; }

// Query templates run by every test in this file, covering AND, OR, NOT, a quoted phrase, "-" and
// "|", wildcards, NEAR and a parenthesised group.
const char16_t* const kExpressions[] = {
    u"alpha",
    u"pool AND alpha",
    u"zeta OR omega",
    u"NOT alpha",
    u"\"pool is\"",
    u"epsilon -omega",
    u"caf\u00e9 | gamma",
    u"po?l*",
    u"alpha NEAR beta",
    u"epsilon NEAR omega",
    u"main + (return | nothing)",
};

// Per stream: the matcher's decision and, on the byte path, its hits.
struct TDecision {
  bool Match = false;
  // Filled only when the matcher is byte-only, so in other cases both sides leave it empty and
  // only Match is compared.
  std::vector<TQelTextHit> Hits;
  // The defaulted equality lets EXPECT_EQ compare whole maps of decisions at once.
  bool operator==(const TDecision&) const = default;
};

// Visitor that records one TDecision per stream, keyed by the stream's name, for comparison with
// the plain-file map.
class Decide : public TQelStreamVisitor {
 public:
  Decide(TQelContentMatcher& M, bool Hits) : FMatcher(M), FHits(Hits) {}
  // Keys must equal the FixtureTexts names for the maps to compare equal, and a repeated stream
  // name overwrites the earlier entry.
  std::map<std::string, TDecision> Out;
  bool Stream(const std::string& Name, TQelSourceStream& Text, const std::vector<TQelSourcePlace>&) override {
    // Read once: the hits come from a second pass over the same bytes.
    std::string text;
    char buf[4096];
    // Reads until Read returns 0, so the whole stream is held before matching.
    for (std::size_t n; (n = Text.Read(buf, sizeof buf)) > 0;) text.append(buf, n);
    TDecision d;
    d.Match = FMatcher.MatchesBytes(text);
    if (FHits) d.Hits = FMatcher.BytesHits(text);
    Out[Name] = d;
    // Returns false for every stream, as the fixtures' Collect visitor does.
    return false;
  }

 private:
  TQelContentMatcher& FMatcher;
  bool FHits;
};

TEST(InsideSearch, SameDecisionsAndHitsAsThePlainFiles) {
  TQelSourceOptions archives;
  archives.Archives = true;
  const std::vector<std::string> containers = {"tree.zip",     "tree.stored.zip", "tree.tar",    "tree.tar.gz",
                                               "tree.tar.bz2", "tree.tar.xz",     "tree.7z",     "tree.cpio",
                                               "tree.iso",     "tree.tar.zst",    "tree.tar.lz4"};
  for (const char16_t* expression : kExpressions) {
    SCOPED_TRACE(ToUtf8(expression));
    TQelRefine refine;
    ASSERT_TRUE(refine.ParseTemplate(expression));
    TQelContentMatcher matcher;
    ASSERT_TRUE(matcher.Prepare(refine.Code(), refine.ContentOptions()));
    // Hits are collected only when the matcher reports BytesOnly.
    const bool hits = matcher.BytesOnly();
    std::map<std::string, TDecision> plain;
    for (const auto& [name, text] : FixtureTexts()) {
      const int fd = ::open(Path("plain/" + name).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      TDecision d;
      d.Match = matcher.MatchesFile(fd, -1);
      // MatchesFile has read from the descriptor, so it is rewound to offset 0 before FileHits
      // reads it again.
      if (hits) {
        ::lseek(fd, 0, SEEK_SET);
        d.Hits = matcher.FileHits(fd, -1);
      }
      ::close(fd);
      plain[name] = d;
    }
    for (const std::string& file : containers) {
      // A container the fixture script could not make, such as one needing a missing zstd or lz4
      // tool, is skipped.
      if (::access(Path(file).c_str(), F_OK) != 0) continue;
      SCOPED_TRACE(file);
      Decide visitor(matcher, hits);
      // Extract opens its own descriptor; only its Kind is checked here.
      const TExtracted head = Extract(Path(file), archives);  // its kind and prefix
      const int fd = ::open(Path(file).c_str(), O_RDONLY | O_CLOEXEC);
      TQelFdStream stream(fd, -1, nullptr, &archives);
      char first[1 << 16];
      // The first read lets the stream determine Kind and Prefix before the reader takes over the
      // same descriptor.
      stream.Read(first, sizeof first);
      TQelContainerReader reader(archives);
      reader.Read(stream.Kind(), stream.Prefix(), fd, visitor);
      ::close(fd);
      EXPECT_EQ(head.Kind, TQelSourceKind::Archive);
      EXPECT_EQ(visitor.Out, plain);
    }
  }
}

// The walk's content test: a container is found when one of its streams is.
TEST(InsideSearch, TheContentTestDecidesPerStream) {
  for (const char16_t* expression : kExpressions) {
    SCOPED_TRACE(ToUtf8(expression));
    const auto query = TQelQuery::Compile(expression, TQelContentOptions());
    // Set when at least one plain fixture matches, so a container holding the same texts must give
    // Match exactly then.
    bool any = false;
    for (const auto& [name, text] : FixtureTexts()) {
      TQelRefineContentTest plain(query, nullptr);
      any |= plain.Test(AT_FDCWD, Path("plain/" + name).c_str()).Verdict == TQelContentVerdict::Match;
    }
    TQelRefineContentTest test(query, nullptr);
    TQelSourceOptions sources;
    sources.Archives = true;
    test.SetSources(sources);
    // nested.zip is expected to give the same verdict as the flat containers.
    for (const char* file : {"tree.zip", "tree.tar.gz", "tree.7z", "nested.zip"}) {
      const TQelContentResult r = test.Test(AT_FDCWD, Path(file).c_str());
      EXPECT_EQ(r.Verdict, any ? TQelContentVerdict::Match : TQelContentVerdict::NoMatch) << file;
    }
  }
}

// Recursive listing of paths relative to Root, gathered by readdir in no fixed order, so callers
// compare it as a set. An entry whose d_type is not DT_DIR is listed as a file.
std::vector<std::string> FilesUnder(const std::string& Root, const std::string& Rel) {
  std::vector<std::string> out;
  DIR* d = ::opendir((Root + "/" + Rel).c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = Rel.empty() ? name : Rel + "/" + name;
    if (e->d_type == DT_DIR) {
      for (const std::string& f : FilesUnder(Root, rel)) out.push_back(f);
    } else {
      out.push_back(rel);
    }
  }
  ::closedir(d);
  return out;
}

struct TWalk {
  std::set<std::string> Found;
  std::map<std::string, int> Errors;
};

// The walk itself runs unthreaded while Threads sets the content threads. Paths lose the root
// prefix plus one slash: with a root of "/t/fx", root is 6, and "/t/fx/a.txt.gz" becomes
// "a.txt.gz". Errors keep the last code reported per path.
TWalk Walk(const char16_t* Expression, bool Archives, bool Documents, int Threads) {
  TWalk w;
  TQelSearchFileGrep grep;
  grep.SetThreadedSearch(false);
  grep.SetContentThreads(Threads);
  grep.SetDirs(FromUtf8(FixtureDir()));
  grep.SetAttributes({});
  grep.SetSearchArchives(Archives);
  grep.SetSearchDocuments(Documents);
  const std::size_t root = FixtureDir().size() + 1;
  grep.OnFound = [&](TObject*, PQelFsFileRecord r) { w.Found.insert(ToUtf8(r->Directory + r->FileName).substr(root)); };
  grep.OnFileError = [&](TObject*, const String& path, int error) { w.Errors[ToUtf8(path).substr(root)] = error; };
  grep.SetSearchString(Expression);
  grep.Execute();
  return w;
}

TEST(InsideSearch, TheComponentFindsContainersAndReportsTheBadOnes) {
  // Both thread counts must give the same answers.
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    // Off: today's answers, the raw bytes of every file.
    const TWalk off = Walk(u"pool", false, false, threads);
    std::set<std::string> raw;
    for (const std::string& name : FilesUnder(FixtureDir(), "")) {
      std::string bytes = ReadFile(FixtureDir() + "/" + name);
      // Lower-casing gives an ASCII case-insensitive byte search, so compressed files count only
      // if "pool" appears in their raw bytes.
      for (char& c : bytes) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (bytes.find("pool") != std::string::npos) raw.insert(name);
    }
    EXPECT_EQ(off.Found, raw);
    EXPECT_TRUE(off.Errors.empty());

    // With both options on, each listed container and document must be found once and each bad
    // file must be reported with its reason code.
    const TWalk on = Walk(u"pool", true, true, threads);
    for (const char* f : {"tree.zip", "tree.tar.gz", "tree.tar.xz", "tree.7z", "tree.cpio", "tree.a", "tree.iso",
                          "a.txt.gz", "a.txt.bz2", "nested.zip", "report.pdf", "plain/a.txt"})
      EXPECT_EQ(on.Found.count(f), 1u) << f;
    EXPECT_EQ(on.Found.count("report.docx"), 0u);
    EXPECT_EQ(on.Errors.at("bad/secret.pdf"), spEncrypted);
    EXPECT_EQ(on.Errors.at("bad/encrypted.zip"), spEncrypted);
    EXPECT_EQ(on.Errors.at("bad/cut.tar.gz"), spDamaged);
    EXPECT_EQ(on.Errors.at("bad/bomb.gz"), spTooLarge);
    EXPECT_EQ(on.Errors.at("deep.tar"), spTooLarge);

    // Documents alone: the office text is searched, archives stay bytes.
    const TWalk docs = Walk(u"paragraph OR Quarterly OR stormy", false, true, threads);
    EXPECT_EQ(docs.Found, (std::set<std::string>{"report.docx", "slides.pptx", "story.epub"}));
  }
}

}  // namespace
}  // namespace qel::test
