// qelgrep's options, defined once. The parser reads this table, and --help,
// the man page, the shell completions and the option list of docs/cli.md are
// made from it (cli/QelCliDocs.h), so none of them can forget an option or
// describe one the parser does not know. A new option is a TCliOption, a row
// of the table and a case in the parser's switch (the compiler asks for it).
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace qel {

enum class TCliOption {
  Expression,
  Files,
  Masks,
  NoRecurse,
  ExcludeDir,
  MatchCase,
  WholeWords,
  WordBreaks,
  Near,
  MinSize,
  MaxSize,
  CreatedAfter,
  CreatedBefore,
  AccessedAfter,
  AccessedBefore,
  ModifiedAfter,
  ModifiedBefore,
  Attributes,
  Sync,
  Priority,
  Threads,
  Archives,
  Documents,
  Null,
  Long,
  Json,
  Details,
  Count,
  Quiet,
  NoMessages,
  Progress,
  NoProgress,
  Lines,
  Heading,
  NoHeading,
  AfterContext,
  BeforeContext,
  Context,
  MaxColumns,
  TextContent,
  Color,
  CountMatches,
  Stats,
  Index,
  IndexStatus,
  NoIndex,
  Serve,
  ServeStop,
  Check,
  Explain,
  Text,
  Help,
  Version,
};

// The sections of --help and of the man page, in their order.
enum class TCliOptionGroup { Selection, Output, Lines, Index, Tools, Other };

struct TCliOptionSpec {
  TCliOption Id;
  std::string_view Long;
  char Short;                // 0: none
  std::string_view Arg;      // the argument's name in the help ("N", "WHEN"); empty: no argument
  std::string_view Choices;  // the values the argument may take, "|"-separated; empty: any text
  TCliOptionGroup Group;
  std::string_view Summary;  // one short line: the completions show it
  std::string_view Details;  // said after the summary in --help, the man page and docs/cli.md
};

struct TCliGroupSpec {
  TCliOptionGroup Group;
  std::string_view Title;  // a heading
  std::string_view Intro;  // a sentence under it; may be empty
};

std::span<const TCliOptionSpec> CliOptionTable();
std::span<const TCliGroupSpec> CliOptionGroups();

const TCliOptionSpec* FindCliOption(std::string_view Long);
const TCliOptionSpec* FindCliOption(char Short);
const TCliOptionSpec& CliOptionSpec(TCliOption Id);

// Choices split at "|".
std::vector<std::string_view> CliOptionChoices(const TCliOptionSpec& Option);

// The texts around the options: the command forms, what the program does,
// the exit statuses and the environment it reads.
struct TCliProgramText {
  std::vector<std::string_view> Synopsis;  // each a line after "qelgrep "
  std::string_view Description;
  std::string_view ExitStatus;
  std::vector<std::pair<std::string_view, std::string_view>> Environment;  // name, meaning
  std::string_view Files;
};
const TCliProgramText& CliProgramText();

}  // namespace qel
