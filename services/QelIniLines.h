// The text of an INI file as lines, with the section/value model on top.
//
// Every line is kept as it was read, also comments, blank lines and lines
// that are neither a header nor "name=value", so rewriting a file after one
// change touches only the lines of that change. Names of sections and
// values are compared without regard to case and without surrounding
// blanks; the first section of a name and the first value of a name in it
// answer reads.
//
// Values are written as they are, unless they would not survive the line:
// a value with a line break or another control character, with blanks at
// either end, or starting and ending with a double quote is written in
// double quotes with backslash escapes (\\ \" \n \r \t \xHH). Reading takes
// a value between double quotes that way and trims any other value, so
// hand-written "name = value" lines read as expected. A section or value
// name that cannot be written as a line (a line break, "=" in a value name,
// "]" in a section name, or a blank name) raises EIniFileException.
#pragma once

#include <optional>
#include <vector>

#include "platform/QelExceptions.h"
#include "platform/QelTypes.h"

namespace qel {

class TStringList;

class EIniFileException : public Exception {
  using Exception::Exception;
};

class TQelIniLines {
 public:
  // Splits at LF or CR LF; a leading byte-order mark is dropped. A CR alone
  // ends a line only in a text without any LF (old Mac files); elsewhere it
  // belongs to its line, so a value holding one is written back as it was.
  void SetText(StringView Text);
  // Lines joined with LF, each ending with one.
  String Text() const;
  std::vector<String>& Lines() { return FLines; }
  const std::vector<String>& Lines() const { return FLines; }
  void Clear() { FLines.clear(); }

  std::optional<String> ReadValue(StringView Section, StringView Ident) const;
  // Replaces the first value of that name in the first section of that
  // name, or adds one (and the section); true when the text changed.
  bool WriteValue(StringView Section, StringView Ident, StringView Value);
  void ReadSection(StringView Section, TStringList& Idents) const;
  void ReadSections(TStringList& Sections) const;
  // "name=value" lines of the section, values as read.
  void ReadSectionValues(StringView Section, TStringList& Values) const;
  bool SectionExists(StringView Section) const;
  bool ValueExists(StringView Section, StringView Ident) const { return ReadValue(Section, Ident).has_value(); }
  // Every section of that name with its lines; true when the text changed.
  bool EraseSection(StringView Section);
  // Every value of that name in every section of that name.
  bool DeleteKey(StringView Section, StringView Ident);

  // Writes onto these lines what Mine changed against Base, value by value:
  // a value Mine added or changed is written, a value Mine removed is
  // deleted, a section Mine removed is erased, and everything else stays as
  // it is here (another writer's changes). Names compare as everywhere.
  void ApplyChanges(const TQelIniLines& Base, const TQelIniLines& Mine);

  // The value text of a line as written, and back.
  static String EncodeValue(StringView Value);
  static String DecodeValue(StringView Raw);

 private:
  // Index of the header line of the first section of that name, or npos.
  std::size_t FindSection(StringView Section) const;
  // One past the last line that belongs to the section starting at Header.
  std::size_t SectionEnd(std::size_t Header) const;

  std::vector<String> FLines;
};

// Line helpers shared with the memory image.
StringView TrimBlanks(StringView s);
// The section name of a header line "[name]", or nullopt.
std::optional<StringView> SectionHeaderName(StringView Line);

}  // namespace qel
