#include "cli/QelExpressionTools.h"

#include <cstdio>

#include "cli/QelJsonText.h"
#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"
#include "refine/QelRefineUnit.h"

namespace qel {

namespace {

void AppendCodeValue(std::string& Out, const TVariant& v) {
  if (v.IsInteger()) {
    std::int64_t i;
    Out += v.TryGetInt64(i) ? std::to_string(i) : ToUtf8(v.AsString());  // an unsigned 64-bit value
  } else if (v.IsText()) {
    AppendJsonString(Out, v.AsString());
  } else if (v.IsFloat()) {
    char text[32];
    Out.append(text, std::size_t(std::snprintf(text, sizeof text, "%.17g", v.AsDouble())));
  } else if (v.IsArray()) {
    Out.push_back('[');
    bool first = true;
    for (std::int32_t e : v.ArrayValue()) {
      if (!first) Out.push_back(',');
      first = false;
      Out += std::to_string(e);
    }
    Out.push_back(']');
  } else {
    Out += "null";
  }
}

// Compiles the expression under the options; reports it when invalid.
bool CompileForTool(TQelRefine& Refine, const TCliOptions& Options, TStatusLine& Err) {
  ApplyExpressionOptions(Refine, Options);
  if (Refine.ParseTemplate(Options.Expression)) return true;
  Err.Message(InvalidExpressionText(Refine));
  return false;
}

}  // namespace

void ApplyExpressionOptions(TQelRefine& Refine, const TCliOptions& Options) {
  Refine.SetMatchCase(Options.MatchCase);
  Refine.SetWholeWordsOnly(Options.WholeWords);
  Refine.SetWordBreaks(Options.WordBreaks);
  Refine.SetNearestLength(Options.NearLength);
  Refine.SetDetailWordLimit(kDetailWordLimit);
}

std::string InvalidExpressionText(const TQelRefine& Refine) {
  std::string text = ToUtf8(SInvalidSearchExpression);
  const char* sep = ": ";
  for (const String& line : Refine.Errors()) {
    if (line.empty()) continue;
    text += sep;
    text += ToUtf8(line);
    sep = "; ";
  }
  return text;
}

int RunCheck(const TCliOptions& Options, TOutputBuffer& Out) {
  TQelRefine refine;
  ApplyExpressionOptions(refine, Options);
  const bool ok = refine.ParseTemplate(Options.Expression);
  if (ok) {
    Out.Append(ToUtf8(SExpressionSyntaxCorrect));
    Out.Append('\n');
  } else if (refine.Errors().Count() == 0) {
    Out.Append(ToUtf8(SInvalidSearchExpression));
    Out.Append('\n');
  } else {
    for (const String& line : refine.Errors()) {
      Out.Append(ToUtf8(line));
      Out.Append('\n');
    }
  }
  return ok ? 0 : 2;
}

int RunExplain(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err) {
  TQelRefine refine;
  if (!CompileForTool(refine, Options, Err)) return 2;
  std::string& t = Out.Text();
  t.push_back('[');
  const TSegment& code = refine.Code();
  for (int i = 0; i < code.Count(); ++i) {
    if (i) t.push_back(',');
    AppendCodeValue(t, code.At(i));
  }
  t += "]\n";
  return 0;
}

int RunText(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err) {
  TQelRefine refine;
  if (!CompileForTool(refine, Options, Err)) return 2;
  refine.SetTemplate(Options.Expression);
  TQelRefineDetail detail;
  const bool match = refine.SearchTemplateEx(Options.Text, detail);
  std::string& t = Out.Text();
  t += match ? "{\"match\":true,\"detail\":" : "{\"match\":false,\"detail\":";
  AppendJsonDetail(t, detail);
  t += "}\n";
  return match ? 0 : 1;
}

}  // namespace qel
