// Where the hits of a content search lie in the file: from positions in the
// decoded text (or in the bytes) to byte offsets, line numbers, the byte
// range of each hit's line and its columns.
//
// The engine counts in UTF-16 code units of the text it decoded, content
// decoded as everywhere else (QelTextStream.h): UTF-8, a 4-byte sequence
// being two units, every byte outside a valid sequence one unit (its
// Windows-1252 character). The map decodes the file again the same way, a
// chunk at a time, so a 3 GiB file is never held: only a sequence cut by a
// chunk's end waits for the next one. Lines end at LF; a CR right before it
// belongs to the ending, a last line needs none. The file is read only up to
// the end of the line of the last hit (Done), so a caller that wants the
// first N hits gives only those. Hits may also come while the file is read
// (Begin, Add): each is handed on once placed, so however many hits a file
// has, only those on the line being read (or overlapping) are held.
//
// Bytes are walked sixteen at a time while they are ASCII and no hit starts
// or ends among them; line feeds are counted there from a vector compare.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A hit as the search found it: Start and Length in code units of the
// decoded content (0 is its first unit) or in bytes, see TQelHitUnits.
struct TQelTextHit {
  std::int64_t Start = 0;
  std::int64_t Length = 0;
  bool operator==(const TQelTextHit&) const = default;
};

enum class TQelHitUnits { Text, Bytes };

// A hit placed in the file.
struct TQelHitLine {
  std::int64_t Offset = 0;     // its first byte
  std::int64_t Size = 0;       // bytes it covers
  std::int64_t Line = 0;       // 1-based line of its first byte
  std::int64_t LineStart = 0;  // that line's bytes, without its LF or CRLF
  std::int64_t LineEnd = 0;
  std::int64_t EndLine = 0;    // line of its last byte: a wildcard match may run over line feeds
  std::int64_t Column = 0;     // code units of the decoded line before the hit
  std::int64_t EndColumn = 0;  // Column + the code units of the hit (past the line when it runs on)
  bool operator==(const TQelHitLine&) const = default;
};

class TQelHitLineMap {
 public:
  using TPlaced = std::function<void(const TQelHitLine& Hit)>;

  // Starts a file: the hits in any order, counted in Units; Lines() gives
  // them placed after Finish.
  void Start(std::vector<TQelTextHit> Hits, TQelHitUnits Units);
  // Starts a file whose hits come one at a time while its bytes are fed, so
  // that only the hits not handed on yet are held: each goes to Placed, in
  // the order added, once it is placed and (LineEnds) its line's end is seen;
  // without LineEnds its LineEnd is left 0.
  void Begin(TQelHitUnits Units, TPlaced Placed, bool LineEnds = true);
  // The next hit: it starts where the last one did or later, and not before
  // the bytes fed so far end.
  void Add(const TQelTextHit& Hit);
  // No hit comes after those added: from here Done may be true.
  void AllAdded() { FAllAdded = true; }
  // The next bytes of the file.
  void Feed(std::string_view Bytes);
  // Every hit is placed and its line's end seen: more bytes change nothing.
  bool Done() const { return FAllAdded && FNextStart == FAdded && FEnds.empty() && FPending.empty(); }
  // The file has ended. A hit that starts past the end (the file shrank
  // since it was searched) is dropped and counted in Missing; one that
  // ends past it (into the engine's closing padding) is cut at the end.
  void Finish();

  // After Finish of a file started by Start: the hits placed, sorted by
  // their start.
  const std::vector<TQelHitLine>& Lines() const { return FLines; }
  std::size_t Missing() const { return FMissing; }
  // Units walked: after Finish the file's length, unless Done stopped early.
  std::int64_t Reached() const { return FUnits == TQelHitUnits::Bytes ? FByte : FUnit; }

  // Start, then the file read from Fd's current position in chunks until
  // Done or its end, then Finish. Raises EReadError when a read fails.
  void MapFile(int Fd, std::vector<TQelTextHit> Hits, TQelHitUnits Units, std::size_t ChunkSize = 1 << 20);

 private:
  struct Target {
    std::int64_t at;
    std::int64_t hit;  // its number in the order added
    bool end;
  };
  // A hit added and not handed on yet.
  struct Live {
    TQelTextHit hit;
    TQelHitLine line;
    std::int64_t startUnit = 0;  // the unit count at its start
    signed char state = 0;       // 0 waiting, 1 started, 2 placed, -1 missing
    bool lineEnded = false;
  };
  struct End {
    std::int64_t at, hit;
    bool operator<(const End& o) const { return at != o.at ? at > o.at : hit > o.hit; }  // earliest on top
  };
  Live& LiveAt(std::int64_t Hit) { return FLive[std::size_t(Hit - FFirst)]; }
  std::int64_t NextAt() {
    const std::int64_t s = FNextStart < FAdded ? LiveAt(FNextStart).hit.Start : INT64_MAX;
    return FEnds.empty() ? s : std::min(s, FEnds.front().at);
  }
  Target TakeTarget();
  template <bool Bytes>
  std::size_t Scan(const unsigned char* P, std::size_t N, bool Eof);
  void Place(const Target& T, bool Inside, std::int64_t Len, std::int64_t Width);
  void EndLineAt(std::int64_t LineEnd);
  void HandOn();

  TQelHitUnits FUnits = TQelHitUnits::Text;
  TPlaced FPlaced;  // empty: into FLines
  bool FLineEnds = true;
  std::vector<TQelHitLine> FLines;
  std::deque<Live> FLive;
  std::int64_t FFirst = 0;      // number of FLive's first hit
  std::int64_t FAdded = 0;      // hits added
  std::int64_t FNextStart = 0;  // the next hit whose start is to be placed
  std::vector<End> FEnds;       // a heap: the ends of the hits started
  bool FAllAdded = false;
  std::vector<std::int64_t> FPending;  // started on the current line, its end not yet seen
  std::string FCarry;                  // bytes of a sequence cut by the last chunk
  std::int64_t FByte = 0, FUnit = 0;   // where the walk stands
  std::int64_t FLine = 1, FLineStart = 0, FLineStartUnit = 0;
  unsigned char FPrev = 0;  // the byte before FByte
  std::size_t FMissing = 0;
  bool FFinished = false;
};

}  // namespace qel
