// The index service's protocol, on a Unix stream socket: the client sends
// one request, the service answers and closes. Every message is a frame: a
// 32-bit little-endian length, then that many bytes. A request frame holds
// at most kQelMaxRequest bytes, an answer frame at most kQelMaxFrame;
// inside them, numbers are LEB128 varints and texts are a varint length
// followed by the bytes.
//
//   request   version, kind, then by kind:
//     Search    start directories (real paths), masks, excluded directory
//               masks (UTF-8), attribute mask, recurse, needs, every-entry
//               flag, expression (UTF-8; empty: none), match case, whole
//               words, word breaks, NEAR length, the two wildcard characters
//     Status    nothing
//     Watch     directories (real paths) to index and watch
//     Stop      nothing
//   answer    a first frame with a status (Ok, Refused, Error) and a text
//             (why, when not Ok); for a served Search, frames of items
//             (QelWalkSource.h) follow, the last one ending with End; for
//             Status, one frame of roots.
//
// Decoding checks every length against what is left and every count and
// text against its bound, so a malformed frame is an error, never a read
// beyond it; TQelWireReader raises EQelWireError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelTypes.h"
#include "search/QelWalkSource.h"

namespace qel {

constexpr std::uint32_t kQelProtocolVersion = 1;
constexpr std::size_t kQelMaxRequest = std::size_t(1) << 20;
constexpr std::size_t kQelMaxFrame = std::size_t(1) << 20;

enum class TQelRequestKind : std::uint8_t { Search = 1, Status = 2, Watch = 3, Stop = 4 };
enum class TQelAnswerStatus : std::uint8_t { Ok = 0, Refused = 1, Error = 2 };

class EQelWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TQelWireWriter {
 public:
  void Varint(std::uint64_t V);
  void Bytes(std::string_view B);
  void Text(StringView T);  // as UTF-8 (lone surrogates escaped)
  std::string& Buffer() { return FOut; }

 private:
  std::string FOut;
};

class TQelWireReader {
 public:
  explicit TQelWireReader(std::string_view In) : FIn(In) {}
  std::uint64_t Varint(std::uint64_t Max = UINT64_MAX);
  std::string_view Bytes(std::size_t Max);
  String Text(std::size_t Max);
  bool AtEnd() const { return FAt == FIn.size(); }
  std::size_t Position() const { return FAt; }

 private:
  std::string_view FIn;
  std::size_t FAt = 0;
};

// A search as the client asks it.
struct TQelServiceSearchRequest {
  std::vector<std::string> Roots;  // the real paths of the start directories
  TQelWalkRequest Walk;            // StartDirs left empty on the wire
  bool EveryEntry = true;          // false: entries the index rules out are left out
  String Expression;
  bool MatchCase = false, WholeWords = false;
  std::uint8_t WordBreaks = 0;
  std::int64_t NearLength = 0;
  Char AnySingle = u'?', AnySequence = u'*';
};

struct TQelRootStatus {
  std::string Path;
  bool Watched = false;
  std::string Why;  // when not watched
  std::int64_t Files = 0;
  std::int64_t Pending = 0;    // files whose content is not indexed yet
  std::int64_t Events = 0;     // events applied since the service started
  std::int64_t LastEvent = 0;  // when the last one was applied (seconds), 0: none
  std::int64_t Queued = 0;     // events read but not applied yet
  std::int64_t Scans = 0;      // scans of the whole tree (again after lost events)
};

std::string EncodeSearchRequest(const TQelServiceSearchRequest& R);
std::string EncodeSimpleRequest(TQelRequestKind Kind);
std::string EncodeWatchRequest(const std::vector<std::string>& Dirs);
// The kind of a request frame, after checking its version.
TQelRequestKind DecodeRequestKind(TQelWireReader& In);
TQelServiceSearchRequest DecodeSearchRequest(TQelWireReader& In);
std::vector<std::string> DecodeWatchRequest(TQelWireReader& In);

std::string EncodeAnswerHead(TQelAnswerStatus Status, std::string_view Text);
void DecodeAnswerHead(TQelWireReader& In, TQelAnswerStatus& Status, std::string& Text);
std::string EncodeStatus(const std::vector<TQelRootStatus>& Roots);
std::vector<TQelRootStatus> DecodeStatus(TQelWireReader& In);

// The items of a served walk, appended to a frame's payload.
enum class TQelItemTag : std::uint8_t { End = 0, Enter = 1, DirError = 2, Entry = 3, RuledOut = 4 };
void AppendEnter(std::string& Out, std::size_t Start, std::size_t Depth, std::string_view Name);
void AppendDirError(std::string& Out, int Error);
void AppendEntry(std::string& Out, std::string_view Name, unsigned char DType, bool MayMatch);
inline void AppendEnd(std::string& Out) { Out.push_back(char(TQelItemTag::End)); }
// The next item of Items from At; false at End. Raises on a malformed item.
bool DecodeItem(std::string_view Items, std::size_t& At, TQelServedItem& Item);

}  // namespace qel
