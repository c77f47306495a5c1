// The expression component: compiling, searching texts and files, the
// builder hook, published properties.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "CodeMatchers.h"
#include "component/QelPublished.h"
#include "platform/QelStream.h"
#include "platform/QelUnicode.h"
#include "refine/QelBuilderHook.h"
#include "refine/QelRefineUnit.h"

namespace qel {
namespace {

// One search case: the template, the two options, the text and the expected answer.
struct TextCase {
  const char16_t* templ;
  bool matchCase;
  bool whole;
  const char16_t* text;
  bool result;
};

TEST(Refine, SearchTemplate) {
  const TextCase cases[] = {
      {u"Cat", false, false, u"CAT", true},
      {u"Cat", false, false, u"cat", true},
      {u"Cat", false, false, u"Cat", true},
      {u"Cat", true, false, u"CAT", false},
      {u"Cat", true, false, u"cat", false},
      {u"Cat", true, false, u"Cat", true},
      {u"first", false, true, u"first and last", true},  // the added spaces make both whole words
      {u"last", false, true, u"first and last", true},
      {u"and", false, true, u"first andlast", false},
      {u"'t a'", false, false, u"first and last", true},
      {u"fir* NEAR l?st", false, true, u"first and last", true},
      {u"first - last", false, false, u"first and last", false},
      {u"", false, false, u"anything", false},  // no code: nothing matches
      {u"", false, false, u"", false},
      {u"a b", false, false, u"a b", false},  // syntax error
      {u"x", false, false, u"", false},
  };
  // One component serves every case. Each SearchTemplate compiles the current template, so nothing
  // carries over from an earlier case.
  TQelRefine refine;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.templ) + " / " + ToUtf8(c.text));
    refine.SetTemplate(c.templ);
    refine.SetMatchCase(c.matchCase);
    refine.SetWholeWordsOnly(c.whole);
    EXPECT_EQ(refine.SearchTemplate(c.text), c.result);
  }
}

TEST(Refine, ParseTemplateDescribesTheLastCompile) {
  TQelRefine refine;
  EXPECT_TRUE(refine.ParseTemplate(u"cat OR dog"));
  // Opcode 0 precedes each word and opcode 2 combines the two as OR. With MatchCase off, the words
  // are upper-cased.
  EXPECT_EQ(test::CodeText(test::CodesOf(refine.Code())), "u8:0 ansi:'CAT' u8:0 ansi:'DOG' u8:2");
  EXPECT_EQ(refine.Errors().Count(), 0);

  EXPECT_FALSE(refine.ParseTemplate(u"cat dog"));
  // A failed compile leaves no code and exactly one message naming the line.
  EXPECT_EQ(refine.Code().Count(), 0);
  ASSERT_EQ(refine.Errors().Count(), 1);
  EXPECT_EQ(refine.Errors()[0], u"syntax error at line 1");

  EXPECT_TRUE(refine.ParseTemplate(u"cat"));  // a valid compile clears the messages
  EXPECT_EQ(refine.Errors().Count(), 0);
  EXPECT_FALSE(refine.ParseTemplate(u"cat dog"));  // and the same text again fails again
  EXPECT_EQ(refine.Errors().Count(), 1);
  EXPECT_EQ(refine.Code().Count(), 0);

  refine.SetMatchCase(true);
  EXPECT_TRUE(refine.ParseTemplate(u"Cat"));
  // With MatchCase on, the word keeps its case.
  EXPECT_EQ(test::CodeText(test::CodesOf(refine.Code())), "u8:0 ansi:'Cat'");
  refine.SetMatchCase(false);
  EXPECT_TRUE(refine.ParseTemplate(u"Cat"));
  EXPECT_EQ(test::CodeText(test::CodesOf(refine.Code())), "u8:0 ansi:'CAT'");
  EXPECT_GE(refine.LastParseTime(), 0);

  // A search compiles Template, whatever was compiled before.
  refine.SetTemplate(u"dog");
  EXPECT_FALSE(refine.SearchTemplate(u"cat"));
  EXPECT_EQ(test::CodeText(test::CodesOf(refine.Code())), "u8:0 ansi:'DOG'");
  refine.SetTemplate(u"(dog");
  // An unbalanced parenthesis fails to compile, so the search answers false and records one error.
  EXPECT_FALSE(refine.SearchTemplate(u"dog"));
  EXPECT_EQ(refine.Errors().Count(), 1);
}

TEST(Refine, DetailsCountFromTheTextsFirstCharacter) {
  TQelRefine refine;
  refine.SetTemplate(u"c?t AND sat");
  TQelRefineDetail detail;
  // The component pads the text with a space at each end. That puts c at byte 2 and "sat", the
  // fifth character, at byte 10.
  ASSERT_TRUE(refine.SearchTemplateEx(u"cat sat", detail));
  ASSERT_EQ(detail.size(), 2u);
  EXPECT_EQ(detail[0].SearchWord, u"C?T");
  ASSERT_EQ(detail[0].Positions.size(), 1u);
  EXPECT_EQ(detail[0].Positions[0].Position, 2);
  EXPECT_EQ(detail[0].Positions[0].ActualWord, u"CAT");  // the text was upper-cased too
  EXPECT_EQ(detail[1].Positions[0].Position, 10);

  // A text that does not satisfy it still gives details, filtered empty.
  EXPECT_FALSE(refine.SearchTemplateEx(u"cat", detail));
  ASSERT_EQ(detail.size(), 2u);
  EXPECT_TRUE(detail[0].Positions.empty());

  // Empty code: false, and the caller's details are left alone.
  detail.assign(1, TQelRefineDetailItem{u"keep", {}});
  refine.SetTemplate(u"");
  EXPECT_FALSE(refine.SearchTemplateEx(u"cat", detail));
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(detail[0].SearchWord, u"keep");
}

class TempFile {
 public:
  // mkstemp creates a unique file and writes its name into the buffer. The bytes are then written
  // by that name in binary mode, so no byte is translated.
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/qelrefineXXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << bytes;
    if (fd >= 0) close(fd);
  }
  // Deletes the file when the object goes out of scope.
  ~TempFile() { std::remove(path_.c_str()); }
  String Path() const { return FileNameToString(path_); }

 private:
  std::string path_;
};

struct FileCase {
  const char* name;
  std::string bytes;
  const char16_t* templ;
  bool whole;
  bool result;
  std::int64_t position;  // of the first occurrence of the first word, when found
};

TEST(Refine, SearchTemplateInStream) {
  // The explicit length of 12 keeps the embedded zero bytes, which would otherwise end the string
  // at the first one.
  const std::string utf16le(
      "\xFF\xFE"
      "c\0a\0f\0\xE9\0 \0",
      12);
  // Positions count from the padding space, so "café" at character 3 lands at byte 8. UTF-16 bytes
  // are read as one character each, so the mark becomes U+00FF and U+00FE and "café" cannot match
  // across the zero bytes.
  const FileCase cases[] = {
      {"UTF-8", "un caf\xC3\xA9 noir", u"café", false, true, 8},
      {"UTF-8, case folded", "UN CAF\xC3\x89 NOIR", u"café", false, true, 8},
      {"Windows-1252", "un caf\xE9 noir", u"café", false, true, 8},
      {"Windows-1252 and UTF-8 in one file", "\xE9t\xE9 caf\xC3\xA9", u"\xE9t\xE9 AND café", false, true, 2},
      {"UTF-16", utf16le, u"café", false, false, 0},
      {"UTF-16 read one character per byte", utf16le, u"\u00FF\u00FEc", false, true, 2},
      {"empty file", "", u"NOT x", false, true, 0},
      {"the whole content is a whole word", "cafe", u"cafe", true, true, 2},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFile file(c.bytes);
    TFileStream stream(file.Path());
    TQelRefine refine;
    refine.SetTemplate(c.templ);
    refine.SetWholeWordsOnly(c.whole);
    TQelRefineDetail detail;
    EXPECT_EQ(refine.SearchTemplateInStream(stream, detail), c.result);
    // A position of 0 means the case checks only the answer.
    if (c.result && c.position) {
      ASSERT_FALSE(detail.empty());
      ASSERT_FALSE(detail[0].Positions.empty());
      EXPECT_EQ(detail[0].Positions[0].Position, c.position);
    }
  }
}

TEST(Refine, SearchTemplateInStreamReadsFromThePosition) {
  TMemoryStream stream;
  const std::string bytes = "cat dog";
  stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
  // The search starts at the stream's current position, which is past "cat ".
  stream.SetPosition(4);
  TQelRefine refine;
  refine.SetTemplate(u"cat OR dog");
  TQelRefineDetail detail;
  ASSERT_TRUE(refine.SearchTemplateInStream(stream, detail));
  EXPECT_TRUE(detail[0].Positions.empty());  // cat lies before the position
  ASSERT_EQ(detail[1].Positions.size(), 1u);
  // "dog" is the first text read, so after the padding space it sits at byte 2.
  EXPECT_EQ(detail[1].Positions[0].Position, 2);
}

// A stand-in for the builder window: records its call and answers as told.
struct FakeBuilder {
  bool confirm = false;
  int calls = 0;
  TComponent* owner = nullptr;
  int x = 0, y = 0;
  // Unregistering on destruction means later tests see no builder.
  ~FakeBuilder() { RegisterBuilderDialog(nullptr); }
  void Register() {
    RegisterBuilderDialog([this](TQelRefine& refine, TComponent* o, int X, int Y) {
      ++calls;
      owner = o;
      x = X;
      y = Y;
      if (refine.OnDlgCustomize) refine.OnDlgCustomize(&refine);
      // A cancelled dialog returns before touching the component, so its settings stay unchanged.
      if (!confirm) return false;
      refine.SetTemplate(u"edited");
      refine.SetMatchCase(true);
      refine.SetWholeWordsOnly(true);
      return true;
    });
  }
};

TEST(Refine, ShowDialogGoesThroughTheRegisteredBuilder) {
  TQelRefine refine;
  refine.SetTemplate(u"cat");
  EXPECT_FALSE(BuilderDialogRegistered());
  // Without a registered builder, ShowDialog returns false and changes nothing.
  EXPECT_FALSE(refine.ShowDialog(nullptr, -1, -1));
  EXPECT_EQ(refine.Template(), u"cat");

  FakeBuilder builder;
  builder.Register();
  int customized = 0;
  // The builder calls this hook before it answers, so the hook runs on a cancel too.
  refine.OnDlgCustomize = [&](TObject*) { ++customized; };
  TComponent form;
  EXPECT_FALSE(refine.ShowDialog(&form, 10, 20));  // cancelled
  EXPECT_EQ(builder.calls, 1);
  EXPECT_EQ(builder.owner, &form);
  EXPECT_EQ(builder.x, 10);
  EXPECT_EQ(builder.y, 20);
  EXPECT_EQ(customized, 1);
  EXPECT_EQ(refine.Template(), u"cat");
  EXPECT_FALSE(refine.MatchCase());
  EXPECT_FALSE(refine.WholeWordsOnly());

  builder.confirm = true;
  // A confirmed dialog returns true and keeps the builder's edits.
  EXPECT_TRUE(refine.ShowDialog(nullptr, -1, -1));
  EXPECT_EQ(refine.Template(), u"edited");
  EXPECT_TRUE(refine.MatchCase());
  EXPECT_TRUE(refine.WholeWordsOnly());
}

TEST(Refine, DefaultsAndPublishedProperties) {
  TQelRefine refine;
  // Unlike the executer, the component ignores case by default.
  EXPECT_EQ(refine.NearestLength(), 50);
  EXPECT_FALSE(refine.MatchCase());
  EXPECT_FALSE(refine.WholeWordsOnly());
  EXPECT_EQ(refine.Template(), u"");
  EXPECT_EQ(refine.DlgBuilderOptions().Bits(), 339u);
  EXPECT_EQ(refine.Code().Count(), 0);
  std::vector<std::string_view> names;
  for (const TPropInfo& p : refine.PublishedProperties()) {
    names.push_back(p.Name);
    // Template is exempt from the check even though it is empty here.
    EXPECT_FALSE(IsStoredProperty(refine, p) && p.Name != "Template") << p.Name << " differs from its default";
  }
  const std::vector<std::string_view> expected = {
      "NearestLength",     "MatchCase",      "WholeWordsOnly", "WordBreaks",         "Template",
      "DlgBuilderOptions", "OnDlgCustomize", "OnDlgHelpClick", "AnySingleCharacter", "AnySequenceCharacter"};
  // The names are compared in order, so the published order is part of what is checked.
  EXPECT_EQ(names, expected);
  // A value set through the property table is the value the getter then returns.
  FindPublishedProperty(refine, "NearestLength")->Set(refine, 7LL);
  EXPECT_EQ(refine.NearestLength(), 7);
  FindPublishedProperty(refine, "Template")->Set(refine, String(u"a OR b"));
  EXPECT_EQ(refine.Template(), u"a OR b");
  EXPECT_EQ(refine.Code().Count(), 0);  // setting the template does not compile it
}

}  // namespace
}  // namespace qel
