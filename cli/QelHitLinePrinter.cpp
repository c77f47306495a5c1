// The lines and their context come from TQelHitLines; a line's hit pieces
// are merged into runs and it is printed whole or in windows around them.
#include "cli/QelHitLinePrinter.h"

#include <algorithm>

#include "cli/QelInterruptWatcher.h"
#include "cli/QelTerminalText.h"
#include "platform/QelExceptions.h"
#include "platform/QelUnicode.h"
#include "source/QelInsideText.h"

namespace qel {

namespace {

constexpr std::int64_t kPiece = 1 << 20;  // bytes of a line written at a time
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

THitLinePrinter::THitLinePrinter(const TCliOptions& Options, TOutputBuffer& Out, THitLineStyle Style, TMessage Message)
    : O(Options), FOut(Out), FStyle(Style), FMessage(std::move(Message)), FPass(Options) {
  FSources.Archives = Options.Archives;
  FSources.Documents = Options.Documents;
}

void THitLinePrinter::Found(const TQelFsFileRecord& r) {
  FPath = StringToFileName(r.Directory + r.FileName);
  std::string error;
  try {
    if (!FFile.Open(FPath, error)) {
      FMessage(FPath + ": " + error);
      return;
    }
    if (FSources.Any() && FoundInside()) {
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
  PrintStream(FFile, FPath, nullptr);
  FFile.Close();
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
                                  const std::vector<TQelSourcePlace>* Places) {
  FText = &Text;
  FPlaces = Places && !Places->empty() ? Places : nullptr;
  FShownPath.clear();
  if (FStyle.Terminal) {
    AppendTerminalText(FShownPath, Path);
  } else {
    FShownPath = Path;
  }
  FFileStarted = false;
  std::vector<TQelHitLine> hits;
  bool changed = false;
  const bool inside = Places != nullptr;
  try {
    hits = FPass.Find(Text, changed);
  } catch (const EAbort&) {
    return;  // Ctrl-C: the run ends with what it printed
  } catch (const Exception& e) {
    FMessage("cannot read " + Path);
    return;
  }
  // A stream inside decides on its own: one without hits did not match.
  if (inside && hits.empty()) return;
  if (changed && !inside) FMessage(FPath + ": changed since it was searched; showing what is there");
  FMatches += std::int64_t(hits.size());
  if (!hits.empty()) ++FFilesWithMatches;
  std::string& t = FOut.Text();
  if (O.Format == TOutputFormat::CountMatches) {
    AppendPath();
    t.push_back(':');
    t += std::to_string(hits.size());
    t.push_back('\n');
    FOut.EndRecord();
  } else if (Text.Binary() && !O.TextContent) {
    if (FStyle.Heading && FAnyPrinted) t.push_back('\n');
    FAnyPrinted = true;
    AppendPath();
    t += ": binary file matches\n";
    FOut.EndRecord();
  } else if (!hits.empty()) {
    try {
      TQelHitLines lines(Text, O.Before, O.After, true, [this](const TQelShownLine& l) { ShowLine(l); });
      for (const TQelHitLine& h : hits) lines.Add(h);
      lines.Finish();
    } catch (const Exception&) {
      FMessage("cannot read " + Path);
    }
  }
}

void THitLinePrinter::AppendPath() {
  std::string& t = FOut.Text();
  t += FStyle.Colors.Path;
  t += FShownPath;
  t += FStyle.Colors.Reset;
}

// Overlapping hits ("aa" in "aaa", a word inside a phrase) mark one run.
void THitLinePrinter::ShowLine(const TQelShownLine& Line) {
  const bool context = O.Before > 0 || O.After > 0;
  const bool started = FFileStarted;
  StartFile();
  if (context && started && Line.Gap) FOut.Text() += "--\n";
  auto& s = FSegs;
  s.clear();
  for (const TQelLinePiece& p : Line.Pieces) s.emplace_back(p.From, p.To);
  std::sort(s.begin(), s.end());
  std::size_t k = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].first <= s[k].second) {
      s[k].second = std::max(s[k].second, s[i].second);
    } else {
      s[++k] = s[i];
    }
  }
  s.resize(s.empty() ? 0 : k + 1);
  PrintLine(Line.Hit() ? Line.Number : -Line.Number, Line.Start, Line.End, s);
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

// The first byte of the character that holds Offset (not before Floor).
std::int64_t THitLinePrinter::CharStart(std::int64_t Offset, std::int64_t Floor) {
  for (int back = 0; back < 3 && Offset > Floor; ++back) {
    const std::string_view b = FText->Bytes(Offset, 1);
    if (b.empty() || (static_cast<unsigned char>(b[0]) & 0xC0) != 0x80) break;
    --Offset;
  }
  return Offset;
}

void THitLinePrinter::Emit(std::int64_t From, std::int64_t To, bool Hit) {
  if (To <= From) return;
  std::string& t = FOut.Text();
  if (Hit) t += FStyle.Colors.Hit;
  for (std::int64_t at = From; at < To;) {
    const std::string_view b = FText->Bytes(at, std::min(kPiece, To - at));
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
                                const std::vector<std::pair<std::int64_t, std::int64_t>>& Segs) {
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
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
  const std::int64_t max = O.MaxColumns;
  if (max <= 0 || End - Start <= max) {
    windows.emplace_back(Start, End);
  } else if (Segs.empty()) {
    windows.emplace_back(Start, CharStart(Start + max, Start));
  } else {
    for (const auto& [s, e] : Segs) {
      // The hit in the middle of max bytes; a longer hit shows its start.
      std::int64_t ws = s, we = s + max;
      if (e - s < max) {
        ws = std::max(Start, s - (max - (e - s)) / 2);
        we = ws + max;
      }
      ws = CharStart(ws, Start);
      we = CharStart(std::min(End, we), ws);
      if (!windows.empty() && ws <= windows.back().second) {
        windows.back().second = std::max(windows.back().second, we);
      } else {
        windows.emplace_back(ws, std::max(we, ws));
      }
    }
  }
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
