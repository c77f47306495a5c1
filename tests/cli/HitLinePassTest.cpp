// The line pass on a file that changed since it was searched: what is
// there is placed, and the change is noticed, on both ways through; the
// printer's pieces of a long line on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "cli/QelCliOptions.h"
#include "cli/QelExpressionTools.h"
#include "cli/QelHitLinePass.h"
#include "cli/QelHitLinePrinter.h"
#include "cli/QelOutputBuffer.h"
#include "search/FixtureTree.h"

using namespace qel;

TEST(HitLinePass, AFileThatChangedSinceTheSearch) {
  FixtureTree t;
  for (const char* expression : {"fox", "f?x"}) {  // bytes, then the executer's details
    TCliOptions options;
    options.Expression = FromUtf8(expression);
    THitLinePass pass(TQelQuery::Compile(options.Expression, QueryOptions(options)));
    EXPECT_EQ(pass.BytePath(), std::string(expression) == "fox");
    t.file("a.txt", "one fox\ntwo fox\n");
    TQelFileLines file;
    std::string error;
    ASSERT_TRUE(file.Open(t.path("a.txt"), error)) << error;
    bool changed = true;
    std::vector<TQelHitLine> hits = pass.Find(file, changed);
    EXPECT_FALSE(changed);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].Line, 2);
    EXPECT_EQ(hits[1].Offset, 12);
    // Shrunk to no hit at all: noticed, nothing placed.
    t.file("a.txt", "one\n");
    ASSERT_TRUE(file.Open(t.path("a.txt"), error));
    hits = pass.Find(file, changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(hits.empty());
    // A file that cannot be opened, or is no regular file, says why.
    EXPECT_FALSE(file.Open(t.path("gone.txt"), error));
    EXPECT_EQ(error, "No such file or directory");
    t.fifo("fifo");
    EXPECT_FALSE(file.Open(t.path("fifo"), error));
    EXPECT_EQ(error, "not a regular file");
    ::unlink(t.path("fifo").c_str());
  }
}

// On a terminal a line longer than the printer's 1 MiB piece is written in
// pieces, each shown as characters: a character across the cut stays whole.
TEST(HitLinePrinter, ACharacterAcrossAPieceStaysWhole) {
  FixtureTree t;
  // After the hit "fox" the line goes on from byte 3 in pieces of 1 MiB: "é"
  // takes the first piece's last byte and the second's first.
  const std::string before((1 << 20) - 2, 'x');
  t.file("a.txt", "fox " + before + "\xC3\xA9 end\n");
  TCliOptions options;
  options.Expression = u"fox";
  const auto query = TQelQuery::Compile(options.Expression, QueryOptions(options));
  const std::string out = t.path("out");
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  {
    TOutputBuffer buffer(fd);
    THitLineStyle style;
    style.Terminal = true;
    THitLinePrinter printer(options, query, buffer, style, [](const std::string& m) { ADD_FAILURE() << m; });
    TQelFsFileRecord record;
    record.Directory = FromUtf8(t.root() + "/");
    record.FileName = u"a.txt";
    printer.Found(record);
  }
  ::close(fd);
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\xC3\xA9 end\n"), std::string::npos);
  EXPECT_EQ(text.find("\xC3\x83"), std::string::npos) << "the lead byte shown as a character of its own";
}
