// The option table is the one source: the parser knows every row, and --help,
// the man page, the completions and docs/cli.md each describe exactly the
// table's options. The completions are also loaded by their shells.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/QelCliDocs.h"
#include "cli/QelCliOptionTable.h"
#include "cli/QelCliOptions.h"

using namespace qel;

namespace {

// A file that cannot be opened reads as an empty string, so the comparisons that use it fail and
// show a difference.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A command's standard output and exit status.
std::pair<std::string, int> Shell(const std::string& command) {
  // popen runs the command through /bin/sh, and its whole standard output is read to the end. The
  // status is -1 when popen fails or the command did not exit normally.
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// command -v exits with 0 only when the shell can find the name.
bool HaveProgram(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1").second == 0; }

std::set<std::string> TableForms() {
  std::set<std::string> forms;
  // Each row gives its "--long" form, and also "-x" when Short is nonzero.
  for (const TCliOptionSpec& s : CliOptionTable()) {
    forms.insert("--" + std::string(s.Long));
    if (s.Short) forms.insert(std::string{'-', s.Short});
  }
  return forms;
}

// Every match of the pattern's groups 1 and 2 (a short letter, a long name;
// either may be empty) as option forms.
std::set<std::string> FormsIn(const std::string& text, const std::string& pattern) {
  std::set<std::string> forms;
  // With multiline, ^ matches at every line start, so each pattern picks out only the lines that
  // define an option.
  const std::regex re(pattern, std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].length() > 0) forms.insert("-" + (*it)[1].str());
    if ((*it)[2].length() > 0) forms.insert("--" + (*it)[2].str());
  }
  return forms;
}

}  // namespace

TEST(CliDocs, TheParserKnowsEveryRowAndItsChoices) {
  std::set<std::string> longs;
  std::set<char> shorts;
  // Besides checking for duplicates, each row is parsed alone. Errors other than "unknown option"
  // (such as a missing expression) are allowed, since only the option's recognition is tested.
  for (const TCliOptionSpec& s : CliOptionTable()) {
    EXPECT_TRUE(longs.insert(std::string(s.Long)).second) << "--" << s.Long << " twice";
    if (s.Short) {
      EXPECT_TRUE(shorts.insert(s.Short).second) << "-" << s.Short << " twice";
    }
    EXPECT_FALSE(s.Summary.empty()) << s.Long;
    const auto choices = CliOptionChoices(s);
    const std::string help = std::string(s.Summary) + " " + std::string(s.Details);
    // A row without choices is given "1" as its value, and a flag never gets it because its Arg is
    // empty.
    std::vector<std::string> values = {"1"};
    if (!choices.empty()) values.assign(choices.begin(), choices.end());
    for (const std::string& v : values) {
      std::vector<std::string> args = {"--" + std::string(s.Long)};
      if (!s.Arg.empty()) args.push_back(v);
      const std::string error = ParseCommandLine(args).Error;
      EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
      if (s.Short) {
        args[0] = std::string{'-', s.Short};
        EXPECT_EQ(ParseCommandLine(args).Error.find("unknown option"), std::string::npos) << s.Short;
      }
      // A value the help does not name would be one the user cannot find.
      if (!choices.empty()) {
        // " takes " is the wording of a refused choice, as in "--priority takes ...".
        EXPECT_EQ(error.find(" takes "), std::string::npos) << error;
        EXPECT_NE(help.find(v), std::string::npos) << "--" << s.Long << " " << v;
      }
    }
    if (!choices.empty()) {
      // A wrong value must be quoted back in the error.
      EXPECT_NE(ParseCommandLine({"--" + std::string(s.Long), "no-such-value"}).Error.find("not 'no-such-value'"),
                std::string::npos);
    }
  }
}

TEST(CliDocs, EveryTextDescribesExactlyTheTableOptions) {
  const std::set<std::string> table = TableForms();
  struct Case {
    const char* what;
    std::string text;
    const char* pattern;  // group 1 a short letter, group 2 a long name, on the line that defines the option
  } cases[] = {
      {"--help", UsageText(), R"(^  (?:-(\w), )?\s*--([a-z-]+))"},
      {"man page", ManPage("1.0"), R"(^(?:\\fB\\-(\w)\\fR, )?\\fB\\-\\-([a-z\\-]+)\\fR)"},
      {"zsh", ZshCompletion(), R"(^  '\*(?:'\{-(\w)\+?,)?--([a-z-]+))"},
      {"fish", FishCompletion(), R"(^complete -c qelgrep(?: -s (\w))? -l ([a-z-]+))"},
      {"docs/cli.md list", OptionListMarkdown(), R"(^\| (?:`-(\w)`, )?`--([a-z-]+))"},
  };
  for (Case& c : cases) {
    std::set<std::string> forms = FormsIn(c.text, c.pattern);
    // roff escapes hyphens as \-, so a captured "no\-recurse" becomes "no-recurse" before the
    // comparison.
    if (std::string(c.what) == "man page") {
      std::set<std::string> unescaped;
      for (std::string f : forms) {
        for (std::size_t p; (p = f.find("\\-")) != std::string::npos;) f.replace(p, 2, "-");
        unescaped.insert(f);
      }
      forms = unescaped;
    }
    EXPECT_EQ(forms, table) << c.what;
  }
  // bash: the word list offered after "-".
  const std::string bash = BashCompletion();
  // regex_search takes the first compgen -W list starting with "--", which is the option list
  // offered after "-".
  const std::smatch m = [&] {
    std::smatch r;
    std::regex_search(bash, r, std::regex("compgen -W '(--[^']*)'"));
    return r;
  }();
  ASSERT_FALSE(m.empty());
  std::set<std::string> words;
  std::istringstream in(m[1].str());
  // The list is split on whitespace, so its order and spacing do not matter.
  for (std::string w; in >> w;) words.insert(w);
  EXPECT_EQ(words, table) << "bash";
}

TEST(CliDocs, TheBuiltFilesAndDocsCliMdAreCurrent) {
  const std::string dir = QEL_CLI_DOC_DIR;
  // The installed completions must equal the generators' output byte for byte. The man page is
  // only checked for its OPTIONS section.
  EXPECT_EQ(ReadFile(dir + "/completions/qelgrep"), BashCompletion());
  EXPECT_EQ(ReadFile(dir + "/completions/_qelgrep"), ZshCompletion());
  EXPECT_EQ(ReadFile(dir + "/completions/qelgrep.fish"), FishCompletion());
  EXPECT_NE(ReadFile(dir + "/qelgrep.1").find(".SH OPTIONS"), std::string::npos);
  const std::string cliMd = ReadFile(QEL_SOURCE_DIR "/docs/cli.md");
  // WithOptionList rewrites the option list from the table, so the file is current only when the
  // rewrite changes nothing.
  EXPECT_EQ(WithOptionList(cliMd), cliMd)
      << "docs/cli.md's option list differs from the table: cmake --build build --target regenerate-tables";
}

TEST(CliDocs, BashCompletesOptionsChoicesAndDirectories) {
  if (!HaveProgram("bash")) GTEST_SKIP() << "no bash";
  char tmpl[] = "/tmp/qel-completion-XXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl in place, so dir names the directory it made.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(::mkdir((dir + "/subdir").c_str(), 0700), 0);
  // One directory and one file, so that directory completion can be seen to offer only the
  // directory.
  std::ofstream(dir + "/file.txt") << "x";
  // Words as bash splits them (COMP_WORDBREAKS holds '='), the last being completed.
  const auto complete = [&](const std::string& words) {
    // The function runs in dir, so paths complete relative to it. COMP_CWORD points at the last
    // word, and the replies are sorted one per line. An empty COMPREPLY still prints "\n", because
    // printf runs its format once without arguments.
    return Shell("cd '" + dir + "' && bash --norc --noprofile -c 'source \"" + QEL_CLI_DOC_DIR +
                 "/completions/qelgrep\"; COMP_WORDS=(" + words +
                 "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qelgrep; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'")
        .first;
  };
  EXPECT_EQ(complete("qelgrep --col"), "--color\n");
  EXPECT_EQ(complete("qelgrep --color \"\""), "always\nauto\nnever\n");
  // '=' is its own word here, as bash splits "--word-breaks=n", and the value after it still
  // completes.
  EXPECT_EQ(complete("qelgrep --word-breaks = n"), "nonword\n");
  EXPECT_EQ(complete("qelgrep --priority = \"\""), "higher\nhighest\nidle\nlower\nlowest\nnormal\ntime-critical\n");
  EXPECT_EQ(complete("qelgrep -m \"\""), "\n");  // a mask: nothing to offer
  EXPECT_EQ(complete("qelgrep word \"\""), "subdir\n");
  // EXPECT failures do not stop the test, so the directory is removed unless an earlier ASSERT
  // failed.
  Shell("rm -rf '" + dir + "'");
}

TEST(CliDocs, ZshAndFishReadTheirCompletions) {
  bool ran = false;
  if (HaveProgram("zsh")) {
    // zsh -n only parses the file, which catches syntax errors without loading the completion
    // system.
    EXPECT_EQ(Shell(std::string("zsh -n '") + QEL_CLI_DOC_DIR + "/completions/_qelgrep' 2>&1").second, 0);
    ran = true;
  }
  if (HaveProgram("fish")) {
    const auto [out, status] =
        Shell(std::string("fish --no-config -c 'source ") + QEL_CLI_DOC_DIR +
              "/completions/qelgrep.fish; complete -C\"qelgrep --colo\"; complete -C\"qelgrep --color \"' 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("--color"), std::string::npos) << out;
    EXPECT_NE(out.find("always"), std::string::npos) << out;
    ran = true;
  }
  // The test is skipped only when neither shell ran, so one missing shell does not hide the
  // other's result.
  if (!ran) GTEST_SKIP() << "neither zsh nor fish is installed (tools/install-deps.sh installs both)";
}
