/*
 * Runs the expression tools and builds the report for an expression that will not compile. Each
 * tool compiles the expression afresh under QueryOptions, so its matching options are those the
 * search uses. One tool prints a verdict, one writes the compiled code as a JSON array, and one
 * evaluates the --text and writes its match and details as JSON. The exit statuses are 0 for
 * success or a match, 1 for text that does not match, and 2 for an invalid expression.
 */
#include "cli/QelExpressionTools.h"

#include <cstdio>

#include "cli/QelJsonText.h"
#include "platform/QelResStrings.h"
#include "platform/QelUnicode.h"
#include "refine/QelQuery.h"

namespace qel {

namespace {

// Writes one item of compiled code as JSON. An integer that fits int64 becomes a number, and one
// that does not is written as its decimal text. Text becomes a JSON string, and a float is written
// with 17 significant digits so it reads back as the same double. An array of 32-bit integers
// becomes a number array, and anything else becomes null.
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
std::shared_ptr<const TQelQuery> CompileForTool(const TCliOptions& Options, TStatusLine& Err) {
  std::shared_ptr<const TQelQuery> query = TQelQuery::Compile(Options.Expression, QueryOptions(Options));
  if (query->Valid()) return query;
  Err.Message(InvalidExpressionText(*query));
  return nullptr;
}

}  // namespace

TQelContentOptions QueryOptions(const TCliOptions& Options) {
  TQelContentOptions o;
  o.MatchCase = Options.MatchCase;
  o.WholeWordsOnly = Options.WholeWords;
  o.WordBreaks = Options.WordBreaks;
  o.NearLength = Options.NearLength;
  o.DetailWordLimit = kDetailWordLimit;
  return o;
}

// Example: the messages "a", "", "b" give the invalid-expression text followed by ": a; b". The
// first separator is ": ", later ones are "; ", and empty messages are skipped.
std::string InvalidExpressionText(const TQelQuery& Query) {
  std::string text = ToUtf8(SInvalidSearchExpression);
  const char* sep = ": ";
  for (const String& line : Query.Messages()) {
    if (line.empty()) continue;
    text += sep;
    text += ToUtf8(line);
    sep = "; ";
  }
  return text;
}

int RunCheck(const TCliOptions& Options, TOutputBuffer& Out) {
  const std::shared_ptr<const TQelQuery> query = TQelQuery::Compile(Options.Expression, QueryOptions(Options));
  const bool ok = query->Valid();
  if (ok) {
    Out.Append(ToUtf8(SExpressionSyntaxCorrect));
    Out.Append('\n');
  } else if (query->Messages().empty()) {
    Out.Append(ToUtf8(SInvalidSearchExpression));
    Out.Append('\n');
  } else {
    for (const String& line : query->Messages()) {
      Out.Append(ToUtf8(line));
      Out.Append('\n');
    }
  }
  // Invalid gives 2, the same status that RunExplain and RunText answer when CompileForTool fails.
  return ok ? 0 : 2;
}

int RunExplain(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err) {
  const std::shared_ptr<const TQelQuery> query = CompileForTool(Options, Err);
  if (!query) return 2;
  std::string& t = Out.Text();
  t.push_back('[');
  const TSegment& code = query->Code();
  for (int i = 0; i < code.Count(); ++i) {
    if (i) t.push_back(',');
    AppendCodeValue(t, code.At(i));
  }
  t += "]\n";
  return 0;
}

int RunText(const TCliOptions& Options, TOutputBuffer& Out, TStatusLine& Err) {
  const std::shared_ptr<const TQelQuery> query = CompileForTool(Options, Err);
  if (!query) return 2;
  TQelRefineDetail detail;
  const bool match = query->Evaluate(PaddedSearchText(Options.Text, Options.MatchCase), &detail);
  std::string& t = Out.Text();
  t += match ? "{\"match\":true,\"detail\":" : "{\"match\":false,\"detail\":";
  AppendJsonDetail(t, detail);
  t += "}\n";
  // 1 when the text does not match; an invalid expression already answered 2 above.
  return match ? 0 : 1;
}

}  // namespace qel
