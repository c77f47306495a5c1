// The line pass on a file that changed since it was searched: what is
// there is placed, and the change is noticed, on both ways through.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/QelCliOptions.h"
#include "cli/QelExpressionTools.h"
#include "cli/QelHitLinePass.h"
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
