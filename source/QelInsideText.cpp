/*
 * Tells whether an open file is a container and, if it is, reads each stream inside it into a
 * TQelFileLines for a callback. The sniffed first bytes pick the kind, and a duplicated descriptor
 * placed right after them goes to a TQelContainerReader. A local visitor copies each stream's
 * text, cut at Limit, before it calls Each.
 */
#include "source/QelInsideText.h"

#include <unistd.h>

#include <cerrno>

#include "platform/QelExceptions.h"
#include "source/QelContainerReader.h"
#include "source/QelSourceKind.h"

namespace qel {

bool ReadInside(TQelFileLines& File, const TQelSourceOptions& Sources, TQelFileLines& Stream,
                const std::function<bool()>* Cancel, std::int64_t Limit, const TQelInsideEach& Each, int* Problem) {
  if (!Sources.Any() || File.Fd() < 0) return false;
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
  // The reader takes Prefix as already read and goes on from this offset.
  if (::lseek(fd, off_t(prefix.size()), SEEK_SET) < 0) throw EReadError(SysErrorMessage(errno));
  struct Visitor : TQelStreamVisitor {
    TQelFileLines& Lines;
    std::int64_t Limit;
    const TQelInsideEach& Each;
    Visitor(TQelFileLines& l, std::int64_t m, const TQelInsideEach& e) : Lines(l), Limit(m), Each(e) {}
    bool Stream(const std::string& Name, TQelSourceStream& Text, const std::vector<TQelSourcePlace>& Places) override {
      std::string text;
      char chunk[1 << 16];
      // Reading stops once Limit bytes are held; the last chunk can overshoot. For example, with a
      // Limit of 100, one chunk of 65536 bytes is cut back to 100 below.
      for (std::size_t n; (Limit < 0 || std::int64_t(text.size()) < Limit) && (n = Text.Read(chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
      if (Limit >= 0 && std::int64_t(text.size()) > Limit) text.resize(std::size_t(Limit));
      Lines.OpenText(std::move(text));
      return Each(Name, Places);
    }
  } visitor(Stream, Limit, Each);
  TQelContainerReader reader(Sources);
  reader.SetCancelCheck(Cancel);
  // Its result is not passed on; the true returned below only means File was a container.
  reader.Read(kind, prefix, fd, visitor);
  if (Problem) *Problem = reader.Problem();
  return true;
}

}  // namespace qel
