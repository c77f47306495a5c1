// The text of an office document or an EPUB, as one stream: the zip's
// members that hold text, each reduced from its XML (TQelXmlText) as it is
// decompressed, one after the other. Which members, by name:
//   Office Open XML: word/document.xml, its headers, footers, footnotes,
//     endnotes and comments; xl/sharedStrings.xml and the sheets'
//     xl/worksheets/*.xml; ppt/slides/slideN.xml, each a place "slide N";
//   OpenDocument: content.xml;
//   EPUB: the .xhtml, .html and .htm chapters, in the zip's order.
// Styles, settings, pictures and everything else are not text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "source/QelArchiveInput.h"
#include "source/QelSourceStream.h"
#include "source/QelXmlText.h"

struct archive;

namespace qel {

class TQelOfficeText : public TQelSourceStream {
 public:
  // Input is opened here (zip only) and must outlive the stream. Member is
  // called for every member met (the bound on their count may raise).
  // Raises ESourceProblem when the zip cannot be opened.
  TQelOfficeText(TQelArchiveInput& Input, const std::function<bool()>* Cancel, std::function<void()> Member);

  std::size_t Read(char* Buffer, std::size_t Max) override;
  std::int64_t Remaining() const override { return FEnd && FAt == FText.size() ? 0 : INT64_MAX; }
  const std::vector<TQelSourcePlace>& Places() const { return FPlaces; }
  // A part that could not be read whole (its text up to the fault is in
  // the stream): a problem code, else 0.
  int Problem() const { return FProblem; }

 private:
  bool NextPart();
  void Fill();

  TQelArchiveInput& FInput;
  struct archive* FArchive;
  const std::function<bool()>* FCancel;
  std::function<void()> FMember;
  TQelXmlText FXml;
  bool FInPart = false;
  bool FEnd = false;
  bool FPartFailed = false;
  int FProblem = 0;
  std::vector<char> FChunk;
  std::string FText;  // text not yet read
  std::size_t FAt = 0;
  std::int64_t FOffset = 0;  // of the stream, at FText's start
  char FLast = '\n';
  std::vector<TQelSourcePlace> FPlaces;
};

}  // namespace qel
