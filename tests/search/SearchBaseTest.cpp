/*
 * Exercises the change-notification and persistence behaviour shared by the search components. The
 * tests cover how batching suppresses OnChange in the plain object versus the component, when
 * search options report a change, and what Assign copies or rejects. They also check the published
 * property lists with their defaults and stored flags, and the file search component's defaults.
 * Counter turns each OnChange into an increment so tests can compare notification counts;
 * ProbeObject and ProbeComponent only make the protected Change callable from the tests.
 */
#include <gtest/gtest.h>

#include "platform/QelExceptions.h"
#include "component/QelPublished.h"
#include "component/QelSearchBase.h"
#include "refine/QelRefineUnit.h"
#include "search/QelSearchFileGrep.h"

using namespace qel;

namespace {

struct Counter {
  int count = 0;
  // The returned event captures the Counter's address, so it is valid only while the Counter
  // lives.
  TNotifyEvent event() {
    return [this](TObject*) { ++count; };
  }
};

class ProbeObject : public TQelObject {
 public:
  using TQelObject::Change;
};

class ProbeComponent : public TQelCustomComponent {
 public:
  using TQelCustomComponent::Change;
};

}  // namespace

TEST(QelObject, BatchIsAFlagNotACounter) {
  ProbeObject o;
  Counter c;
  o.OnChange = c.event();
  o.Change();
  EXPECT_EQ(c.count, 1);
  o.BeginUpdate();
  o.BeginUpdate();
  // Suppressed while the batch flag is set, so the count stays at 1.
  o.Change();
  EXPECT_EQ(c.count, 1);
  o.EndUpdate(false);  // one EndUpdate ends the batch
  EXPECT_FALSE(o.IsUpdating());
  o.Change();
  EXPECT_EQ(c.count, 2);
  o.BeginUpdate();
  // Reports on closing even though no Change happened inside the batch.
  o.EndUpdate(true);
  EXPECT_EQ(c.count, 3);
}

// No class of the system overrides it; the base answers the empty text.
TEST(QelObject, GetSetStrOfTheBaseIsEmpty) {
  ProbeObject o;
  EXPECT_EQ(o.GetSetStr(), u"");
}

// Unlike the plain object, the component counts nesting depth. Only the EndUpdate that brings the
// depth back to zero reports.
TEST(QelCustomComponent, NestedUpdatesNotifyOnceAtTheOutermostEnd) {
  ProbeComponent comp;
  Counter c;
  comp.OnChange = c.event();
  comp.BeginUpdate();
  comp.BeginUpdate();
  comp.EndUpdate(true);
  EXPECT_EQ(c.count, 0);
  EXPECT_TRUE(comp.IsUpdating());
  comp.EndUpdate(true);
  EXPECT_EQ(c.count, 1);
  comp.EndUpdate(true);  // at counter 0 it still notifies
  EXPECT_EQ(c.count, 2);
  // With false, an end at depth zero stays silent.
  comp.EndUpdate(false);
  EXPECT_EQ(c.count, 2);
}

TEST(QelSearchOptions, NotifiesOnRealChangesAndBatches) {
  TQelSearchOptions o;
  Counter c;
  o.OnChange = c.event();
  EXPECT_EQ(o.NearestLength(), 50);
  EXPECT_FALSE(o.MatchCase());
  EXPECT_FALSE(o.WholeWordsOnly());
  // Setting a value equal to the current one reports nothing.
  o.SetMatchCase(false);
  o.SetNearestLength(50);
  EXPECT_EQ(c.count, 0);
  o.BeginUpdate();
  o.SetMatchCase(true);
  o.SetWholeWordsOnly(true);
  EXPECT_EQ(c.count, 0);
  // The two changes made inside the batch yield a single report at its end.
  o.EndUpdate(true);
  EXPECT_EQ(c.count, 1);

  TQelSearchOptions other;
  other.SetNearestLength(7);
  // Every option is copied, so the MatchCase value of true is overwritten by other's default of
  // false.
  o.Assign(&other);
  EXPECT_EQ(c.count, 2);  // one report for the whole copy
  EXPECT_EQ(o.NearestLength(), 7);
  EXPECT_FALSE(o.MatchCase());
  // A second Assign with identical values changes nothing and reports nothing.
  o.Assign(&other);
  EXPECT_EQ(c.count, 2);
}

// WordBreaks is an option like the others: it notifies on a real change,
// is copied by Assign, is stored only when not the default, and the file
// search hands it to its expression component.
TEST(QelSearchOptions, WordBreaks) {
  TQelSearchFileGrep grep;
  TQelSearchOptions& o = *grep.SearchOptions();
  EXPECT_EQ(o.WordBreaks(), wbSpaces);
  const TPropInfo* prop = FindPublishedProperty(o, "WordBreaks");
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->Members, (std::vector<std::string_view>{"wbSpaces", "wbNonWordChars"}));
  // Not stored while the value is the default, wbSpaces.
  EXPECT_FALSE(IsStoredProperty(o, *prop));
  Counter c;
  TQelSearchOptions other;
  other.OnChange = c.event();
  other.SetWordBreaks(wbSpaces);
  EXPECT_EQ(c.count, 0);
  // Setting through the property info reports a change, just as the setter would.
  prop->Set(other, (long long)wbNonWordChars);
  EXPECT_EQ(c.count, 1);
  EXPECT_TRUE(IsStoredProperty(other, *prop));
  o.Assign(&other);
  EXPECT_EQ(o.WordBreaks(), wbNonWordChars);
  // After Assign, the file search passes the option on to its refine component with no separate
  // call.
  EXPECT_EQ(grep.Refine()->WordBreaks(), wbNonWordChars);
}

TEST(QelSearchOptions, AssignFromAnotherClassFails) {
  TQelSearchOptions o;
  TStringList wrong;
  try {
    o.Assign(&wrong);
    FAIL();
  } catch (const EConvertError& e) {
    // The message names both the source class and the target class.
    EXPECT_EQ(e.Message(), u"Cannot assign a TStringList to a TQelSearchOptions");
  }
}

TEST(QelSearchBaseDlgComponent, DefaultsAndQuietOptions) {
  TQelSearchBaseDlgComponent comp;
  Counter c;
  comp.OnChange = c.event();
  EXPECT_EQ(comp.DlgBuilderOptions().Bits(), 339u);
  EXPECT_TRUE(comp.DlgBuilderOptions().Contains(vboSimpleInterface));
  EXPECT_FALSE(comp.DlgBuilderOptions().Contains(vboShowHelpButton));
  EXPECT_EQ(comp.AnySingleCharacter(), u'?');
  EXPECT_EQ(comp.AnySequenceCharacter(), u'*');
  comp.SearchOptions()->SetMatchCase(true);
  EXPECT_EQ(c.count, 0);  // option changes do not reach the component's OnChange
  // No search string is set by default, so the text is empty.
  EXPECT_EQ(comp.GetSearchString(), u"");
}

TEST(PublishedProperties, FileSearchDeclaresEverySettingWithItsDefault) {
  TQelSearchFileGrep grep;
  std::vector<std::string_view> names;
  for (const TPropInfo& p : grep.PublishedProperties()) {
    names.push_back(p.Name);
    // On a fresh component, every property other than a class-kind sub-object must be unstored,
    // meaning it is still at its default.
    EXPECT_FALSE(IsStoredProperty(grep, p) && p.Kind != TPropKind::Class) << p.Name << " differs from its default";
  }
  for (std::string_view expected :
       {"FileMasks", "Dirs", "MinSize", "MaxSize", "Attributes", "CreatedAfter", "ModifiedBefore", "InternalFoundList",
        "RecurseSubDirs", "ThreadedSearch", "ThreadPriority", "ResultValues", "CheckDates", "SearchString",
        "SearchOptions", "DlgBuilderOptions", "AnySingleCharacter", "AnySequenceCharacter"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

  const TPropInfo* masks = FindPublishedProperty(grep, "FileMasks");
  masks->Set(grep, String(u"*.txt"));
  EXPECT_EQ(grep.FileMasks(), u"*.txt");
  // Once the mask differs from its default, it becomes stored.
  EXPECT_TRUE(IsStoredProperty(grep, *masks));
  // Published, but a machine's setting: never stored, and kept in range.
  const TPropInfo* threads = FindPublishedProperty(grep, "ContentThreads");
  ASSERT_NE(threads, nullptr);
  threads->Set(grep, 3LL);
  EXPECT_EQ(grep.ContentThreads(), 3);
  EXPECT_FALSE(IsStoredProperty(grep, *threads));
  // A negative count is clamped to 0 rather than rejected.
  grep.SetContentThreads(-2);
  EXPECT_EQ(grep.ContentThreads(), 0);
  const TPropInfo* attrs = FindPublishedProperty(grep, "Attributes");
  // A set-kind property takes its bit mask as a long long.
  attrs->Set(grep, (long long)TQelFsFileAttributes{fmHidden}.Bits());
  EXPECT_TRUE(grep.Attributes().Contains(fmHidden));
  EXPECT_EQ(attrs->Members[4], "fmHidden");
  const TPropInfo* options = FindPublishedProperty(grep, "SearchOptions");
  // A class-kind property yields the nested object, whose own published properties can be looked
  // up the same way.
  auto* sub = std::get<TPersistent*>(options->Get(grep));
  ASSERT_NE(FindPublishedProperty(*sub, "NearestLength"), nullptr);
  const TPropInfo* year = FindPublishedProperty(*grep.CreatedAfter(), "Year");
  // The date bound sub-objects start in 1990, the same default as a fresh TQelDateTime.
  EXPECT_EQ(std::get<long long>(year->Get(*grep.CreatedAfter())), 1990);
}

TEST(FileSearchComponent, DefaultsAndDateProperties) {
  TQelSearchFileGrep grep;
  EXPECT_TRUE(grep.ThreadedSearch());
  EXPECT_TRUE(grep.RecurseSubDirs());
  EXPECT_EQ(grep.ThreadPriority(), tpNormal);
  EXPECT_EQ(grep.Attributes(), (TQelFsFileAttributes{fmAnyfile}));
  EXPECT_EQ(grep.ResultValues(), (TQelFsResults{srsDir, srsFilename}));
  EXPECT_TRUE(grep.CheckDates().Empty());
  EXPECT_TRUE(grep.InternalFoundList());
  EXPECT_TRUE(grep.TemplateValid());

  TQelDateTime d;
  d.SetDateISO8601(u"2016-12-08T10:20:30");
  // The setter copies the value into the component's own date object.
  grep.SetAccessedBefore(&d);
  EXPECT_EQ(grep.AccessedBefore()->DateTimeValue(), d.DateTimeValue());
  EXPECT_NE(grep.AccessedBefore(), &d);  // copied, not shared
  // Walks DateBound indexes 0 to 5. Every bound except the one just set must still hold the 1990
  // default.
  for (int i = 0; i < 6; ++i) {
    if (i != scdAccessedBefore) {
      EXPECT_EQ(grep.DateBound(i)->Year(), 1990) << i;
    }
  }
}
