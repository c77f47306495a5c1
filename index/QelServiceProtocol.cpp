/*
 * Encodes and decodes the index service's messages: requests, the answer's head, the roots' status
 * and the items of a served walk. TQelWireWriter appends varints and length-prefixed bytes to a
 * string, and TQelWireReader consumes them from a view, bounding every number it reads. Each
 * Encode function writes its fields in exactly the order its Decode counterpart reads them, so the
 * two must change together. A request starts with Head's version and kind, which DecodeRequestKind
 * checks before the kind's own decoder reads the rest. Walk items are appended straight to a
 * caller's payload and read back one at a time by DecodeItem.
 */
#include "index/QelServiceProtocol.h"

#include "platform/QelUnicode.h"

namespace qel {

namespace {

// Bounds on decoded values: a path or text of at most 65536 bytes, and a list count or single name
// of at most 4096.
constexpr std::size_t kMaxPath = 1 << 16;
constexpr std::size_t kMaxList = 1 << 12;
constexpr std::size_t kMaxText = 1 << 16;
constexpr std::size_t kMaxName = 1 << 12;

// A list is its count, then each element; ReadTexts reads the same layout.
void WriteTexts(TQelWireWriter& W, const std::vector<String>& List) {
  W.Varint(List.size());
  for (const String& t : List) W.Text(t);
}

std::vector<String> ReadTexts(TQelWireReader& R) {
  // The count is bounded before the vector is sized, so a bad count cannot allocate more than 4096
  // elements.
  std::vector<String> out(std::size_t(R.Varint(kMaxList)));
  for (String& t : out) t = R.Text(kMaxText);
  return out;
}

void WritePaths(TQelWireWriter& W, const std::vector<std::string>& List) {
  W.Varint(List.size());
  for (const std::string& p : List) W.Bytes(p);
}

std::vector<std::string> ReadPaths(TQelWireReader& R) {
  std::vector<std::string> out(std::size_t(R.Varint(kMaxList)));
  for (std::string& p : out) p = R.Bytes(kMaxPath);
  return out;
}

// No separator and no NUL: one name of a directory.
bool IsName(std::string_view Name) {
  return Name.find('/') == std::string_view::npos && Name.find('\0') == std::string_view::npos;
}

// Every request begins with the version, then the kind's number; the request encoders start from
// this buffer and append to it.
std::string Head(TQelRequestKind Kind) {
  TQelWireWriter w;
  w.Varint(kQelProtocolVersion);
  w.Varint(std::uint64_t(Kind));
  return std::move(w.Buffer());
}

}  // namespace

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 (0x12C)
// goes out as 0xAC 0x02. char() keeps only the low eight bits, so ORing in 0x80 leaves the low
// seven plus the continuation bit.
void TQelWireWriter::Varint(std::uint64_t V) {
  while (V >= 0x80) {
    FOut.push_back(char(V | 0x80));
    V >>= 7;
  }
  FOut.push_back(char(V));
}

void TQelWireWriter::Bytes(std::string_view B) {
  Varint(B.size());
  FOut.append(B);
}

void TQelWireWriter::Text(StringView T) { Bytes(Utf8Encode(T, Utf8Policy::Escape)); }

// Gathers 7 bits per byte until a byte without the continuation bit. The tenth byte (shift 63) may
// carry only its lowest bit, because higher bits would fall off 64 bits. A continuation after it
// is too long. Max is checked against the whole value.
std::uint64_t TQelWireReader::Varint(std::uint64_t Max) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    if (FAt == FIn.size()) throw EQelWireError("a number is cut");
    if (shift > 63) throw EQelWireError("a number is too long");
    const unsigned char b = static_cast<unsigned char>(FIn[FAt++]);
    if (shift == 63 && (b & 0x7E)) throw EQelWireError("a number is too large");
    v |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  if (v > Max) throw EQelWireError("a number is out of bounds");
  return v;
}

std::string_view TQelWireReader::Bytes(std::size_t Max) {
  // The length is bounded by Max first, then by what is left. The subtraction cannot wrap, because
  // FAt never passes the end.
  const std::size_t n = std::size_t(Varint(Max));
  if (n > FIn.size() - FAt) throw EQelWireError("a text is cut");
  // The view points into the reader's input and is valid only while that buffer lives.
  const std::string_view out = FIn.substr(FAt, n);
  FAt += n;
  return out;
}

String TQelWireReader::Text(std::size_t Max) { return Utf8Decode(Bytes(Max), Utf8Policy::Escape); }

// The field order here is the wire layout. Flags go as 0 or 1, and the wildcards as their code
// unit values, which the decoder bounds at 0xFFFF.
std::string EncodeSearchRequest(const TQelServiceSearchRequest& R) {
  TQelWireWriter w;
  w.Buffer() = Head(TQelRequestKind::Search);
  WritePaths(w, R.Roots);
  WriteTexts(w, R.Walk.Masks);
  WriteTexts(w, R.Walk.ExcludeDirMasks);
  w.Varint(R.Walk.AttributeMask);
  w.Varint(R.Walk.Recurse);
  w.Varint(R.Walk.Needs);
  w.Varint(R.EveryEntry);
  w.Text(R.Expression);
  w.Varint(R.MatchCase);
  w.Varint(R.WholeWords);
  w.Varint(R.WordBreaks);
  w.Varint(std::uint64_t(R.NearLength));
  w.Varint(R.AnySingle);
  w.Varint(R.AnySequence);
  return std::move(w.Buffer());
}

std::string EncodeSimpleRequest(TQelRequestKind Kind) { return Head(Kind); }

std::string EncodeWatchRequest(const std::vector<std::string>& Dirs) {
  TQelWireWriter w;
  w.Buffer() = Head(TQelRequestKind::Watch);
  WritePaths(w, Dirs);
  return std::move(w.Buffer());
}

TQelRequestKind DecodeRequestKind(TQelWireReader& In) {
  // The version is checked before anything else is read. The kind must lie between 1 and 4.
  if (In.Varint() != kQelProtocolVersion) throw EQelWireError("another version of the protocol");
  const std::uint64_t kind = In.Varint(4);
  if (kind < 1) throw EQelWireError("an unknown request");
  return TQelRequestKind(kind);
}

TQelServiceSearchRequest DecodeSearchRequest(TQelWireReader& In) {
  TQelServiceSearchRequest r;
  r.Roots = ReadPaths(In);
  // A request with no roots or no masks is refused here as malformed.
  if (r.Roots.empty()) throw EQelWireError("a search of no directory");
  r.Walk.Masks = ReadTexts(In);
  if (r.Walk.Masks.empty()) throw EQelWireError("a search without masks");
  r.Walk.ExcludeDirMasks = ReadTexts(In);
  r.Walk.AttributeMask = std::uint32_t(In.Varint(UINT32_MAX));
  r.Walk.Recurse = In.Varint(1) != 0;
  r.Walk.Needs = unsigned(In.Varint(0xFF));
  r.EveryEntry = In.Varint(1) != 0;
  r.Expression = In.Text(kMaxText);
  r.MatchCase = In.Varint(1) != 0;
  r.WholeWords = In.Varint(1) != 0;
  r.WordBreaks = std::uint8_t(In.Varint(0xFF));
  // NearLength is accepted only from 0 to INT32_MAX, and each flag only as 0 or 1.
  r.NearLength = std::int64_t(In.Varint(INT32_MAX));
  r.AnySingle = Char(In.Varint(0xFFFF));
  r.AnySequence = Char(In.Varint(0xFFFF));
  // Trailing bytes fail the request, which keeps encoder and decoder in step.
  if (!In.AtEnd()) throw EQelWireError("bytes after the request");
  return r;
}

std::vector<std::string> DecodeWatchRequest(TQelWireReader& In) {
  std::vector<std::string> dirs = ReadPaths(In);
  if (!In.AtEnd()) throw EQelWireError("bytes after the request");
  return dirs;
}

std::string EncodeAnswerHead(TQelAnswerStatus Status, std::string_view Text) {
  TQelWireWriter w;
  w.Varint(std::uint64_t(Status));
  w.Bytes(Text);
  return std::move(w.Buffer());
}

void DecodeAnswerHead(TQelWireReader& In, TQelAnswerStatus& Status, std::string& Text) {
  Status = TQelAnswerStatus(In.Varint(2));
  Text = In.Bytes(kMaxText);
}

// Per root: path, watched flag, reason, then six counters as varints. DecodeStatus bounds each
// counter at INT64_MAX, so only non-negative counters decode.
std::string EncodeStatus(const std::vector<TQelRootStatus>& Roots) {
  TQelWireWriter w;
  w.Varint(Roots.size());
  for (const TQelRootStatus& r : Roots) {
    w.Bytes(r.Path);
    w.Varint(r.Watched);
    w.Bytes(r.Why);
    for (const std::int64_t v : {r.Files, r.Pending, r.Events, r.LastEvent, r.Queued, r.Scans})
      w.Varint(std::uint64_t(v));
  }
  return std::move(w.Buffer());
}

std::vector<TQelRootStatus> DecodeStatus(TQelWireReader& In) {
  std::vector<TQelRootStatus> out(std::size_t(In.Varint(kMaxList)));
  for (TQelRootStatus& r : out) {
    r.Path = In.Bytes(kMaxPath);
    r.Watched = In.Varint(1) != 0;
    r.Why = In.Bytes(kMaxText);
    for (std::int64_t* v : {&r.Files, &r.Pending, &r.Events, &r.LastEvent, &r.Queued, &r.Scans})
      *v = std::int64_t(In.Varint(INT64_MAX));
  }
  return out;
}

// Swapping Out into a writer lets the varint helpers append in place without copying the payload;
// the second swap hands it back.
void AppendEnter(std::string& Out, std::size_t Start, std::size_t Depth, std::string_view Name) {
  TQelWireWriter w;
  std::swap(w.Buffer(), Out);
  w.Buffer().push_back(char(TQelItemTag::Enter));
  w.Varint(Start);
  w.Varint(Depth);
  w.Bytes(Name);
  std::swap(w.Buffer(), Out);
}

void AppendDirError(std::string& Out, int Error) {
  TQelWireWriter w;
  std::swap(w.Buffer(), Out);
  w.Buffer().push_back(char(TQelItemTag::DirError));
  w.Varint(std::uint64_t(Error));
  std::swap(w.Buffer(), Out);
}

void AppendEntry(std::string& Out, std::string_view Name, unsigned char DType, bool MayMatch) {
  // The hot item: a tag, the type and the name with a one-byte length when
  // it fits.
  Out.push_back(char(MayMatch ? TQelItemTag::Entry : TQelItemTag::RuledOut));
  // The type goes out as one raw byte. Directory entry types are small, so that byte is also the
  // one-byte varint DecodeItem reads.
  Out.push_back(char(DType));
  TQelWireWriter w;
  std::swap(w.Buffer(), Out);
  w.Bytes(Name);
  std::swap(w.Buffer(), Out);
}

// Reads the tagged item at At and moves At past it. Names must be single components, so a decoded
// name never holds '/' or NUL.
bool DecodeItem(std::string_view Items, std::size_t& At, TQelServedItem& Item) {
  if (At >= Items.size()) throw EQelWireError("the walk is cut");
  const auto tag = TQelItemTag(static_cast<unsigned char>(Items[At]));
  TQelWireReader in(Items.substr(At + 1));
  switch (tag) {
    case TQelItemTag::End: ++At; return false;
    case TQelItemTag::Enter:
      Item.Kind = TQelServedItem::TKind::Enter;
      Item.Start = std::size_t(in.Varint(kMaxList));
      Item.Depth = std::size_t(in.Varint(UINT32_MAX));
      Item.Name = in.Bytes(kMaxName);
      // Only the start directory (depth 0) has an empty name; every deeper directory must have
      // one.
      if ((Item.Depth == 0) != Item.Name.empty() || !IsName(Item.Name))
        throw EQelWireError("a directory's name is wrong");
      break;
    case TQelItemTag::DirError:
      Item.Kind = TQelServedItem::TKind::DirError;
      Item.Error = int(in.Varint(4095));
      break;
    case TQelItemTag::Entry:
    case TQelItemTag::RuledOut: {
      Item.Kind = TQelServedItem::TKind::Entry;
      Item.MayMatch = tag == TQelItemTag::Entry;
      Item.DType = static_cast<unsigned char>(in.Varint(0xFF));
      Item.Name = in.Bytes(kMaxName);
      if (Item.Name.empty() || !IsName(Item.Name)) throw EQelWireError("an entry's name is not a name");
      break;
    }
    default: throw EQelWireError("an unknown item");
  }
  // Position counts from the byte after the tag, hence the 1.
  At += 1 + in.Position();
  return true;
}

}  // namespace qel
