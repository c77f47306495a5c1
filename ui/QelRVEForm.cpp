/*
 * Implements the builder dialog, in which a search expression is kept both as memo text and as a
 * tree of word, operator and group nodes. The constructor lays out a tab widget holding the visual
 * editor page (a stack of the simple and extended pages above the tree), the options page, a
 * bottom button row and the operator popup. FSimpleInterface decides which side leads. In the
 * simple interface, memo edits go through UpdateBuilder, which restarts a 100 ms timer whose tick
 * compiles the memo and rebuilds the tree with BuildVE and BuildTreeFromCode. In the extended
 * interface, each tree edit goes through TreeChanged, which stops that timer, writes
 * BuildSearchString into the memo with its signals blocked, and then raises OnChangeSearchString.
 * Tree nodes are told apart by image index: 0 for a group, 1 or 3 for a word, 2 or 4 for an
 * operator.
 */
#include "ui/QelRVEForm.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <optional>

#include "platform/QelResStrings.h"
#include "refine/QelQuery.h"
#include "refine/QelCodeTree.h"
#include "refine/QelCompile.h"
#include "refine/QelOpcodes.h"
#include "refine/QelRefineUnit.h"
#include "refine/QelSegment.h"
#include "ui/QelMessageBox.h"
#include "ui/QelQtText.h"
#include "ui/QelRVEIcons.h"
#include "ui/QelRVEStrings.h"
#include "ui/QelRVETree.h"

namespace qel {

namespace {

// Covers both the main Return key and the keypad Enter; modifiers are not checked, so Shift+Enter
// counts as well.
bool IsEnterKey(const QKeyEvent* Event) { return Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter; }

// The memo takes no line breaks from the keyboard: Enter goes on to the
// window, whose default button is OK.
class TQelSearchMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    if (IsEnterKey(Event)) {
      // Ignoring the event lets Qt pass the key to the parent widgets, so the dialog's own
      // handling reaches its default button.
      Event->ignore();
      return;
    }
    QPlainTextEdit::keyPressEvent(Event);
  }
};

// Designed sizes are minimums: a wider caption in this platform's font gets
// the room it needs.
QPushButton* SizedButton(QWidget* Parent, const char* Name, const QString& Caption, int Width, int Height) {
  auto* b = Named(new QPushButton(Caption, Parent), Name);
  // The width is whichever is larger, the designed width or the caption's text width plus 14 px of
  // padding. A 70 px button whose caption measures 40 px stays at 70; one whose caption measures
  // 80 px becomes 94.
  b->setFixedSize(std::max(Width, b->fontMetrics().horizontalAdvance(Caption) + 14), Height);
  return b;
}

QToolButton* GlyphButton(QWidget* Parent, const char* Name, TQelRVEGlyph Glyph) {
  auto* b = Named(new QToolButton(Parent), Name);
  b->setAutoRaise(true);
  b->setIcon(GlyphIcon(Glyph));
  b->setIconSize(QSize(16, 16));
  // A fixed 23 x 22 px frame around a 16 x 16 icon, so all glyph buttons are the same size.
  b->setFixedSize(23, 22);
  return b;
}

// Joins Part to Result with the operator word; empty parts are skipped.
void Join(String& Result, const String& Part, const String& Operator) {
  // Joining "", "a" and "b" with "AND" gives "a" and then "a AND b": no operator word is ever left
  // at either end.
  if (Part.empty()) return;
  if (!Result.empty()) Result += u" " + Operator + u" ";
  Result += Part;
}

// Whether the text's first "(" is closed by its last ")": several roots, the
// first and last of them bracketed, begin and end with brackets that do not
// belong together.
bool EnclosedInBrackets(const String& Text) {
  if (Text.size() < 2 || Text.front() != u'(' || Text.back() != u')') return false;
  int depth = 0;
  // The loop stops before the last character. "(a) AND (b)" reaches depth 0 at index 2, so the
  // result is false; "(a AND b)" only closes at its final character, so the result is true.
  for (std::size_t i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] == u'(') ++depth;
    if (Text[i] == u')' && --depth == 0) return false;
  }
  return true;
}

// The word or phrase Text compiles to when it is one term, else nothing.
std::optional<String> SingleTerm(const String& Text) {
  TSegment code;
  // Text that fails to compile is never treated as a term.
  if (!CompileExpression(Text, code)) return std::nullopt;
  const TQelCodeTree tree(code);
  // Anything that compiles to more than one node, such as "a AND b" with its three nodes, is not a
  // single term.
  if (tree.Nodes().size() != 1 || tree.Nodes()[0].Op != opWord) return std::nullopt;
  return tree.Nodes()[0].Word;
}

// A word node's label as a search string holds it: as it stands when it
// reads back as that one word, else as a phrase, so a phrase in the tree
// (or one typed as the search word) comes back as a phrase. In single
// quotes: a double-quoted phrase runs to the last double quote before the
// next apostrophe, so two of them on a line would read as one. A label
// with an apostrophe cannot be a phrase at all and stays as it is.
String TermText(const String& Label) {
  // An empty label stays empty, which Join then skips. The label "a AND b" is not a single term
  // and has no apostrophe, so it comes back as 'a AND b'.
  if (Label.empty() || SingleTerm(Label) == Label || Label.find(u'\'') != String::npos) return Label;
  return u"'" + Label + u"'";
}

// What a typed word or label stands for: a quoted phrase without its quotes,
// anything else as typed.
QString TermLabel(const QString& Typed) {
  const std::optional<String> term = SingleTerm(Str(Typed));
  // Typed text that does not compile to one word, such as "a AND b", is kept exactly as typed.
  return term ? QStr(*term) : Typed;
}

// Image indexes 2 and 4 are the two operator images; BuildSearchString and VETreeEditing treat
// both the same way.
bool IsOperatorImage(const TQelVENode* Node) { return Node && (Node->ImageIndex() == 2 || Node->ImageIndex() == 4); }

TQelVENode* NextSibling(TQelVENode* Node) {
  QTreeWidgetItem* parent = Node->parent();
  QTreeWidget* tree = Node->treeWidget();
  // Adds one to the node's index among its parent's children, or among the top-level items when it
  // has no parent.
  const int next = (parent ? parent->indexOfChild(Node) : tree->indexOfTopLevelItem(Node)) + 1;
  // Past the last sibling, Qt's child and topLevelItem return nullptr, so the result is null for a
  // last child and the caller must check it.
  return static_cast<TQelVENode*>(parent ? parent->child(next) : tree->topLevelItem(next));
}

// Expands only this node and its descendants, unlike expandAll, which expands the whole tree.
void ExpandSubtree(QTreeWidgetItem* Node) {
  Node->setExpanded(true);
  for (int i = 0; i < Node->childCount(); ++i) ExpandSubtree(Node->child(i));
}

}  // namespace

TQelRVEForm::TQelRVEForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("QelRVEForm"));
  // A tool window that stays on top and whose title bar carries only the close button.
  setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Panel = Named(new QWidget(this), "Panel");
  outer->addWidget(Panel);
  auto* panel = new QVBoxLayout(Panel);
  panel->setContentsMargins(4, 4, 4, 0);
  panel->setSpacing(0);
  PageControl = Named(new QTabWidget(Panel), "PageControl");
  PageControl->setTabPosition(QTabWidget::South);
  panel->addWidget(PageControl, 1);
  // The pages must be built before the bottom panel and the menu, and every control must exist
  // before FormCreate and UpdateBtn read them below.
  BuildVisualEditorPage();
  BuildOptionsPage();
  BuildBottomPanel();
  panel->addWidget(BottomPanel);
  BuildOperatorMenu();

  UpdateTimer = Named(new QTimer(this), "UpdateTimer");
  UpdateTimer->setInterval(100);
  connect(UpdateTimer, &QTimer::timeout, this, &TQelRVEForm::UpdateTimerTimer);

  // FormCreate sets the captions and the wildcard characters. UpdateBtn then reads the word edit,
  // the selection and every extended-page button, so it has to run after all of them exist.
  FormCreate();
  UpdateBtn();
  // 349 x 309 is a minimum: a layout that needs more room makes the fixed size larger.
  setFixedSize(QSize(349, 309).expandedTo(minimumSizeHint()));
  move(466, 330);
}

TQelRVEForm::~TQelRVEForm() {
  // An editor still open commits while the tree goes down, after this
  // object's own part is gone: no handler may run then.
  VETree->OnEditing = nullptr;
  VETree->OnEdited = nullptr;
  VETree->OnIconPressed = nullptr;
  OnChangeSearchString = nullptr;
  // Also drops the tree's selection and current-item connections, so VETreeChange cannot run while
  // the children are being deleted.
  disconnect(VETree, nullptr, this, nullptr);
}

void TQelRVEForm::BuildVisualEditorPage() {
  VESheet = Named(new QWidget, "VESheet");
  auto* layout = new QVBoxLayout(VESheet);
  layout->setContentsMargins(2, 2, 2, 4);
  Pages = Named(new QStackedWidget(VESheet), "Pages");
  BuildSimplePage();
  BuildExtPage();
  layout->addWidget(Pages);

  VETree = Named(new TQelVETree(VESheet), "VETree");
  VETree->setColumnCount(1);
  VETree->setHeaderHidden(true);
  VETree->setIndentation(19);
  VETree->setRootIsDecorated(false);
  VETree->setIconSize(QSize(16, 16));
  VETree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VETree->setSelectionBehavior(QAbstractItemView::SelectRows);
  VETree->setFocusPolicy(Qt::ClickFocus);
  // Double-click, a click on the selected item or the platform edit key ask to edit. OnEditing,
  // answered by VETreeEditing, decides whether an inline editor actually opens.
  VETree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed);
  VETree->setMinimumHeight(125);
  // Returns true only for word nodes. Operator nodes get the operator menu instead of an inline
  // editor.
  VETree->OnEditing = [this](TQelVENode* Node) { return VETreeEditing(Node); };
  VETree->OnEdited = [this](TQelVENode* Node) { VETreeEdited(Node); };
  VETree->OnIconPressed = [this](TQelVENode* Node) { VETreeIconPressed(Node); };
  connect(VETree, &QTreeWidget::itemSelectionChanged, this, &TQelRVEForm::VETreeChange);
  // Selection and the current item change separately, so both signals refresh the buttons.
  connect(VETree, &QTreeWidget::currentItemChanged, this, &TQelRVEForm::VETreeChange);
  layout->addWidget(VETree, 1);

  // The tab title is empty here; FormCreate sets it from the resource strings.
  PageControl->addTab(VESheet, QString());
}

void TQelRVEForm::BuildSimplePage() {
  SimplePage = Named(new QWidget, "SimplePage");
  auto* layout = new QVBoxLayout(SimplePage);
  layout->setContentsMargins(9, 7, 6, 4);
  SearchMemo = Named(new TQelSearchMemo(SimplePage), "SearchMemo");
  SearchMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves focus instead of inserting a tab character, and the memo ignores Enter, so its text
  // only grows through typing and the buttons.
  SearchMemo->setTabChangesFocus(true);
  SearchMemo->setFixedHeight(49);
  connect(SearchMemo, &QPlainTextEdit::textChanged, this, &TQelRVEForm::SearchMemoChange);
  layout->addWidget(SearchMemo);

  auto* row = new QHBoxLayout;
  QPalette red;
  red.setColor(QPalette::ButtonText, Qt::red);
  struct ButtonDef {
    QPushButton** Button;
    const char* Name;
    const char16_t* Caption;
    int Width;
    int GapBefore;
  };
  // GapBefore adds spacing ahead of a button, splitting the row into three groups: brackets,
  // wildcards and operators.
  const ButtonDef buttons[] = {{&OpenBBtn, "OpenBBtn", u"(", 28, 0},
                               {&CloseBBtn, "CloseBBtn", u")", 28, 0},
                               {&AsteriskButton, "AsteriskButton", u"*", 28, 8},
                               {&QuestButton, "QuestButton", u"?", 28, 0},
                               {&AndBtn, "AndBtn", u"And", 36, 16},
                               {&OrBtn, "OrBtn", u"Or", 36, 0},
                               {&NotBtn, "NotBtn", u"Not", 36, 0},
                               {&NearBtn, "NearBtn", u"Near", 36, 0}};
  for (const ButtonDef& s : buttons) {
    *s.Button = SizedButton(SimplePage, s.Name, QStr(s.Caption), s.Width, 25);
    (*s.Button)->setPalette(red);
    if (s.GapBefore) row->addSpacing(s.GapBefore);
    row->addWidget(*s.Button);
  }
  row->addStretch(1);
  layout->addLayout(row);

  // The text is a function that is called on each click, so the wildcard buttons insert whatever
  // characters the fields hold at that moment, not at build time.
  const auto append = [this](QPushButton* Button, std::function<String()> Text) {
    connect(Button, &QPushButton::clicked, this, [this, Text] { AppendToSearchMemo(Text()); });
  };
  append(OpenBBtn, [] { return String(u"("); });
  append(CloseBBtn, [] { return String(u")"); });
  append(AsteriskButton, [this] { return String(1, FAnySequenceCharacter); });
  append(QuestButton, [this] { return String(1, FAnySingleCharacter); });
  // Operator words are padded with spaces so they stay separate from the text already in the memo.
  append(AndBtn, [] { return String(u" AND "); });
  append(OrBtn, [] { return String(u" OR "); });
  append(NotBtn, [] { return String(u" NOT "); });
  append(NearBtn, [] { return String(u" NEAR "); });
  Pages->addWidget(SimplePage);
}

void TQelRVEForm::BuildExtPage() {
  ExtPage = Named(new QWidget, "ExtPage");
  auto* layout = new QVBoxLayout(ExtPage);
  layout->setContentsMargins(14, 5, 6, 4);

  auto* top = new QHBoxLayout;
  Label1 = Named(new QLabel(QStringLiteral("Search word"), ExtPage), "Label1");
  // The edit starts out holding the text "WordEdit"; UpdateOnShow clears it before the window is
  // shown.
  WordEdit = Named(new QLineEdit(QStringLiteral("WordEdit"), ExtPage), "WordEdit");
  WordEdit->setMinimumWidth(121);
  // The filter lets eventFilter catch Enter here before the dialog's default button gets it.
  WordEdit->installEventFilter(this);
  connect(WordEdit, &QLineEdit::textChanged, this, &TQelRVEForm::WordEditChange);
  AddButton = GlyphButton(ExtPage, "AddButton", TQelRVEGlyph::AddWord);
  connect(AddButton, &QToolButton::clicked, this, &TQelRVEForm::AddButtonClick);
  NOTCheckBox = Named(new QCheckBox(QStringLiteral("NOT exist"), ExtPage), "NOTCheckBox");
  top->addWidget(Label1);
  top->addWidget(WordEdit, 1);
  top->addWidget(AddButton);
  top->addWidget(NOTCheckBox);
  layout->addLayout(top);
  layout->addStretch(1);

  auto* bottom = new QHBoxLayout;
  ANDRadio = Named(new QRadioButton(QStringLiteral("AND"), ExtPage), "ANDRadio");
  ORRadio = Named(new QRadioButton(QStringLiteral("OR"), ExtPage), "ORRadio");
  NEARRadio = Named(new QRadioButton(QStringLiteral("NEAR"), ExtPage), "NEARRadio");
  // Only a click refreshes the buttons; the chosen radio is read later by GetRadioOperator.
  connect(NEARRadio, &QRadioButton::clicked, this, &TQelRVEForm::NEARRadioClick);
  AddOperatorBtn = GlyphButton(ExtPage, "AddOperatorBtn", TQelRVEGlyph::AddOperator);
  DelBtn = GlyphButton(ExtPage, "DelBtn", TQelRVEGlyph::Delete);
  GroupBtn = GlyphButton(ExtPage, "GroupBtn", TQelRVEGlyph::Group);
  UngroupBtn = GlyphButton(ExtPage, "UngroupBtn", TQelRVEGlyph::Ungroup);
  connect(AddOperatorBtn, &QToolButton::clicked, this, &TQelRVEForm::AddOperatorBtnClick);
  connect(DelBtn, &QToolButton::clicked, this, &TQelRVEForm::DelBtnClick);
  connect(GroupBtn, &QToolButton::clicked, this, &TQelRVEForm::GroupBtnClick);
  connect(UngroupBtn, &QToolButton::clicked, this, &TQelRVEForm::UngroupBtnClick);
  AddOperatorBtn->setToolTip(QStringLiteral("Add operator"));
  AddButton->setToolTip(QStringLiteral("Add word"));
  DelBtn->setToolTip(QStringLiteral("Delete"));
  GroupBtn->setToolTip(QStringLiteral("Group"));
  UngroupBtn->setToolTip(QStringLiteral("Ungroup"));
  for (QWidget* w : std::initializer_list<QWidget*>{ANDRadio, ORRadio, NEARRadio}) bottom->addWidget(w);
  bottom->addStretch(1);
  for (QWidget* w : std::initializer_list<QWidget*>{AddOperatorBtn, DelBtn, GroupBtn, UngroupBtn}) bottom->addWidget(w);
  layout->addLayout(bottom);
  Pages->addWidget(ExtPage);
}

void TQelRVEForm::BuildOptionsPage() {
  OptionsPage = Named(new QWidget, "OptionsPage");
  auto* layout = new QVBoxLayout(OptionsPage);
  layout->setContentsMargins(11, 11, 11, 11);
  WWCheck = Named(new QCheckBox(OptionsPage), "WWCheck");
  MCCheck = Named(new QCheckBox(OptionsPage), "MCCheck");
  layout->addWidget(WWCheck);
  layout->addWidget(MCCheck);
  layout->addStretch(1);
  PageControl->addTab(OptionsPage, QString());
}

void TQelRVEForm::BuildBottomPanel() {
  BottomPanel = Named(new QWidget(Panel), "BottomPanel");
  // A fixed 41 px strip, so the tab widget above takes all remaining height.
  BottomPanel->setFixedHeight(41);
  auto* layout = new QHBoxLayout(BottomPanel);
  layout->setContentsMargins(1, 0, 2, 0);
  EvaluateButton = SizedButton(BottomPanel, "EvaluateButton", QStr(SEvaluate), 70, 25);
  HelpButton = SizedButton(BottomPanel, "HelpButton", QStr(SHelp), 70, 25);
  CancelButton = SizedButton(BottomPanel, "CancelButton", QStr(SCancel), 70, 25);
  OKButton = SizedButton(BottomPanel, "OKButton", QStr(SOK), 70, 25);
  // A hidden Help button is skipped by UseStockButtons, and a hidden Cancel button makes Escape
  // accept in keyPressEvent.
  HelpButton->hide();
  // The default button is what the memo's ignored Enter key reaches.
  OKButton->setDefault(true);
  ExtendedToggle = Named(new QCheckBox(QStringLiteral("Extended"), BottomPanel), "ExtendedToggle");
  ExtendedToggle->setToolTip(QStringLiteral("Build the expression as a tree of words and operators"));
  layout->addWidget(EvaluateButton);
  layout->addSpacing(8);
  layout->addWidget(ExtendedToggle);
  layout->addStretch(1);
  layout->addWidget(HelpButton);
  layout->addWidget(CancelButton);
  layout->addWidget(OKButton);
  connect(EvaluateButton, &QPushButton::clicked, this, &TQelRVEForm::EvaluateButtonClick);
  connect(HelpButton, &QPushButton::clicked, this, [this] { Raise(FHelpClick, this); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // The toggle drives SetExtendedInterface, which sets the check state again with the toggle's
  // signals blocked, so it does not call itself again.
  connect(ExtendedToggle, &QCheckBox::toggled, this, &TQelRVEForm::SetExtendedInterface);
}

void TQelRVEForm::SetExtendedInterface(bool Extended) {
  {
    // The blocker stops a call from code from emitting toggled back into this method.
    const QSignalBlocker quiet(ExtendedToggle);
    ExtendedToggle->setChecked(Extended);
  }
  // Nothing more happens when the window is already in the requested mode.
  if (Extended == !FSimpleInterface) return;
  if (Extended) {
    // Stopping the timer first drops any pending rebuild, because BuildVE below builds from the
    // same memo text right away.
    UpdateTimer->stop();
    BuildVE(SearchText());
  }
  FSimpleInterface = !Extended;
  Pages->setCurrentWidget(Extended ? ExtPage : SimplePage);
  UpdateBtn();
}

void TQelRVEForm::BuildOperatorMenu() {
  OperatorMenu = Named(new QMenu(this), "OperatorMenu");
  // The action's data holds the operator tag; VETreeEditing and AND1Click compare and apply that
  // tag. Actions are checkable so the node's current operator can be ticked.
  const auto item = [this](const char* Name, std::uint32_t Tag) {
    QAction* a = Named(OperatorMenu->addAction(OperatorWord(Tag)), Name);
    a->setData(int(Tag));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, a] { AND1Click(a); });
    return a;
  };
  AND1 = item("AND1", noAnd);
  OR1 = item("OR1", noOr);
  NEAR1 = item("NEAR1", noNear);
}

void TQelRVEForm::UseStockButtons() {
  const struct {
    QPushButton* Button;
    QStyle::StandardPixmap Pixmap;
  } stock[] = {{HelpButton, QStyle::SP_DialogHelpButton},
               {CancelButton, QStyle::SP_DialogCancelButton},
               {OKButton, QStyle::SP_DialogOkButton}};
  for (const auto& s : stock) {
    if (s.Button->isHidden()) continue;
    s.Button->setIcon(style()->standardIcon(s.Pixmap, nullptr, s.Button));
    // The width only grows, to fit the icon next to the caption, and never falls below the
    // designed width.
    s.Button->setFixedWidth(std::max(s.Button->width(), s.Button->sizeHint().width()));
  }
}

void TQelRVEForm::FormCreate() {
  FSimpleInterface = true;
  setWindowTitle(QStr(SVisualSearchBuilder));
  PageControl->setTabText(PageControl->indexOf(VESheet), QStr(SVisualEditor));
  PageControl->setTabText(PageControl->indexOf(OptionsPage), QStr(SOptionsPage));
  EvaluateButton->setText(QStr(SEvaluate));
  CancelButton->setText(QStr(SCancel));
  OKButton->setText(QStr(SOK));
  HelpButton->setText(QStr(SHelp));
  MCCheck->setText(QStr(SMatchCaseCheck));
  WWCheck->setText(QStr(SWholeWordsCheck));
  // The asterisk and question buttons read these fields when they are clicked.
  FAnySingleCharacter = u'?';
  FAnySequenceCharacter = u'*';
}

// --- search string and tree ---

String TQelRVEForm::BuildSearchString(TQelVENode* Node, const String& szOperator) const {
  // In the simple interface the memo is the source, so Node and szOperator are not used.
  if (FSimpleInterface) return SearchText();
  String result;
  if (!Node) {
    // Roots are joined with szOperator. Two word roots "a" and "b" joined with "AND" give "a AND
    // b".
    for (int i = 0; i < VETree->topLevelItemCount(); ++i)
      Join(result, BuildSearchString(VETree->Root(i), szOperator), szOperator);
    // Drops the brackets of a single operator or group root.
    if (EnclosedInBrackets(result)) result = result.substr(1, result.size() - 2);
    return result;
  }
  switch (Node->ImageIndex()) {
    case 0:  // a group has no operator of its own; it cannot carry NOT (image 2)
      for (int i = 0; i < Node->childCount(); ++i)
        Join(result, BuildSearchString(Node->Child(i), szOperator), szOperator);
      // Children a and b under szOperator "AND" give "(a AND b)"; a group with no children gives
      // "()".
      return u"(" + result + u")";
    case 1:
    case 3:
      result = TermText(Str(Node->text(0)));
      // NOT is written only before a non-empty term.
      if (Node->IsNot() && !result.empty()) result = u"NOT " + result;
      return result;
    case 2:
    case 4: {
      const String word = Str(OperatorWord(Node->Operator()));
      if (Node->Operator() != noNear) {
        // The node's own word joins its children and is also passed down as the default for nested
        // groups.
        for (int i = 0; i < Node->childCount(); ++i) Join(result, BuildSearchString(Node->Child(i), word), word);
      } else if (Node->childCount() >= 2) {
        // The two operands' labels as they stand: NEAR takes two words.
        result = TermText(Str(Node->child(0)->text(0))) + u" NEAR " + TermText(Str(Node->child(1)->text(0)));
      }
      // For example, an OR node with children a and b and its NOT flag set returns "NOT (a OR b)".
      if (!result.empty()) result = u"(" + result + u")";
      if (Node->IsNot()) result = u"NOT " + result;
      return result;
    }
    // Any other image index gives an empty part, which Join skips.
    default: return result;
  }
}

bool TQelRVEForm::BuildVE(const String& szString) {
  // Not case-folded, so the tree shows the words as typed.
  TQelContentOptions asTyped;
  asTyped.MatchCase = true;
  // An invalid query still yields code; the header says the tree is then left empty, and the
  // return value reports validity.
  const std::shared_ptr<const TQelQuery> query = TQelQuery::Compile(szString, asTyped);
  BuildTreeFromCode(query->Code());
  UpdateBtn();
  return query->Valid();
}

// The shared reader gives the nodes in code order, as the design's stack
// walk met them: a word or an operator becomes a new root at the end, an
// operator takes its operands (left, then right) as its last children, and
// NOT toggles the flag of its operand's node. Irregular code is read the way
// this window has always shown it (QelCodeTree.h).
void TQelRVEForm::BuildTreeFromCode(const TSegment& Code) {
  VETree->ClearNodes();
  const TQelCodeTree tree(Code);
  // Maps each code node's index to the tree node that shows it. A NOT entry shares its operand's
  // tree node rather than getting one of its own.
  std::vector<TQelVENode*> shown(tree.Nodes().size(), nullptr);  // per code node
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const TQelCodeNode& c = tree.Nodes()[i];
    switch (c.Op) {
      case opWord:
        // Each word starts as a new root; a later operator may pull it under itself.
        shown[i] = new TQelVENode(nkWord, QStr(c.Word));
        VETree->addTopLevelItem(shown[i]);
        break;
      case opAnd:
      case opOr:
      case opNear: {
        // Maps code opcodes to the node operator tags used by the menu and the radios.
        const std::uint32_t op = c.Op == opAnd ? noAnd : c.Op == opOr ? noOr : noNear;
        shown[i] = new TQelVENode(nkOperator, OperatorLabel(op));
        shown[i]->SetOperator(op);
        VETree->addTopLevelItem(shown[i]);
        // The operator is added as a root first. Then the left and then the right operand move
        // under it as its last children. For code a, b, NOT, AND, b gets the NOT flag and both
        // words end up under the AND root.
        VETree->MoveNode(shown[std::size_t(c.Left)], shown[i]);
        VETree->MoveNode(shown[std::size_t(c.Right)], shown[i]);
        break;
      }
      case opNot:
        shown[i] = shown[std::size_t(c.Left)];
        // The flag is toggled rather than set, so two NOTs on the same operand cancel out.
        shown[i]->SetNot(!shown[i]->IsNot());
        break;
    }
  }
  VETree->expandAll();
}

void TQelRVEForm::SetSearchString(const String& szString) {
  // setPlainText emits textChanged, so UpdateBuilder also runs and starts the timer, even though
  // BuildVE rebuilds the tree at once.
  SearchMemo->setPlainText(QStr(szString));
  BuildVE(szString);
}

String TQelRVEForm::SearchText() const { return Str(SearchMemo->toPlainText()); }

void TQelRVEForm::DoChangeSearchString() {
  if (!OnChangeSearchString) return;
  // "AND" is the default joiner between roots and between a group's children.
  OnChangeSearchString(this, BuildSearchString(nullptr, u"AND"));
}

void TQelRVEForm::TreeChanged() {
  if (!FSimpleInterface) {
    // A rebuild still pending from the memo would now only reshape the tree.
    UpdateTimer->stop();
    // Blocking the memo's signals keeps its textChanged from calling UpdateBuilder, which would
    // restart the timer and raise the change event a second time.
    const QSignalBlocker quiet(SearchMemo);
    SearchMemo->setPlainText(QStr(BuildSearchString(nullptr, u"AND")));
    // Needed because the blocked signal skipped the usual refresh of the Evaluate button.
    UpdateEvaluateButton();
  }
  DoChangeSearchString();
}

void TQelRVEForm::UpdateEvaluateButton() {
  // A hidden Evaluate button is left as it is.
  if (!EvaluateButton->isHidden()) EvaluateButton->setEnabled(!SearchMemo->document()->isEmpty());
}

void TQelRVEForm::UpdateBuilder() {
  DoChangeSearchString();
  // start() restarts a running timer, so the tree is rebuilt 100 ms after the last edit.
  // Keystrokes 50 ms apart cause one rebuild, after the final one.
  UpdateTimer->start();
  UpdateEvaluateButton();
}

void TQelRVEForm::UpdateOnShow() {
  Pages->setCurrentWidget(FSimpleInterface ? SimplePage : ExtPage);
  {
    const QSignalBlocker quiet(ExtendedToggle);
    ExtendedToggle->setChecked(!FSimpleInterface);
  }
  WordEdit->clear();
  // Clearing the memo emits textChanged, which goes through UpdateBuilder like any other memo
  // edit.
  SearchMemo->clear();
  VETree->ClearNodes();
  UpdateBtn();
}

void TQelRVEForm::SearchMemoChange() { UpdateBuilder(); }

void TQelRVEForm::UpdateTimerTimer() {
  // Stopped first, so each burst of edits leads to exactly one rebuild.
  UpdateTimer->stop();
  BuildVE(SearchText());
}

void TQelRVEForm::AppendToSearchMemo(const String& Text) {
  QTextCursor end(SearchMemo->document());
  // Text always goes at the end of the memo, wherever the caret was; the caret is then moved there
  // too.
  end.movePosition(QTextCursor::End);
  end.insertText(QStr(Text));
  SearchMemo->setFocus();
  SearchMemo->moveCursor(QTextCursor::End);
  UpdateBuilder();
}

// --- buttons of the extended page ---

bool TQelRVEForm::CanGroupSelection() const {
  const std::vector<TQelVENode*> nodes = VETree->SelectedNodes();
  // At least two nodes are needed. Top-level nodes all have a null parent, so a selection made
  // only of roots also qualifies.
  if (nodes.size() < 2) return false;
  for (const TQelVENode* n : nodes)
    if (n->parent() != nodes.front()->parent()) return false;
  return true;
}

void TQelRVEForm::UpdateBtn() {
  AddButton->setEnabled(!WordEdit->text().isEmpty());
  const TQelVENode* selected = VETree->Selected();
  DelBtn->setEnabled(selected != nullptr);
  const bool group = CanGroupSelection();
  // Grouping, adding an operator and choosing its kind all need a selection that can be gathered
  // under a new node.
  for (QWidget* w : std::initializer_list<QWidget*>{GroupBtn, AddOperatorBtn, ANDRadio, ORRadio, NEARRadio})
    w->setEnabled(group);
  NOTCheckBox->setEnabled(AddButton->isEnabled());
  // Ungroup applies to a selected group, which is dissolved, or to a direct child of a group,
  // which is moved out of it.
  UngroupBtn->setEnabled(
      selected && (selected->ImageIndex() == 0 || (selected->Parent() && selected->Parent()->ImageIndex() == 0)));
}

TQelVENode* TQelRVEForm::AddSiblingNode(TQelVENode* Node, TQelVENode* NewNode) {
  // The new node goes to the end of Node's siblings, not directly after Node.
  if (TQelVENode* parent = Node->Parent())
    parent->addChild(NewNode);
  else
    VETree->addTopLevelItem(NewNode);
  return NewNode;
}

void TQelRVEForm::AddButtonClick() {
  TQelVENode* selected = VETree->Selected();
  // TermLabel strips the quotes of a typed phrase, so the node shows what the parsed tree would
  // show.
  auto* node = new TQelVENode(nkWord, TermLabel(WordEdit->text()));
  node->SetNot(NOTCheckBox->isChecked());
  // A selected operator receives the word as its child; a selected child of an operator gets a
  // sibling inside that operator; any other selection gets a sibling; with nothing selected the
  // word becomes a new root.
  if (IsOperatorImage(selected))
    selected->addChild(node);
  else if (selected && IsOperatorImage(selected->Parent()))
    selected->Parent()->addChild(node);
  else if (selected)
    AddSiblingNode(selected, node);
  else
    VETree->addTopLevelItem(node);
  VETree->scrollToItem(node);
  UpdateBtn();
  VETree->viewport()->update();
  TreeChanged();
}

std::uint32_t TQelRVEForm::GetRadioOperator() const {
  if (ANDRadio->isChecked()) return noAnd;
  if (ORRadio->isChecked()) return noOr;
  // NEAR is the fallback when neither AND nor OR is checked, including when no radio is checked at
  // all.
  return noNear;
}

bool TQelRVEForm::GatherSelectionUnder(TQelVENode* NewNode) {
  const std::vector<TQelVENode*> nodes = VETree->SelectedNodes();
  if (nodes.empty()) return false;
  TQelVENode* reference = nodes.front();
  // NewNode takes the first selected node's place before the selected nodes move into it.
  if (TQelVENode* parent = reference->Parent())
    parent->insertChild(parent->indexOfChild(reference), NewNode);
  else
    VETree->insertTopLevelItem(VETree->indexOfTopLevelItem(reference), NewNode);
  for (TQelVENode* n : nodes) VETree->MoveNode(n, NewNode);
  return true;
}

void TQelRVEForm::AddOperatorBtnClick() {
  const std::uint32_t op = GetRadioOperator();
  auto* node = new TQelVENode(nkOperator, OperatorLabel(op));
  node->SetOperator(op);
  if (!GatherSelectionUnder(node)) {
    // The node never entered the tree, so it has to be deleted here.
    delete node;
    return;
  }
  // Expands only the new operator's subtree, so the nodes just moved into it stay visible.
  ExpandSubtree(node);
  UpdateBtn();
  TreeChanged();
}

void TQelRVEForm::GroupBtnClick() {
  auto* node = new TQelVENode(nkGroup, QStr(SGroup));
  if (!GatherSelectionUnder(node)) {
    delete node;
    return;
  }
  TreeChanged();
}

void TQelRVEForm::UngroupBtnClick() {
  if (TQelVENode* selected = VETree->Selected()) {
    if (selected->ImageIndex() == 0) {
      while (selected->childCount() > 0) VETree->MoveNode(selected->Child(0), selected->Parent(), selected);
      delete selected;
    } else if (TQelVENode* parent = selected->Parent()) {
      // A child of a group moves up to the group's parent, which is the grandparent.
      VETree->MoveNode(selected, parent->Parent(), parent);
    }
  }
  UpdateBtn();
  TreeChanged();
}

void TQelRVEForm::DelBtnClick() {
  if (TQelVENode* selected = VETree->Selected()) {
    // The next item to select is chosen before deleting: the next sibling, or else the item above.
    QTreeWidgetItem* next = NextSibling(selected);
    if (!next) next = VETree->itemAbove(selected);
    if (next) VETree->setCurrentItem(next);
    delete selected;
  }
  UpdateBtn();
  VETree->viewport()->update();
  TreeChanged();
}

// --- editing in the tree ---

bool TQelRVEForm::VETreeEditing(TQelVENode* Node) {
  const int image = Node->ImageIndex();
  // Only word nodes open an inline editor.
  if (image == 1 || image == 3) return true;
  if (image == 2 || image == 4) {
    // Ticks the menu item whose tag matches the node's operator, then pops the menu up at the
    // mouse. Returning false means no inline editor opens.
    for (QAction* a : {AND1, OR1, NEAR1}) a->setChecked(a->data().toUInt() == Node->Operator());
    OperatorMenu->popup(QCursor::pos());
  }
  return false;
}

void TQelRVEForm::VETreeEdited(TQelVENode* Node) {
  // The edited text is already the node's; a quoted phrase loses its quotes
  // as the parsed tree shows it.
  const QString label = TermLabel(Node->text(0));
  if (label != Node->text(0)) Node->setText(0, label);
  TreeChanged();
  VETree->viewport()->update();
}

void TQelRVEForm::AND1Click(QAction* Item) {
  TQelVENode* selected = VETree->Selected();
  if (!selected) return;
  const std::uint32_t op = Item->data().toUInt();
  // The tag comes from the action's data; the label is rewritten to match it.
  selected->SetOperator(op);
  selected->setText(0, OperatorLabel(op));
  TreeChanged();
}

void TQelRVEForm::VETreeIconPressed(TQelVENode* Node) {
  // In the simple interface the flag would be lost at the next rebuild from the memo, and groups
  // carry no NOT.
  if (FSimpleInterface || Node->ImageIndex() == 0) return;
  Node->SetNot(!Node->IsNot());
  TreeChanged();
}

void TQelRVEForm::EvaluateButtonClick() {
  TQelRefine refine;
  // Checks the memo text, which in the extended interface already follows the tree.
  const bool ok = refine.ParseTemplate(SearchText());
  QelMessageBox(this, QStr(ok ? SExpressionSyntaxCorrect : SSyntaxErrorCheck), ok ? mtInformation : mtError, mbOK);
}

// --- keys ---

void TQelRVEForm::keyPressEvent(QKeyEvent* Event) {
  // OK answers Escape too when there is no Cancel button.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    if (CancelButton->isHidden())
      accept();
    else
      reject();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TQelRVEForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Enter in the word edit adds a word (even an empty one) and keeps the
  // window open.
  if (Watched == WordEdit && Event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(Event))) {
    AddButtonClick();
    // Consuming the key keeps it from also triggering the OK button.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

int TQelRVEForm::CurrentPage() const { return PageControl->currentIndex(); }

void TQelRVEForm::SetCurrentPage(int Index) {
  // Out-of-range indexes and hidden tabs are ignored, leaving the current page as it is.
  if (Index >= 0 && Index < PageControl->count() && PageControl->isTabVisible(Index))
    PageControl->setCurrentIndex(Index);
}

}  // namespace qel
