// The rows are in the order --help lists them within each group. Summaries
// are short enough for a completion menu; details are plain sentences that
// the help, the man page and docs/cli.md wrap as they need.
#include "cli/QelCliOptionTable.h"

#include <array>

namespace qel {

namespace {

using G = TCliOptionGroup;
using O = TCliOption;

// The rows must follow the order of TCliOption, which the static_assert below enforces. The order
// inside a row's Choices also matters: the parser turns the position of the matched choice into a
// value, so "spaces|nonword" must match kWordBreaks, "auto|always|never" must match kColors, and
// the Priority list must match TCliOption's cast to TThreadPriority. FindCliOption returns the
// first row that matches, so each Long name and each nonzero Short letter must be unique.
constexpr std::array kTable = {
    // Selection
    TCliOptionSpec{O::Expression, "expression", 'e', "EXPR", "", G::Selection, "the expression",
                   "Every operand is then a DIR."},
    TCliOptionSpec{O::Files, "files", 0, "", "", G::Selection, "search without an expression",
                   "Only names, sizes, dates and attributes decide."},
    TCliOptionSpec{O::Masks, "masks", 'm', "MASKS", "", G::Selection, "file name masks separated by ';'",
                   "The default is \"*.*\"."},
    TCliOptionSpec{O::NoRecurse, "no-recurse", 0, "", "", G::Selection, "do not descend into subdirectories", ""},
    TCliOptionSpec{O::ExcludeDir, "exclude-dir", 0, "MASKS", "", G::Selection,
                   "do not enter directories matching these masks",
                   "The masks are separated by ';' and the option may be repeated; a DIR given is always "
                   "searched."},
    TCliOptionSpec{O::MatchCase, "match-case", 's', "", "", G::Selection, "match case", "By default case is ignored."},
    TCliOptionSpec{O::WholeWords, "whole-words", 'w', "", "", G::Selection, "whole words only", ""},
    TCliOptionSpec{O::WordBreaks, "word-breaks", 0, "W", "spaces|nonword", G::Selection,
                   "what ends a word, for -w and wildcards",
                   "W is nonword (the default: any character but a letter, a digit or _ ends a word, so "
                   "punctuation and line breaks do) or spaces (only blanks do; punctuation and line breaks "
                   "belong to the word)."},
    TCliOptionSpec{O::Near, "near", 0, "N", "", G::Selection, "the NEAR bound",
                   "In the expression engine's units, two per character (default 50)."},
    TCliOptionSpec{O::MinSize, "min-size", 0, "N", "", G::Selection, "at least N bytes",
                   "K, M and G suffixes are powers of 1024."},
    TCliOptionSpec{O::MaxSize, "max-size", 0, "N", "", G::Selection, "at most N bytes", "0 is no bound."},
    TCliOptionSpec{O::CreatedAfter, "created-after", 0, "T", "", G::Selection, "created at or after T",
                   "Dates are local time in ISO 8601: 2024-05-01 or 2024-05-01T13:30:00."},
    TCliOptionSpec{O::CreatedBefore, "created-before", 0, "T", "", G::Selection, "created at or before T", ""},
    TCliOptionSpec{O::AccessedAfter, "accessed-after", 0, "T", "", G::Selection, "last read at or after T", ""},
    TCliOptionSpec{O::AccessedBefore, "accessed-before", 0, "T", "", G::Selection, "last read at or before T", ""},
    TCliOptionSpec{O::ModifiedAfter, "modified-after", 0, "T", "", G::Selection, "modified at or after T", ""},
    TCliOptionSpec{O::ModifiedBefore, "modified-before", 0, "T", "", G::Selection, "modified at or before T", ""},
    TCliOptionSpec{O::Attributes, "attributes", 'a', "LETTERS", "", G::Selection,
                   "every file must have all of these attributes",
                   "Letters from r (read-only), h (hidden), s (system), a (archive); without this option any "
                   "entry qualifies."},
    TCliOptionSpec{O::Sync, "sync", 0, "", "", G::Selection, "search on the main thread (no worker thread)", ""},
    TCliOptionSpec{O::Priority, "priority", 0, "P", "idle|lowest|lower|normal|higher|highest|time-critical",
                   G::Selection, "the worker thread's priority",
                   "P is idle, lowest, lower, normal, higher, highest or time-critical; no effect with --sync."},
    TCliOptionSpec{O::Threads, "threads", 0, "N", "", G::Selection, "threads that read files' content",
                   "0 (the default): one per processor; 1: the walking thread alone."},
    TCliOptionSpec{O::Archives, "archives", 'z', "", "", G::Selection, "search inside compressed files and archives",
                   "gzip, bzip2, xz, zstd, lz4; zip, tar, 7z, cpio, ar, ISO 9660, nested ones too. Each member is "
                   "decided on its own; -n prints PATH//MEMBER:LINE:TEXT."},
    TCliOptionSpec{O::Documents, "documents", 0, "", "", G::Selection,
                   "search the text of PDF, office documents and EPUB",
                   ".docx .xlsx .pptx .odt .ods .odp and EPUB; -n prints a PDF's hits as PATH//page N:TEXT."},
    // Output
    TCliOptionSpec{O::Null, "null", '0', "", "", G::Output, "end each path (or --long record) with NUL", ""},
    TCliOptionSpec{O::Long, "long", 0, "", "", G::Output,
                   "tab-separated fields: name, directory, size, dates, attributes",
                   "The dates are created, accessed and modified; the attributes are letters."},
    TCliOptionSpec{O::Json, "json", 0, "", "", G::Output, "one JSON object per file", ""},
    TCliOptionSpec{O::Details, "details", 0, "", "", G::Output, "with --json: the match details of each file", ""},
    TCliOptionSpec{O::Count, "count", 'c', "", "", G::Output, "the number of files found only", ""},
    TCliOptionSpec{O::Quiet, "quiet", 'q', "", "", G::Output, "print nothing; stop at the first file found", ""},
    TCliOptionSpec{O::NoMessages, "no-messages", 0, "", "", G::Output, "do not report unreadable files and directories",
                   ""},
    TCliOptionSpec{O::Progress, "progress", 0, "", "", G::Output, "draw the status line even when not on a terminal",
                   ""},
    TCliOptionSpec{O::NoProgress, "no-progress", 0, "", "", G::Output, "never draw the status line", ""},
    // Lines
    TCliOptionSpec{O::Lines, "lines", 'n', "", "", G::Lines, "print the lines that hold a hit as PATH:LINE:TEXT", ""},
    TCliOptionSpec{O::Heading, "heading", 0, "", "", G::Lines, "the path once above its lines",
                   "With a blank line between files; the default on a terminal."},
    TCliOptionSpec{O::NoHeading, "no-heading", 0, "", "", G::Lines, "the path on every line", ""},
    TCliOptionSpec{O::AfterContext, "after-context", 'A', "N", "", G::Lines, "N lines after each hit line", ""},
    TCliOptionSpec{O::BeforeContext, "before-context", 'B', "N", "", G::Lines, "N lines before each hit line", ""},
    TCliOptionSpec{O::Context, "context", 'C', "N", "", G::Lines, "N lines before and after each hit line",
                   "Groups that do not touch are separated by \"--\"."},
    TCliOptionSpec{O::MaxColumns, "max-columns", 0, "N", "", G::Lines,
                   "show a line longer than N bytes only around its hits", ""},
    TCliOptionSpec{O::TextContent, "text-content", 0, "", "", G::Lines, "print the lines of binary files too",
                   "A binary file has a NUL in its first 8 KiB; otherwise \"binary file matches\" is printed."},
    TCliOptionSpec{O::Color, "color", 0, "WHEN", "auto|always|never", G::Lines, "colour paths, line numbers and hits",
                   "WHEN is auto (standard output is a terminal and NO_COLOR is not set), always or never."},
    TCliOptionSpec{O::CountMatches, "count-matches", 0, "", "", G::Lines, "PATH:N, the number of hits in each file",
                   ""},
    TCliOptionSpec{O::Stats, "stats", 0, "", "", G::Lines, "totals on standard error at the end",
                   "\"N matches in X files of Y searched (B bytes) in T s\"."},
    // Index
    TCliOptionSpec{O::Index, "index", 0, "", "", G::Index, "build or update the index of the DIRs",
                   "New and changed files are read, removed ones dropped."},
    TCliOptionSpec{O::IndexStatus, "index-status", 0, "", "", G::Index,
                   "what is indexed, when it was updated, its size", ""},
    TCliOptionSpec{O::NoIndex, "no-index", 0, "", "", G::Index, "read every file even when the DIRs are indexed",
                   "A search of indexed DIRs uses the index: it skips files that cannot match and reads the "
                   "rest."},
    TCliOptionSpec{O::Serve, "serve", 0, "", "", G::Index, "run the index service in the foreground",
                   "The service watches the indexed DIRs and answers searches of them without reading their "
                   "directories; --index starts it when $XDG_RUNTIME_DIR is set."},
    TCliOptionSpec{O::ServeStop, "serve-stop", 0, "", "", G::Index, "ask the running index service to end", ""},
    // Expression tools
    TCliOptionSpec{O::Check, "check", 0, "EXPR", "", G::Tools, "check the syntax of EXPR", ""},
    TCliOptionSpec{O::Explain, "explain", 0, "EXPR", "", G::Tools, "print the compiled code of EXPR as a JSON array",
                   ""},
    TCliOptionSpec{O::Text, "text", 0, "TEXT", "", G::Tools, "match the expression against TEXT",
                   "Prints the match details; the expression is the operand."},
    // Other
    TCliOptionSpec{O::Help, "help", 'h', "", "", G::Other, "this help", ""},
    TCliOptionSpec{O::Version, "version", 'V', "", "", G::Other, "the version", ""},
};

// These are the sections in the order the help and the man page show them. Selection, Tools and
// Other have an empty Intro, so no sentence goes under their heading.
constexpr std::array kGroups = {
    TCliGroupSpec{G::Selection, "Selection", ""},
    TCliGroupSpec{G::Output, "Output",
                  "Files are printed in the order they are found, one full path per line "
                  "unless an option below says otherwise."},
    TCliGroupSpec{G::Lines, "Lines", "The hits that decided each file's answer."},
    TCliGroupSpec{G::Index, "Index", "One index per user, in $XDG_CACHE_HOME/qel/, else ~/.cache/qel/."},
    TCliGroupSpec{G::Tools, "Expression tools", ""},
    TCliGroupSpec{G::Other, "Other", ""},
};

// Each id once, in enum order, so CliOptionSpec is an index.
constexpr bool IdsInOrder() {
  // Each row's Id, read as a number, must equal its position. For example, row 0 is Expression (0)
  // and row 7 is WordBreaks (7). A row that is missing, doubled or swapped makes the ids in every
  // later row fail this check.
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (std::size_t(kTable[i].Id) != i) return false;
  return true;
}
// Because IdsInOrder is constexpr, the check runs at compile time, and a table out of order stops
// the build.
static_assert(IdsInOrder(), "the rows of kTable follow the order of TCliOption");

}  // namespace

// Both spans view static constexpr arrays, so they and the string_views inside stay valid for the
// whole run.
std::span<const TCliOptionSpec> CliOptionTable() { return kTable; }
std::span<const TCliGroupSpec> CliOptionGroups() { return kGroups; }

// Long is the bare name, without "--" or "=value". The parser strips both, so "--color=always" is
// looked up as "color". The match is exact and case-sensitive. Unknown names, and the empty string
// (no row has an empty Long), give nullptr.
const TCliOptionSpec* FindCliOption(std::string_view Long) {
  for (const auto& s : kTable)
    if (s.Long == Long) return &s;
  return nullptr;
}

const TCliOptionSpec* FindCliOption(char Short) {
  // Rows without a short letter store 0. Searching for 0 would otherwise return the first such
  // row, Files, instead of reporting that there is no option.
  if (Short == 0) return nullptr;
  for (const auto& s : kTable)
    if (s.Short == Short) return &s;
  return nullptr;
}

// Plain indexing is correct only because the static_assert guarantees that row i has id i. There
// is no bounds check.
const TCliOptionSpec& CliOptionSpec(TCliOption Id) { return kTable[std::size_t(Id)]; }

// The function returns an empty vector when Choices is empty, meaning the argument may be any
// text.
std::vector<std::string_view> CliOptionChoices(const TCliOptionSpec& Option) {
  std::vector<std::string_view> out;
  std::string_view rest = Option.Choices;
  while (!rest.empty()) {
    // Trace for "auto|always|never": bar is 4, so "auto" is pushed and rest becomes
    // "always|never". Then bar is 6, so "always" is pushed. Finally bar is npos, and substr(0,
    // npos) pushes the whole "never".
    const std::size_t bar = rest.find('|');
    out.push_back(rest.substr(0, bar));
    // The last piece has no bar after it. Stopping here avoids remove_prefix(npos + 1), which
    // wraps around to 0.
    if (bar == std::string_view::npos) break;
    // After a trailing "|", rest is empty and the loop ends, so no empty choice is added. A
    // leading "|" would still give an empty first choice.
    rest.remove_prefix(bar + 1);
  }
  return out;
}

// The function-local static is built once, on the first call, and C++ makes that initialisation
// safe across threads. Every caller gets a reference to the same object.
const TCliProgramText& CliProgramText() {
  // The fields are, in order: the four Synopsis lines, each shown after "qelgrep "; the
  // Description; the ExitStatus; the Environment pairs of name and meaning; and the Files text.
  static const TCliProgramText text{
      {"[OPTION]... EXPRESSION [DIR]...", "--files [OPTION]... [DIR]...",
       "--check EXPR | --explain EXPR | --text TEXT EXPR",
       "--index [DIR]... | --index-status | --serve | --serve-stop"},
      "Search the DIRs (default: the current directory) for files whose content satisfies EXPRESSION: words "
      "and \"quoted phrases\" joined by AND, OR, NOT, NEAR, +, |, - and parentheses, with * and ? wildcards "
      "inside words.",
      "0 something found (or matched), 1 nothing, 2 an error, 130 interrupted (what was found until then is "
      "printed).",
      {{"NO_COLOR", "when set and not empty, --color auto does not colour"},
       {"XDG_CACHE_HOME", "where the index lives (qel/ below it); ~/.cache when unset"}},
      "$XDG_CACHE_HOME/qel/ (else ~/.cache/qel/): the index of content trigrams."};
  // The reference stays valid for the rest of the program because it points at a static.
  return text;
}

}  // namespace qel
