// The command line of qelgrep, parsed into plain settings; the options are
// those of cli/QelCliOptionTable.h. Parsing knows
// nothing of searching: the runner copies these settings into the
// components. Options follow the usual conventions: short options may be
// grouped (-sw) and take their argument attached or as the next word, long
// options take theirs after "=" or as the next word, options may follow the
// operands, and "--" ends the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/QelThread.h"
#include "platform/QelTypes.h"
#include "search/QelFsTypes.h"
#include "text/QelCharacters.h"

namespace qel {

enum class TCliMode { Search, Files, Check, Explain, Text, Help, Version, Index, IndexStatus, Serve, ServeStop };
enum class TOutputFormat { Paths, Long, Json, Count, Quiet, Lines, CountMatches };
enum class TProgressMode { Auto, On, Off };
// Auto: on when standard output is a terminal (and, for colour, NO_COLOR is
// not set).
enum class TColorMode { Auto, Always, Never };
enum class THeadingMode { Auto, On, Off };

struct TCliOptions {
  TCliMode Mode = TCliMode::Search;
  String Expression;              // the content expression (empty with --files)
  String Text;                    // the text of --text
  std::vector<std::string> Dirs;  // start directories as given (bytes); "." when none
  String Masks = u"*.*";
  std::vector<String> ExcludeDirMasks;  // --exclude-dir, each value (masks separated by ";")
  bool Recurse = true;
  bool MatchCase = false;
  bool WholeWords = false;
  // Punctuation and line breaks end words unless --word-breaks spaces asks
  // for the components' own rule.
  TQelWordBreaks WordBreaks = wbNonWordChars;
  std::int32_t NearLength = 50;
  std::int64_t MinSize = 0;
  std::int64_t MaxSize = 0;
  TDateTime Dates[kQelFsCheckDateCount] = {};  // indexed by TQelFsCheckDate, set when in CheckDates
  TQelFsCheckDates CheckDates;
  TQelFsFileAttributes Attributes{fmAnyfile};
  bool Sync = false;
  TThreadPriority Priority = tpNormal;
  int Threads = 0;  // content threads; 0: one per processor
  TOutputFormat Format = TOutputFormat::Paths;
  bool NullTerminated = false;  // -0: records end with NUL instead of a line feed
  bool Details = false;
  bool NoMessages = false;
  TProgressMode Progress = TProgressMode::Auto;
  // -n and --count-matches.
  std::int64_t Before = 0;      // -B: context lines before each hit line
  std::int64_t After = 0;       // -A: after
  std::int64_t MaxColumns = 0;  // longer lines are cut around their hits; 0: never
  bool TextContent = false;     // print the lines of binary files too
  TColorMode Color = TColorMode::Auto;
  THeadingMode Heading = THeadingMode::Auto;
  bool Stats = false;
  bool NoIndex = false;    // search every file even when an index covers the directories
  bool Archives = false;   // -z: inside compressed files and archives
  bool Documents = false;  // --documents: the text of PDF, office documents, EPUB
};

struct TCliParseResult {
  TCliOptions Options;
  std::string Error;  // empty when the command line is valid
};

// Args are the words after the program name.
TCliParseResult ParseCommandLine(const std::vector<std::string>& Args);

// "123", "4K", "10M", "2G" (powers of 1024, either case); nullopt when the
// text is not such a size or does not fit 63 bits.
std::optional<std::int64_t> ParseSize(const std::string& Text);

}  // namespace qel
