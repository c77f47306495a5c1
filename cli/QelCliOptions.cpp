// The options are those of cli/QelCliOptionTable.h; every option is applied by
// one function, so grouped short options, "=" and separate arguments all reach
// the same code.
#include "cli/QelCliOptions.h"

#include <string_view>

#include "cli/QelCliOptionTable.h"

#include "platform/QelExceptions.h"
#include "platform/QelStrToInt.h"
#include "platform/QelUnicode.h"
#include "component/QelDateTime.h"

namespace qel {

namespace {

// The values of a choice option, in the order of its Choices.
constexpr TQelWordBreaks kWordBreaks[] = {wbSpaces, wbNonWordChars};
// Both arrays are indexed by the position that Apply finds in the option's Choices. For example,
// "--color never" is position 2, which gives TColorMode::Never. Reordering either the array or the
// Choices string changes what a value means.
constexpr TColorMode kColors[] = {TColorMode::Auto, TColorMode::Always, TColorMode::Never};

// "a, b or c"
std::string ChoiceList(const TCliOptionSpec& d) {
  // For Color, the loop builds "auto", then ", always", then " or never", giving "auto, always or
  // never". One choice gives just that choice, and none gives an empty string.
  const auto choices = CliOptionChoices(d);
  std::string out;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
    out += choices[i];
  }
  return out;
}

// The parser is used once per command line. It walks the words, applies each option as it meets
// it, and checks the rules between options only at the end, in TakeOperands. It keeps a reference
// to Args, so Args must outlive it.
class TParser {
 public:
  explicit TParser(const std::vector<std::string>& Args) : A(Args) {}
  TCliParseResult Run();

 private:
  bool Apply(const TCliOptionSpec& d, const std::string& arg);
  // Only the first error is kept, because later checks may fail as a result of it. Returning false
  // lets callers write "return Fail(...)".
  bool Fail(std::string message) {
    if (R.Error.empty()) R.Error = std::move(message);
    return false;
  }
  bool TakeOperands();

  const std::vector<std::string>& A;
  TCliParseResult R;
  // O aliases R.Options. It must be declared after R, because members are initialised in
  // declaration order.
  TCliOptions& O = R.Options;
  // These are the words that are not options, in command-line order. TakeOperands decides which of
  // them is the expression and which are directories.
  std::vector<std::string> Operands;
  // When -e supplies the expression, every operand is a directory.
  bool HaveExpressionOption = false;
  // This flag lets a second --check or --explain be refused even when it repeats the same mode,
  // which setMode would otherwise accept.
  bool HaveCheckOrExplain = false;
  bool HaveLineOption = false;  // context or --max-columns, which need -n
};

TCliParseResult TParser::Run() {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const std::string& w = A[i];
    // A lone "-", an empty word and any word not starting with '-' are operands. After "--", every
    // word is an operand.
    if (optionsEnded || w.size() < 2 || w[0] != '-') {
      Operands.push_back(w);
      continue;
    }
    if (w == "--") {
      optionsEnded = true;
      continue;
    }
    // Example: for "--masks=*.txt", eq is 7, the name is substr(2, 5), which is "masks", and the
    // argument is "*.txt". Without '=', the next word is taken as the argument even if it starts
    // with '-'.
    if (w[1] == '-') {
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const TCliOptionSpec* d = FindCliOption(std::string_view(name));
      // The comma operator records the error and then returns R. Parsing stops at the first error.
      if (!d) return Fail("unknown option '--" + name + "'"), R;
      std::string arg;
      if (!d->Arg.empty()) {
        if (eq != std::string::npos) {
          arg = w.substr(eq + 1);
        } else if (i + 1 < A.size()) {
          arg = A[++i];
        } else {
          return Fail("option '--" + name + "' needs an argument"), R;
        }
      } else if (eq != std::string::npos) {
        // For example, "--sync=1" is refused because sync has no Arg.
        return Fail("option '--" + name + "' takes no argument"), R;
      }
      if (!Apply(*d, arg)) return R;
      continue;
    }
    // Short options may be grouped. In "-sw", -s is applied and then -w. An option that takes an
    // argument uses the rest of the word, so "-sm*.c" applies -s and then -m with "*.c". Setting k
    // to w.size() ends the word.
    for (std::size_t k = 1; k < w.size(); ++k) {
      const TCliOptionSpec* d = FindCliOption(w[k]);
      if (!d) return Fail(std::string("unknown option '-") + w[k] + "'"), R;
      std::string arg;
      if (!d->Arg.empty()) {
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
  // --help and --version skip the operand rules, so any operands given with them raise no error.
  if (O.Mode == TCliMode::Help || O.Mode == TCliMode::Version) return R;
  // The result is not needed here: a failure has already stored its message in R.Error.
  TakeOperands();
  return R;
}

bool TParser::TakeOperands() {
  // Format holds only the last format option given, so "-n --json -C 2" ends as Json and fails the
  // next check.
  if (O.Details && O.Format != TOutputFormat::Json) return Fail("--details works with --json only");
  if (HaveLineOption && O.Format != TOutputFormat::Lines) return Fail("-A, -B, -C and --max-columns work with -n only");
  if ((O.Format == TOutputFormat::Lines || O.Format == TOutputFormat::CountMatches) && O.Mode != TCliMode::Search)
    return Fail("-n and --count-matches need an expression to search for");
  // next is the index of the first operand that is a directory.
  std::size_t next = 0;
  switch (O.Mode) {
    case TCliMode::Check:
    case TCliMode::Explain:
      // These modes return before Dirs is filled, so they get no default ".".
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
    case TCliMode::Serve:
    case TCliMode::ServeStop:
      if (!Operands.empty() || HaveExpressionOption)
        return Fail("--index-status, --serve and --serve-stop take no arguments");
      return true;
    // Without -e, the first operand is the expression. For example, "qelgrep foo src lib" gives
    // the expression "foo" and the directories src and lib.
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
  // Search, Files and Index default to the current directory, while Text reads no directories.
  if (O.Dirs.empty() && O.Mode != TCliMode::Text) O.Dirs.push_back(".");
  return true;
}

bool TParser::Apply(const TCliOptionSpec& d, const std::string& arg) {
  const std::string name = "--" + std::string(d.Long);
  // Search counts as "no mode chosen yet". Repeating the same mode is accepted, but any two
  // different modes are refused.
  const auto setMode = [&](TCliMode m) {
    if (O.Mode != TCliMode::Search && O.Mode != m)
      return Fail(
          "--files, --check, --explain, --text, --index, --index-status, --serve and --serve-stop exclude one another");
    O.Mode = m;
    return true;
  };
  // The match is exact and case-sensitive. For example, "--word-breaks nonword" gives choice 1,
  // which selects wbNonWordChars.
  std::size_t choice = 0;
  if (!d.Choices.empty()) {
    const auto choices = CliOptionChoices(d);
    while (choice < choices.size() && choices[choice] != arg) ++choice;
    if (choice == choices.size()) return Fail(name + " takes " + ChoiceList(d) + ", not '" + arg + "'");
  }
  // The lambda returns nullopt after recording the error, so callers only need to return false.
  const auto count = [&](const char* what) -> std::optional<std::int64_t> {
    const auto v = TryStrToInt(FromUtf8(arg));
    if (!v || *v < 0) return Fail(name + " needs a number of " + what + ", not '" + arg + "'"), std::nullopt;
    return *v;
  };
  // The parse error's message is passed on after the option's name. On success, the date is stored
  // and its check is switched on in CheckDates.
  const auto date = [&](TQelFsCheckDate which) {
    TQelDateTime value(nullptr);
    try {
      value.SetDateISO8601(FromUtf8(arg));
    } catch (const Exception& e) {
      return Fail(name + ": " + ToUtf8(e.Message()));
    }
    O.Dates[which] = value.DateTimeValue();
    O.CheckDates.Include(which);
    return true;
  };
  // There is no default case, so a compiler that warns about unhandled enumerators will point out
  // a new TCliOption that has no case here.
  switch (d.Id) {
    case TCliOption::Help: O.Mode = TCliMode::Help; break;
    // --help wins over --version in either order.
    case TCliOption::Version:
      if (O.Mode != TCliMode::Help) O.Mode = TCliMode::Version;
      break;
    // If -e is repeated, the last value wins.
    case TCliOption::Expression:
      O.Expression = FromUtf8(arg);
      HaveExpressionOption = true;
      break;
    case TCliOption::Files: return setMode(TCliMode::Files);
    case TCliOption::Check:
    case TCliOption::Explain:
      if (HaveCheckOrExplain) return Fail("give one --check or --explain");
      HaveCheckOrExplain = true;
      O.Expression = FromUtf8(arg);
      return setMode(d.Id == TCliOption::Check ? TCliMode::Check : TCliMode::Explain);
    case TCliOption::Text: O.Text = FromUtf8(arg); return setMode(TCliMode::Text);
    case TCliOption::Masks: O.Masks = FileNameToString(arg); break;
    // Unlike --masks, which replaces the earlier value, each --exclude-dir adds to the list.
    case TCliOption::ExcludeDir: O.ExcludeDirMasks.push_back(FileNameToString(arg)); break;
    case TCliOption::NoRecurse: O.Recurse = false; break;
    case TCliOption::MatchCase: O.MatchCase = true; break;
    case TCliOption::WholeWords: O.WholeWords = true; break;
    case TCliOption::WordBreaks: O.WordBreaks = kWordBreaks[choice]; break;
    case TCliOption::Near: {
      // Read wide, so a hexadecimal pattern such as $FFFFFFFF is out of range, not -1.
      const auto v = TryStrToInt64(FromUtf8(arg));
      if (!v || *v < INT32_MIN || *v > INT32_MAX) return Fail("--near needs an integer, not '" + arg + "'");
      O.NearLength = std::int32_t(*v);
      break;
    }
    case TCliOption::MinSize:
    case TCliOption::MaxSize: {
      const auto v = ParseSize(arg);
      if (!v) return Fail(name + " needs a size such as 100, 4K, 10M or 2G, not '" + arg + "'");
      (d.Id == TCliOption::MinSize ? O.MinSize : O.MaxSize) = *v;
      break;
    }
    case TCliOption::CreatedAfter: return date(scdCreateAfter);
    case TCliOption::CreatedBefore: return date(scdCreateBefore);
    case TCliOption::AccessedAfter: return date(scdAccessedAfter);
    case TCliOption::AccessedBefore: return date(scdAccessedBefore);
    case TCliOption::ModifiedAfter: return date(scdModifiedAfter);
    case TCliOption::ModifiedBefore: return date(scdModifiedBefore);
    case TCliOption::Attributes: {
      TQelFsFileAttributes set;
      // For example, "-a rh" requires read-only and hidden. A repeated --attributes replaces the
      // earlier set rather than adding to it.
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
      break;
    }
    case TCliOption::Sync: O.Sync = true; break;
    // The cast turns the choice's position into the enumerator value, so the Priority Choices must
    // keep the order of TThreadPriority.
    case TCliOption::Priority: O.Priority = TThreadPriority(choice); break;
    case TCliOption::Threads: {
      const auto v = TryStrToInt(FromUtf8(arg));
      if (!v || *v < 0 || *v > 256) return Fail("--threads needs a number from 0 to 256, not '" + arg + "'");
      O.Threads = *v;
      break;
    }
    case TCliOption::Null: O.NullTerminated = true; break;
    case TCliOption::Long: O.Format = TOutputFormat::Long; break;
    case TCliOption::Json: O.Format = TOutputFormat::Json; break;
    case TCliOption::Details: O.Details = true; break;
    case TCliOption::Count: O.Format = TOutputFormat::Count; break;
    case TCliOption::Quiet: O.Format = TOutputFormat::Quiet; break;
    case TCliOption::NoMessages: O.NoMessages = true; break;
    case TCliOption::Progress: O.Progress = TProgressMode::On; break;
    case TCliOption::NoProgress: O.Progress = TProgressMode::Off; break;
    case TCliOption::Lines: O.Format = TOutputFormat::Lines; break;
    case TCliOption::Heading: O.Heading = THeadingMode::On; break;
    case TCliOption::NoHeading: O.Heading = THeadingMode::Off; break;
    case TCliOption::AfterContext:
    case TCliOption::BeforeContext:
    // -C sets both counts, while -A and -B each set one. The last option wins for each count, so
    // "-C 3 -A 5" gives Before 3 and After 5.
    case TCliOption::Context: {
      const auto v = count("lines");
      if (!v) return false;
      HaveLineOption = true;
      if (d.Id != TCliOption::BeforeContext) O.After = *v;
      if (d.Id != TCliOption::AfterContext) O.Before = *v;
      break;
    }
    case TCliOption::MaxColumns: {
      const auto v = count("columns");
      if (!v) return false;
      HaveLineOption = true;
      O.MaxColumns = *v;
      break;
    }
    case TCliOption::TextContent: O.TextContent = true; break;
    case TCliOption::Color: O.Color = kColors[choice]; break;
    case TCliOption::CountMatches: O.Format = TOutputFormat::CountMatches; break;
    case TCliOption::Stats: O.Stats = true; break;
    case TCliOption::Index: return setMode(TCliMode::Index);
    case TCliOption::IndexStatus: return setMode(TCliMode::IndexStatus);
    case TCliOption::NoIndex: O.NoIndex = true; break;
    case TCliOption::Serve: return setMode(TCliMode::Serve);
    case TCliOption::ServeStop: return setMode(TCliMode::ServeStop);
    case TCliOption::Archives: O.Archives = true; break;
    case TCliOption::Documents: O.Documents = true; break;
  }
  return true;
}

}  // namespace

// The temporary parser lives until the end of the full expression, so its reference to Args stays
// valid while it runs.
TCliParseResult ParseCommandLine(const std::vector<std::string>& Args) { return TParser(Args).Run(); }

std::optional<std::int64_t> ParseSize(const std::string& Text) { return TryStrToSize(FromUtf8(Text)); }

}  // namespace qel
