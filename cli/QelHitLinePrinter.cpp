// The lines and their context come from TQelHitLines; a line's hit pieces
// are merged into runs and it is printed whole or in windows around them.
#include "cli/QelHitLinePrinter.h"

#include <algorithm>
#include <optional>

#include "cli/QelInterruptWatcher.h"
#include "cli/QelTerminalText.h"
#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"
#include "source/QelInsideText.h"
#include "text/QelLineWindows.h"

namespace qel {

namespace {

constexpr std::int64_t kPiece = 1 << 20;  // bytes of a line written at a time
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

THitLinePrinter::THitLinePrinter(const TCliOptions& Options, std::shared_ptr<const TQelQuery> Query, TOutputBuffer& Out,
                                 THitLineStyle Style, TMessage Message)
    : O(Options), FOut(Out), FStyle(Style), FMessage(std::move(Message)), FPass(std::move(Query)) {
  FSources.Archives = Options.Archives;
  FSources.Documents = Options.Documents;
}

void THitLinePrinter::Found(const TQelFsFileRecord& r) {
  FoundAt(r, AT_FDCWD, StringToFileName(r.Directory + r.FileName), nullptr);
}

void THitLinePrinter::Found(const TQelFsFileRecord& r, const TQelWalkEntry& Entry) {
  const TQelFoundHits* known = Entry.Hits && Entry.Hits->Known ? Entry.Hits : nullptr;
  if (Entry.DirFd >= 0) {
    FoundAt(r, Entry.DirFd, std::string(Entry.RawName), known);
  } else {
    FoundAt(r, AT_FDCWD, StringToFileName(r.Directory + r.FileName), known);
  }
}

void THitLinePrinter::FoundAt(const TQelFsFileRecord& r, int DirFd, const std::string& Name,
                              const TQelFoundHits* Known) {
  FPath = StringToFileName(r.Directory + r.FileName);
  if (Known && O.Format == TOutputFormat::CountMatches) {
    // Counted while the walk read it: nothing to open.
    SetShownPath(FPath);
    FMatches += Known->Count;
    ++FFilesWithMatches;
    PrintCount(Known->Count);
    return;
  }
  std::string error;
  try {
    if (!FFile.Open(DirFd, Name.c_str(), error)) {
      FMessage(FPath + ": " + error);
      return;
    }
    if (!Known && FSources.Any() && FoundInside()) {
      FFile.Close();
      return;
    }
  } catch (const EAbort&) {
    FFile.Close();
    return;  // Ctrl-C: the run ends with what it printed
  } catch (const Exception& e) {
    FMessage("cannot read " + FPath);
    FFile.Close();
    return;
  }
  PrintStream(FFile, FPath, nullptr, Known);
  FFile.Close();
}

void THitLinePrinter::SetShownPath(const std::string& Path) {
  FShownPath.clear();
  if (FStyle.Terminal) {
    AppendTerminalText(FShownPath, Path);
  } else {
    FShownPath = Path;
  }
}

void THitLinePrinter::PrintCount(std::int64_t Count) {
  AppendPath();
  std::string& t = FOut.Text();
  t.push_back(':');
  t += std::to_string(Count);
  t.push_back('\n');
  FOut.EndRecord();
}

// A file that satisfies the expression with no hit in it (only NOT): its
// name, as -l shows it.
void THitLinePrinter::PrintMatchWithoutLines() {
  std::string& t = FOut.Text();
  if (FStyle.Heading && FAnyPrinted) t.push_back('\n');
  FAnyPrinted = true;
  AppendPath();
  t.push_back('\n');
  FOut.EndRecord();
}

// The streams of a container, each printed as a file of its own.
bool THitLinePrinter::FoundInside() {
  static const std::function<bool()> interrupted = [] { return TInterruptWatcher::Interrupted(); };
  return ReadInside(FFile, FSources, FStream, &interrupted, -1,
                    [this](const std::string& Name, const std::vector<TQelSourcePlace>& Places) {
                      PrintStream(FStream, Name.empty() ? FPath : FPath + "//" + Name, &Places);
                      return false;
                    });
}

void THitLinePrinter::PrintStream(TQelFileLines& Text, const std::string& Path,
                                  const std::vector<TQelSourcePlace>* Places, const TQelFoundHits* Known) {
  FText = &Text;
  FPlaces = Places && !Places->empty() ? Places : nullptr;
  SetShownPath(Path);
  FFileStarted = false;
  // Hits the walk had too many of to keep are found again here.
  if (Known && !Known->AllKept) Known = nullptr;
  const bool inside = Places != nullptr;
  const bool binary = Text.Binary() && !O.TextContent;
  // Lines print as their hits come; a count or a binary file's line only counts them.
  const bool lines = O.Format != TOutputFormat::CountMatches && !binary;
  std::optional<TQelHitLines> shown;
  if (lines) {
    shown.emplace(Text, O.Before, O.After, true, [this](const TQelShownLine& l) { ShowLine(l); });
    shown->JoinPieces(true);
  }
  std::int64_t hits = 0;
  bool changed = false;
  try {
    std::int64_t placed = 0;
    const std::int64_t given = FPass.Stream(
        Text, Known ? &Known->Hits : nullptr, Known ? Known->Units : TQelHitUnits::Bytes,
        [&](const TQelHitLine& h) {
          ++placed;
          if (shown) shown->Add(h);
        },
        lines, lines, changed);
    // Joined hits are counted as they came.
    hits = lines ? given : placed;
    if (shown) shown->Finish();
  } catch (const EAbort&) {
    return;  // Ctrl-C: the run ends with what it printed
  } catch (const Exception& e) {
    FMessage("cannot read " + Path);
    return;
  }
  const bool matched = Known || FPass.Matched();
  // A stream inside decides on its own: one without hits did not match.
  if (inside && hits == 0) return;
  if (changed && !inside) FMessage(FPath + ": changed since it was searched; showing what is there");
  FMatches += hits;
  if (hits > 0 || matched) ++FFilesWithMatches;
  std::string& t = FOut.Text();
  if (O.Format == TOutputFormat::CountMatches) {
    PrintCount(hits);
  } else if (binary) {
    if (FStyle.Heading && FAnyPrinted) t.push_back('\n');
    FAnyPrinted = true;
    AppendPath();
    t += ": binary file matches\n";
    FOut.EndRecord();
  } else if (hits == 0 && matched && !changed) {
    PrintMatchWithoutLines();
  }
}

void THitLinePrinter::AppendPath() {
  std::string& t = FOut.Text();
  t += FStyle.Colors.Path;
  t += FShownPath;
  t += FStyle.Colors.Reset;
}

void THitLinePrinter::ShowLine(const TQelShownLine& Line) {
  const bool context = O.Before > 0 || O.After > 0;
  const bool started = FFileStarted;
  StartFile();
  if (context && started && Line.Gap) FOut.Text() += "--\n";
  HitRuns(Line, FSegs);
  PrintLine(Line.Hit() ? Line.Number : -Line.Number, Line.Start, Line.End, FSegs);
}

void THitLinePrinter::StartFile() {
  if (FFileStarted) return;
  FFileStarted = true;
  std::string& t = FOut.Text();
  if (FStyle.Heading) {
    if (FAnyPrinted) t.push_back('\n');
    AppendPath();
    t.push_back('\n');
  } else if (FAnyPrinted && (O.Before > 0 || O.After > 0)) {
    t += "--\n";
  }
  FAnyPrinted = true;
}

void THitLinePrinter::Emit(std::int64_t From, std::int64_t To, bool Hit) {
  if (To <= From) return;
  std::string& t = FOut.Text();
  if (Hit) t += FStyle.Colors.Hit;
  for (std::int64_t at = From; at < To;) {
    std::int64_t end = std::min(To, at + kPiece);
    // A terminal shows a piece's bytes as characters: no piece ends inside one.
    if (end < To && FStyle.Terminal) end = std::max(at + 1, CharStart(*FText, end, at));
    const std::string_view b = FText->Bytes(at, end - at);
    if (b.empty()) break;  // the file shrank: what is there
    if (FStyle.Terminal) {
      AppendTerminalContent(t, b);
    } else {
      t.append(b);
    }
    at += std::int64_t(b.size());
    if (at < To) FOut.EndRecord();
  }
  if (Hit) t += FStyle.Colors.Reset;
}

// Line > 0: a hit line; below 0: the context line -Line.
void THitLinePrinter::PrintLine(std::int64_t Line, std::int64_t Start, std::int64_t End,
                                const std::vector<TQelByteSpan>& Segs) {
  const char sep = Line > 0 ? ':' : '-';
  std::string& t = FOut.Text();
  if (FPlaces) {
    // A document with pages: the page is the place, not the line.
    const TQelSourcePlace* place = PlaceAt(*FPlaces, Start);
    if (!FStyle.Heading) {
      AppendPath();
      if (place) t += "//";
    }
    if (place) t += place->Label;
    t.push_back(sep);
  } else {
    if (!FStyle.Heading) {
      AppendPath();
      t.push_back(sep);
    }
    t += FStyle.Colors.LineNumber;
    t += std::to_string(Line > 0 ? Line : -Line);
    t += FStyle.Colors.Reset;
    t.push_back(sep);
  }
  // The windows shown: the whole line, or with --max-columns around each hit.
  const std::int64_t max = O.MaxColumns > 0 ? O.MaxColumns : INT64_MAX;
  std::vector<TQelByteSpan>& windows = FWindows;
  LineWindows(*FText, Start, End, Segs, max, max, windows);
  std::size_t seg = 0;
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const auto [ws, we] = windows[w];
    if (ws > (w == 0 ? Start : windows[w - 1].second)) t += kEllipsis;
    std::int64_t at = ws;
    for (; seg < Segs.size() && Segs[seg].first < we; ++seg) {
      const std::int64_t s = std::max(Segs[seg].first, at), e = std::min(Segs[seg].second, we);
      if (e <= s) continue;
      Emit(at, s, false);
      Emit(s, e, true);
      at = e;
      if (Segs[seg].second > we) break;  // goes on in the next window
    }
    Emit(at, we, false);
  }
  if (windows.back().second < End) t += kEllipsis;
  t.push_back('\n');
  FOut.EndRecord();
}

}  // namespace qel
