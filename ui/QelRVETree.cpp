#include "ui/QelRVETree.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/QelQtText.h"
#include "ui/QelRVEIcons.h"
#include "ui/QelRVEStrings.h"

namespace qel {

namespace {

// Reports an edited label once it is stored, and lends the view its style
// options so the view can tell where a node's image is drawn.
class TNodeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  std::function<void(const QModelIndex&)> Stored;

  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    QStyledItemDelegate::setModelData(Editor, Model, Index);
    if (Stored) Stored(Index);
  }
  void InitOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const { initStyleOption(Option, Index); }
};

bool IsInSubtree(const QTreeWidgetItem* Item, const QTreeWidgetItem* Top) {
  for (; Item; Item = Item->parent())
    if (Item == Top) return true;
  return false;
}

}  // namespace

TQelVENode::TQelVENode(TQelNodeKind Kind, const QString& Text) : QTreeWidgetItem(UserType), FKind(Kind) {
  setText(0, Text);
  // Every label may be asked to edit; the builder decides (TQelVETree::OnEditing).
  setFlags(flags() | Qt::ItemIsEditable);
}

void TQelVENode::SetNot(bool Value) {
  const std::uint32_t data = Value ? (FData | NotBit) : (FData & ~NotBit);
  if (data == FData) return;
  FData = data;
  emitDataChanged();
}

QVariant TQelVENode::data(int Column, int Role) const {
  if (Column == 0 && Role == Qt::DecorationRole) return TreeImage(ImageIndex());
  return QTreeWidgetItem::data(Column, Role);
}

QString OperatorWord(std::uint32_t Code) {
  switch (Code) {
    case noOr: return QStringLiteral("OR");
    case noNear: return QStringLiteral("NEAR");
    default: return QStringLiteral("AND");
  }
}

QString OperatorLabel(std::uint32_t Code) { return QStr(SOperator) + QLatin1Char(' ') + OperatorWord(Code); }

TQelVETree::TQelVETree(QWidget* Parent) : QTreeWidget(Parent) {
  auto* delegate = new TNodeDelegate(this);
  delegate->Stored = [this](const QModelIndex& Index) {
    if (OnEdited) OnEdited(static_cast<TQelVENode*>(itemFromIndex(Index)));
  };
  setItemDelegate(delegate);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TQelVETree::SelectionChanged);
}

TQelVETree::~TQelVETree() {
  // The base classes tear down editors, items and selection after this part
  // is gone: nothing of it may be called back then.
  static_cast<TNodeDelegate*>(itemDelegate())->Stored = nullptr;
  disconnect(selectionModel(), nullptr, this, nullptr);
}

void TQelVETree::SelectionChanged() {
  const QList<QTreeWidgetItem*> now = selectedItems();
  std::vector<QTreeWidgetItem*> order;
  for (QTreeWidgetItem* n : FOrder)
    if (now.contains(n)) order.push_back(n);
  for (QTreeWidgetItem* n : now)
    if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
  FOrder = std::move(order);
}

std::vector<TQelVENode*> TQelVETree::SelectedNodes() const {
  // Removing nodes need not report a selection change: check against the
  // selection as it is now, without touching entries that may be gone.
  const QList<QTreeWidgetItem*> now = selectedItems();
  std::vector<TQelVENode*> nodes;
  for (QTreeWidgetItem* n : FOrder)
    if (now.contains(n)) nodes.push_back(static_cast<TQelVENode*>(n));
  for (QTreeWidgetItem* n : now)
    if (std::find(FOrder.begin(), FOrder.end(), n) == FOrder.end()) nodes.push_back(static_cast<TQelVENode*>(n));
  return nodes;
}

TQelVENode* TQelVETree::Selected() const {
  QTreeWidgetItem* current = currentItem();
  if (current && current->isSelected()) return static_cast<TQelVENode*>(current);
  const std::vector<TQelVENode*> nodes = SelectedNodes();
  return nodes.empty() ? nullptr : nodes.back();
}

QRect TQelVETree::NodeIconRect(QTreeWidgetItem* Node) const {
  const QModelIndex index = indexFromItem(Node, 0);
  if (!index.isValid()) return QRect();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  static_cast<const TNodeDelegate*>(itemDelegate())->InitOption(&option, index);
  return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void TQelVETree::MoveNode(TQelVENode* Node, TQelVENode* NewParent, QTreeWidgetItem* Before) {
  // A node cannot go below itself.
  if (IsInSubtree(NewParent, Node) || Before == Node) return;
  // Taking a node out of the view drops its selection and expansion: note
  // them for the node and everything below it, and put them back after.
  std::vector<TQelVENode*> selected;
  for (TQelVENode* n : SelectedNodes())
    if (IsInSubtree(n, Node)) selected.push_back(n);
  std::vector<QTreeWidgetItem*> expanded;
  std::vector<QTreeWidgetItem*> pending{Node};
  while (!pending.empty()) {
    QTreeWidgetItem* n = pending.back();
    pending.pop_back();
    if (n->isExpanded()) expanded.push_back(n);
    for (int i = 0; i < n->childCount(); ++i) pending.push_back(n->child(i));
  }
  const bool wasCurrent = currentItem() == Node;

  if (QTreeWidgetItem* old = Node->parent())
    old->takeChild(old->indexOfChild(Node));
  else
    takeTopLevelItem(indexOfTopLevelItem(Node));
  if (NewParent) {
    const int at = Before ? NewParent->indexOfChild(Before) : -1;
    NewParent->insertChild(at < 0 ? NewParent->childCount() : at, Node);
  } else {
    const int at = Before ? indexOfTopLevelItem(Before) : -1;
    insertTopLevelItem(at < 0 ? topLevelItemCount() : at, Node);
  }

  for (QTreeWidgetItem* n : expanded) n->setExpanded(true);
  if (wasCurrent) setCurrentItem(Node, 0, QItemSelectionModel::NoUpdate);
  for (TQelVENode* n : selected) n->setSelected(true);
}

void TQelVETree::ClearNodes() {
  clear();
  FOrder.clear();
}

bool TQelVETree::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  // A click on a selected node only arms Qt's delayed edit; asking already
  // then lets a refused node answer at once (the delayed call would warn).
  const bool starts = Trigger == AllEditTriggers || (editTriggers() & Trigger);
  if (starts && OnEditing && state() != EditingState) {
    auto* node = static_cast<TQelVENode*>(itemFromIndex(Index));
    if (node && !OnEditing(node)) return false;
  }
  return QTreeWidget::edit(Index, Trigger, Event);
}

void TQelVETree::mousePressEvent(QMouseEvent* Event) {
  const QPoint at = Event->position().toPoint();
  QTreeWidgetItem* node = itemAt(at);
  if (node && OnIconPressed && NodeIconRect(node).contains(at)) OnIconPressed(static_cast<TQelVENode*>(node));
  QTreeWidget::mousePressEvent(Event);
}

}  // namespace qel
