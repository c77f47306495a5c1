// The command line: how each option lands in the settings, how operands are
// split between expression and directories, and which lines are refused.
#include <gtest/gtest.h>

#include "cli/QelCliOptions.h"
#include "platform/QelDateUtils.h"

using namespace qel;

namespace {

// The options are returned even when parsing failed, but the failure is reported with the
// arguments.
TCliOptions Parse(std::vector<std::string> args) {
  const TCliParseResult r = ParseCommandLine(args);
  EXPECT_EQ(r.Error, "") << "for " << ::testing::PrintToString(args);
  return r.Options;
}

std::string ErrorOf(std::vector<std::string> args) { return ParseCommandLine(args).Error; }

}  // namespace

TEST(CliOptions, DefaultsAndOperands) {
  // A single operand is the expression, and every setting keeps its default, such as a near length
  // of 50 and the "." directory.
  TCliOptions o = Parse({"cat AND dog"});
  EXPECT_EQ(o.Mode, TCliMode::Search);
  EXPECT_EQ(o.Expression, u"cat AND dog");
  EXPECT_EQ(o.Dirs, std::vector<std::string>{"."});
  EXPECT_EQ(o.Masks, u"*.*");
  EXPECT_TRUE(o.Recurse);
  EXPECT_FALSE(o.MatchCase);
  EXPECT_EQ(o.NearLength, 50);
  EXPECT_EQ(o.Attributes, TQelFsFileAttributes{fmAnyfile});
  EXPECT_TRUE(o.CheckDates.Empty());
  EXPECT_EQ(o.Format, TOutputFormat::Paths);
  EXPECT_EQ(o.Progress, TProgressMode::Auto);

  // Without -e, the first operand is the expression and the rest are directories.
  o = Parse({"x", "a", "b"});
  EXPECT_EQ(o.Dirs, (std::vector<std::string>{"a", "b"}));
  // With -e every operand is a directory, and options may follow operands.
  o = Parse({"a", "-e", "x y", "b", "-s"});
  EXPECT_EQ(o.Expression, u"x y");
  EXPECT_EQ(o.Dirs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o.MatchCase);
  // After "--" a leading "-" is an operand (an expression with NOT).
  o = Parse({"--", "-x", "-d"});
  EXPECT_EQ(o.Expression, u"-x");
  EXPECT_EQ(o.Dirs, std::vector<std::string>{"-d"});
  // A lone "-" is an operand, not an option.
  EXPECT_EQ(Parse({"x", "-"}).Dirs, std::vector<std::string>{"-"});

  // --files takes no expression, so every operand is a directory, and "." is used when none is
  // given.
  o = Parse({"--files", "/usr", "/opt"});
  EXPECT_EQ(o.Mode, TCliMode::Files);
  EXPECT_EQ(o.Expression, u"");
  EXPECT_EQ(o.Dirs, (std::vector<std::string>{"/usr", "/opt"}));
  EXPECT_EQ(Parse({"--files"}).Dirs, std::vector<std::string>{"."});
}

TEST(CliOptions, ShortGroupsAndArgumentForms) {
  // "-swc0" sets four flags in one word: -c gives Count and -0 null terminators. "-m*.h;*.c"
  // carries its argument attached.
  TCliOptions o = Parse({"-swc0", "-m*.h;*.c", "x"});
  EXPECT_TRUE(o.MatchCase);
  EXPECT_TRUE(o.WholeWords);
  EXPECT_EQ(o.Format, TOutputFormat::Count);
  EXPECT_TRUE(o.NullTerminated);
  EXPECT_EQ(o.Masks, u"*.h;*.c");
  EXPECT_EQ(Parse({"-m", "*.txt", "x"}).Masks, u"*.txt");
  EXPECT_EQ(Parse({"--masks=*.a", "x"}).Masks, u"*.a");
  EXPECT_EQ(Parse({"--masks", "*.b", "x"}).Masks, u"*.b");
  // An argument may itself begin with "-".
  EXPECT_EQ(Parse({"--near", "-4", "x"}).NearLength, -4);
}

TEST(CliOptions, SettingsOfEveryOption) {
  // K is 2^10 and M is 2^20, so 2K is 2048 and 3M is 3·1048576. The letters rhsa give four
  // attributes, one per letter.
  TCliOptions o = Parse({"--no-recurse", "--near=80", "--min-size", "2K", "--max-size=3M", "-a", "rhsa", "--sync",
                         "--priority", "time-critical", "--no-messages", "--progress", "x"});
  EXPECT_FALSE(o.Recurse);
  EXPECT_EQ(o.NearLength, 80);
  EXPECT_EQ(o.MinSize, 2048);
  EXPECT_EQ(o.MaxSize, 3 << 20);
  EXPECT_EQ(o.Attributes, (TQelFsFileAttributes{fmReadOnly, fmHidden, fmSystem, fmArchive}));
  EXPECT_TRUE(o.Sync);
  EXPECT_EQ(o.Priority, tpTimeCritical);
  EXPECT_TRUE(o.NoMessages);
  EXPECT_EQ(o.Progress, TProgressMode::On);
  EXPECT_EQ(Parse({"--priority=idle", "x"}).Priority, tpIdle);
  // Threads stays 0 unless --threads is given.
  EXPECT_EQ(Parse({"x"}).Threads, 0);
  EXPECT_EQ(Parse({"--threads", "3", "x"}).Threads, 3);
  EXPECT_EQ(Parse({"--no-progress", "x"}).Progress, TProgressMode::Off);
  // An empty letter set is the empty attribute set, not "any".
  EXPECT_EQ(Parse({"-a", "", "x"}).Attributes, TQelFsFileAttributes());
  EXPECT_EQ(Parse({"--long", "--json", "x"}).Format, TOutputFormat::Json);  // the last one counts
  EXPECT_EQ(Parse({"-q", "x"}).Format, TOutputFormat::Quiet);
  // --details is accepted here because --json is present; on its own it is refused.
  EXPECT_TRUE(Parse({"--json", "--details", "x"}).Details);
}

TEST(CliOptions, ExcludeDirIsRepeatableAndKeptAsGiven) {
  EXPECT_EQ(Parse({"x"}).ExcludeDirMasks, std::vector<String>{});
  // Each --exclude-dir adds one entry, and options after an operand still count. A list such as
  // "a;b" stays one entry.
  EXPECT_EQ(Parse({"--exclude-dir", ".git", "x", "--exclude-dir", "a;b"}).ExcludeDirMasks,
            (std::vector<String>{u".git", u"a;b"}));
  // An invalid UTF-8 byte is kept as 0xDC00 plus the byte, so 0xE9 becomes 0xDCE9.
  EXPECT_EQ(Parse({"--exclude-dir=node_*;build", "--exclude-dir", "caf\xE9", "x", "d"}).ExcludeDirMasks,
            (std::vector<String>{u"node_*;build", u"caf\xDCE9"}));
  // --exclude-dir with nothing after it is an error.
  EXPECT_NE(ParseCommandLine({"--exclude-dir"}).Error, "");
}

TEST(CliOptions, DateOptionsSetTheirBoundAndCheck) {
  const char* names[] = {"--created-after",   "--created-before", "--accessed-after",
                         "--accessed-before", "--modified-after", "--modified-before"};
  // The names follow the order of TQelFsCheckDate, so the option at index i sets only check i.
  for (int i = 0; i < 6; ++i) {
    const TCliOptions o = Parse({names[i], "2016-12-08T10:20:30+05:00", "x"});
    EXPECT_EQ(o.CheckDates, TQelFsCheckDates{TQelFsCheckDate(i)}) << names[i];
    // Local time, the zone suffix ignored.
    EXPECT_DOUBLE_EQ(o.Dates[i], EncodeDate(2016, 12, 8) + EncodeTime(10, 20, 30, 0)) << names[i];
  }
  const TCliOptions o = Parse({"--modified-after=2020-01-02", "--modified-before", "2020-03-04", "x"});
  EXPECT_EQ(o.CheckDates, (TQelFsCheckDates{scdModifiedAfter, scdModifiedBefore}));
  // A date without a time is midnight, so only EncodeDate is added.
  EXPECT_DOUBLE_EQ(o.Dates[scdModifiedAfter], EncodeDate(2020, 1, 2));
}

TEST(CliOptions, IndexCommands) {
  TCliOptions o = Parse({"--index", "a", "b"});
  EXPECT_EQ(o.Mode, TCliMode::Index);
  EXPECT_EQ(o.Dirs, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Parse({"--index"}).Dirs, std::vector<std::string>{"."});
  EXPECT_EQ(Parse({"--index-status"}).Mode, TCliMode::IndexStatus);
  EXPECT_TRUE(Parse({"--no-index", "x"}).NoIndex);
  EXPECT_FALSE(Parse({"x"}).NoIndex);
  // --index-status takes no directories, and --index refuses an expression, --files and -n.
  EXPECT_NE(ErrorOf({"--index-status", "dir"}), "");
  EXPECT_NE(ErrorOf({"--index", "-e", "x"}), "");
  EXPECT_NE(ErrorOf({"--index", "--files"}), "");
  EXPECT_NE(ErrorOf({"--index", "-n"}), "");
}

TEST(CliOptions, ExpressionTools) {
  // --check takes the expression as its argument even when it is incomplete, and options after it
  // still apply.
  TCliOptions o = Parse({"--check", "a AND", "-s"});
  EXPECT_EQ(o.Mode, TCliMode::Check);
  EXPECT_EQ(o.Expression, u"a AND");
  EXPECT_TRUE(o.MatchCase);
  o = Parse({"--explain=a b"});
  EXPECT_EQ(o.Mode, TCliMode::Explain);
  EXPECT_EQ(o.Expression, u"a b");
  // --text takes the text as its argument, and the first operand is still the expression.
  o = Parse({"--text", "the cat", "cat", "-w"});
  EXPECT_EQ(o.Mode, TCliMode::Text);
  EXPECT_EQ(o.Text, u"the cat");
  EXPECT_EQ(o.Expression, u"cat");
  EXPECT_TRUE(o.WholeWords);
  EXPECT_EQ(Parse({"--text", "t", "-e", "cat"}).Expression, u"cat");
  // --help needs no expression and wins over -V whatever the order.
  EXPECT_EQ(Parse({"-s", "--help"}).Mode, TCliMode::Help);  // no expression needed
  EXPECT_EQ(Parse({"--help", "-V"}).Mode, TCliMode::Help);
  EXPECT_EQ(Parse({"-V"}).Mode, TCliMode::Version);
}

// Each expected string need only be a part of the message. The near cases cover a non-number, a
// value beyond int, and a hex form.
TEST(CliOptions, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the message
  } cases[] = {
      {{}, "no expression given"},
      {{"-s"}, "no expression given"},
      {{"--bogus", "x"}, "unknown option '--bogus'"},
      {{"-Z", "x"}, "unknown option '-Z'"},
      {{"x", "-m"}, "'-m' needs an argument"},
      {{"x", "--masks"}, "'--masks' needs an argument"},
      {{"--sync=yes", "x"}, "takes no argument"},
      {{"--near", "many", "x"}, "--near needs an integer"},
      {{"--near", "99999999999", "x"}, "--near needs an integer"},
      {{"--near", "$FFFFFFFF", "x"}, "--near needs an integer"},  // not the pattern of -1
      {{"--min-size", "-1", "x"}, "--min-size needs a size"},
      {{"--max-size", "4T", "x"}, "--max-size needs a size"},
      {{"--max-size", "10KB", "x"}, "--max-size needs a size"},
      {{"--max-size", "9223372036854775807K", "x"}, "--max-size needs a size"},
      {{"-a", "rx", "x"}, "--attributes takes letters"},
      {{"-ax", "x"}, "--attributes takes letters"},
      {{"--priority", "urgent", "x"}, "--priority takes"},
      {{"--threads", "-1", "x"}, "--threads needs a number from 0 to 256, not '-1'"},
      {{"--threads", "many", "x"}, "--threads needs a number"},
      {{"--word-breaks", "punctuation", "x"}, "--word-breaks takes spaces or nonword, not 'punctuation'"},
      {{"--modified-after", "2016-13-01", "x"}, "--modified-after: '2016-13-01"},
      {{"--created-before", "yesterday", "x"}, "--created-before:"},
      {{"--details", "x"}, "--details works with --json only"},
      {{"--files", "-e", "x"}, "--files searches without an expression"},
      {{"--files", "--check", "x"}, "exclude one another"},
      {{"--check", "a", "dir"}, "take the expression as their argument only"},
      {{"--check", "a", "--explain", "b"}, "give one --check or --explain"},
      {{"--text", "t"}, "no expression given"},
      {{"--text", "t", "x", "dir"}, "--text takes no directories"},
  };
  // find is used, so one message may match several cases and the wording around the part is free.
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.args);
    EXPECT_NE(error.find(c.error), std::string::npos)
        << ::testing::PrintToString(c.args) << " gave \"" << error << "\", expected \"" << c.error << "\"";
  }
}

TEST(CliOptions, WordBreaks) {
  EXPECT_EQ(Parse({"x"}).WordBreaks, wbNonWordChars);  // for people; the components keep wbSpaces
  EXPECT_EQ(Parse({"--word-breaks", "spaces", "x"}).WordBreaks, wbSpaces);
  EXPECT_EQ(Parse({"--word-breaks", "nonword", "x"}).WordBreaks, wbNonWordChars);
  // When --word-breaks is given twice, the last one counts.
  EXPECT_EQ(Parse({"--word-breaks=nonword", "--word-breaks=spaces", "x"}).WordBreaks, wbSpaces);
}

// K, M and G multiply by 2^10, 2^20 and 2^30, and k is accepted like K. 8589934591G is (2^33 −
// 1)·2^30, which still fits in int64. A sign, a space, a fraction, a suffix alone or an empty text
// is refused.
TEST(CliOptions, Sizes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"1k", 1024},
      {"1K", 1024},
      {"10M", 10 << 20},
      {"2G", 2LL << 30},
      {"8589934591G", 8589934591LL << 30},
      {"8589934592G", std::nullopt},  // 2^63: one past the largest
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"1.5M", std::nullopt},
      {" 1", std::nullopt},
      {"+1", std::nullopt},
      {"1 K", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSize(c.text), c.value) << '"' << c.text << '"';
}
