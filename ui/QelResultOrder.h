// TQelResultOrder: the rows of the result list as they are shown, in front
// of TQelResultModel, whose rows stay in the order they were found (so the
// count and the hit reports address them as found). Shown are the rows
// whose name or folder holds the filter text (any case), in found order or
// sorted by a column, ties in found order.
//
// Sorting and filtering read the model's rows directly, with no text made.
// A batch of rows arriving while a search runs is filtered, sorted on its
// own and merged into the shown order in one pass, so a sorted list stays
// sorted at the cost of the batch and one walk over what is shown; a
// change of the sort column's values (hits counted after the search) is
// re-sorted once the changes pause. Order changes keep the selection and
// the current row (persistent indexes).
#pragma once

#include <QAbstractProxyModel>
#include <QTimer>
#include <vector>

namespace qel {

class TQelResultModel;
struct TQelResultRow;

class TQelResultOrder : public QAbstractProxyModel {
  Q_OBJECT

 public:
  explicit TQelResultOrder(TQelResultModel* Source, QObject* Parent = nullptr);

  // Column of TQelResultModel, or -1 for the order found.
  void SetSort(int Column, Qt::SortOrder Order = Qt::AscendingOrder);
  int SortColumn() const { return FSortColumn; }
  Qt::SortOrder SortOrder() const { return FSortOrder; }
  void SetFilterText(const QString& Text);
  const QString& FilterText() const { return FFilter; }

  // The model's row shown as Row.
  int SourceRow(int Row) const { return FShown[std::size_t(Row)]; }
  // Every shown row's model row, in the order shown.
  const std::vector<int>& ShownRows() const { return FShown; }

  QModelIndex mapToSource(const QModelIndex& ProxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& SourceIndex) const override;
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

 private:
  bool Accepts(const TQelResultRow& Row) const;
  // Whether model row A comes before model row B.
  bool Before(int A, int B) const;
  // Shows exactly Rows (model rows, in their new order), keeping the
  // selection and the current row.
  void Relayout(std::vector<int> Rows);
  // Every model row again: filter, then sort.
  void Rebuild();
  void RowsAdded(int First, int Last);
  void ValuesChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight, const QList<int>& Roles);

  TQelResultModel* FModel;
  std::vector<int> FShown;     // shown row -> model row
  std::vector<int> FPosition;  // model row -> shown row, -1 when filtered out
  int FSortColumn = -1;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  QString FFilter;
  QTimer FResort;
};

}  // namespace qel
