// Character streams of the scanner: TYStream, the abstract source and sink
// with line and column counters, and TYVCLStream, the one implementation,
// which holds its input and output as UTF-16 code units in memory streams.
//
// Messages never stop anything: fatal and message only append a line to the
// output text, where the caller collects them after the parse.
#pragma once

#include <cstdint>

#include "platform/QelStream.h"
#include "component/QelStringList.h"

namespace qel {

class TYStream : public TObject {
 public:
  QEL_CLASS_NAME(TYStream)
  virtual void fatal(const String& msg) = 0;
  // The next code unit; NUL at the end of the input.
  virtual Char get_char() = 0;
  virtual void unget_char(Char c) = 0;
  virtual void put_char(Char c) = 0;
  virtual void yyclear() = 0;
  virtual bool yywrap() { return true; }
  virtual void message(const String& msg) = 0;

  std::int32_t yylineno = 0;  // line feeds consumed
  std::int32_t yycolno = 0;   // characters consumed since the last line feed
};

class TYVCLStream : public TYStream {
 public:
  QEL_CLASS_NAME(TYVCLStream)
  void fatal(const String& msg) override { message(msg); }
  Char get_char() override;
  void unget_char(Char c) override;
  void put_char(Char c) override;
  void yyclear() override;
  bool yywrap() override { return true; }
  void message(const String& msg) override;

  // The lines of aStrings, each ended by a line feed, then one more line
  // feed and two NULs; the read position is rewound.
  void LoadFromStrings(const TStringList& aStrings);
  // Replaces aStrings with the lines of the whole output text.
  void SaveToStrings(TStringList& aStrings);

  // Input: the scan position is the stream's position. Output: echoed
  // characters and messages.
  TMemoryStream aInStream;
  TMemoryStream aOutStream;

 private:
  // NULs answered past the end of the input: ungetting one of them must not
  // move the read position back over a real character.
  int FPastEnd = 0;
};

// Writes Text as UTF-16 code units into Stream's input, then a line feed and
// two NULs (the end-of-input mark), and rewinds: the input of one compile.
void LoadExpressionText(TYVCLStream& Stream, StringView Text);

}  // namespace qel
