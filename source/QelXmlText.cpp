/*
 * Extracts the readable text of one XML part by driving expat with callbacks that append to the
 * caller's string. Start must come first; it makes a fresh parser and resets all state, so one
 * object can read part after part. Feed points FOut at the caller's string only while expat runs,
 * and Open, Close and Characters write through it. Two depth counters decide what is kept: skip
 * depth overrides text depth. FLast carries across Feeds so that line breaks collapse at chunk
 * boundaries too.
 */
#include "source/QelXmlText.h"

#include <expat.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

namespace qel {

namespace {

// The parser is created without namespace processing, so names arrive with their prefix. "w:p"
// gives "p", and a name with no colon is kept whole.
std::string_view Local(const char* Name) {
  const char* colon = std::strrchr(Name, ':');
  return colon ? colon + 1 : Name;
}

bool In(std::string_view Name, std::initializer_list<std::string_view> Names) {
  for (const std::string_view n : Names)
    if (n == Name) return true;
  return false;
}

using D = TQelXmlDialect;

// Elements whose characters are text (and everything inside them).
bool IsText(D Dialect, std::string_view N) {
  // For Xhtml, everything inside body counts as text unless a skipped element encloses it.
  switch (Dialect) {
    case D::WordProcessing:
    case D::SharedStrings:
    case D::Presentation: return N == "t";
    case D::Worksheet: return N == "v" || N == "t";
    case D::OpenDocument: return N == "p" || N == "h";
    case D::Xhtml: return N == "body";
  }
  return false;
}

// Elements left out with everything inside them.
bool IsSkipped(D Dialect, std::string_view N) {
  switch (Dialect) {
    case D::WordProcessing: return In(N, {"pPr", "rPr", "instrText", "delText"});
    case D::SharedStrings: return In(N, {"rPh", "rPr"});
    case D::Worksheet: return N == "f";
    case D::Presentation: return In(N, {"rPr", "pPr"});
    case D::OpenDocument: return In(N, {"tracked-changes", "annotation"});
    case D::Xhtml: return In(N, {"head", "script", "style"});
  }
  return false;
}

// Elements whose end ends a line.
bool EndsLine(D Dialect, std::string_view N) {
  switch (Dialect) {
    case D::WordProcessing: return In(N, {"p", "tc", "br", "cr"});
    case D::SharedStrings: return N == "si";
    case D::Worksheet: return N == "c";
    case D::Presentation: return In(N, {"p", "br"});
    case D::OpenDocument: return In(N, {"p", "h", "line-break", "table-cell", "list-item"});
    case D::Xhtml:
      return In(N, {"p",  "div", "h1",         "h2",  "h3", "h4", "h5",      "h6",      "li",    "tr", "td",
                    "th", "br",  "blockquote", "pre", "dt", "dd", "section", "article", "title", "hr"});
  }
  return false;
}

}  // namespace

TQelXmlText::TQelXmlText() = default;

TQelXmlText::~TQelXmlText() {
  if (FParser) XML_ParserFree(FParser);
}

// Freeing the previous parser here lets a part that failed or stopped early be followed by a new
// one. FLast starts at '\n' so that a line end before any text gives nothing.
void TQelXmlText::Start(TQelXmlDialect Dialect) {
  if (FParser) XML_ParserFree(FParser);
  FParser = XML_ParserCreate(nullptr);
  if (!FParser) throw std::bad_alloc();
  FDialect = Dialect;
  FTextDepth = FSkipDepth = 0;
  FStringCell = FFailed = false;
  FLast = '\n';
  XML_SetUserData(FParser, this);
  XML_SetElementHandler(FParser, &TQelXmlText::StartElement, &TQelXmlText::EndElement);
  XML_SetCharacterDataHandler(FParser, &TQelXmlText::Characters);
  // Chapters of an EPUB use the entities of HTML (&nbsp;) without declaring
  // them: as if a DTD outside declared them, they are skipped, not fatal.
  XML_UseForeignDTD(FParser, XML_TRUE);
  // Only nbsp becomes a space, and other skipped entities drop out. Because it goes through
  // Characters, it obeys the text and skip depths.
  XML_SetSkippedEntityHandler(FParser, [](void* Self, const char* Name, int IsParameter) {
    if (!IsParameter && std::strcmp(Name, "nbsp") == 0) static_cast<TQelXmlText*>(Self)->Characters(Self, " ", 1);
  });
}

bool TQelXmlText::Feed(const char* Bytes, std::size_t Size, bool Last, std::string& Out) {
  if (FFailed || !FParser) return false;
  FOut = &Out;
  // When Size is 0 and Last is set, the loop still runs once, so that expat is told the end.
  while (Size > 0 || Last) {
    // expat takes an int length, so chunks are at most 2^30 bytes. For example, 3·2^30 bytes with
    // Last make three calls, and only the third is final.
    const int n = int(Size > (1u << 30) ? (1u << 30) : Size);
    const bool last = Last && std::size_t(n) == Size;
    // Once a parse fails, the text already appended stays in Out, and every later Feed returns
    // false until Start.
    if (XML_Parse(FParser, Bytes, n, last) != XML_STATUS_OK) FFailed = true;
    Bytes += n;
    Size -= std::size_t(n);
    if (FFailed || last) break;
  }
  FOut = nullptr;
  return !FFailed;
}

void TQelXmlText::StartElement(void* Self, const char* Name, const char** Attributes) {
  static_cast<TQelXmlText*>(Self)->Open(Name, Attributes);
}

void TQelXmlText::EndElement(void* Self, const char* Name) { static_cast<TQelXmlText*>(Self)->Close(Name); }

void TQelXmlText::Characters(void* Self, const char* Text, int Length) {
  auto* me = static_cast<TQelXmlText*>(Self);
  // Characters outside any text element, or inside a skipped one, are dropped.
  if (me->FTextDepth == 0 || me->FSkipDepth > 0 || !me->FOut) return;
  // append may throw, and an exception must not unwind through expat's C frames. It is caught
  // instead, the part is marked failed, and the parser is stopped.
  try {
    const std::size_t at = me->FOut->size();
    me->FOut->append(Text, std::size_t(Length));
    // Line ends in the source of these are layout, not text.
    if (me->FDialect == D::Xhtml || me->FDialect == D::OpenDocument)
      for (std::size_t i = at; i < me->FOut->size(); ++i)
        if ((*me->FOut)[i] == '\n' || (*me->FOut)[i] == '\r' || (*me->FOut)[i] == '\t') (*me->FOut)[i] = ' ';
    // A zero-length call leaves FLast as it was, which keeps Break's collapsing correct.
    if (Length > 0) me->FLast = me->FOut->back();
  } catch (...) {
    me->FFailed = true;
    XML_StopParser(me->FParser, XML_FALSE);
  }
}

void TQelXmlText::Open(const char* Name, const char** Attributes) {
  const std::string_view n = Local(Name);
  // While skipping, every nested element raises the depth, whatever its name, and Close lowers it
  // unconditionally; the two balance for well-formed XML.
  if (FSkipDepth > 0 || IsSkipped(FDialect, n)) {
    ++FSkipDepth;
    return;
  }
  if (FDialect == D::Worksheet && n == "c") {
    // A cell of type "s" holds an index into the shared strings, not text.
    FStringCell = false;
    // expat gives attributes as name/value pairs ending in a null name. FStringCell is set here at
    // each cell and read at that cell's v.
    for (const char** a = Attributes; a[0]; a += 2)
      if (std::strcmp(a[0], "t") == 0 && std::strcmp(a[1], "s") == 0) FStringCell = true;
  }
  if (FDialect == D::Worksheet && n == "v" && FStringCell) {
    ++FSkipDepth;
    return;
  }
  if (IsText(FDialect, n)) ++FTextDepth;
  // Tab and space elements reach Out through Break, which does not look at the text depth.
  if (n == "tab" && (FDialect == D::WordProcessing || FDialect == D::OpenDocument)) Break('\t');
  if (n == "s" && FDialect == D::OpenDocument) Break(' ');
}

void TQelXmlText::Close(const char* Name) {
  if (FSkipDepth > 0) {
    --FSkipDepth;
    return;
  }
  const std::string_view n = Local(Name);
  // The guard keeps the depth from going below zero.
  if (IsText(FDialect, n) && FTextDepth > 0) --FTextDepth;
  // In WordProcessing, "</w:p>" gives a '\n'. A "</w:tc>" right after it gives nothing more,
  // because FLast is already '\n'.
  if (EndsLine(FDialect, n)) Break('\n');
}

void TQelXmlText::Break(char C) {
  if (!FOut) return;
  try {
    // One line break however many boundaries meet (a cell ends its paragraph).
    if (C == '\n' && FLast == '\n') return;
    FOut->push_back(C);
    FLast = C;
  } catch (...) {
    FFailed = true;
    XML_StopParser(FParser, XML_FALSE);
  }
}

}  // namespace qel
