// Standard error for qelgrep: messages, and the live status line (the count
// found and the directory being entered) redrawn at most ten times a second.
// Both are written by the thread that runs the search's events, so a message
// first wipes the status line and the next update that is due draws it
// again; the runner wipes it too before a record goes to a terminal on
// standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/QelTypes.h"

namespace qel {

class TStatusLine {
 public:
  // Enabled: draw the status line at all; Interval: the least time between
  // two draws.
  TStatusLine(int Fd, bool Enabled, std::chrono::milliseconds Interval = std::chrono::milliseconds(100));

  // Notes the directory being entered and the count; draws when due.
  void Show(const String& Dir, std::int64_t Count);
  // Notes the count; draws when due (with the last directory).
  void Show(std::int64_t Count);
  // Writes one message line ("qelgrep: " is added); on a terminal its
  // control and format characters are shown as "?".
  void Message(std::string_view Text);
  // Writes one line as it stands (no "qelgrep: "): output that belongs on
  // standard error, such as --stats.
  void Output(std::string_view Text);
  // Wipes the status line if it is drawn.
  void Wipe();
  bool Enabled() const { return FEnabled; }

  // The line as drawn for a width in columns (control and format
  // characters shown as "?", the directory cut at its start to fit); exposed
  // for tests.
  static std::string Compose(std::string_view DirBytes, std::int64_t Count, unsigned Width);

 private:
  void Draw();
  void Write(std::string_view s);

  int FFd;
  bool FTerminal;
  bool FEnabled;
  std::chrono::milliseconds FInterval;
  bool FDrawn = false;
  String FDir;
  std::int64_t FCount = 0;
  std::chrono::steady_clock::time_point FNext{};
};

}  // namespace qel
