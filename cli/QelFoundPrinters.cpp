// The printers behind MakeFoundPrinter. Paths are written as the exact bytes
// of the names on disk, or on a terminal with their control and format
// characters shown as "?". Consecutive files mostly share their directory,
// so its text is converted once per directory, not once per file.
#include <string>

#include "cli/QelDateText.h"
#include "cli/QelFoundPrinter.h"
#include "cli/QelJsonText.h"
#include "cli/QelTerminalText.h"
#include "platform/QelUnicode.h"

namespace qel {

namespace {

using TConvert = void (*)(std::string&, StringView);

// A directory text converted once and reused while it repeats.
class TDirectoryCache {
 public:
  // Get converts only when Dir differs from the last directory seen. FValid forces the first call
  // to convert even if Dir equals the empty default FDir.
  explicit TDirectoryCache(TConvert Conv) : FConvert(Conv) {}
  const std::string& Get(const String& Dir) {
    if (!FValid || Dir != FDir) {
      FDir = Dir;
      FText.clear();
      FConvert(FText, Dir);
      FValid = true;
    }
    return FText;
  }

 private:
  TConvert FConvert;
  String FDir;
  std::string FText;
  bool FValid = false;
};

void AppendFileName(std::string& Out, StringView s) { Out += StringToFileName(s); }
// On a terminal, control and format characters are shown as "?"; elsewhere the name's exact bytes
// are written.
void AppendTerminalFileName(std::string& Out, StringView s) { AppendTerminalText(Out, StringToFileName(s)); }

// The path plus attributes, size and all three dates, needed by --long and JSON.
constexpr TQelFsResults kAllFields{
    srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate};

// The full path, or with --long the tab-separated fields; one record each.
class TLinePrinter : public TFoundPrinter {
 public:
  // FDir is built from FName, which works only because FName is declared before FDir.
  TLinePrinter(TOutputBuffer& Out, char Terminator, bool Long, bool Terminal)
      : FOut(Out),
        FTerminator(Terminator),
        FLong(Long),
        FName(Terminal ? AppendTerminalFileName : AppendFileName),
        FDir(FName) {}
  TQelFsResults Needs() const override { return FLong ? kAllFields : TFoundPrinter::Needs(); }
  // Paths gives the directory text followed by the name. Long gives name, directory, size,
  // created, accessed, modified and attributes, separated by tabs. An entry with StatError gets
  // four "?" for its size and dates.
  void Found(const TQelFsFileRecord& r) override {
    std::string& t = FOut.Text();
    if (!FLong) {
      t += FDir.Get(r.Directory);
      FName(t, r.FileName);
    } else {
      FName(t, r.FileName);
      t.push_back('\t');
      t += FDir.Get(r.Directory);
      t.push_back('\t');
      if (r.StatError) {
        t += "?\t?\t?\t?";
      } else {
        t += std::to_string(r.FileSize);
        for (TDateTime d : {r.CreateDate, r.LastAccess, r.LastModified}) {
          t.push_back('\t');
          AppendDateTimeText(t, d);
        }
      }
      t.push_back('\t');
      t += ToUtf8(r.AttributeString);
    }
    // The terminator is NUL with -0, otherwise a line feed.
    t.push_back(FTerminator);
    FOut.EndRecord();
  }

 private:
  TOutputBuffer& FOut;
  char FTerminator;
  bool FLong;
  TConvert FName;
  TDirectoryCache FDir;
};

class TJsonPrinter : public TFoundPrinter {
 public:
  TJsonPrinter(TOutputBuffer& Out, TDetailSource Details) : FOut(Out), FDetails(std::move(Details)) {}
  TQelFsResults Needs() const override { return kAllFields; }
  // Writes one JSON object per line, always ending in a line feed whatever -0 says. The directory
  // goes through the cache as JSON string text. The name is written as a JSON string.
  void Found(const TQelFsFileRecord& r) override {
    std::string& t = FOut.Text();
    t += "{\"directory\":";
    t += FDir.Get(r.Directory);
    t += ",\"name\":";
    AppendJsonString(t, r.FileName);
    t += ",\"attributes\":";
    AppendJsonString(t, r.AttributeString);
    if (r.StatError) {
      t += ",\"size\":null,\"created\":null,\"accessed\":null,\"modified\":null";
    } else {
      t += ",\"size\":";
      t += std::to_string(r.FileSize);
      // Each name opens its value's quote, and the quote pushed after the date closes it.
      const char* names[] = {",\"created\":\"", ",\"accessed\":\"", ",\"modified\":\""};
      const TDateTime dates[] = {r.CreateDate, r.LastAccess, r.LastModified};
      for (int i = 0; i < 3; ++i) {
        t += names[i];
        AppendDateTimeText(t, dates[i]);
        t.push_back('"');
      }
    }
    // Details are asked for each record. "inside" appears only for a stream inside a container.
    // Places are omitted when no position has a known place.
    if (FDetails) {
      const TFoundDetail d = FDetails(r);
      if (!d.Inside.empty()) {
        t += ",\"inside\":";
        AppendJsonString(t, FileNameToString(d.Inside));
      }
      t += ",\"detail\":";
      AppendJsonDetail(t, d.Detail, d.Places.empty() ? nullptr : &d.Places);
    }
    t += "}\n";
    FOut.EndRecord();
  }

 private:
  TOutputBuffer& FOut;
  TDetailSource FDetails;
  TDirectoryCache FDir{AppendJsonString};
};

class TCountPrinter : public TFoundPrinter {
 public:
  explicit TCountPrinter(TOutputBuffer& Out) : FOut(Out) {}
  void Found(const TQelFsFileRecord&) override {}
  // Found prints nothing. Finish writes the total once, e.g. "3\n" for three files, even after a
  // cancelled search.
  void Finish(std::int64_t Count) override {
    FOut.Append(std::to_string(Count));
    FOut.Append('\n');
    FOut.EndRecord();
  }

 private:
  TOutputBuffer& FOut;
};

// Prints nothing and asks only for the default fields.
class TQuietPrinter : public TFoundPrinter {
 public:
  void Found(const TQelFsFileRecord&) override {}
};

}  // namespace

std::unique_ptr<TFoundPrinter> MakeFoundPrinter(const TCliOptions& Options, TOutputBuffer& Out, TDetailSource Details,
                                                bool Terminal) {
  const char terminator = Options.NullTerminated ? '\0' : '\n';
  switch (Options.Format) {
    case TOutputFormat::Long: return std::make_unique<TLinePrinter>(Out, terminator, true, Terminal);
    case TOutputFormat::Json:
      // The detail source is passed only with --details, so otherwise no detail work is done per
      // file.
      return std::make_unique<TJsonPrinter>(Out, Options.Details ? std::move(Details) : nullptr);
    case TOutputFormat::Count: return std::make_unique<TCountPrinter>(Out);
    case TOutputFormat::Quiet: return std::make_unique<TQuietPrinter>();
    case TOutputFormat::Paths:
    case TOutputFormat::Lines:  // THitLinePrinter, made by the runner
    case TOutputFormat::CountMatches: break;
  }
  // Paths falls through to the plain path printer, as do the two line formats.
  return std::make_unique<TLinePrinter>(Out, terminator, false, Terminal);
}

}  // namespace qel
