// The line outputs of qelgrep: -n prints, for each found file, the lines
// that hold a hit (PATH:LINE:TEXT, or under a heading LINE:TEXT), with
// context lines (PATH-LINE-TEXT) and "--" between groups that do not touch;
// --count-matches prints PATH:N. The hits come from THitLinePass.
//
// Lines are printed from the file itself, a piece at a time, so a 100 MB
// line costs no more memory than a short one; --max-columns shows a long
// line only in windows around its hits. On a terminal the line text goes
// through AppendTerminalContent (no escape sequence in a file can drive
// the terminal; Windows-1252 bytes show as their characters); elsewhere the
// bytes are written as they are, as grep does.
//
// With -z or --documents a found container is read again through its
// streams: each stream that satisfies the expression on its own prints as a
// file named PATH//MEMBER; a document with pages names the page instead of
// the line (PATH//page 3:TEXT). A stream's text is held while its lines
// print.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/QelColorScheme.h"
#include "cli/QelFoundPrinter.h"
#include "cli/QelHitLinePass.h"
#include "search/QelWalkSink.h"
#include "source/QelSourceOptions.h"
#include "source/QelSourceStream.h"
#include "text/QelFileLines.h"
#include "text/QelHitLines.h"
#include "text/QelLineWindows.h"

namespace qel {

struct THitLineStyle {
  bool Terminal = false;  // standard output is a terminal
  bool Heading = false;
  TColorScheme Colors;
};

class THitLinePrinter : public TFoundPrinter {
 public:
  using TMessage = std::function<void(const std::string&)>;
  THitLinePrinter(const TCliOptions& Options, std::shared_ptr<const TQelQuery> Query, TOutputBuffer& Out,
                  THitLineStyle Style, TMessage Message);

  void Found(const TQelFsFileRecord& Record) override;
  // The walk's found file: opened by its name in its directory (any length
  // of path), and with the hits its content test reported, when known, so
  // nothing is searched again.
  void Found(const TQelFsFileRecord& Record, const TQelWalkEntry& Entry);
  // Prints the hits of one stream of text (the file itself, or one inside
  // it, named Path); Known: the hits the walk reported for the file.
  void PrintStream(TQelFileLines& Text, const std::string& Path, const std::vector<TQelSourcePlace>* Places,
                   const TQelFoundHits* Known = nullptr);
  std::int64_t Matches() const { return FMatches; }
  std::int64_t FilesWithMatches() const { return FFilesWithMatches; }

 private:
  void ShowLine(const TQelShownLine& Line);
  void PrintLine(std::int64_t Line, std::int64_t Start, std::int64_t End, const std::vector<TQelByteSpan>& Segs);
  bool FoundInside();
  void FoundAt(const TQelFsFileRecord& Record, int DirFd, const std::string& Name, const TQelFoundHits* Known);
  void SetShownPath(const std::string& Path);
  void PrintCount(std::int64_t Count);
  void PrintMatchWithoutLines();
  void StartFile();
  void AppendPath();
  void Emit(std::int64_t From, std::int64_t To, bool Hit);

  const TCliOptions& O;
  TOutputBuffer& FOut;
  THitLineStyle FStyle;
  TMessage FMessage;
  THitLinePass FPass;
  TQelFileLines FFile;
  TQelFileLines FStream;           // the text of a stream inside FFile
  TQelFileLines* FText = nullptr;  // what is printed: FFile or FStream
  TQelSourceOptions FSources;
  const std::vector<TQelSourcePlace>* FPlaces = nullptr;  // of the stream printed
  std::string FPath, FShownPath;
  std::vector<TQelByteSpan> FSegs;     // hit runs of the line being printed
  std::vector<TQelByteSpan> FWindows;  // and the parts of it shown
  bool FFileStarted = false;
  bool FAnyPrinted = false;  // some file printed lines
  std::int64_t FMatches = 0, FFilesWithMatches = 0;
};

}  // namespace qel
