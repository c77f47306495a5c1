// TQelRVEForm: the modal builder window, in which an expression is written as
// text (the simple interface: a memo with buttons that append brackets,
// wildcards and operators) or composed as a tree (the extended interface:
// word edit, NOT check box, operator radio buttons, add, delete, group and
// ungroup). The tree shows the expression's words, operators and groups.
//
// The memo is what OK hands back. In the simple interface the tree follows
// the memo: it is rebuilt from the compiled code 100 ms after the memo last
// changed, and edits made in it are replaced at the next rebuild. In the
// extended interface the memo is hidden and follows the tree: every edit of
// the tree writes the tree's search string into it (without a rebuild), so
// what was composed is what OK hands back.
//
// The window is also a TObject, so the components' events can name it as
// their Sender (OnDlgCustomize, OnDlgHelpClick, OnChangeSearchString).
#pragma once

#include <QDialog>
#include <functional>

#include "platform/QelObject.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;

namespace qel {

class TQelSearchBaseDlgComponent;
class TQelVENode;
class TQelVETree;
class TSegment;

using TOnQelRVEChange = std::function<void(TObject* Sender, const String& szText)>;

class TQelRVEForm : public QDialog, public TObject {
  Q_OBJECT

 public:
  QEL_CLASS_NAME(TQelRVEForm)
  explicit TQelRVEForm(QWidget* Parent = nullptr);
  ~TQelRVEForm() override;

  // The search string of Node's subtree, or of the whole tree when Node is
  // nullptr, joining parts with szOperator where no operator node says
  // otherwise. In the simple interface: the memo's text, whatever Node is.
  String BuildSearchString(TQelVENode* Node, const String& szOperator) const;
  // Rebuilds the tree from a search string; true when it compiled. A text
  // that does not compile leaves the tree empty.
  bool BuildVE(const String& szString);
  // Rebuilds the tree from compiled code: words become roots, each operator
  // takes the two nodes before it as children, NOT toggles the flag of the
  // node before it. Codes with a missing operand add nothing.
  void BuildTreeFromCode(const TSegment& Code);
  // The memo's text := szString, then the tree is rebuilt at once.
  void SetSearchString(const String& szString);
  String SearchText() const;
  void UpdateBuilder();
  void UpdateOnShow();
  void UpdateBtn();

  bool SimpleInterface() const { return FSimpleInterface; }
  // The notebook's page (0 the visual editor, 1 the options); a hidden
  // page is not chosen.
  int CurrentPage() const;
  void SetCurrentPage(int Index);
  // Only changes which rules the tree follows; the page stays.
  void SetSimpleInterface(bool Value) { FSimpleInterface = Value; }
  // The toggle on the bottom panel: switches the rules and the page; the
  // tree is rebuilt from the memo on the way to the extended interface
  // (the memo follows the tree there, so nothing is lost on the way back).
  void SetExtendedInterface(bool Extended);
  Char AnySingleCharacter() const { return FAnySingleCharacter; }
  Char AnySequenceCharacter() const { return FAnySequenceCharacter; }
  TQelVETree* Tree() const { return VETree; }
  QMenu* OperatorPopup() const { return OperatorMenu; }

  TOnQelRVEChange OnChangeSearchString;

  // --- handlers ---
  void FormCreate();
  void SearchMemoChange();
  void UpdateTimerTimer();
  void AppendToSearchMemo(const String& Text);
  void WordEditChange() { UpdateBtn(); }
  void AddButtonClick();
  void AddOperatorBtnClick();
  void DelBtnClick();
  void GroupBtnClick();
  void UngroupBtnClick();
  void NEARRadioClick() { UpdateBtn(); }
  void VETreeChange() { UpdateBtn(); }
  bool VETreeEditing(TQelVENode* Node);
  void VETreeEdited(TQelVENode* Node);
  void AND1Click(QAction* Item);
  void VETreeIconPressed(TQelVENode* Node);
  void EvaluateButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  friend void FillBuilderFromComponent(TQelRVEForm* Form, TQelSearchBaseDlgComponent* Component);
  friend void ApplyBuilderToComponent(TQelRVEForm* Form, TQelSearchBaseDlgComponent* Component);

  void BuildVisualEditorPage();
  void BuildSimplePage();
  void BuildExtPage();
  void BuildOptionsPage();
  void BuildBottomPanel();
  void BuildOperatorMenu();

  void DoChangeSearchString();
  // After an edit of the tree: the memo follows it in the extended
  // interface, then the change event.
  void TreeChanged();
  void UpdateEvaluateButton();
  bool CanGroupSelection() const;
  TQelVENode* AddSiblingNode(TQelVENode* Node, TQelVENode* NewNode);
  // Puts NewNode among the selected nodes' siblings, directly before the
  // first selected one, and moves the selected nodes into it in selection
  // order; false (and NewNode untouched) without a selection.
  bool GatherSelectionUnder(TQelVENode* NewNode);
  std::uint32_t GetRadioOperator() const;
  // Shows the stock icons of help, cancel and OK on the bottom buttons.
  void UseStockButtons();

  bool FSimpleInterface = true;
  Char FAnySingleCharacter = u'?';
  Char FAnySequenceCharacter = u'*';
  TNotifyEvent FHelpClick;

  // Controls, named as their object names.
  QWidget* Panel;
  QTabWidget* PageControl;
  QWidget* VESheet;
  QWidget* OptionsPage;
  QStackedWidget* Pages;
  QWidget* SimplePage;
  QWidget* ExtPage;
  TQelVETree* VETree;

  QPlainTextEdit* SearchMemo;
  QPushButton* OpenBBtn;
  QPushButton* CloseBBtn;
  QPushButton* AsteriskButton;
  QPushButton* QuestButton;
  QPushButton* AndBtn;
  QPushButton* OrBtn;
  QPushButton* NotBtn;
  QPushButton* NearBtn;

  QLabel* Label1;
  QLineEdit* WordEdit;
  QToolButton* AddButton;
  QCheckBox* NOTCheckBox;
  QRadioButton* ANDRadio;
  QRadioButton* ORRadio;
  QRadioButton* NEARRadio;
  QToolButton* AddOperatorBtn;
  QToolButton* DelBtn;
  QToolButton* GroupBtn;
  QToolButton* UngroupBtn;

  QCheckBox* WWCheck;
  QCheckBox* MCCheck;

  QWidget* BottomPanel;
  QPushButton* EvaluateButton;
  QPushButton* HelpButton;
  QPushButton* CancelButton;
  QPushButton* OKButton;
  QCheckBox* ExtendedToggle;

  QMenu* OperatorMenu;
  QAction* AND1;
  QAction* OR1;
  QAction* NEAR1;
  QTimer* UpdateTimer;
};

}  // namespace qel
