// One table of long options, with the short letter of each where it has one;
// every option is applied by one function, so grouped short options, "=" and
// separate arguments all reach the same code.
#include "cli/QelCliOptions.h"

#include <array>
#include <string_view>

#include "platform/QelExceptions.h"
#include "platform/QelStrToInt.h"
#include "platform/QelUnicode.h"
#include "component/QelDateTime.h"

namespace qel {

namespace {

struct TOptionDef {
  std::string_view Long;
  char Short;  // 0: none
  bool TakesArg;
};

constexpr std::array kOptions = {
    TOptionDef{"expression", 'e', true},    TOptionDef{"files", 0, false},
    TOptionDef{"masks", 'm', true},         TOptionDef{"no-recurse", 0, false},
    TOptionDef{"match-case", 's', false},   TOptionDef{"whole-words", 'w', false},
    TOptionDef{"word-breaks", 0, true},     TOptionDef{"near", 0, true},
    TOptionDef{"min-size", 0, true},        TOptionDef{"max-size", 0, true},
    TOptionDef{"created-after", 0, true},   TOptionDef{"created-before", 0, true},
    TOptionDef{"accessed-after", 0, true},  TOptionDef{"accessed-before", 0, true},
    TOptionDef{"modified-after", 0, true},  TOptionDef{"modified-before", 0, true},
    TOptionDef{"attributes", 'a', true},    TOptionDef{"sync", 0, false},
    TOptionDef{"priority", 0, true},        TOptionDef{"threads", 0, true},
    TOptionDef{"null", '0', false},         TOptionDef{"long", 0, false},
    TOptionDef{"json", 0, false},           TOptionDef{"count", 'c', false},
    TOptionDef{"quiet", 'q', false},        TOptionDef{"details", 0, false},
    TOptionDef{"no-messages", 0, false},    TOptionDef{"progress", 0, false},
    TOptionDef{"no-progress", 0, false},    TOptionDef{"check", 0, true},
    TOptionDef{"explain", 0, true},         TOptionDef{"text", 0, true},
    TOptionDef{"help", 'h', false},         TOptionDef{"version", 'V', false},
    TOptionDef{"exclude-dir", 0, true},     TOptionDef{"lines", 'n', false},
    TOptionDef{"after-context", 'A', true}, TOptionDef{"before-context", 'B', true},
    TOptionDef{"context", 'C', true},       TOptionDef{"heading", 0, false},
    TOptionDef{"no-heading", 0, false},     TOptionDef{"max-columns", 0, true},
    TOptionDef{"text-content", 0, false},   TOptionDef{"color", 0, true},
    TOptionDef{"count-matches", 0, false},  TOptionDef{"stats", 0, false},
    TOptionDef{"index", 0, false},          TOptionDef{"index-status", 0, false},
    TOptionDef{"no-index", 0, false},
};

// The six date options in TQelFsCheckDate order.
constexpr std::array<std::string_view, kQelFsCheckDateCount> kDateOptions = {
    "created-after", "created-before", "accessed-after", "accessed-before", "modified-after", "modified-before"};

constexpr std::array<std::string_view, 7> kPriorities = {"idle",   "lowest",  "lower",        "normal",
                                                         "higher", "highest", "time-critical"};

const TOptionDef* FindLong(std::string_view name) {
  for (const auto& d : kOptions)
    if (d.Long == name) return &d;
  return nullptr;
}

const TOptionDef* FindShort(char c) {
  for (const auto& d : kOptions)
    if (d.Short == c) return &d;
  return nullptr;
}

class TParser {
 public:
  explicit TParser(const std::vector<std::string>& Args) : A(Args) {}
  TCliParseResult Run();

 private:
  bool Apply(const TOptionDef& d, const std::string& arg);
  bool Fail(std::string message) {
    if (R.Error.empty()) R.Error = std::move(message);
    return false;
  }
  bool TakeOperands();

  const std::vector<std::string>& A;
  TCliParseResult R;
  TCliOptions& O = R.Options;
  std::vector<std::string> Operands;
  bool HaveExpressionOption = false;
  bool HaveCheckOrExplain = false;
  bool HaveLineOption = false;  // context or --max-columns, which need -n
};

TCliParseResult TParser::Run() {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const std::string& w = A[i];
    if (optionsEnded || w.size() < 2 || w[0] != '-') {
      Operands.push_back(w);
      continue;
    }
    if (w == "--") {
      optionsEnded = true;
      continue;
    }
    if (w[1] == '-') {
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const TOptionDef* d = FindLong(name);
      if (!d) return Fail("unknown option '--" + name + "'"), R;
      std::string arg;
      if (d->TakesArg) {
        if (eq != std::string::npos) {
          arg = w.substr(eq + 1);
        } else if (i + 1 < A.size()) {
          arg = A[++i];
        } else {
          return Fail("option '--" + name + "' needs an argument"), R;
        }
      } else if (eq != std::string::npos) {
        return Fail("option '--" + name + "' takes no argument"), R;
      }
      if (!Apply(*d, arg)) return R;
      continue;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
      const TOptionDef* d = FindShort(w[k]);
      if (!d) return Fail(std::string("unknown option '-") + w[k] + "'"), R;
      std::string arg;
      if (d->TakesArg) {
        if (k + 1 < w.size()) {
          arg = w.substr(k + 1);
        } else if (i + 1 < A.size()) {
          arg = A[++i];
        } else {
          return Fail(std::string("option '-") + w[k] + "' needs an argument"), R;
        }
        k = w.size();
      }
      if (!Apply(*d, arg)) return R;
    }
  }
  if (O.Mode == TCliMode::Help || O.Mode == TCliMode::Version) return R;
  TakeOperands();
  return R;
}

bool TParser::TakeOperands() {
  if (O.Details && O.Format != TOutputFormat::Json) return Fail("--details works with --json only");
  if (HaveLineOption && O.Format != TOutputFormat::Lines) return Fail("-A, -B, -C and --max-columns work with -n only");
  if ((O.Format == TOutputFormat::Lines || O.Format == TOutputFormat::CountMatches) && O.Mode != TCliMode::Search)
    return Fail("-n and --count-matches need an expression to search for");
  std::size_t next = 0;
  switch (O.Mode) {
    case TCliMode::Check:
    case TCliMode::Explain:
      if (!Operands.empty() || HaveExpressionOption)
        return Fail("--check and --explain take the expression as their argument only");
      return true;
    case TCliMode::Files:
      if (HaveExpressionOption) return Fail("--files searches without an expression; -e does not apply");
      break;
    case TCliMode::Index:
      if (HaveExpressionOption) return Fail("--index takes directories only");
      break;
    case TCliMode::IndexStatus:
      if (!Operands.empty() || HaveExpressionOption) return Fail("--index-status takes no arguments");
      return true;
    case TCliMode::Search:
    case TCliMode::Text:
      if (!HaveExpressionOption) {
        if (Operands.empty()) return Fail("no expression given");
        O.Expression = FromUtf8(Operands[0]);
        next = 1;
      }
      if (O.Mode == TCliMode::Text && next < Operands.size()) return Fail("--text takes no directories");
      break;
    default: break;
  }
  O.Dirs.assign(Operands.begin() + std::ptrdiff_t(next), Operands.end());
  if (O.Dirs.empty() && O.Mode != TCliMode::Text) O.Dirs.push_back(".");
  return true;
}

bool TParser::Apply(const TOptionDef& d, const std::string& arg) {
  const std::string_view n = d.Long;
  const auto setMode = [&](TCliMode m) {
    if (O.Mode != TCliMode::Search && O.Mode != m)
      return Fail("--files, --check, --explain, --text, --index and --index-status exclude one another");
    O.Mode = m;
    return true;
  };
  if (n == "help") {
    O.Mode = TCliMode::Help;
  } else if (n == "version") {
    if (O.Mode != TCliMode::Help) O.Mode = TCliMode::Version;
  } else if (n == "expression") {
    O.Expression = FromUtf8(arg);
    HaveExpressionOption = true;
  } else if (n == "files") {
    return setMode(TCliMode::Files);
  } else if (n == "check" || n == "explain") {
    if (HaveCheckOrExplain) return Fail("give one --check or --explain");
    HaveCheckOrExplain = true;
    O.Expression = FromUtf8(arg);
    return setMode(n == "check" ? TCliMode::Check : TCliMode::Explain);
  } else if (n == "text") {
    O.Text = FromUtf8(arg);
    return setMode(TCliMode::Text);
  } else if (n == "masks") {
    O.Masks = FileNameToString(arg);
  } else if (n == "exclude-dir") {
    if (!O.ExcludeDirMasks.empty()) O.ExcludeDirMasks += u';';
    O.ExcludeDirMasks += FileNameToString(arg);
  } else if (n == "no-recurse") {
    O.Recurse = false;
  } else if (n == "match-case") {
    O.MatchCase = true;
  } else if (n == "whole-words") {
    O.WholeWords = true;
  } else if (n == "word-breaks") {
    if (arg == "spaces") {
      O.WordBreaks = wbSpaces;
    } else if (arg == "nonword") {
      O.WordBreaks = wbNonWordChars;
    } else {
      return Fail("--word-breaks takes spaces or nonword, not '" + arg + "'");
    }
  } else if (n == "near") {
    // Read wide, so a hexadecimal pattern such as $FFFFFFFF is out of range, not -1.
    const auto v = TryStrToInt64(FromUtf8(arg));
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return Fail("--near needs an integer, not '" + arg + "'");
    O.NearLength = std::int32_t(*v);
  } else if (n == "min-size" || n == "max-size") {
    const auto v = ParseSize(arg);
    if (!v) return Fail("--" + std::string(n) + " needs a size such as 100, 4K, 10M or 2G, not '" + arg + "'");
    (n == "min-size" ? O.MinSize : O.MaxSize) = *v;
  } else if (n == "attributes") {
    TQelFsFileAttributes set;
    for (char c : arg) {
      switch (c) {
        case 'r': set.Include(fmReadOnly); break;
        case 'h': set.Include(fmHidden); break;
        case 's': set.Include(fmSystem); break;
        case 'a': set.Include(fmArchive); break;
        default: return Fail("--attributes takes letters from \"rhsa\", not '" + arg + "'");
      }
    }
    O.Attributes = set;
  } else if (n == "sync") {
    O.Sync = true;
  } else if (n == "priority") {
    for (std::size_t i = 0; i < kPriorities.size(); ++i)
      if (kPriorities[i] == arg) {
        O.Priority = TThreadPriority(i);
        return true;
      }
    return Fail("--priority takes idle, lowest, lower, normal, higher, highest or time-critical, not '" + arg + "'");
  } else if (n == "null") {
    O.NullTerminated = true;
  } else if (n == "long") {
    O.Format = TOutputFormat::Long;
  } else if (n == "json") {
    O.Format = TOutputFormat::Json;
  } else if (n == "count") {
    O.Format = TOutputFormat::Count;
  } else if (n == "quiet") {
    O.Format = TOutputFormat::Quiet;
  } else if (n == "details") {
    O.Details = true;
  } else if (n == "no-messages") {
    O.NoMessages = true;
  } else if (n == "progress") {
    O.Progress = TProgressMode::On;
  } else if (n == "no-progress") {
    O.Progress = TProgressMode::Off;
  } else if (n == "lines") {
    O.Format = TOutputFormat::Lines;
  } else if (n == "count-matches") {
    O.Format = TOutputFormat::CountMatches;
  } else if (n == "after-context" || n == "before-context" || n == "context" || n == "max-columns") {
    const auto v = TryStrToInt(FromUtf8(arg));
    if (!v || *v < 0)
      return Fail("--" + std::string(n) + " needs a number of " + (n == "max-columns" ? "columns" : "lines") +
                  ", not '" + arg + "'");
    HaveLineOption = true;
    if (n == "after-context" || n == "context") O.After = *v;
    if (n == "before-context" || n == "context") O.Before = *v;
    if (n == "max-columns") O.MaxColumns = *v;
  } else if (n == "heading") {
    O.Heading = THeadingMode::On;
  } else if (n == "no-heading") {
    O.Heading = THeadingMode::Off;
  } else if (n == "text-content") {
    O.TextContent = true;
  } else if (n == "color") {
    if (arg == "auto") {
      O.Color = TColorMode::Auto;
    } else if (arg == "always") {
      O.Color = TColorMode::Always;
    } else if (arg == "never") {
      O.Color = TColorMode::Never;
    } else {
      return Fail("--color takes auto, always or never, not '" + arg + "'");
    }
  } else if (n == "stats") {
    O.Stats = true;
  } else if (n == "threads") {
    const auto v = TryStrToInt(FromUtf8(arg));
    if (!v || *v < 0 || *v > 256) return Fail("--threads needs a number from 0 to 256, not '" + arg + "'");
    O.Threads = *v;
  } else if (n == "index") {
    return setMode(TCliMode::Index);
  } else if (n == "index-status") {
    return setMode(TCliMode::IndexStatus);
  } else if (n == "no-index") {
    O.NoIndex = true;
  } else {
    for (std::size_t i = 0; i < kDateOptions.size(); ++i) {
      if (kDateOptions[i] != n) continue;
      TQelDateTime date(nullptr);
      try {
        date.SetDateISO8601(FromUtf8(arg));
      } catch (const Exception& e) {
        return Fail("--" + std::string(n) + ": " + ToUtf8(e.Message()));
      }
      O.Dates[i] = date.DateTimeValue();
      O.CheckDates.Include(TQelFsCheckDate(i));
      return true;
    }
    return Fail("option '--" + std::string(n) + "' is not handled");  // a table entry without a case
  }
  return true;
}

}  // namespace

TCliParseResult ParseCommandLine(const std::vector<std::string>& Args) { return TParser(Args).Run(); }

std::optional<std::int64_t> ParseSize(const std::string& Text) { return TryStrToSize(FromUtf8(Text)); }

const char* UsageText() {
  return R"(Usage: qelgrep [OPTION]... EXPRESSION [DIR]...
       qelgrep --files [OPTION]... [DIR]...
       qelgrep --check EXPR | --explain EXPR | --text TEXT EXPR
       qelgrep --index [DIR]... | --index-status
Search the DIRs (default: the current directory) for files whose content
satisfies EXPRESSION: words and "quoted phrases" joined by AND, OR, NOT, NEAR,
+, |, - and parentheses, with * and ? wildcards inside words.

Selection:
  -e, --expression EXPR   the expression (then every operand is a DIR)
      --files             no expression: names, sizes, dates, attributes only
  -m, --masks MASKS       file name masks separated by ';' (default "*.*")
      --no-recurse        do not descend into subdirectories
      --exclude-dir MASKS do not enter directories whose name matches one of
                          these masks (';'-separated, repeatable; a DIR given
                          is always searched)
  -s, --match-case        match case (default: ignore case)
  -w, --whole-words       whole words only
      --word-breaks W     what ends a word, for -w and for wildcards: nonword
                          (default: any character but a letter, a digit or
                          _, so punctuation and line breaks end words) or
                          spaces (only blanks; punctuation and line breaks
                          belong to the word)
      --near N            NEAR bound in the expression engine's units,
                          two per character (default 50)
      --min-size N        at least N bytes; K, M, G suffixes (powers of 1024)
      --max-size N        at most N bytes (0: no bound)
      --created-after T   --created-before T   --accessed-after T
      --accessed-before T --modified-after T   --modified-before T
                          local time, ISO 8601: 2024-05-01 or 2024-05-01T13:30:00
  -a, --attributes LETTERS  every file must have all of these attributes, from
                          r (read-only), h (hidden), s (system), a (archive);
                          without this option any entry qualifies
      --sync              search on the main thread (no worker thread)
      --priority P        idle, lowest, lower, normal, higher, highest,
                          time-critical (worker thread)
      --threads N         threads that read files' content (default 0: one
                          per processor; 1: the walking thread alone)

Output (in the order files are found):
                          one full path per line (default)
  -0, --null              end each path (or --long record) with NUL
      --long              name, directory, size, created, accessed, modified,
                          attribute letters, tab-separated
      --json              one JSON object per file
      --details           with --json: the match details of each file
  -c, --count             the number of files found only
  -q, --quiet             print nothing; stop at the first file found
      --no-messages       do not report unreadable files and directories
      --progress          draw the status line on standard error even when it
                          is not a terminal
      --no-progress       never draw the status line

Lines (the hits that decided each file's answer):
  -n, --lines             print the lines that hold a hit, PATH:LINE:TEXT
      --heading           the path once above its lines, a blank line between
                          files (the default on a terminal); --no-heading
  -A, --after-context N   N lines after each hit line
  -B, --before-context N  N lines before; -C, --context N: both; groups that
                          do not touch are separated by "--"
      --max-columns N     show a longer line only around its hits
      --text-content      print lines of binary files too (a NUL in the first
                          8 KiB); otherwise "binary file matches"
      --color WHEN        auto (a terminal, unless NO_COLOR is set), always,
                          never: paths, line numbers and hits in colour
      --count-matches     PATH:N, the number of hits in each file
      --stats             at the end, on standard error: N matches in X files
                          of Y searched (B bytes) in T s

Index (one per user, in $XDG_CACHE_HOME/qel/, else ~/.cache/qel/):
      --index             build or update the index of the DIRs: new and
                          changed files are read, removed ones dropped
      --index-status      what is indexed, when it was updated, its size
      --no-index          read every file even when the DIRs are indexed
                          (a search of indexed DIRs uses the index: it
                          skips files that cannot match and reads the rest)

Expression tools:
      --check EXPR        check the syntax of EXPR
      --explain EXPR      print the compiled code of EXPR as a JSON array
      --text TEXT EXPR    match EXPR against TEXT; print the match details

  -h, --help              this help
  -V, --version           the version

Exit status: 0 something found (or matched), 1 nothing, 2 an error,
130 interrupted (what was found until then is printed).
)";
}

}  // namespace qel
