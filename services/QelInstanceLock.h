// Single-instance detection. The first instance of a program holds an
// exclusive flock on a small file named after its upper-cased program name
// in $XDG_RUNTIME_DIR (without one: "<NAME>-<uid>" in the temporary
// directory), and keeps its four 32-bit words there: its process id, its
// application window, its main window, one unused. A later instance finds
// the lock taken and reads the words.
//
// The kernel releases the lock when the holder ends, however it ends, so a
// crashed first instance never makes later ones believe it still runs
// (named shared memory would outlive it). A file that is not ours (another
// user's, or a link) is not used: detection then answers "not running".
#pragma once

#include <array>
#include <cstdint>

#include "platform/QelTypes.h"

namespace qel {

class TQelInstanceLock {
 public:
  // Name: the program's file name; the lock file is its upper-cased form.
  explicit TQelInstanceLock(const String& Name);
  ~TQelInstanceLock();
  TQelInstanceLock(const TQelInstanceLock&) = delete;
  TQelInstanceLock& operator=(const TQelInstanceLock&) = delete;

  static String LockFileName(const String& Name);

  bool PrevRunning() const { return FPrevRunning; }
  bool Holder() const { return FHandle >= 0; }
  // The words: this instance's when it holds the lock, else the first one's.
  const std::array<std::uint32_t, 4>& Words() const { return FWords; }
  // Records a word (0..2) when this instance holds the lock.
  void SetWord(int Index, std::uint32_t Value);

 private:
  int FHandle = -1;
  bool FPrevRunning = false;
  std::array<std::uint32_t, 4> FWords{};
};

}  // namespace qel
