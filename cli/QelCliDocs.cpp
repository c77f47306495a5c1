// Every text walks the same table in the same order; only the markup differs.
#include "cli/QelCliDocs.h"

#include <cstdio>

#include "cli/QelCliOptionTable.h"

namespace qel {

namespace {

// The summary and the details as one text: "summary. Details."
std::string HelpOf(const TCliOptionSpec& s) {
  // Details are added after ". " only when non-empty, so an option with a summary alone reads as
  // the bare summary, with no trailing period added.
  std::string out(s.Summary);
  if (!s.Details.empty()) {
    out += ". ";
    out += s.Details;
  }
  return out;
}

// "-e, --expression EXPR" or "    --files"
std::string OptionForm(const TCliOptionSpec& s) {
  // A short form "-e, " is exactly four characters, the same width as the four spaces used when
  // there is none, so every long name starts in the same column.
  std::string out = s.Short ? std::string{'-', s.Short, ',', ' '} : std::string(4, ' ');
  out += "--";
  out += s.Long;
  if (!s.Arg.empty()) {
    out += ' ';
    out += s.Arg;
  }
  return out;
}

// Greedy word wrap; every line but the first starts with Indent spaces.
std::string Wrap(std::string_view text, std::size_t first, std::size_t indent, std::size_t width) {
  std::string out;
  // Column starts at First because the caller has already written that many characters on the
  // first line; only later lines get Indent spaces written here.
  std::size_t column = first;
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // Runs of spaces and a trailing space yield empty words; skipping them collapses each run to
    // one separator.
    if (word.empty()) continue;
    // A break happens only once the line holds a word, so a word longer than Width still goes out
    // alone instead of looping. The +1 counts the separating space: at column 75 with width 79, a
    // four-letter word gives 75+1+4=80 > 79 and starts a new line.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out;
}

// Groups come in the order of CliOptionGroups, and within a group options keep their table order.
// An option whose Group matches no group entry is left out of every text built through this. Each
// group rescans the whole table.
template <class F>
void ForEachGroup(F f) {
  for (const TCliGroupSpec& g : CliOptionGroups()) {
    std::vector<const TCliOptionSpec*> rows;
    for (const TCliOptionSpec& s : CliOptionTable())
      if (s.Group == g.Group) rows.push_back(&s);
    f(g, rows);
  }
}

// roff: backslashes, minus signs (so that a copied option still works),
// a leading control character, and UTF-8 as \[uXXXX].
std::string Roff(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c < 0x80) {
      // A '.' or apostrophe at the start of a line would be read as a roff request, so the
      // zero-width \& goes before it.
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += char(c);
    } else {
      // The lead byte gives the number of continuation bytes, and 0x3F >> n keeps its payload
      // bits. For é (C3 A9): n=1, cp=0xC3&0x1F=0x03, then (0x03<<6)|(0xA9&0x3F)=0xE9, written
      // \[u00E9]. The bound on i stops at the end of the text.
      const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      char32_t cp = c & (0x3F >> n);
      for (int k = 0; k < n && i + 1 < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", unsigned(cp));
      out += buf;
    }
  }
  return out;
}

// Inside a single-quoted shell word.
std::string ShellQuoted(std::string_view text) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so each ' closes the word, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Joined(const std::vector<std::string_view>& words, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += between;
    out += words[i];
  }
  return out;
}

}  // namespace

std::string UsageText() {
  constexpr std::size_t kWidth = 79, kColumn = 28;
  const TCliProgramText& p = CliProgramText();
  std::string out;
  for (std::size_t i = 0; i < p.Synopsis.size(); ++i) {
    out += i == 0 ? "Usage: qelgrep " : "       qelgrep ";
    out += p.Synopsis[i];
    out += '\n';
  }
  out += Wrap(p.Description, 0, 0, kWidth) + "\n";
  ForEachGroup([&](const TCliGroupSpec& g, const std::vector<const TCliOptionSpec*>& rows) {
    out += "\n";
    out += g.Title;
    out += ":\n";
    if (!g.Intro.empty()) out += "  " + Wrap(g.Intro, 2, 2, kWidth) + "\n";
    for (const TCliOptionSpec* s : rows) {
      std::string line = "  " + OptionForm(*s);
      // Help text starts at kColumn. A form that leaves less than two spaces before it moves the
      // help to the next line. Otherwise the line is padded to that column: "  -e, --expression
      // EXPR" is 23 characters, 25 <= 28, so 5 spaces are added.
      if (line.size() + 2 > kColumn) {
        line += '\n';
        line.append(kColumn, ' ');
      } else {
        line.append(kColumn - line.size(), ' ');
      }
      // First is kColumn because the line already reaches that column, either padded or as the
      // fresh indented line.
      out += line + Wrap(HelpOf(*s), kColumn, kColumn, kWidth) + "\n";
    }
  });
  // "Exit status: " is 13 characters, hence a first column of 13; continuation lines start at
  // column 0.
  out += "\nExit status: " + Wrap(p.ExitStatus, 13, 0, kWidth) + "\n";
  return out;
}

std::string ManPage(std::string_view Version) {
  const TCliProgramText& p = CliProgramText();
  // A line starting with .\" is a roff comment.
  std::string out = ".\\\" Made from cli/QelCliOptionTable.cpp by qelgrep-docs.\n";
  out += ".TH QELGREP 1 \"\" \"qelgrep " + Roff(Version) + "\" \"User Commands\"\n";
  out += ".SH NAME\nqelgrep \\- search files by name, attributes and a content expression\n";
  out += ".SH SYNOPSIS\n";
  for (std::size_t i = 0; i < p.Synopsis.size(); ++i) {
    if (i) out += ".br\n";
    out += ".B qelgrep\n" + Roff(p.Synopsis[i]) + "\n";
  }
  out += ".SH DESCRIPTION\n" + Roff(p.Description) + "\n";
  out += ".SH OPTIONS\n";
  ForEachGroup([&](const TCliGroupSpec& g, const std::vector<const TCliOptionSpec*>& rows) {
    out += ".SS " + Roff(g.Title) + "\n";
    if (!g.Intro.empty()) out += Roff(g.Intro) + "\n";
    for (const TCliOptionSpec* s : rows) {
      out += ".TP\n";
      // The short letter is not passed through Roff, so its dash is escaped here by hand.
      if (s->Short) out += "\\fB\\-" + std::string(1, s->Short) + "\\fR, ";
      out += "\\fB\\-\\-" + Roff(s->Long) + "\\fR";
      if (!s->Arg.empty()) out += " \\fI" + Roff(s->Arg) + "\\fR";
      out += "\n" + Roff(HelpOf(*s)) + "\n";
    }
  });
  out += ".SH \"EXIT STATUS\"\n" + Roff(p.ExitStatus) + "\n";
  out += ".SH ENVIRONMENT\n";
  for (const auto& [name, meaning] : p.Environment) out += ".TP\n.B " + Roff(name) + "\n" + Roff(meaning) + "\n";
  out += ".SH FILES\n" + Roff(p.Files) + "\n";
  return out;
}

std::string BashCompletion() {
  std::string words, withArg, choices;
  for (const TCliOptionSpec& s : CliOptionTable()) {
    words += " --" + std::string(s.Long);
    if (s.Short) words += " -" + std::string(1, s.Short);
    // Only options that take an argument get a case branch. Those with choices complete from the
    // choice list; the rest share one branch that returns with no reply, so the value is typed
    // freely.
    if (s.Arg.empty()) continue;
    std::string forms = "--" + std::string(s.Long);
    if (s.Short) forms += "|-" + std::string(1, s.Short);
    if (!s.Choices.empty())
      choices += "    " + forms + ") COMPREPLY=($(compgen -W " + ShellQuoted(Joined(CliOptionChoices(s), " ")) +
                 " -- \"$cur\")); return ;;\n";
    else
      withArg += withArg.empty() ? forms : "|" + forms;
  }
  // Each appended word starts with a space, so substr(1) drops the leading one before the list
  // goes into compgen -W.
  return "# bash completion for qelgrep; made from cli/QelCliOptionTable.cpp by qelgrep-docs.\n"
         "_qelgrep() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  # bash splits --option=value into three words\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]]; then\n"
         "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  fi\n"
         "  case $prev in\n" +
         choices + "    " + withArg +
         ") return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         words.substr(1) +
         "' -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _qelgrep qelgrep\n";
}

std::string ZshCompletion() {
  // Brackets, colon and backslash are special inside an _arguments spec and get a backslash. A
  // quote would end the single-quoted spec word, so it is closed, escaped and reopened.
  const auto described = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
      if (c == '\'') {
        out += "'\\''";
        continue;
      }
      out += c;
    }
    return out;
  };
  std::string out = "#compdef qelgrep\n# Made from cli/QelCliOptionTable.cpp by qelgrep-docs.\n_arguments -s -S \\\n";
  for (const TCliOptionSpec& s : CliOptionTable()) {
    const std::string tail = "[" + described(s.Summary) + "]";
    std::string arg;
    if (!s.Arg.empty())
      arg = ":" + described(s.Arg) + ":" + (s.Choices.empty() ? " " : "(" + Joined(CliOptionChoices(s), " ") + ")");
    // Options that take an argument get "=" after the long name and "+" after the short letter.
    // The short and long specs share one tail through the brace pair, and the leading '*' lets an
    // option repeat.
    const std::string eq = s.Arg.empty() ? "" : "=";
    const std::string plus = s.Arg.empty() ? "" : "+";
    if (s.Short)
      out +=
          "  '*'{-" + std::string(1, s.Short) + plus + ",--" + std::string(s.Long) + eq + "}'" + tail + arg + "' \\\n";
    else
      out += "  '*--" + std::string(s.Long) + eq + tail + arg + "' \\\n";
  }
  out += "  '*:expression or directory:_files -/'\n";
  return out;
}

std::string FishCompletion() {
  std::string out = "# fish completion for qelgrep; made from cli/QelCliOptionTable.cpp by qelgrep-docs.\n";
  for (const TCliOptionSpec& s : CliOptionTable()) {
    out += "complete -c qelgrep";
    if (s.Short) out += " -s " + std::string(1, s.Short);
    out += " -l " + std::string(s.Long);
    // -x marks an option that needs an argument and turns off file completion for it; -a then
    // offers the choices.
    if (!s.Choices.empty())
      out += " -x -a " + ShellQuoted(Joined(CliOptionChoices(s), " "));
    else if (!s.Arg.empty())
      out += " -x";
    out += " -d " + ShellQuoted(s.Summary) + "\n";
  }
  return out;
}

std::string OptionListMarkdown() {
  // A bare '|' would end the Markdown table cell, so it gets a backslash.
  const auto cell = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '|') out += '\\';
      out += c;
    }
    return out;
  };
  std::string out;
  ForEachGroup([&](const TCliGroupSpec& g, const std::vector<const TCliOptionSpec*>& rows) {
    out += "\n### " + std::string(g.Title) + "\n\n";
    if (!g.Intro.empty()) out += std::string(g.Intro) + "\n\n";
    out += "| Option | |\n|---|---|\n";
    for (const TCliOptionSpec* s : rows) {
      out += "| ";
      if (s->Short) out += "`-" + std::string(1, s->Short) + "`, ";
      out += "`--" + std::string(s->Long) + (s->Arg.empty() ? "" : " " + std::string(s->Arg)) + "` | ";
      out += cell(HelpOf(*s)) + " |\n";
    }
  });
  return out + "\n";
}

// Everything up to and including the begin marker is kept, then a newline and a freshly generated
// list, then everything from the end marker on. The old text between the markers is dropped. An
// empty result means a marker is missing or the end marker comes first.
std::string WithOptionList(std::string_view Text) {
  const std::size_t begin = Text.find(kOptionListBegin);
  const std::size_t end = Text.find(kOptionListEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return {};
  std::string out(Text.substr(0, begin + kOptionListBegin.size()));
  out += '\n';
  out += OptionListMarkdown();
  out += Text.substr(end);
  return out;
}

}  // namespace qel
