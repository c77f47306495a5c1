// The fixtures of the content-source tests, made once per test program in a
// temporary directory: make_fixtures.py writes what Python's standard
// library can (zip, tar, gzip, bzip2, xz, office documents, PDFs by hand;
// zstd and lz4 through their command-line tools), and libarchive's writer
// adds the formats Python has no writer for (7z, cpio, ar, ISO 9660, an
// encrypted zip).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "source/QelContainerReader.h"
#include "source/QelFdStream.h"
#include "source/QelSourceProblem.h"

namespace qel::test {

// The texts the containers hold, as make_fixtures.py writes them.
inline const std::map<std::string, std::string>& FixtureTexts() {
  static const std::map<std::string, std::string> texts = {
      {"a.txt", "alpha beta\ngamma delta\nthe pool is open\n"},
      {"src/pool.cpp", "// pool\nint main() {\n  return pool_size; // alpha\n}\n"},
      {"utf8.txt",
       "caf\xc3\xa9 na\xc3\xafve \xc3\xbc"
       "ber\nzeta line\n"},
      {"dir/deep/e.txt", "epsilon\nepsilon\nepsilon\nomega\n"},
  };
  return texts;
}

// Writes Members with libarchive in Format (and an optional filter and
// passphrase).
inline void WriteWithLibarchive(const std::string& Path, const char* Format,
                                const std::map<std::string, std::string>& Members, const char* Passphrase = nullptr) {
  struct archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_by_name(a, Format), ARCHIVE_OK) << archive_error_string(a);
  if (std::string(Format) == "iso9660") archive_write_set_option(a, "iso9660", "rockridge", "1");
  if (Passphrase) {
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK) << archive_error_string(a);
    archive_write_set_passphrase(a, Passphrase);
  }
  ASSERT_EQ(archive_write_open_filename(a, Path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const auto& [name, data] : Members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(data.size()));
    archive_entry_set_mtime(e, 1700000000, 0);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    ASSERT_EQ(archive_write_data(a, data.data(), data.size()), la_ssize_t(data.size()));
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    std::string tmpl = testing::TempDir() + "qel-sources-XXXXXX";
    const std::string root = mkdtemp(tmpl.data());
    const std::string out = root + "/fx";
    const std::string cmd = std::string("python3 '") + QEL_TEST_DIR + "/make_fixtures.py' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "make_fixtures.py failed";
    std::map<std::string, std::string> flat;  // ar keeps base names only
    for (const auto& [name, data] : FixtureTexts()) flat[name.substr(name.rfind('/') + 1)] = data;
    WriteWithLibarchive(out + "/tree.7z", "7zip", FixtureTexts());
    WriteWithLibarchive(out + "/tree.cpio", "newc", FixtureTexts());
    WriteWithLibarchive(out + "/tree.a", "argnu", flat);
    WriteWithLibarchive(out + "/tree.iso", "iso9660", FixtureTexts());
    WriteWithLibarchive(out + "/bad/encrypted.zip", "zip", {{"secret.txt", "hidden alpha\n"}}, "pw");
    return out;
  }();
  return dir;
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TExtracted {
  struct Stream {
    std::string Name, Text;
    std::vector<TQelSourcePlace> Places;
  };
  TQelSourceKind Kind = TQelSourceKind::Plain;
  std::vector<Stream> Streams;
  int Problem = 0;
};

// Reads a file as the content test does: its first chunk through a
// descriptor stream that looks at it, then the container's streams.
inline TExtracted Extract(const std::string& Path, const TQelSourceOptions& Options,
                          const std::function<bool()>* Cancel = nullptr, std::size_t Chunk = 1 << 20) {
  TExtracted out;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << Path;
  if (fd < 0) return out;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  TQelFdStream file(fd, -1, Cancel, &Options);
  std::string first(Chunk, '\0');
  first.resize(file.Read(first.data(), first.size()));
  out.Kind = file.Kind();
  if (out.Kind == TQelSourceKind::Plain) {
    std::string rest(Chunk, '\0');
    for (std::size_t n; (n = file.Read(rest.data(), rest.size())) > 0;) first.append(rest.data(), n);
    out.Streams.push_back({"", first, {}});
    return out;
  }
  struct Collect : TQelStreamVisitor {
    TExtracted& Out;
    std::size_t Chunk;
    Collect(TExtracted& o, std::size_t c) : Out(o), Chunk(c) {}
    bool Stream(const std::string& Name, TQelSourceStream& Text, const std::vector<TQelSourcePlace>& Places) override {
      TExtracted::Stream s{Name, "", {}};
      std::string buf(Chunk, '\0');
      for (std::size_t n; (n = Text.Read(buf.data(), buf.size())) > 0;) s.Text.append(buf.data(), n);
      s.Places = Places;
      Out.Streams.push_back(std::move(s));
      return false;
    }
  } visitor(out, Chunk);
  TQelContainerReader reader(Options);
  reader.SetCancelCheck(Cancel);
  reader.Read(out.Kind, file.Prefix(), fd, visitor);
  out.Problem = reader.Problem();
  return out;
}

}  // namespace qel::test
