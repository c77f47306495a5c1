// The file-search component's content expression: SearchString compiles
// through the owned expression component, an invalid one is reported and
// leaves the previous one in force; the search options reach the expression
// component; the builder dialog goes through the registered hook.
#include <gtest/gtest.h>

#include <vector>

#include "platform/QelAppHooks.h"
#include "refine/QelBuilderHook.h"
#include "refine/QelRefineUnit.h"
#include "search/QelSearchFileGrep.h"

namespace qel {
namespace {

struct Box {
  String text;
  TMsgDlgType type;
  unsigned buttons;
};

// Captures message boxes for the test's duration. The hook is installed once
// and stays (installed hook sets live as long as the process); without a
// capture it answers as no front end would.
class MessageBoxes {
 public:
  MessageBoxes() {
    static const bool installed = [] {
      TApplicationHooks hooks;
      hooks.MessageDlg = [](const String& Text, TMsgDlgType Type, unsigned Buttons) {
        if (!current) return mrNone;
        current->shown.push_back({Text, Type, Buttons});
        return mrYes;
      };
      InstallApplicationHooks(hooks);
      return true;
    }();
    (void)installed;
    current = this;
  }
  ~MessageBoxes() { current = nullptr; }
  std::vector<Box> shown;

 private:
  static inline MessageBoxes* current = nullptr;
};

TEST(SearchString, InvalidTextShowsTheBoxAndKeepsThePreviousExpression) {
  MessageBoxes boxes;
  TQelSearchFileGrep grep;
  grep.SetSearchString(u"cat OR dog");
  EXPECT_TRUE(grep.TemplateValid());
  EXPECT_EQ(grep.GetSearchString(), u"cat OR dog");
  EXPECT_EQ(grep.Refine()->Template(), u"cat OR dog");

  grep.SetSearchString(u"cat dog");
  EXPECT_FALSE(grep.TemplateValid());
  EXPECT_EQ(grep.GetSearchString(), u"cat OR dog");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"Invalid search expression");
  EXPECT_EQ(boxes.shown[0].type, mtError);
  EXPECT_EQ(boxes.shown[0].buttons, mbYes);
  EXPECT_TRUE(grep.Refine()->SearchTemplate(u"a dog"));  // the previous expression is in force

  grep.SetSearchString(u"");  // empty compiles: no content test
  EXPECT_TRUE(grep.TemplateValid());
  EXPECT_EQ(grep.GetSearchString(), u"");
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(SearchString, InvalidTextRaisesOnTemplateInvalidInstead) {
  MessageBoxes boxes;
  TQelSearchFileGrep grep;
  std::vector<TObject*> senders;
  grep.OnTemplateInvalid = [&](TObject* Sender) { senders.push_back(Sender); };
  grep.SetSearchString(u"(cat");
  EXPECT_FALSE(grep.TemplateValid());
  EXPECT_EQ(grep.GetSearchString(), u"");
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], &grep);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(SearchString, TheSameTextIsNotCompiledAgain) {
  MessageBoxes boxes;
  TQelSearchFileGrep grep;
  grep.SetSearchString(u"cat");
  grep.SetSearchString(u"cat dog");
  ASSERT_FALSE(grep.TemplateValid());
  grep.SetSearchString(u"cat");  // what the template already holds: nothing happens
  EXPECT_FALSE(grep.TemplateValid());
  EXPECT_EQ(grep.Refine()->Code().Count(), 0);  // still the failed compile's (empty) code
  grep.SetSearchString(u"Cat");                 // differs exactly, so it compiles
  EXPECT_TRUE(grep.TemplateValid());
  EXPECT_EQ(grep.Refine()->Code().Count(), 2);
}

TEST(SearchString, SearchOptionsReachTheExpressionComponent) {
  TQelSearchFileGrep grep;
  TQelSearchOptions* options = grep.SearchOptions();
  options->SetMatchCase(true);
  options->SetWholeWordsOnly(true);
  options->SetNearestLength(9);
  TQelRefine* refine = grep.Refine();
  EXPECT_TRUE(refine->MatchCase());
  EXPECT_TRUE(refine->WholeWordsOnly());
  EXPECT_EQ(refine->NearestLength(), 9);
  EXPECT_EQ(refine->Owner(), &grep);

  grep.SetSearchString(u"Cat");
  EXPECT_FALSE(refine->SearchTemplate(u"a cat"));
  options->SetMatchCase(false);
  EXPECT_TRUE(refine->SearchTemplate(u"a cat"));
}

TEST(SearchString, BuilderDialog) {
  TQelSearchFileGrep grep;
  grep.SetSearchString(u"cat");
  grep.SearchOptions()->SetNearestLength(20);
  EXPECT_FALSE(grep.ShowBuilderDialog(nullptr, -1, -1));  // no builder registered
  EXPECT_EQ(grep.GetSearchString(), u"cat");
  EXPECT_EQ(grep.SearchOptions()->NearestLength(), 20);
  EXPECT_FALSE(grep.SearchOptions()->MatchCase());

  struct Seen {
    std::int32_t near = 0;
    unsigned dialogOptions = 0;
    bool customize = false, help = false;
  } seen;
  bool confirm = false;
  struct Unregister {
    ~Unregister() { RegisterBuilderDialog(nullptr); }
  } unregister;
  RegisterBuilderDialog([&](TQelRefine& refine, TComponent*, int, int) {
    seen = {refine.NearestLength(), refine.DlgBuilderOptions().Bits(), bool(refine.OnDlgCustomize),
            bool(refine.OnDlgHelpClick)};
    if (!confirm) return false;
    refine.SetTemplate(u"dog NEAR cat");
    refine.SetMatchCase(true);
    refine.SetNearestLength(30);
    return true;
  });
  grep.SetDlgBuilderOptions(TQelFsDialogOptions{vboShowHelpButton});
  grep.OnDlgCustomize = [](TObject*) {};
  grep.OnDlgHelpClick = [](TObject*) {};
  // The expression component had the options of the search options all
  // along; set a stale value to see them copied again before the dialog.
  grep.Refine()->SetNearestLength(1);

  EXPECT_FALSE(grep.ShowBuilderDialog(nullptr, -1, -1));  // cancelled
  EXPECT_EQ(seen.near, 20);
  EXPECT_EQ(seen.dialogOptions, TQelFsDialogOptions{vboShowHelpButton}.Bits());
  EXPECT_TRUE(seen.customize);
  EXPECT_TRUE(seen.help);
  EXPECT_EQ(grep.GetSearchString(), u"cat");

  confirm = true;
  int changes = 0;
  grep.SearchOptions()->OnChange = [&](TObject*) { ++changes; };
  EXPECT_TRUE(grep.ShowBuilderDialog(nullptr, -1, -1));
  EXPECT_EQ(grep.GetSearchString(), u"dog NEAR cat");
  EXPECT_TRUE(grep.SearchOptions()->MatchCase());
  EXPECT_EQ(grep.SearchOptions()->NearestLength(), 30);
  EXPECT_EQ(changes, 1);  // one notification for the three values
}

}  // namespace
}  // namespace qel
