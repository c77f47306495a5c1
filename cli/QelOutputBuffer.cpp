/*
 * Writes the buffer to its descriptor, and turns the end of a mode into an exit status.
 */
#include "cli/QelOutputBuffer.h"

#include <errno.h>
#include <unistd.h>

#include "cli/QelStatusLine.h"
#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"

namespace qel {

TOutputBuffer::TOutputBuffer(int Fd, std::size_t Block) : FFd(Fd), FBlock(Block) { FText.reserve(Block + 4096); }

bool TOutputBuffer::Flush() {
  std::size_t done = 0;
  // Partial writes continue from done and EINTR retries; a zero write counts as EIO. Once FError
  // is set nothing more is written, yet the text is still cleared, so later output is dropped.
  while (FError == 0 && done < FText.size()) {
    const ssize_t n = ::write(FFd, FText.data() + done, FText.size() - done);
    if (n > 0) {
      done += std::size_t(n);
    } else if (n == 0) {
      FError = EIO;
    } else if (errno != EINTR) {
      FError = errno;
    }
  }
  FText.clear();
  return FError == 0;
}

int FinishOutput(TOutputBuffer& Out, TStatusLine& Err, int Status) {
  if (Out.Flush() || Out.Error() == EPIPE || Status == 130) return Status;
  Err.Message("write error: " + ToUtf8(SysErrorMessage(Out.Error())));
  return 2;
}

}  // namespace qel
