/*
 * Filters and sorts the result model as a flat proxy. FShown lists source rows in shown order, and
 * FPosition maps every source row to its shown position or -1. Filter and sort changes, added rows
 * and the resort timer all pass through Relayout, which keeps both vectors in step. A source reset
 * rebuilds them directly inside the proxy's own reset. Value changes are forwarded and, when they
 * touch the sort column, schedule a delayed full resort.
 */
#include "ui/QelResultOrder.h"

#include <algorithm>

#include "ui/QelResultModel.h"

namespace qel {

namespace {

template <class T>
int Compare(const T& A, const T& B) {
  // Gives -1, 0 or 1 using only operator<.
  return A < B ? -1 : B < A ? 1 : 0;
}

int CompareText(const QString& A, const QString& B) {
  const int c = A.compare(B, Qt::CaseInsensitive);
  // Compares without case first and falls back to a case-sensitive comparison, so "a" and "A"
  // still get a fixed order.
  return c ? c : A.compare(B);
}

}  // namespace

TQelResultOrder::TQelResultOrder(TQelResultModel* Source, QObject* Parent)
    : QAbstractProxyModel(Parent), FModel(Source) {
  setSourceModel(Source);
  FResort.setSingleShot(true);
  // The single-shot 150 ms delay gathers a burst of value changes into one resort.
  FResort.setInterval(150);
  connect(&FResort, &QTimer::timeout, this, &TQelResultOrder::Rebuild);
  connect(Source, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int First, int Last) { RowsAdded(First, Last); });
  connect(Source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    // Stops any pending resort so that no Rebuild runs while the source is in the middle of a
    // reset.
    FResort.stop();
    beginResetModel();
  });
  connect(Source, &QAbstractItemModel::modelReset, this, [this] {
    FShown.clear();
    // Source rows that are filtered out keep a position of -1.
    FPosition.assign(std::size_t(FModel->rowCount()), -1);
    for (int r = 0; r < FModel->rowCount(); ++r)
      if (Accepts(FModel->Row(r))) FShown.push_back(r);
    if (FSortColumn >= 0) std::sort(FShown.begin(), FShown.end(), [this](int A, int B) { return Before(A, B); });
    for (std::size_t i = 0; i < FShown.size(); ++i) FPosition[std::size_t(FShown[i])] = int(i);
    endResetModel();
  });
  connect(Source, &QAbstractItemModel::dataChanged, this, &TQelResultOrder::ValuesChanged);
  // Takes in rows that were already in the source. With an empty source, Last is -1 and RowsAdded
  // returns at once.
  RowsAdded(0, Source->rowCount() - 1);
}

void TQelResultOrder::SetSort(int Column, Qt::SortOrder Order) {
  // Setting the same column and order does nothing. Without a sort column (negative), a change of
  // order alone is ignored too.
  if (Column == FSortColumn && (Column < 0 || Order == FSortOrder)) return;
  FSortColumn = Column;
  FSortOrder = Order;
  Rebuild();
}

void TQelResultOrder::SetFilterText(const QString& Text) {
  if (Text == FFilter) return;
  FFilter = Text;
  Rebuild();
}

bool TQelResultOrder::Accepts(const TQelResultRow& Row) const {
  // An empty filter accepts every row. Otherwise the text must appear in the name or the
  // directory, ignoring case.
  return FFilter.isEmpty() || Row.Name.contains(FFilter, Qt::CaseInsensitive) ||
         Row.Directory.contains(FFilter, Qt::CaseInsensitive);
}

bool TQelResultOrder::Before(int A, int B) const {
  const TQelResultRow& x = FModel->Row(A);
  const TQelResultRow& y = FModel->Row(B);
  int c = 0;
  switch (FSortColumn) {
    case TQelResultModel::colName: c = CompareText(x.Name, y.Name); break;
    case TQelResultModel::colDirectory:
      c = CompareText(x.Directory, y.Directory);
      if (!c) c = CompareText(x.Name, y.Name);
      break;
    case TQelResultModel::colSize: c = Compare(x.Size, y.Size); break;
    case TQelResultModel::colCreated: c = Compare(x.Created, y.Created); break;
    case TQelResultModel::colLastAccess: c = Compare(x.LastAccess, y.LastAccess); break;
    case TQelResultModel::colLastModified: c = Compare(x.LastModified, y.LastModified); break;
    case TQelResultModel::colHits: c = Compare(x.Hits, y.Hits); break;
    default: break;
  }
  if (c) return FSortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
  // The final tie-break on the source index makes the ordering strict and total, so equal values
  // keep the order in which they were found.
  return A < B;  // ties in the order found
}

void TQelResultOrder::Rebuild() {
  FResort.stop();
  std::vector<int> rows;
  rows.reserve(std::size_t(FModel->rowCount()));
  for (int r = 0; r < FModel->rowCount(); ++r)
    if (Accepts(FModel->Row(r))) rows.push_back(r);
  if (FSortColumn >= 0) std::sort(rows.begin(), rows.end(), [this](int A, int B) { return Before(A, B); });
  Relayout(std::move(rows));
}

void TQelResultOrder::RowsAdded(int First, int Last) {
  if (Last < First) return;
  // New source rows start with a position of -1.
  FPosition.resize(std::size_t(FModel->rowCount()), -1);
  std::vector<int> added;
  for (int r = First; r <= Last; ++r)
    if (Accepts(FModel->Row(r))) added.push_back(r);
  if (added.empty()) return;
  std::vector<int> rows;
  rows.reserve(FShown.size() + added.size());
  // Unsorted, new rows are appended in source order. Sorted, they are sorted and merged into
  // FShown, which must already be ordered by the same Before.
  if (FSortColumn < 0) {
    rows = FShown;
    rows.insert(rows.end(), added.begin(), added.end());
  } else {
    const auto before = [this](int A, int B) { return Before(A, B); };
    std::sort(added.begin(), added.end(), before);
    std::merge(FShown.begin(), FShown.end(), added.begin(), added.end(), std::back_inserter(rows), before);
  }
  Relayout(std::move(rows));
}

// A view takes a change of order (layoutChanged) or of the rows' number
// (inserted, removed), not both at once: rows that go are first moved to
// the end and removed there, new rows are appended, and then the rows are
// put in their order.
void TQelResultOrder::Relayout(std::vector<int> Rows) {
  // Records each persistent index's source row before FShown changes, then maps it to that row's
  // new position, so that selection and current index follow their rows.
  const auto reorder = [this](std::vector<int> Order) {
    if (Order == FShown) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<int> sources;
    sources.reserve(std::size_t(from.size()));
    for (const QModelIndex& i : from) sources.push_back(i.isValid() ? FShown[std::size_t(i.row())] : -1);
    FShown = std::move(Order);
    for (std::size_t i = 0; i < FShown.size(); ++i) FPosition[std::size_t(FShown[i])] = int(i);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i)
      to << (sources[std::size_t(i)] < 0 ? QModelIndex()
                                         : index(FPosition[std::size_t(sources[std::size_t(i)])], from[i].column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  };

  FPosition.resize(std::size_t(FModel->rowCount()), -1);
  // Every entry of Rows must be a valid source row, because it indexes wanted directly.
  std::vector<char> wanted(FPosition.size(), 0);
  // Example: with FShown [5,2,7] and Rows [7,9,5], row 2 is moved last and removed, giving [5,7].
  // Row 9 is then appended, giving [5,7,9], and the final reorder gives [7,9,5].
  for (const int r : Rows) wanted[std::size_t(r)] = 1;
  std::vector<int> order;
  order.reserve(FShown.size());
  for (const int r : FShown)
    if (wanted[std::size_t(r)]) order.push_back(r);
  const std::size_t kept = order.size();
  if (kept < FShown.size()) {
    for (const int r : FShown)
      if (!wanted[std::size_t(r)]) order.push_back(r);
    reorder(std::move(order));
    // The rows that go now occupy positions kept through the end, so one contiguous removal covers
    // them.
    beginRemoveRows({}, int(kept), int(FShown.size()) - 1);
    for (std::size_t i = kept; i < FShown.size(); ++i) FPosition[std::size_t(FShown[i])] = -1;
    FShown.resize(kept);
    endRemoveRows();
  }
  std::vector<int> added;
  for (const int r : Rows)
    if (FPosition[std::size_t(r)] < 0) added.push_back(r);
  if (!added.empty()) {
    const int first = int(FShown.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (const int r : added) {
      FPosition[std::size_t(r)] = int(FShown.size());
      FShown.push_back(r);
    }
    endInsertRows();
  }
  reorder(std::move(Rows));
}

void TQelResultOrder::ValuesChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight,
                                    const QList<int>& Roles) {
  for (int r = TopLeft.row(); r <= BottomRight.row(); ++r) {
    // A source row beyond FPosition is treated as not shown.
    const int shown = r < int(FPosition.size()) ? FPosition[std::size_t(r)] : -1;
    if (shown >= 0) emit dataChanged(index(shown, TopLeft.column()), index(shown, BottomRight.column()), Roles);
  }
  // A resort is scheduled only when the sort column lies inside the changed range. A running timer
  // is not restarted, so the resort comes about 150 ms after the first change.
  if (FSortColumn >= TopLeft.column() && FSortColumn <= BottomRight.column() && !FResort.isActive()) FResort.start();
}

QModelIndex TQelResultOrder::mapToSource(const QModelIndex& ProxyIndex) const {
  if (!ProxyIndex.isValid() || ProxyIndex.row() >= int(FShown.size())) return {};
  return FModel->index(FShown[std::size_t(ProxyIndex.row())], ProxyIndex.column());
}

QModelIndex TQelResultOrder::mapFromSource(const QModelIndex& SourceIndex) const {
  if (!SourceIndex.isValid() || SourceIndex.row() >= int(FPosition.size())) return {};
  const int shown = FPosition[std::size_t(SourceIndex.row())];
  return shown < 0 ? QModelIndex() : index(shown, SourceIndex.column());
}

QModelIndex TQelResultOrder::index(int Row, int Column, const QModelIndex& Parent) const {
  // The model is flat: any parent, or a row or column out of range, gives an invalid index.
  if (Parent.isValid() || Row < 0 || Row >= int(FShown.size()) || Column < 0 || Column >= columnCount()) return {};
  return createIndex(Row, Column);
}

QModelIndex TQelResultOrder::parent(const QModelIndex&) const { return {}; }

int TQelResultOrder::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : int(FShown.size()); }

int TQelResultOrder::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FModel->columnCount();
}

QVariant TQelResultOrder::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal) return FModel->headerData(Section, Orientation, Role);
  // The vertical header shows the 1-based shown position.
  return Role == Qt::DisplayRole ? QVariant(Section + 1) : QVariant();
}

}  // namespace qel
