/*
 * Turns the members of a zip that hold text into one stream. NextPart walks the headers to the
 * next member whose name picks an XML dialect. Fill decompresses that member chunk by chunk
 * through TQelXmlText into FText, which Read hands out. FOffset counts the bytes already dropped
 * from FText, so places are offsets in the whole stream. FLast lets a newline keep parts apart,
 * and a final newline ends the stream.
 */
#include "source/QelOfficeText.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/QelExceptions.h"
#include "source/QelSourceProblem.h"

namespace qel {

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::optional<TQelXmlDialect> DialectOf(std::string_view Name) {
  using D = TQelXmlDialect;
  // Only members directly under word/ are taken: the search for a slash from index 5 rejects
  // word/glossary/document.xml.
  if (StartsWith(Name, "word/") && EndsWith(Name, ".xml") && Name.find('/', 5) == std::string_view::npos) {
    const std::string_view base = Name.substr(5);
    for (const std::string_view part : {"document", "header", "footer", "footnotes", "endnotes", "comments"})
      if (StartsWith(base, part)) return D::WordProcessing;
    return std::nullopt;
  }
  if (Name == "xl/sharedStrings.xml") return D::SharedStrings;
  if (StartsWith(Name, "xl/worksheets/") && EndsWith(Name, ".xml") && Name.find('/', 14) == std::string_view::npos)
    return D::Worksheet;
  if (StartsWith(Name, "ppt/slides/slide") && EndsWith(Name, ".xml")) return D::Presentation;
  if (Name == "content.xml") return D::OpenDocument;
  if (EndsWith(Name, ".xhtml") || EndsWith(Name, ".html") || EndsWith(Name, ".htm")) return D::Xhtml;
  return std::nullopt;
}

// "ppt/slides/slide12.xml" is "slide 12".
std::string SlidePlace(std::string_view Name) {
  // Only names that DialectOf took as slides come here, and they end in .xml, which is the four
  // bytes cut next.
  std::string_view n = Name.substr(std::strlen("ppt/slides/slide"));
  n = n.substr(0, n.size() - 4);
  return "slide " + std::string(n);
}

}  // namespace

TQelOfficeText::TQelOfficeText(TQelArchiveInput& Input, const std::function<bool()>* Cancel,
                               std::function<void()> Member)
    : FInput(Input),
      FArchive(Input.Open(TQelArchiveInput::TFormats::Zip)),
      FCancel(Cancel),
      FMember(std::move(Member)) {
  if (!FArchive) throw ESourceProblem(FInput.Problem());
  FChunk.resize(64 << 10);
}

bool TQelOfficeText::NextPart() {
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(FArchive, &entry);
    FInput.Rethrow();
    if (r == ARCHIVE_EOF) return false;
    // ARCHIVE_WARN and better results go on; only worse results end the document with a problem.
    if (r < ARCHIVE_WARN) throw ESourceProblem(FInput.Problem());
    // Every member, text or not, is counted before any of them is passed over.
    if (FMember) FMember();
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    if (!name) continue;
    const std::optional<TQelXmlDialect> dialect = DialectOf(name);
    if (!dialect) continue;
    // An encrypted text part is left out and noted, and the rest of the document is still read.
    if (archive_entry_is_data_encrypted(entry)) {
      FProblem = spEncrypted;
      continue;
    }
    // A newline separates parts unless the previous text already ended with one.
    if (FLast != '\n') {
      FText.push_back('\n');
      FLast = '\n';
    }
    if (*dialect == TQelXmlDialect::Presentation)
      FPlaces.push_back({FOffset + std::int64_t(FText.size()), SlidePlace(name)});
    FXml.Start(*dialect);
    FPartFailed = false;
    return true;
  }
}

void TQelOfficeText::Fill() {
  // All of FText has been read, so its size moves into FOffset before it is cleared.
  if (FAt == FText.size()) {
    FOffset += std::int64_t(FText.size());
    FText.clear();
    FAt = 0;
  }
  while (FAt == FText.size() && !FEnd) {
    if (!FInPart) {
      if (!NextPart()) {
        FEnd = true;
        // The stream ends with a newline unless its text already does.
        if (FLast != '\n') FText.push_back('\n');
        return;
      }
      FInPart = true;
      continue;
    }
    if (FCancel && *FCancel && (*FCancel)()) throw EAbort();
    const la_ssize_t n = archive_read_data(FArchive, FChunk.data(), FChunk.size());
    FInput.Rethrow();
    if (n < 0) throw ESourceProblem(FInput.Problem());
    const std::size_t before = FText.size();
    // An n of 0 tells the parser the part is done. After a failure, the rest of the part is still
    // decompressed but no longer fed to the parser.
    if (!FPartFailed && !FXml.Feed(FChunk.data(), std::size_t(n), n == 0, FText)) {
      FPartFailed = true;
      FProblem = spDamaged;
    }
    // FLast follows the last byte produced, whether or not it has been read out yet.
    if (FText.size() > before) FLast = FText.back();
    if (n == 0) FInPart = false;
  }
}

std::size_t TQelOfficeText::Read(char* Buffer, std::size_t Max) {
  // Fill leaves FText empty only at the end of the stream, so a result of 0 means the end.
  if (FAt == FText.size()) Fill();
  const std::size_t n = std::min(Max, FText.size() - FAt);
  std::memcpy(Buffer, FText.data() + FAt, n);
  FAt += n;
  return n;
}

}  // namespace qel
