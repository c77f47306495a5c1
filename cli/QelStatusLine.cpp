/*
 * Writes qelgrep's messages and a throttled one-line progress display to one file descriptor. Show
 * records the directory and count, and calls Draw only once the interval since the last draw has
 * passed. Draw reads the terminal width and writes the wipe sequence plus the line built by
 * Compose. Message and Output first wipe a drawn line, so their text starts on a clean line. Write
 * repeats until every byte has gone out.
 */
#include "cli/QelStatusLine.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/QelTerminalText.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

// Written before every draw and by Wipe, so each redraw replaces the previous line instead of
// appending to it.
constexpr std::string_view kWipe = "\r\x1b[K";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

TStatusLine::TStatusLine(int Fd, bool Enabled, std::chrono::milliseconds Interval)
    : FFd(Fd), FTerminal(::isatty(Fd) == 1), FEnabled(Enabled), FInterval(Interval) {}

void TStatusLine::Show(const String& Dir, std::int64_t Count) {
  if (!FEnabled) return;
  FDir.assign(Dir);  // the buffer is reused: no allocation per directory
  Show(Count);
}

void TStatusLine::Show(std::int64_t Count) {
  if (!FEnabled) return;
  FCount = Count;
  const auto now = std::chrono::steady_clock::now();
  // FNext starts at the clock's epoch, so the first Show draws at once.
  if (now < FNext) return;
  FNext = now + FInterval;
  Draw();
}

void TStatusLine::Message(std::string_view Text) {
  Wipe();
  std::string line = "qelgrep: ";
  if (FTerminal) {
    AppendTerminalText(line, Text);
  } else {
    line += Text;
  }
  line.push_back('\n');
  Write(line);
}

void TStatusLine::Output(std::string_view Text) {
  Wipe();
  std::string line(Text);
  line.push_back('\n');
  Write(line);
}

void TStatusLine::Wipe() {
  if (!FDrawn) return;
  Write(kWipe);
  FDrawn = false;
}

void TStatusLine::Draw() {
  struct winsize ws {};
  unsigned width = 80;
  // Falls back to 80 columns when the ioctl fails or reports zero width.
  if (::ioctl(FFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  Write(std::string(kWipe) + Compose(StringToFileName(FDir), FCount, width));
  FDrawn = true;
}

std::string TStatusLine::Compose(std::string_view DirBytes, std::int64_t Count, unsigned Width) {
  std::string line = "Found: " + std::to_string(Count) + "  ";
  std::string dir;
  AppendTerminalText(dir, DirBytes);
  // One column per character; the last column stays free so the terminal
  // never wraps.
  const std::size_t room = Width > line.size() + 1 ? Width - line.size() - 1 : 0;
  std::size_t columns = 0;
  for (unsigned char c : dir)
    if (!IsContinuation(c)) ++columns;
  std::size_t from = 0;
  if (columns > room) {
    // Too narrow for even the ellipsis: only the count is shown.
    if (room == 0) return line;
    line += "\xE2\x80\xA6";  // an ellipsis for the cut-off start
    // Skips columns - room + 1 characters, one extra to make space for the ellipsis; with 10
    // characters and room 4, skip is 7, so characters 7 to 9 remain and the line gains 4 columns.
    for (std::size_t skip = columns - room + 1; from < dir.size(); ++from) {
      if (!IsContinuation((unsigned char)dir[from]) && skip-- == 0) break;
    }
  }
  line.append(dir, from);
  return line;
}

void TStatusLine::Write(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(FFd, s.data(), s.size());
    if (n > 0) {
      s.remove_prefix(std::size_t(n));
    } else if (n == 0 || errno != EINTR) {
      return;  // nothing more can be reported
    }
  }
}

}  // namespace qel
