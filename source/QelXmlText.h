// The text of an office document's XML part, as a reader sees it: the
// characters of its runs, a line break where a paragraph, a table cell, a
// list item or a line break ends, a tab for a tab. Markup, field codes,
// deleted text and the indices a spreadsheet keeps instead of its strings
// are left out. The XML is parsed as it streams (expat), a chunk at a time,
// so a part of any size costs the memory of one chunk and its text.
//
// Names are compared without their prefix (w:p and p alike): each dialect
// has its own vocabulary, and prefixes are the writer's choice.
#pragma once

#include <cstddef>
#include <string>

struct XML_ParserStruct;

namespace qel {

enum class TQelXmlDialect {
  WordProcessing,  // .docx parts: w:t runs, w:p paragraphs
  SharedStrings,   // .xlsx shared strings: one line per string
  Worksheet,       // .xlsx sheets: cell values that are not string indices
  Presentation,    // .pptx slides: a:t runs, a:p paragraphs
  OpenDocument,    // content.xml of .odt .ods .odp
  Xhtml,           // EPUB chapters
};

class TQelXmlText {
 public:
  TQelXmlText();
  ~TQelXmlText();
  TQelXmlText(const TQelXmlText&) = delete;
  TQelXmlText& operator=(const TQelXmlText&) = delete;

  // Starts a part.
  void Start(TQelXmlDialect Dialect);
  // The next bytes of the part (Last: its end); its text is appended to
  // Out. False once the XML is broken: the text before the fault is kept.
  bool Feed(const char* Bytes, std::size_t Size, bool Last, std::string& Out);

 private:
  static void StartElement(void* Self, const char* Name, const char** Attributes);
  static void EndElement(void* Self, const char* Name);
  static void Characters(void* Self, const char* Text, int Length);
  void Open(const char* Name, const char** Attributes);
  void Close(const char* Name);
  void Break(char C);

  XML_ParserStruct* FParser = nullptr;
  TQelXmlDialect FDialect = TQelXmlDialect::WordProcessing;
  std::string* FOut = nullptr;
  int FTextDepth = 0;  // inside elements whose characters are text
  int FSkipDepth = 0;  // inside elements left out
  bool FStringCell = false;
  bool FFailed = false;
  char FLast = '\n';  // the last character given out, over every Feed
};

}  // namespace qel
