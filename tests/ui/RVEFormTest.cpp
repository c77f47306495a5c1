// The builder window: search strings from trees and trees from search
// strings, the buttons and their enabled states, editing in the tree, the
// simple page, Evaluate, filling from and applying to both kinds of
// component, placement, the show sequence, and the round trip from the main
// window's "Build...". Trees are written in a small notation: a word is its
// text, an operator AND[...], OR[...] or NEAR[...], a group G[...], "!" in
// front sets the NOT flag, and siblings are separated by ", ".
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <functional>
#include <memory>

#include "refine/QelBuilderHook.h"
#include "refine/QelOpcodes.h"
#include "refine/QelRefineUnit.h"
#include "refine/QelSegment.h"
#include "search/QelSearchFileGrep.h"
#include "ui/QelBuilderDialog.h"
#include "ui/QelBuilderPlacement.h"
#include "ui/QelMessageBox.h"
#include "ui/QelQtHooks.h"
#include "ui/QelRVEForm.h"
#include "ui/QelRVETree.h"
#include "ui/QelSearchFileGrepForm.h"

using namespace qel;

namespace {

// Converts the components' String type to QString through std::u16string; Str below goes the other
// way, so test data can be written as QString and passed to the form's String-typed methods.
QString QStr(const String& s) { return QString::fromStdU16String(s); }
String Str(const QString& s) { return s.toStdU16String(); }

// Turns the notation from the file heading into TQelVENode items and back again. Parsing is
// recursive descent over one text, with FPos as a cursor shared by every level, so each instance
// parses its text once.
class TreeNotation {
 public:
  explicit TreeNotation(const QString& Text) : FText(Text) {}

  // Parses the whole text as one list of siblings with no parent, so each of them becomes a
  // top-level item. FPos is never reset, so a second call on the same instance adds nothing.
  void PlantInto(TQelVETree* Tree) { List(Tree, nullptr); }

  // Joins the dumped roots with ", ", the notation's separator. An empty tree therefore dumps as
  // an empty string, and a planted tree dumps back to the text it was planted from.
  static QString Dump(TQelVETree* Tree) {
    QStringList roots;
    for (int i = 0; i < Tree->topLevelItemCount(); ++i) roots << Dump(Tree->Root(i));
    return roots.join(QStringLiteral(", "));
  }

 private:
  // Words return early, so they never get brackets even if they have children. A group or operator
  // whose label is not the expected one ("Group", or OperatorLabel of its own operator) dumps as
  // BAD(label), so a wrong label fails a comparison instead of passing under the right operator
  // word.
  static QString Dump(TQelVENode* Node) {
    QString out = Node->IsNot() ? QStringLiteral("!") : QString();
    if (Node->Kind() == nkWord) return out + Node->text(0);
    if (Node->Kind() == nkGroup)
      out +=
          Node->text(0) == QStringLiteral("Group") ? QStringLiteral("G") : QStringLiteral("BAD(%1)").arg(Node->text(0));
    else
      out += Node->text(0) == OperatorLabel(Node->Operator()) ? OperatorWord(Node->Operator())
                                                              : QStringLiteral("BAD(%1)").arg(Node->text(0));
    // A node with no children still gets its brackets, which is why "G[]" and "!AND[]" plant and
    // dump back unchanged.
    QStringList children;
    for (int i = 0; i < Node->childCount(); ++i) children << Dump(Node->Child(i));
    return out + QLatin1Char('[') + children.join(QStringLiteral(", ")) + QLatin1Char(']');
  }

  // Reads siblings until a ']' or the end of the text. The ']' is left in place for Node to step
  // past, which keeps nesting balanced. For "a, b": Node reads "a" and stops at ','; the comma is
  // skipped here; Node then skips the space and reads "b".
  void List(TQelVETree* Tree, TQelVENode* Parent) {
    while (FPos < FText.size() && FText[FPos] != QLatin1Char(']')) {
      TQelVENode* n = Node(Tree);
      if (Parent)
        Parent->addChild(n);
      else
        Tree->addTopLevelItem(n);
      // Only the comma is consumed here. The space after it is skipped at the start of the next
      // Node.
      if (FPos < FText.size() && FText[FPos] == QLatin1Char(',')) ++FPos;
    }
  }

  // Reads one node: leading spaces, an optional '!', then a name that runs up to ',', '[' or ']'.
  // A '[' after the name makes the node a container whose children are read recursively; otherwise
  // the name becomes a word.
  TQelVENode* Node(TQelVETree* Tree) {
    while (FText[FPos] == QLatin1Char(' ')) ++FPos;
    const bool isNot = FText[FPos] == QLatin1Char('!');
    if (isNot) ++FPos;
    QString name;
    while (FPos < FText.size() && !QStringLiteral(",[]").contains(FText[FPos])) name += FText[FPos++];
    name = name.trimmed();
    TQelVENode* node;
    // The bracket alone tells a container from a word: "G" without a bracket would be a word named
    // G.
    if (FPos < FText.size() && FText[FPos] == QLatin1Char('[')) {
      ++FPos;
      if (name == QStringLiteral("G")) {
        node = new TQelVENode(nkGroup, QStringLiteral("Group"));
      } else {
        // Any name other than AND or OR maps to noNear, so "NEAR" and every other unknown name
        // build a NEAR operator.
        const std::uint32_t op = name == QStringLiteral("AND") ? noAnd : name == QStringLiteral("OR") ? noOr : noNear;
        // The node is labelled with OperatorLabel of its operator, the same label that Dump checks
        // before it prints the operator word.
        node = new TQelVENode(nkOperator, OperatorLabel(op));
        node->SetOperator(op);
      }
      // Children are read up to the matching ']'. The increment below skips that bracket, so the
      // notation must have balanced brackets.
      List(Tree, node);
      ++FPos;  // ']'
    } else {
      node = new TQelVENode(nkWord, name);
    }
    // The NOT flag is set on the node itself, after its children are built. In "!OR[a, b]" it
    // marks the OR, not a or b.
    node->SetNot(isNot);
    return node;
  }

  // The notation being parsed, and the parse position inside it.
  QString FText;
  qsizetype FPos = 0;
};

// Runs Act on the builder window once it is shown modally.
void WhenBuilderShows(QObject* Context, std::function<void(TQelRVEForm*)> Act) {
  // ShowDialog runs a modal loop and does not return until the dialog closes, so the test cannot
  // act on the window after that call. A timer polls the active modal widget every 10 ms instead.
  // It must be armed before the call that opens the dialog, and it dies with Context if the window
  // never appears.
  auto* poll = new QTimer(Context);
  QObject::connect(poll, &QTimer::timeout, Context, [poll, Act] {
    auto* form = qobject_cast<TQelRVEForm*>(QApplication::activeModalWidget());
    // Other modal widgets are ignored. So is a builder window that is not yet visible, so Act
    // never runs before the show sequence has finished.
    if (!form || !form->isVisible()) return;
    // The timer is stopped and released before Act runs. Act may spin the event loop itself
    // (mainWindowRoundTrip waits in it), and a running timer would then call Act a second time.
    poll->stop();
    poll->deleteLater();
    Act(form);
  });
  poll->start(10);
}

}  // namespace

// Each test gets a fresh builder window from init. Messages and change events are captured so they
// can be compared instead of shown.
class RVEFormTest : public QObject {
  Q_OBJECT

 private:
  // Recreated by init and destroyed by cleanup, so no state carries over from one test to the
  // next.
  std::unique_ptr<TQelRVEForm> F;
  // Text and type of every message the form asked to show, in order, captured by the hook that
  // init installs.
  QStringList FMessages;
  QList<TMsgDlgType> FMessageTypes;
  // Every text passed to OnChangeSearchString, so a test can check both that a change was reported
  // and which string it carried.
  QStringList FChanges;

  // Looks a control up by object name and stops the whole run with qFatal if it is missing. A
  // renamed control then fails loudly rather than through a null pointer. The overload below
  // searches the builder window F.
  template <class T>
  static T* Child(QWidget* Form, const char* Name) {
    T* c = Form->findChild<T*>(QString::fromLatin1(Name));
    if (!c) qFatal("no control %s", Name);
    return c;
  }
  template <class T>
  T* Child(const char* Name) {
    return Child<T>(F.get(), Name);
  }
  QWidget* W(const char* Name) { return Child<QWidget>(Name); }
  QPlainTextEdit* Memo() { return Child<QPlainTextEdit>("SearchMemo"); }
  TQelVETree* Tree() { return F->Tree(); }

  // Clears the tree first, so each call replaces the nodes instead of adding to them. expandAll
  // makes every node visible, which the row and image rectangles used by notToggleOnIcon depend
  // on.
  void Plant(const QString& Notation) {
    Tree()->ClearNodes();
    TreeNotation(Notation).PlantInto(Tree());
    Tree()->expandAll();
  }
  QString Dump() { return TreeNotation::Dump(Tree()); }

  // The first node, in tree order, whose word or label is Text.
  TQelVENode* Find(const QString& Text) {
    // MatchRecursive searches below the roots as well. Duplicate texts resolve to the first match
    // in tree order, so test trees keep their labels distinct where a test needs to pick one out.
    const QList<QTreeWidgetItem*> found = Tree()->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) qFatal("no node %s", qPrintable(Text));
    return static_cast<TQelVENode*>(found.first());
  }
  // Selects the named nodes in the order given (the last becomes current).
  void Select(const QStringList& Texts) {
    // Each node is added to the selection and made current in turn, so the last text given ends up
    // current. addOperatorAndGroup selects c and then a, leaving a current.
    Tree()->clearSelection();
    for (const QString& t : Texts) {
      TQelVENode* n = Find(t);
      Tree()->setCurrentItem(n, 0, QItemSelectionModel::Select);
    }
  }
  // Switches the window to the extended interface the way a real component would: by filling it
  // from a refine whose options are the defaults minus the simple-interface bit.
  void Extended() {
    TQelRefine refine;
    refine.SetDlgBuilderOptions(kDefaultDialogOptions - TQelFsDialogOptions::FromBits(1u << vboSimpleInterface));
    FillBuilderFromComponent(F.get(), &refine);
  }
  // Builds from all roots (no start node) with "AND" as the joining word; the rows of
  // treeToSearchString show roots joined this way.
  String Built() { return F->BuildSearchString(nullptr, u"AND"); }
  // Waits until the window is exposed, so synthetic key and mouse events reach its widgets.
  void ShowForm() {
    F->show();
    QVERIFY(QTest::qWaitForWindowExposed(F.get()));
  }

 private slots:
  // Installs the application-wide hooks once, before the first test runs.
  void initTestCase() { InstallQtApplicationHooks(); }

  // Each test starts with empty capture lists and a new form. The message hook answers mrOk at
  // once, so no real message box waits for input. The change handler also checks that every event
  // names this form as its sender.
  void init() {
    FMessages.clear();
    FMessageTypes.clear();
    FChanges.clear();
    SetQelMessageFunction([this](QWidget*, const QString& Text, TMsgDlgType Type, unsigned) {
      FMessages << Text;
      FMessageTypes << Type;
      return mrOk;
    });
    F = std::make_unique<TQelRVEForm>();
    F->OnChangeSearchString = [this](TObject* Sender, const String& Text) {
      QCOMPARE(Sender, static_cast<TObject*>(F.get()));
      FChanges << QStr(Text);
    };
  }

  // The form is destroyed before the message hook is removed, since the hook's lambda captures
  // this test object.
  void cleanup() {
    F.reset();
    SetQelMessageFunction(nullptr);
  }

  // Defaults of a form that has not been filled: simple interface, the designed position 466,330
  // (which showDialogPlacement relies on for a -1 coordinate), and no operator radio checked.
  void createdState() {
    QCOMPARE(F->objectName(), QStringLiteral("QelRVEForm"));
    QCOMPARE(F->windowTitle(), QStringLiteral("Visual Search Builder"));
    QVERIFY(F->SimpleInterface());
    QCOMPARE(F->pos(), QPoint(466, 330));
    auto* pages = Child<QTabWidget>("PageControl");
    QCOMPARE(pages->tabText(0), QStringLiteral("Visual Editor"));
    QCOMPARE(pages->tabText(1), QStringLiteral("&Options"));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(Child<QCheckBox>("MCCheck")->text(), QStringLiteral("Match &Case"));
    QCOMPARE(Child<QCheckBox>("WWCheck")->text(), QStringLiteral("&Whole Words"));
    QCOMPARE(Child<QLineEdit>("WordEdit")->text(), QStringLiteral("WordEdit"));
    QVERIFY(W("HelpButton")->isHidden());
    QVERIFY(Child<QPushButton>("OKButton")->isDefault());
    for (const char* radio : {"ANDRadio", "ORRadio", "NEARRadio"}) QVERIFY(!Child<QRadioButton>(radio)->isChecked());
    QVERIFY(Tree()->selectionMode() == QAbstractItemView::ExtendedSelection);
  }

  // Setting SimpleInterface keeps the page; UpdateOnShow switches it and
  // empties the word edit, the memo and the tree.
  void updateOnShow() {
    // The memo and the tree are both given content, so the test can show that UpdateOnShow empties
    // them. SetSimpleInterface(false) leaves the simple page showing until UpdateOnShow runs.
    Memo()->setPlainText(QStringLiteral("a"));
    Plant(QStringLiteral("a"));
    F->SetSimpleInterface(false);
    auto* pages = Child<QStackedWidget>("Pages");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("SimplePage"));
    F->UpdateOnShow();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("ExtPage"));
    QCOMPARE(Child<QLineEdit>("WordEdit")->text(), QString());
    QCOMPARE(Memo()->toPlainText(), QString());
    QCOMPARE(Dump(), QString());
    // The word edit is now empty, and addButtonFollowsWordEdit shows that an empty word edit
    // disables Add.
    QVERIFY(!W("AddButton")->isEnabled());
  }

  // --- search string from the tree ---

  void treeToSearchString_data() {
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("expected");
    QTest::newRow("word, word with NOT") << "alpha, !beta"
                                         << "alpha AND NOT beta";
    QTest::newRow("OR") << "OR[x, y]"
                        << "x OR y";
    QTest::newRow("OR with NOT") << "!OR[x, y]"
                                 << "NOT (x OR y)";
    QTest::newRow("AND over OR") << "AND[a, OR[b, c]]"
                                 << "a AND (b OR c)";
    QTest::newRow("nested AND") << "AND[AND[a, b], c]"
                                << "(a AND b) AND c";
    // NEAR uses only the labels of its first two children and drops their NOT flags: "!red", car
    // and bus give "red NEAR car".
    QTest::newRow("NEAR takes two labels") << "NEAR[!red, car, bus]"
                                           << "red NEAR car";
    // A child operator contributes its label, in quotes, instead of its own expression.
    QTest::newRow("NEAR ignores what is below") << "NEAR[OR[a, b], c]"
                                                << "'Operator OR' NEAR c";
    // A NEAR with fewer than two children contributes nothing, so only the second root is left.
    QTest::newRow("NEAR with one child") << "NEAR[a], b"
                                         << "b";
    QTest::newRow("group takes OR") << "OR[G[a, b], c]"
                                    << "(a OR b) OR c";
    QTest::newRow("root group") << "G[a, b]"
                                << "a AND b";
    // An empty group that stands alone gives an empty string, while the next row shows that beside
    // another root it leaves "()".
    QTest::newRow("only an empty group") << "G[]"
                                         << "";
    QTest::newRow("empty group elsewhere") << "a, G[]"
                                           << "a AND ()";
    QTest::newRow("empty tree") << ""
                                << "";
    // The NOT of an operator with no children survives as "NOT " with nothing after it.
    QTest::newRow("operator with NOT, no children") << "!AND[]"
                                                    << "NOT ";
    QTest::newRow("roots joined with AND") << "a, b, c"
                                           << "a AND b AND c";
    // The outer brackets go only when they enclose the whole text.
    QTest::newRow("two bracketed roots") << "OR[a, b], OR[c, d]"
                                         << "(a OR b) AND (c OR d)";
    // Only the first root is bracketed, so the outer brackets stay: they do not enclose the whole
    // text.
    QTest::newRow("bracketed first root") << "G[a, b], c"
                                          << "(a AND b) AND c";
  }
  // Comparing Dump with the planted notation first means a broken parser fails here, not as a
  // wrong search string.
  void treeToSearchString() {
    QFETCH(QString, tree);
    QFETCH(QString, expected);
    Extended();
    Plant(tree);
    QCOMPARE(Dump(), tree);
    QCOMPARE(QStr(Built()), expected);
  }

  // In the simple interface the string is the memo's text, whatever the
  // tree holds, and the change event carries it.
  void simpleInterfaceStringIsMemo() {
    // In the simple interface, setting the memo's text raises the change event at once, before any
    // tree is built.
    QVERIFY(F->SimpleInterface());
    Memo()->setPlainText(QStringLiteral("x  or (y"));
    QCOMPARE(FChanges.last(), QStringLiteral("x  or (y"));
    Plant(QStringLiteral("OR[a, b]"));
    QCOMPARE(QStr(Built()), QStringLiteral("x  or (y"));
    // A start node and a different joining word do not matter either: the memo's text is returned
    // unchanged.
    QCOMPARE(QStr(F->BuildSearchString(Find(QStringLiteral("a")), u"OR")), QStringLiteral("x  or (y"));
  }

  // --- tree from a search string ---

  void searchStringToTree_data() {
    // back is the tree's string in the extended interface, which shows how the parsed tree is read
    // back.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("back");  // the extended interface's string of that tree
    QTest::newRow("AND") << "a AND b" << true << "AND[a, b]"
                         << "a AND b";
    QTest::newRow("NOT over OR") << "NOT (a OR b)" << true << "!OR[a, b]"
                                 << "NOT (a OR b)";
    QTest::newRow("minus") << "a - b" << true << "AND[a, !b]"
                           << "a AND NOT b";
    // Two NOTs cancel, leaving a plain word with no flag set.
    QTest::newRow("NOT NOT") << "NOT NOT a" << true << "a"
                             << "a";
    QTest::newRow("phrase NEAR word") << "\"b c\" NEAR a" << true << "NEAR[b c, a]"
                                      << "'b c' NEAR a";
    // Single and double quotes both make a phrase, and a quoted "and" stays a word instead of
    // becoming an operator.
    QTest::newRow("phrases stay phrases") << "\"a b\" OR 'and' OR \"x\"" << true << "OR[OR[a b, and], x]"
                                          << "('a b' OR 'and') OR x";
    // A chain of the same operator nests to the left, one operator per pair, so its string comes
    // back bracketed.
    QTest::newRow("chain stays nested") << "a AND b AND c" << true << "AND[AND[a, b], c]"
                                        << "(a AND b) AND c";
    QTest::newRow("precedence") << "a OR b AND c" << true << "OR[a, AND[b, c]]"
                                << "a OR (b AND c)";
    QTest::newRow("case as typed") << "Cat | dog" << true << "OR[Cat, dog]"
                                   << "Cat OR dog";
    // A failed parse returns false and leaves the tree empty, not holding the "old" node planted
    // before.
    QTest::newRow("syntax error") << "a b" << false << ""
                                  << "";
    QTest::newRow("empty") << "" << true << ""
                           << "";
  }
  // "old" is planted first so each row shows whether BuildVE replaced the tree. The switch to the
  // extended interface comes after the parse, so that Built reads the tree and not the memo.
  void searchStringToTree() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, tree);
    QFETCH(QString, back);
    Plant(QStringLiteral("old"));
    QCOMPARE(F->BuildVE(Str(text)), ok);
    QCOMPARE(Dump(), tree);
    F->SetSimpleInterface(false);
    QCOMPARE(QStr(Built()), back);
  }

  // Each token is either "w:" plus a word, written as the word opcode followed by its text, or a
  // bare number cast to TQelOpcode.
  void treeFromCodeWithMissingOperands_data() {
    QTest::addColumn<QString>("codes");  // w:text, or an opcode number
    QTest::addColumn<QString>("tree");
    QTest::newRow("AND on an empty stack") << "1"
                                           << "";
    QTest::newRow("NOT on an empty stack") << "4"
                                           << "";
    // The operand stays where it was added, as a root.
    QTest::newRow("NEAR with one operand") << "w:a 3"
                                           << "a";
    // An operator that finds too few operands on the stack is skipped, and later codes still build
    // on what is there.
    QTest::newRow("AND after NOT of nothing") << "4 w:a 1"
                                              << "a";
    QTest::newRow("second operand missing keeps the first") << "w:a w:b 1 1"
                                                            << "AND[a, b]";
    QTest::newRow("unknown codes ignored") << "w:a 7 w:b 2"
                                           << "OR[a, b]";
  }
  // Builds the code segment by hand, so operators can arrive without their operands, which the
  // parser used by BuildVE would never emit.
  void treeFromCodeWithMissingOperands() {
    QFETCH(QString, codes);
    QFETCH(QString, tree);
    TSegment code;
    for (const QString& c : codes.split(QLatin1Char(' '))) {
      if (c.startsWith(QStringLiteral("w:"))) {
        code.AddCode(OpcodeValue(opWord));
        code.AddCode(TVariant::Ansi(c.mid(2).toStdString()));
      } else {
        code.AddCode(OpcodeValue(TQelOpcode(c.toInt())));
      }
    }
    // Must not fail on a short stack. Every row expects a tree, even when an operator's operands
    // are missing.
    F->BuildTreeFromCode(code);
    QCOMPARE(Dump(), tree);
  }

  // --- enabled states ---

  void buttonStates_data() {
    // selection is passed to Select in the order given, so the last entry is current. The group
    // column covers Group, Add operator and the three radio buttons.
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<bool>("del");
    QTest::addColumn<bool>("group");  // also Add operator and the radio buttons
    QTest::addColumn<bool>("ungroup");
    QTest::newRow("nothing") << QStringList() << false << false << false;
    QTest::newRow("a root word") << QStringList{"c"} << true << false << false;
    QTest::newRow("a group") << QStringList{"Group"} << true << false << true;
    QTest::newRow("a word in a group") << QStringList{"a"} << true << false << true;
    QTest::newRow("a word in an operator") << QStringList{"d"} << true << false << false;
    QTest::newRow("two siblings") << QStringList{"b", "a"} << true << true << true;
    QTest::newRow("two roots") << QStringList{"c", "Operator OR"} << true << true << false;
    QTest::newRow("different parents") << QStringList{"a", "c"} << true << false << false;
  }
  void buttonStates() {
    QFETCH(QStringList, selection);
    QFETCH(bool, del);
    QFETCH(bool, group);
    QFETCH(bool, ungroup);
    Extended();
    // Every row uses this one tree. The rows show that grouping needs two or more selected
    // siblings, and ungrouping needs the selection to be a group or to sit inside one; a word
    // inside an operator does not count.
    Plant(QStringLiteral("G[a, b], c, OR[d, e]"));
    Select(selection);
    QCOMPARE(W("DelBtn")->isEnabled(), del);
    for (const char* n : {"GroupBtn", "AddOperatorBtn", "ANDRadio", "ORRadio", "NEARRadio"})
      QVERIFY2(W(n)->isEnabled() == group, n);
    QCOMPARE(W("UngroupBtn")->isEnabled(), ungroup);
  }

  // The word edit starts with the text "WordEdit", so Add is enabled before anything is typed. NOT
  // follows Add's enabled state as the text is cleared and retyped.
  void addButtonFollowsWordEdit() {
    Extended();
    auto* edit = Child<QLineEdit>("WordEdit");
    QVERIFY(W("AddButton")->isEnabled());  // "WordEdit" stands in it
    edit->clear();
    QVERIFY(!W("AddButton")->isEnabled());
    QVERIFY(!W("NOTCheckBox")->isEnabled());
    edit->setText(QStringLiteral("x"));
    QVERIFY(W("AddButton")->isEnabled());
    QVERIFY(W("NOTCheckBox")->isEnabled());
  }

  // --- editing the tree ---

  void addWord_data() {
    // The rows show where a new word goes: a new last root when nothing is selected, and also
    // beside a root word or root group; the last child of a selected operator, or of the operator
    // above a selected word; beside a word inside a group.
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("isNot");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no selection") << "a"
                                  << "" << false << "a, x";
    QTest::newRow("into a selected operator") << "OR[a, b], c"
                                              << "Operator OR" << false << "OR[a, b, x], c";
    QTest::newRow("into the operator above") << "OR[a, b], c"
                                             << "a" << false << "OR[a, b, x], c";
    QTest::newRow("beside a word in a group") << "G[a], c"
                                              << "a" << false << "G[a, x], c";
    QTest::newRow("beside a root") << "a, b"
                                   << "a" << true << "a, b, !x";
    QTest::newRow("beside a root group") << "G[a], b"
                                         << "Group" << false << "G[a], b, x";
  }
  void addWord() {
    QFETCH(QString, tree);
    QFETCH(QString, selected);
    QFETCH(bool, isNot);
    QFETCH(QString, expected);
    Extended();
    Plant(tree);
    if (!selected.isEmpty()) Select({selected});
    Child<QLineEdit>("WordEdit")->setText(QStringLiteral("x"));
    Child<QCheckBox>("NOTCheckBox")->setChecked(isNot);
    Child<QToolButton>("AddButton")->click();
    QCOMPARE(Dump(), expected);
    // The change event carries the tree's new string, the same string that Built returns.
    QCOMPARE(FChanges.last(), QStr(Built()));
  }

  // Enter in the word edit adds a word, even an empty one, and the window
  // stays open; Enter in the memo closes it with OK.
  void enterInWordEdit() {
    // An empty word is added as a second root with empty text and adds nothing to the string,
    // which stays "a". result() still 0 shows the dialog was not closed.
    Extended();
    ShowForm();
    Plant(QStringLiteral("a"));
    auto* edit = Child<QLineEdit>("WordEdit");
    edit->clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(Tree()->topLevelItemCount(), 2);
    QCOMPARE(Tree()->Root(1)->text(0), QString());
    QCOMPARE(QStr(Built()), QStringLiteral("a"));
    QVERIFY(F->isVisible());
    QCOMPARE(F->result(), 0);
  }

  // Return in the memo accepts the dialog, and the key does not reach the memo as a line break.
  void enterInMemo() {
    ShowForm();
    Memo()->setPlainText(QStringLiteral("a"));
    Memo()->setFocus();
    QTest::keyClick(Memo(), Qt::Key_Return);
    QVERIFY(!F->isVisible());
    QCOMPARE(F->result(), int(QDialog::Accepted));
    QCOMPARE(Memo()->toPlainText(), QStringLiteral("a"));  // no line break went in
  }

  // On the roots a, b and c, c is selected before a, so the new node takes c's place as the second
  // root and holds c then a. With no radio checked the operator is NEAR.
  void addOperatorAndGroup_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("string");
    // c is selected first: the new node stands where c stood.
    QTest::newRow("no radio: NEAR") << "" << false << "b, NEAR[c, a]"
                                    << "b AND (c NEAR a)";
    QTest::newRow("AND") << "ANDRadio" << false << "b, AND[c, a]"
                         << "b AND (c AND a)";
    QTest::newRow("OR") << "ORRadio" << false << "b, OR[c, a]"
                        << "b AND (c OR a)";
    QTest::newRow("group") << "" << true << "b, G[c, a]"
                           << "b AND (c AND a)";
  }
  void addOperatorAndGroup() {
    QFETCH(QString, radio);
    QFETCH(bool, group);
    QFETCH(QString, expected);
    QFETCH(QString, string);
    Extended();
    Plant(QStringLiteral("a, b, c"));
    Select({QStringLiteral("c"), QStringLiteral("a")});
    if (!radio.isEmpty()) Child<QRadioButton>(qPrintable(radio))->setChecked(true);
    Child<QToolButton>(group ? "GroupBtn" : "AddOperatorBtn")->click();
    QCOMPARE(Dump(), expected);
    QCOMPARE(FChanges.last(), string);
    // b stays the first root, so the new node is Root(1). Operators come out expanded and groups
    // collapsed.
    TQelVENode* made = Tree()->Root(1);
    QCOMPARE(made->isExpanded(), !group);
    // The moved nodes stay selected, under their new parent.
    const std::vector<TQelVENode*> sel = Tree()->SelectedNodes();
    // SelectedNodes lists c first, the order in which the nodes were selected, not their order in
    // the tree.
    QCOMPARE(sel.size(), std::size_t(2));
    QCOMPARE(sel[0]->text(0), QStringLiteral("c"));
    QCOMPARE(sel[0]->parent(), static_cast<QTreeWidgetItem*>(made));
    // Ungroup is enabled when the moved nodes sit in a new group, not in a new operator.
    QVERIFY(W("UngroupBtn")->isEnabled() == group);
  }

  // Grouping a node together with one of its own descendants must not put a
  // node below itself.
  void groupNeverMovesANodeBelowItself() {
    // The group and its own child a are both selected. The expected tree shows that only a is
    // wrapped in a new group, and the selected group stays where it was.
    Extended();
    Plant(QStringLiteral("G[a, b]"));
    Select({QStringLiteral("a"), QStringLiteral("Group")});
    F->GroupBtnClick();
    QCOMPARE(Dump(), QStringLiteral("G[G[a], b]"));
  }

  // A group dissolves into its children in place. A word inside an operator moves up one level,
  // just before its old parent. A root word stays where it is.
  void ungroup_data() {
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a group") << "x, G[a, b], y"
                             << "Group"
                             << "x, a, b, y";
    QTest::newRow("a word one level up") << "x, OR[a, b]"
                                         << "b"
                                         << "x, b, OR[a]";
    QTest::newRow("out of a nested operator") << "G[OR[a, b]]"
                                              << "a"
                                              << "G[a, OR[b]]";
    QTest::newRow("a root word stays") << "a, b"
                                       << "b"
                                       << "a, b";
    QTest::newRow("nothing selected") << "G[a]"
                                      << ""
                                      << "G[a]";
  }
  void ungroup() {
    QFETCH(QString, tree);
    QFETCH(QString, selected);
    QFETCH(QString, expected);
    Extended();
    Plant(tree);
    if (!selected.isEmpty()) Select({selected});
    FChanges.clear();
    F->UngroupBtnClick();
    QCOMPARE(Dump(), expected);
    // Exactly one change event is raised, even when there was nothing to ungroup.
    QCOMPARE(FChanges.size(), 1);
  }

  // After a delete, focus goes to the next sibling, then to the node above, then to the parent. A
  // node is deleted with everything below it.
  void deleteNode_data() {
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("focus");
    QTest::newRow("focus to the next sibling") << "a, b, c"
                                               << "b"
                                               << "a, c"
                                               << "c";
    QTest::newRow("last: focus to the node above") << "a, b, c"
                                                   << "c"
                                                   << "a, b"
                                                   << "b";
    QTest::newRow("first child: focus to its parent") << "OR[a], c"
                                                      << "a"
                                                      << "OR[], c"
                                                      << "Operator OR";
    QTest::newRow("with everything below") << "OR[a, G[b]]"
                                           << "Operator OR"
                                           << ""
                                           << "";
    QTest::newRow("nothing selected") << "a"
                                      << ""
                                      << "a"
                                      << "";
  }
  void deleteNode() {
    QFETCH(QString, tree);
    QFETCH(QString, selected);
    QFETCH(QString, expected);
    QFETCH(QString, focus);
    Extended();
    Plant(tree);
    if (!selected.isEmpty()) Select({selected});
    FChanges.clear();
    F->DelBtnClick();
    QCOMPARE(Dump(), expected);
    TQelVENode* now = Tree()->Selected();
    QCOMPARE(now ? now->text(0) : QString(), focus);
    QCOMPARE(FChanges.size(), 1);
    // Delete stays enabled only while a node is still selected.
    QCOMPARE(W("DelBtn")->isEnabled(), now != nullptr);
  }

  // F2 edits a word in place; a group refuses; an operator opens the
  // operator popup, whose choice changes the operator and keeps NOT.
  void renameAndOperatorPopup() {
    // F2 opens an in-place editor, found as a line edit inside the tree's viewport. QTRY waits
    // because the renamed text reaches the tree after Return rather than during it.
    Extended();
    ShowForm();
    Plant(QStringLiteral("!OR[a, G[b]]"));
    Tree()->setFocus();
    Select({QStringLiteral("a")});
    QTest::keyClick(Tree(), Qt::Key_F2);
    auto* editor = Tree()->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("alpha"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(Dump(), QStringLiteral("!OR[alpha, G[b]]"));
    // The group is bracketed in the string, so G[b] gives "(b)".
    QCOMPARE(FChanges.last(), QStringLiteral("NOT (alpha OR (b))"));

    Select({QStringLiteral("Group")});
    QTest::keyClick(Tree(), Qt::Key_F2);
    QVERIFY(!Tree()->Editing());

    QMenu* menu = F->OperatorPopup();
    QVERIFY(!menu->isVisible());
    Select({QStringLiteral("Operator OR")});
    QTest::keyClick(Tree(), Qt::Key_F2);
    QVERIFY(!Tree()->Editing());
    // The operator popup appears asynchronously, hence QTRY. Only the action named after the
    // current operator, OR1, is checked.
    QTRY_VERIFY(menu->isVisible());
    QAction* near = nullptr;
    for (QAction* a : menu->actions()) {
      QCOMPARE(a->isChecked(), a->objectName() == QStringLiteral("OR1"));
      if (a->objectName() == QStringLiteral("NEAR1")) near = a;
    }
    QVERIFY(near);
    near->trigger();
    // Triggering an action from code does not close the menu, so it is hidden here.
    menu->hide();
    QCOMPARE(Dump(), QStringLiteral("!NEAR[alpha, G[b]]"));
    QCOMPARE(Find(QStringLiteral("Operator NEAR"))->Operator(), std::uint32_t(noNear));
    // NEAR takes its children's labels, so the group contributes the word "Group" instead of its
    // content.
    QCOMPARE(FChanges.last(), QStringLiteral("NOT (alpha NEAR Group)"));
  }

  // A press on a node's image toggles its NOT flag in the extended
  // interface; beside the image, on a group, or in the simple interface
  // nothing happens.
  void notToggleOnIcon() {
    // processEvents lets the tree lay out its rows, so the image rectangles are valid before any
    // press. The press lambda clicks either the image's centre or a point 20 pixels to its right
    // on the same row.
    Extended();
    ShowForm();
    Plant(QStringLiteral("OR[a, b], G[c]"));
    QCoreApplication::processEvents();
    const auto press = [this](const QString& Text, bool OnIcon, Qt::MouseButton Button = Qt::LeftButton) {
      TQelVENode* n = Find(Text);
      const QRect icon = Tree()->NodeIconRect(n);
      QVERIFY(!icon.isEmpty());
      const QRect row = Tree()->visualItemRect(n);
      QVERIFY(icon.right() < row.right());
      const QPoint at = OnIcon ? icon.center() : QPoint(icon.right() + 20, icon.center().y());
      QTest::mousePress(Tree()->viewport(), Button, {}, at);
      QTest::mouseRelease(Tree()->viewport(), Button, {}, at);
    };
    press(QStringLiteral("a"), true);
    QCOMPARE(Dump(), QStringLiteral("OR[!a, b], G[c]"));
    QCOMPARE(FChanges.last(), QStringLiteral("(NOT a OR b) AND (c)"));
    // A right-button press on an operator's image toggles NOT as well.
    press(QStringLiteral("Operator OR"), true, Qt::RightButton);
    QCOMPARE(Dump(), QStringLiteral("!OR[!a, b], G[c]"));
    // Presses beside an image, on a group's image, or in the simple interface all leave the tree
    // unchanged, as the two dumps below show.
    press(QStringLiteral("b"), false);
    press(QStringLiteral("Group"), true);
    QCOMPARE(Dump(), QStringLiteral("!OR[!a, b], G[c]"));
    F->SetSimpleInterface(true);
    press(QStringLiteral("b"), true);
    QCOMPARE(Dump(), QStringLiteral("!OR[!a, b], G[c]"));
  }

  // In the extended interface every edit of the tree becomes the memo's
  // text, which is what OK hands back.
  void extendedEditsReachTheMemo() {
    // The 250 ms wait outlasts the 100 ms rebuild delay. If writing the memo from the tree
    // restarted that rebuild, the tree would come back nested as OR[OR[a, b], c].
    Extended();
    F->SetSearchString(u"a OR b");
    QCOMPARE(Dump(), QStringLiteral("OR[a, b]"));
    Select({QStringLiteral("b")});
    Child<QLineEdit>("WordEdit")->setText(QStringLiteral("c"));
    Child<QToolButton>("AddButton")->click();
    QCOMPARE(Memo()->toPlainText(), QStringLiteral("a OR b OR c"));
    QTest::qWait(250);  // no rebuild follows: the tree keeps its shape
    QCOMPARE(Dump(), QStringLiteral("OR[a, b, c]"));
  }

  // A node that holds a phrase comes back as a phrase, so what the extended
  // interface hands back still compiles to the tree it shows: the memo's
  // phrase, and a phrase (or a quoted one) typed as the search word.
  void phrasesSurviveTheExtendedInterface() {
    // A phrase typed with spaces, a phrase typed in quotes, and the word "and" are each added to
    // the OR node. Each comes back quoted in the memo, and parsing the memo again keeps them as
    // single words.
    auto* toggle = Child<QCheckBox>("ExtendedToggle");
    TQelRefine refine;
    refine.SetTemplate(u"coffee AND (tea OR milk) AND NOT \"coffee machine\"");
    FillBuilderFromComponent(F.get(), &refine);
    toggle->click();
    QCOMPARE(Dump(), QStringLiteral("AND[AND[coffee, OR[tea, milk]], !coffee machine]"));
    Select({QStringLiteral("Operator OR")});
    Child<QLineEdit>("WordEdit")->setText(QStringLiteral("juice"));
    Child<QToolButton>("AddButton")->click();
    for (const char* typed : {"tea cup", "\"tea pot\"", "and"}) {
      Child<QLineEdit>("WordEdit")->setText(QString::fromUtf8(typed));
      Child<QToolButton>("AddButton")->click();
    }
    toggle->click();
    const QString memo = Memo()->toPlainText();
    QCOMPARE(memo, QStringLiteral("(coffee AND (tea OR milk OR juice OR 'tea cup' OR 'tea pot' OR 'and')) AND NOT "
                                  "'coffee machine'"));
    // The flat OR list in the memo parses back nested to the left, one OR per pair.
    QVERIFY(F->BuildVE(Str(memo)));
    QCOMPARE(Dump(), QStringLiteral("AND[AND[coffee, OR[OR[OR[OR[OR[tea, milk], juice], tea cup], tea pot], and]], "
                                    "!coffee machine]"));
    // A label edited into a quoted phrase keeps the phrase, without quotes.
    F->SetSimpleInterface(false);
    // OnEdited is called directly, as after an in-place edit. The quotes around the label are
    // removed, but the text is still written out as a phrase.
    TQelVENode* juice = Find(QStringLiteral("juice"));
    juice->setText(0, QStringLiteral("\"fresh juice\""));
    Tree()->OnEdited(juice);
    QCOMPARE(juice->text(0), QStringLiteral("fresh juice"));
    QVERIFY(FChanges.last().contains(QStringLiteral("'fresh juice'")));
  }

  // The toggle on the bottom panel switches the interface both ways with
  // the expression intact; filling the form sets it from the options.
  void interfaceToggle() {
    // Filling from a simple-interface refine leaves the toggle unchecked. Dump runs straight after
    // the click without QTRY, so the tree is built when the interface is switched, not after the
    // memo's delay.
    auto* toggle = Child<QCheckBox>("ExtendedToggle");
    auto* pages = Child<QStackedWidget>("Pages");
    TQelRefine refine;
    refine.SetTemplate(u"a AND (b OR c)");
    FillBuilderFromComponent(F.get(), &refine);
    QVERIFY(!toggle->isChecked());
    toggle->click();
    QVERIFY(!F->SimpleInterface());
    QCOMPARE(pages->currentWidget(), Child<QWidget>("ExtPage"));
    QCOMPARE(Dump(), QStringLiteral("AND[a, OR[b, c]]"));
    Select({QStringLiteral("c")});
    Child<QLineEdit>("WordEdit")->setText(QStringLiteral("d"));
    Child<QToolButton>("AddButton")->click();
    toggle->click();
    QVERIFY(F->SimpleInterface());
    QCOMPARE(pages->currentWidget(), Child<QWidget>("SimplePage"));
    // Switching back writes the tree's string, with the added word, into the memo.
    QCOMPARE(Memo()->toPlainText(), QStringLiteral("a AND (b OR c OR d)"));
    // Filling the form again with extended options checks the toggle as well.
    Extended();
    QVERIFY(toggle->isChecked());
  }

  // --- simple page ---

  void simpleButtonsAppendAtTheEnd() {
    // The cursor is moved to the start, yet each button appends at the end, leaves the cursor
    // there with no selection, and raises a change event. The wildcard buttons show the refine's
    // own characters. The doubled spaces come from text added on both sides of each operator.
    TQelRefine refine;
    refine.SetAnySequenceCharacter(u'%');
    refine.SetAnySingleCharacter(u'_');
    refine.SetTemplate(u"ab");
    FillBuilderFromComponent(F.get(), &refine);
    QCOMPARE(Child<QPushButton>("AsteriskButton")->text(), QStringLiteral("%"));
    QCOMPARE(Child<QPushButton>("QuestButton")->text(), QStringLiteral("_"));
    QTextCursor start = Memo()->textCursor();
    start.setPosition(0);
    Memo()->setTextCursor(start);
    const struct {
      const char* Button;
      const char* Memo;
    } steps[] = {{"AndBtn", "ab AND "},
                 {"OpenBBtn", "ab AND ("},
                 {"AsteriskButton", "ab AND (%"},
                 {"QuestButton", "ab AND (%_"},
                 {"OrBtn", "ab AND (%_ OR "},
                 {"NotBtn", "ab AND (%_ OR  NOT "},
                 {"NearBtn", "ab AND (%_ OR  NOT  NEAR "},
                 {"CloseBBtn", "ab AND (%_ OR  NOT  NEAR )"}};
    for (const auto& s : steps) {
      Child<QPushButton>(s.Button)->click();
      QCOMPARE(Memo()->toPlainText(), QString::fromLatin1(s.Memo));
      QCOMPARE(Memo()->textCursor().position(), int(std::strlen(s.Memo)));
      QVERIFY(!Memo()->textCursor().hasSelection());
      QCOMPARE(FChanges.last(), QString::fromLatin1(s.Memo));
    }
  }

  // The tree follows the memo once it has been left alone for 100 ms.
  void treeRebuiltAfterTheMemoRests() {
    // The tree is not built while the memo changes. A second edit restarts UpdateTimer, and the
    // tree follows only once the timer has run out.
    Memo()->setPlainText(QStringLiteral("a OR b"));
    QCOMPARE(Dump(), QString());
    Memo()->setPlainText(QStringLiteral("a OR b AND c"));
    QVERIFY(Child<QTimer>("UpdateTimer")->isActive());
    QTRY_COMPARE(Dump(), QStringLiteral("OR[a, AND[b, c]]"));
    QVERIFY(!Child<QTimer>("UpdateTimer")->isActive());
    // An edit in the tree lasts until the next rebuild.
    Find(QStringLiteral("a"))->setText(0, QStringLiteral("z"));
    // The tree was edited by hand (a renamed to z). The next rebuild from the memo replaces that
    // edit.
    Memo()->setPlainText(QStringLiteral("a OR b"));
    QTRY_COMPARE(Dump(), QStringLiteral("OR[a, b]"));
  }

  // Evaluate is disabled while the memo is empty. It reports a valid and an invalid expression in
  // that order, with an information message and then an error message.
  void evaluate() {
    auto* evaluate = Child<QPushButton>("EvaluateButton");
    TQelRefine empty;
    FillBuilderFromComponent(F.get(), &empty);
    QVERIFY(!evaluate->isEnabled());
    Memo()->setPlainText(QStringLiteral("cat AND (dog OR \"big bird\")"));
    QVERIFY(evaluate->isEnabled());
    evaluate->click();
    Memo()->setPlainText(QStringLiteral("cat dog"));
    evaluate->click();
    QCOMPARE(FMessages, QStringList({QStringLiteral("Expression syntax is correct!"),
                                     QStringLiteral("Syntax error! Please check expression and fix syntax error.")}));
    QCOMPARE(FMessageTypes, QList<TMsgDlgType>({mtInformation, mtError}));
  }

  // --- fill and apply ---

  void fillFromRefine_data() {
    // Each row is a raw bit set of dialog options, read one bit at a time by the has lambda below.
    QTest::addColumn<unsigned>("options");
    QTest::newRow("default") << 339u;
    QTest::newRow("nothing") << 0u;
    QTest::newRow("help, glyphs, auto select, simple")
        << ((1u << vboShowHelpButton) | (1u << vboShowGlyphs) | (1u << vboAutoSelect) | (1u << vboSimpleInterface));
    QTest::newRow("extended with everything") << 0xFFu;
  }
  void fillFromRefine() {
    QFETCH(unsigned, options);
    const auto has = [options](TQelFsDialogOption o) { return (options >> unsigned(o)) & 1u; };
    TQelRefine refine;
    refine.SetDlgBuilderOptions(TQelFsDialogOptions::FromBits(options));
    refine.SetTemplate(u"red NEAR car");
    refine.SetMatchCase(true);
    TObject* helpSender = nullptr;
    refine.OnDlgHelpClick = [&](TObject* Sender) { helpSender = Sender; };
    FillBuilderFromComponent(F.get(), &refine);

    // Each option bit controls one visible effect: a button shown, glyphs on OK, the options tab,
    // or the page shown.
    QCOMPARE(!W("EvaluateButton")->isHidden(), has(vboShowEvaluateButton));
    QCOMPARE(!W("CancelButton")->isHidden(), has(vboShowCancelButton));
    QCOMPARE(!W("HelpButton")->isHidden(), has(vboShowHelpButton));
    QCOMPARE(Child<QPushButton>("OKButton")->icon().isNull(), !has(vboShowGlyphs));
    QCOMPARE(Child<QTabWidget>("PageControl")->isTabVisible(1), has(vboShowOptionsPage));
    QCOMPARE(F->SimpleInterface(), has(vboSimpleInterface));
    QCOMPARE(Child<QStackedWidget>("Pages")->currentWidget()->objectName(),
             has(vboSimpleInterface) ? QStringLiteral("SimplePage") : QStringLiteral("ExtPage"));
    QCOMPARE(Memo()->toPlainText(), QStringLiteral("red NEAR car"));
    QVERIFY(Child<QCheckBox>("MCCheck")->isChecked());
    QVERIFY(!Child<QCheckBox>("WWCheck")->isChecked());
    QCOMPARE(Child<QLineEdit>("WordEdit")->text(), QStringLiteral("WordEdit"));
    if (has(vboSimpleInterface)) {
      const QTextCursor c = Memo()->textCursor();
      QCOMPARE(c.selectedText(), has(vboAutoSelect) ? QStringLiteral("red NEAR car") : QString());
      // 12 is the length of "red NEAR car" (3 + 1 + 4 + 1 + 3), so the cursor ends up at the end
      // whether or not the text is selected.
      QCOMPARE(c.position(), 12);
      QCOMPARE(F->focusWidget(), static_cast<QWidget*>(Memo()));
    }
    // Right after the fill the tree is still empty; it appears once the 100 ms rebuild delay has
    // passed.
    QCOMPARE(Dump(), QString());  // built 100 ms later
    QTRY_COMPARE(Dump(), QStringLiteral("NEAR[red, car]"));
    Child<QPushButton>("HelpButton")->click();
    // click() works on a hidden button too, so the handler must be reached only when the help
    // option is set, with the form as the sender.
    QCOMPARE(helpSender, has(vboShowHelpButton) ? static_cast<TObject*>(F.get()) : nullptr);
  }

  // Match Case and Whole Words come from the file search's options. A null window must be ignored.
  void fillFromFileSearch() {
    TQelSearchFileGrep search;
    search.SetSearchString(u"alpha OR beta");
    search.SearchOptions()->SetWholeWordsOnly(true);
    FillBuilderFromComponent(F.get(), &search);
    QCOMPARE(Memo()->toPlainText(), QStringLiteral("alpha OR beta"));
    QVERIFY(!Child<QCheckBox>("MCCheck")->isChecked());
    QVERIFY(Child<QCheckBox>("WWCheck")->isChecked());
    FillBuilderFromComponent(nullptr, &search);  // no window: nothing
  }

  // The refine takes the memo's text as it is, even an unbalanced one, and shows no message.
  void applyToRefine() {
    TQelRefine refine;
    FillBuilderFromComponent(F.get(), &refine);
    Memo()->setPlainText(QStringLiteral("a AND ("));  // stored as it is, not checked
    Child<QCheckBox>("MCCheck")->setChecked(true);
    Child<QCheckBox>("WWCheck")->setChecked(true);
    ApplyBuilderToComponent(F.get(), &refine);
    QVERIFY(refine.Template() == u"a AND (");
    QVERIFY(refine.MatchCase());
    QVERIFY(refine.WholeWordsOnly());
    QVERIFY(FMessages.isEmpty());
  }

  // A file search checks the text with its own setter: an invalid one is
  // reported and the previous expression stays; the options go across.
  void applyToFileSearch() {
    TQelSearchFileGrep search;
    search.SetSearchString(u"old");
    FillBuilderFromComponent(F.get(), &search);
    Memo()->setPlainText(QStringLiteral("new OR newer"));
    Child<QCheckBox>("MCCheck")->setChecked(true);
    ApplyBuilderToComponent(F.get(), &search);
    // A valid expression replaces the old one, and Match Case goes across with it.
    QVERIFY(search.GetSearchString() == u"new OR newer");
    QVERIFY(search.SearchOptions()->MatchCase());
    QVERIFY(!search.SearchOptions()->WholeWordsOnly());

    Memo()->setPlainText(QStringLiteral("new newer"));
    Child<QCheckBox>("WWCheck")->setChecked(true);
    ApplyBuilderToComponent(F.get(), &search);
    // The invalid text is reported and the previous expression is kept. Whole Words still goes
    // across, so the options are applied even when the text is refused.
    QCOMPARE(FMessages, QStringList{QStringLiteral("Invalid search expression")});
    QVERIFY(search.GetSearchString() == u"new OR newer");
    QVERIFY(search.SearchOptions()->WholeWordsOnly());
    ApplyBuilderToComponent(nullptr, &search);  // no window: nothing
  }

  // --- placement ---

  void centerOverForm_data() {
    // The form's rectangle and the expected position are both relative to the monitor's top-left.
    // An expected value of (-1, -1) stands for the bottom-right clamp, which depends on the
    // monitor's size and is worked out in the test.
    QTest::addColumn<QRect>("form");  // relative to the monitor's origin
    QTest::addColumn<QPoint>("expected");
    // The dialog is 300 x 201: (400 - 300) / 2 = 50, (300 - 201) / 2 = 49.
    QTest::newRow("centred") << QRect(100, 100, 400, 300) << QPoint(150, 149);
    // (200 - 300) / 2 = -50 and (100 - 201) / 2 = -50, truncated toward zero.
    QTest::newRow("narrower form") << QRect(100, 100, 200, 100) << QPoint(50, 50);
    QTest::newRow("off the left and top") << QRect(-300, -250, 200, 100) << QPoint(0, 0);
    QTest::newRow("off the right and bottom") << QRect(5000, 5000, 400, 300) << QPoint(-1, -1);
  }
  void centerOverForm() {
    QFETCH(QRect, form);
    QFETCH(QPoint, expected);
    // Shifting by the monitor's top-left keeps the test valid on any screen layout.
    const QRect monitor = BuilderMonitor()->geometry();
    QWidget owner;
    owner.setGeometry(form.translated(monitor.topLeft()));
    QWidget dialog;
    dialog.resize(300, 201);
    CenterDialogOverForm(&owner, &dialog);
    if (expected == QPoint(-1, -1)) expected = QPoint(monitor.width() - 300, monitor.height() - 201);
    QCOMPARE(dialog.pos(), monitor.topLeft() + expected);
    // A null owner or a null dialog must leave the dialog where it was.
    dialog.move(7, 8);
    CenterDialogOverForm(nullptr, &dialog);
    CenterDialogOverForm(&owner, nullptr);
    QCOMPARE(dialog.pos(), QPoint(7, 8));
  }

  // The offsets use integer division. A dialog 101 pixels wider than the monitor gives (w - (w +
  // 101)) / 2 = -101 / 2 = -50, truncated toward zero, so it is not clamped to the monitor's left
  // edge.
  void centerOnMonitor() {
    const QRect monitor = BuilderMonitor()->geometry();
    QVERIFY(BuilderMonitor() == QGuiApplication::screens().first());  // no main window here
    QWidget dialog;
    dialog.resize(301, 203);
    CenterDialogOnMonitor(&dialog);
    QCOMPARE(dialog.pos(), monitor.topLeft() + QPoint((monitor.width() - 301) / 2, (monitor.height() - 203) / 2));
    dialog.resize(monitor.width() + 101, 10);  // wider than the monitor: not pulled back
    CenterDialogOnMonitor(&dialog);
    QCOMPARE(dialog.x(), monitor.left() - 50);
    CenterDialogOnMonitor(nullptr);
  }

  // --- the show sequence through the expression component ---

  void showDialogOkAndCancel() {
    // The poller is armed before ShowDialog, which blocks. OnDlgCustomize must see the form before
    // it is shown. OK copies the memo and the options back to the refine; Cancel leaves the stored
    // values alone.
    QVERIFY(BuilderDialogRegistered());
    TQelRefine refine;
    refine.SetTemplate(u"one");
    TQelRVEForm* customized = nullptr;
    bool visibleAtCustomize = true;
    refine.OnDlgCustomize = [&](TObject* Sender) {
      customized = dynamic_cast<TQelRVEForm*>(Sender);
      visibleAtCustomize = customized && customized->isVisible();
    };
    String shown;
    WhenBuilderShows(this, [&](TQelRVEForm* Form) {
      shown = Form->SearchText();
      Form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->setPlainText(QStringLiteral("one OR two"));
      Form->findChild<QCheckBox*>(QStringLiteral("WWCheck"))->setChecked(true);
      Form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    });
    QVERIFY(refine.ShowDialog(nullptr, -1, -1));
    QVERIFY(shown == u"one");
    QVERIFY(customized);
    QVERIFY(!visibleAtCustomize);
    QVERIFY(refine.Template() == u"one OR two");
    QVERIFY(refine.WholeWordsOnly());

    WhenBuilderShows(this, [](TQelRVEForm* Form) {
      Form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->setPlainText(QStringLiteral("three"));
      Form->findChild<QCheckBox*>(QStringLiteral("WWCheck"))->setChecked(false);
      Form->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
    });
    QVERIFY(!refine.ShowDialog(nullptr, -1, -1));
    QVERIFY(refine.Template() == u"one OR two");
    QVERIFY(refine.WholeWordsOnly());
  }

  // Escape cancels, but confirms when there is no Cancel button; the close
  // box cancels.
  void showDialogKeys_data() {
    QTest::addColumn<bool>("cancelButton");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Escape") << true << false << false;
    QTest::newRow("Escape without Cancel") << false << false << true;
    QTest::newRow("close box") << false << true << false;
  }
  void showDialogKeys() {
    QFETCH(bool, cancelButton);
    QFETCH(bool, close);
    QFETCH(bool, confirmed);
    TQelRefine refine;
    TQelFsDialogOptions options = kDefaultDialogOptions;
    // Removing the Cancel bit from the defaults changes what Escape does: the dialog is confirmed
    // instead of cancelled.
    if (!cancelButton) options = options - TQelFsDialogOptions::FromBits(1u << vboShowCancelButton);
    refine.SetDlgBuilderOptions(options);
    WhenBuilderShows(this, [close](TQelRVEForm* Form) {
      Form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->setPlainText(QStringLiteral("typed"));
      if (close)
        Form->close();
      else
        QTest::keyClick(Form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo")), Qt::Key_Escape);
    });
    QCOMPARE(refine.ShowDialog(nullptr, -1, -1), confirmed);
    // A cancelled dialog leaves the refine's template at its default, an empty string.
    QCOMPARE(QStr(refine.Template()), confirmed ? QStringLiteral("typed") : QString());
  }

  void showDialogPlacement_data() {
    QTest::addColumn<unsigned>("options");
    QTest::addColumn<bool>("ownerForm");
    QTest::addColumn<QString>("where");
    const unsigned center = 1u << vboCenterDialog, owner = 1u << vboCenterOwnerForm;
    QTest::newRow("at X, Y") << 0u << false << "xy";
    QTest::newRow("centred on the monitor") << center << false << "monitor";
    QTest::newRow("over the owner form given") << center << true << "form";
    QTest::newRow("over the component's owner form") << (center | owner) << false << "form";
  }
  void showDialogPlacement() {
    QFETCH(unsigned, options);
    QFETCH(bool, ownerForm);
    QFETCH(QString, where);
    // The owner form sits 40,30 from the monitor's corner and is 500 by 400, so the dialog should
    // be centred at 40 + (500 - w) / 2 and 30 + (400 - h) / 2. The refine is owned by the form's
    // component, which lets the owner-form option find a form without one being passed in.
    const QRect monitor = BuilderMonitor()->geometry();
    QWidget form;
    form.setGeometry(monitor.left() + 40, monitor.top() + 30, 500, 400);
    TQelFormComponent formComponent(&form);
    TQelRefine refine(&formComponent);
    refine.SetDlgBuilderOptions(TQelFsDialogOptions::FromBits(options));
    QPoint seen;
    QSize size;
    WhenBuilderShows(this, [&](TQelRVEForm* Form) {
      seen = Form->pos();
      size = Form->size();
      Form->reject();
    });
    // X and Y are used only when neither centring option is set.
    refine.ShowDialog(ownerForm ? &formComponent : nullptr, 10, 20);
    if (where == QStringLiteral("xy"))
      QCOMPARE(seen, QPoint(10, 20));
    else if (where == QStringLiteral("monitor"))
      QCOMPARE(seen, monitor.topLeft() +
                         QPoint((monitor.width() - size.width()) / 2, (monitor.height() - size.height()) / 2));
    else
      QCOMPARE(seen, QPoint(40 + (500 - size.width()) / 2, 30 + (400 - size.height()) / 2) + monitor.topLeft());

    // X or Y of -1 keeps that coordinate of the designed position.
    WhenBuilderShows(this, [&](TQelRVEForm* Form) {
      seen = Form->pos();
      Form->reject();
    });
    // With no options, X = -1 keeps the designed 466 and only Y = 25 is applied.
    refine.SetDlgBuilderOptions(TQelFsDialogOptions());
    refine.ShowDialog(nullptr, -1, 25);
    QCOMPARE(seen, QPoint(466, 25));
  }

  // --- the main window's "Build..." ---

  void mainWindowRoundTrip() {
    // Cancel must leave the main window's content and Case checkbox as they were. OK copies the
    // memo into EditContent and Match Case into "cs".
    TfrmTQelFileGrep main;
    auto* content = Child<QLineEdit>(&main, "EditContent");
    auto* cs = Child<QCheckBox>(&main, "cs");
    content->setText(QStringLiteral("alpha"));

    bool simple = false;
    WhenBuilderShows(this, [&](TQelRVEForm* Form) {
      simple = Form->SimpleInterface();
      Form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->setPlainText(QStringLiteral("alpha OR beta"));
      Form->findChild<QCheckBox*>(QStringLiteral("MCCheck"))->setChecked(true);
      Form->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
    });
    Child<QPushButton>(&main, "BuildButton")->click();
    QVERIFY(simple);
    QCOMPARE(content->text(), QStringLiteral("alpha"));
    QVERIFY(!cs->isChecked());

    WhenBuilderShows(this, [](TQelRVEForm* Form) {
      Form->findChild<QPlainTextEdit*>(QStringLiteral("SearchMemo"))->setPlainText(QStringLiteral("alpha OR beta"));
      Form->findChild<QCheckBox*>(QStringLiteral("MCCheck"))->setChecked(true);
      Form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    });
    Child<QPushButton>(&main, "BuildButton")->click();
    QCOMPARE(content->text(), QStringLiteral("alpha OR beta"));
    QVERIFY(cs->isChecked());

    // Composed in the extended interface: add a word beside the tree's root.
    main.SearchComponent()->SetDlgBuilderOptions(kDefaultDialogOptions -
                                                 TQelFsDialogOptions::FromBits(1u << vboSimpleInterface));
    QString built;
    WhenBuilderShows(this, [&](TQelRVEForm* Form) {
      // The tree is built after the memo's rebuild delay, so the lambda waits for a root before it
      // selects one. Root(0) is the OR operator, so !gamma joins it. With nothing selected, delta
      // becomes a second root, and the roots are joined with AND.
      simple = Form->SimpleInterface();
      (void)QTest::qWaitFor([Form] { return Form->Tree()->topLevelItemCount() > 0; });
      built = TreeNotation::Dump(Form->Tree());
      Form->Tree()->setCurrentItem(Form->Tree()->Root(0));
      Form->findChild<QLineEdit*>(QStringLiteral("WordEdit"))->setText(QStringLiteral("gamma"));
      Form->findChild<QCheckBox*>(QStringLiteral("NOTCheckBox"))->setChecked(true);
      Form->findChild<QToolButton*>(QStringLiteral("AddButton"))->click();
      Form->Tree()->clearSelection();
      Form->Tree()->setCurrentItem(nullptr);
      Form->findChild<QLineEdit*>(QStringLiteral("WordEdit"))->setText(QStringLiteral("delta"));
      Form->findChild<QCheckBox*>(QStringLiteral("NOTCheckBox"))->setChecked(false);
      Form->findChild<QToolButton*>(QStringLiteral("AddButton"))->click();
      Form->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    });
    Child<QPushButton>(&main, "BuildButton")->click();
    QVERIFY(!simple);
    QCOMPARE(built, QStringLiteral("OR[alpha, beta]"));
    QCOMPARE(content->text(), QStringLiteral("(alpha OR beta OR NOT gamma) AND delta"));
  }
};

QTEST_MAIN(RVEFormTest)
#include "RVEFormTest.moc"
