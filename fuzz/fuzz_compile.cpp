// The expression compiler on any text: it answers code or one error line,
// never anything else. The input is the expression as UTF-8; invalid bytes
// become lone surrogates, so every UTF-16 text is reachable.
//
// Checked on every input:
//  - a failed compile appends no code and writes exactly one error, "syntax
//    error at line N" or "yyparse stack overflow at line N" (a very long
//    word adds "match stack overflow", also to a valid compile);
//  - compiled code is a well-formed postfix program: every opWord is followed
//    by a text, every operator finds its operands, NEAR joins two single
//    words, exactly one value is left (or there is no code at all);
//  - the stored form round-trips: Load(Save(code)) is the same code, integers
//    widened to Int32 and texts to UTF-16 as the stored form keeps them, and
//    saving it again writes the same bytes;
//  - the input taken as a stored form loads or fails cleanly.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/QelStream.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"
#include "component/QelValueWriter.h"
#include "refine/QelCompile.h"
#include "refine/QelOpcodes.h"
#include "refine/QelSegment.h"

using namespace qel;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_compile: %s %s\n", what, detail.c_str());
  std::abort();
}

std::string CodeText(const TSegment& code) {
  std::string s;
  for (int i = 0; i < code.Count(); ++i) s += VarToDebugText(code.At(i)) + " ";
  return s;
}

// Replays the stack effects of the code; false when it is not one program.
bool WellFormed(const TSegment& code) {
  std::vector<bool> stack;  // per value: a single word (what NEAR may join)
  const auto pop = [&] {
    const bool word = stack.back();
    stack.pop_back();
    return word;
  };
  for (int i = 0; i < code.Count(); ++i) {
    if (code.At(i).Kind() != TVarKind::UInt8) return false;
    switch (code.At(i).AsInt64()) {
      case opWord:
        if (code.At(i + 1).Kind() != TVarKind::AnsiText) return false;
        ++i;
        stack.push_back(true);
        break;
      case opAnd:
      case opOr:
      case opNear: {
        if (stack.size() < 2) return false;
        const bool right = pop(), left = pop();
        if (code.At(i).AsInt64() == opNear && !(left && right)) return false;
        stack.push_back(false);
        break;
      }
      case opNot:
        if (stack.empty()) return false;
        stack.back() = false;
        break;
      default: return false;
    }
  }
  return code.Count() == 0 || stack.size() == 1;
}

// A code as the stored form gives it back.
TVariant Stored(const TVariant& v) {
  if (v.IsText()) return TVariant::Wide(v.AsString());
  if (v.IsFloat()) return TVariant::Double(v.AsDouble());
  return TVariant::Int32(std::int32_t(v.AsInt64()));
}

bool Same(const TVariant& a, const TVariant& b) {
  if (a.Kind() == TVarKind::Double && b.Kind() == TVarKind::Double && std::isnan(a.AsDouble()))
    return std::isnan(b.AsDouble());
  return a == b;
}

void CheckStoredForm(const TSegment& code) {
  TMemoryStream stored;
  TValueWriter writer(stored);
  if (!code.Save(writer)) Fail("the code cannot be saved:", CodeText(code));
  stored.SetPosition(0);
  TValueReader reader(stored);
  TSegment back;
  if (!back.Load(reader)) Fail("saved code does not load:", CodeText(code));
  if (stored.Position() != stored.Size()) Fail("load stops before the end of the stored form");
  if (back.Count() != code.Count()) Fail("load gives another count:", CodeText(code) + "| " + CodeText(back));
  for (int i = 0; i < code.Count(); ++i)
    if (!Same(back.At(i), Stored(code.At(i)))) Fail("load gives another code:", CodeText(code) + "| " + CodeText(back));
  TMemoryStream again;
  TValueWriter writer2(again);
  if (!back.Save(writer2)) Fail("loaded code cannot be saved again");
  if (std::string_view(again.Memory(), std::size_t(again.Size())) !=
      std::string_view(stored.Memory(), std::size_t(stored.Size())))
    Fail("saving the loaded code writes other bytes:", CodeText(code));
}

bool Blank(StringView text) {
  for (Char c : text) {
    if (c == 0) return true;  // the end of the input for the scanner
    const bool blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                       c == 0x3000;  // the space separators above U+00FF count as blanks
    if (!blank) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const String text = Utf8Decode(bytes, Utf8Policy::Escape);
  TSegment code;
  code.AddCode(TVariant::Int32(7));  // a failed compile must leave this alone
  TStringList messages;
  const bool ok = CompileExpression(text, code, &messages);
  if (!(code.At(0) == TVariant::Int32(7))) Fail("compile changed the codes already there");
  code.Delete(0);
  // A word of a thousand characters or more also writes "match stack
  // overflow" and still compiles whole.
  int errors = 0;
  for (int i = 0; i < messages.Count(); ++i) {
    const std::string m = ToUtf8(messages[i]);
    if (m == "match stack overflow") continue;
    static const std::regex error("(syntax error|yyparse stack overflow) at line [1-9][0-9]*");
    if (!std::regex_match(m, error)) Fail("unexpected message:", m);
    ++errors;
  }
  if (ok) {
    if (errors != 0) Fail("a valid expression with an error message");
    if (!WellFormed(code)) Fail("compiled code is not one postfix program:", CodeText(code));
    if ((code.Count() == 0) != Blank(text)) Fail("no code for a text that is not blank, or the reverse");
    CheckStoredForm(code);
  } else {
    if (code.Count() != 0) Fail("a failed compile appended code:", CodeText(code));
    if (errors != 1) Fail("a failed compile wrote other than one error:", std::to_string(errors));
  }

  // The same bytes as a damaged or hostile stored form.
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
  stream.SetPosition(0);
  TValueReader reader(stream);
  TSegment loaded;
  if (loaded.Load(reader)) CheckStoredForm(loaded);
  return 0;
}
