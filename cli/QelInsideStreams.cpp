/*
 * Checks whether a found file is a container that the enabled sources read and, if it is, walks
 * its streams, reading each whole into Stream before handing it to Each. The first bytes decide
 * the kind and are passed on as the prefix, while the reader continues from a duplicate descriptor
 * placed just after them.
 */
#include "cli/QelInsideStreams.h"

#include <unistd.h>

#include <cerrno>

#include "cli/QelInterruptWatcher.h"
#include "platform/QelExceptions.h"
#include "source/QelContainerReader.h"
#include "source/QelSourceKind.h"

namespace qel {

bool ReadInside(TFileLines& File, const TQelSourceOptions& Sources, TFileLines& Stream, const TInsideEach& Each) {
  if (!Sources.Any()) return false;
  const std::string_view head = File.Bytes(0, std::int64_t(kSourceSniffBytes));
  const TQelSourceKind kind = SourceKindOf(head.data(), head.size(), Sources);
  if (kind == TQelSourceKind::Plain) return false;
  const std::string prefix(head);
  // A descriptor of its own: File keeps its position for whoever reads it.
  const int fd = ::dup(File.Fd());
  if (fd < 0) throw EReadError(SysErrorMessage(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::lseek(fd, off_t(prefix.size()), SEEK_SET) < 0) throw EReadError(SysErrorMessage(errno));
  struct Visitor : TQelStreamVisitor {
    TFileLines& Lines;
    const TInsideEach& Each;
    Visitor(TFileLines& l, const TInsideEach& e) : Lines(l), Each(e) {}
    bool Stream(const std::string& Name, TQelSourceStream& Text, const std::vector<TQelSourcePlace>& Places) override {
      std::string text;
      char chunk[1 << 16];
      // A Read of 0 ends the stream; the whole text is held in memory before Each sees it.
      for (std::size_t n; (n = Text.Read(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
      Lines.OpenText(std::move(text));
      return Each(Name, Places);
    }
  } visitor(Stream, Each);
  // Lets the container reader see Ctrl-C between its reads.
  static const std::function<bool()> interrupted = [] { return TInterruptWatcher::Interrupted(); };
  TQelContainerReader reader(Sources);
  reader.SetCancelCheck(&interrupted);
  reader.Read(kind, prefix, fd, visitor);
  return true;
}

}  // namespace qel
