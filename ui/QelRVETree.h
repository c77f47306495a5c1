// The builder's tree: its nodes (word, operator, group, each with a NOT flag)
// and the tree widget with the few hooks the builder needs that Qt lacks as
// such — a veto before a label edit starts, a notice after an edit is taken,
// a press on a node's icon — and the order in which nodes were selected.
//
// A node keeps its kind apart from its data word, which holds the operator
// code with the NOT flag as bit 15; its picture is worked out from kind and
// flag each time the view asks, so changing the flag is all it takes.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/QelTypes.h"

namespace qel {

enum TQelNodeKind { nkGroup = 0, nkWord = 1, nkOperator = 2 };
// Operator codes, as the operator popup's tags.
enum TQelNodeOperator { noOr = 0, noAnd = 1, noNear = 2 };

class TQelVENode : public QTreeWidgetItem {
 public:
  static constexpr std::uint32_t NotBit = 0x8000;

  explicit TQelVENode(TQelNodeKind Kind, const QString& Text = QString());

  TQelNodeKind Kind() const { return FKind; }
  // Kind, plus 2 with the NOT flag: 0 group, 1 word, 2 operator, 3 word with
  // NOT, 4 operator with NOT.
  int ImageIndex() const { return int(FKind) + (IsNot() ? 2 : 0); }
  bool IsNot() const { return (FData & NotBit) != 0; }
  void SetNot(bool Value);
  std::uint32_t Operator() const { return FData & ~NotBit; }
  void SetOperator(std::uint32_t Code) { FData = (FData & NotBit) | (Code & ~NotBit); }

  TQelVENode* Child(int Index) const { return static_cast<TQelVENode*>(child(Index)); }
  TQelVENode* Parent() const { return static_cast<TQelVENode*>(parent()); }

  QVariant data(int Column, int Role) const override;

 private:
  TQelNodeKind FKind;
  std::uint32_t FData = 0;
};

// "Operator AND", "Operator OR", "Operator NEAR".
QString OperatorLabel(std::uint32_t Code);
// The word of an operator code: AND, OR, NEAR; AND for an unknown code.
QString OperatorWord(std::uint32_t Code);

class TQelVETree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TQelVETree(QWidget* Parent = nullptr);
  ~TQelVETree() override;

  TQelVENode* Root(int Index) const { return static_cast<TQelVENode*>(topLevelItem(Index)); }
  // The selected node: the current one when it is selected, else the one
  // selected last; nullptr without a selection.
  TQelVENode* Selected() const;
  // Every selected node, in the order the user selected them.
  std::vector<TQelVENode*> SelectedNodes() const;
  // Where a node's image is drawn, in viewport coordinates.
  QRect NodeIconRect(QTreeWidgetItem* Node) const;
  // Moves Node (with everything below it) among the children of NewParent
  // (the roots when nullptr), directly before Before, or last when Before is
  // nullptr; its selection and expansion are kept.
  void MoveNode(TQelVENode* Node, TQelVENode* NewParent, QTreeWidgetItem* Before = nullptr);
  void ClearNodes();
  // A label is being edited in place.
  bool Editing() const { return state() == EditingState; }

  // Asked before a label edit starts; false refuses it.
  std::function<bool(TQelVENode* Node)> OnEditing;
  // After an edited label has been stored in the node.
  std::function<void(TQelVENode* Node)> OnEdited;
  // A mouse button went down on the node's image.
  std::function<void(TQelVENode* Node)> OnIconPressed;

 protected:
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  void SelectionChanged();

  // Nodes in the order they were selected; entries no longer selected are
  // dropped when the selection changes.
  std::vector<QTreeWidgetItem*> FOrder;
};

}  // namespace qel
