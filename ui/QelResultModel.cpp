#include "ui/QelResultModel.h"

#include "ui/QelQtDateTime.h"

namespace qel {

TQelResultModel::TQelResultModel(QObject* Parent) : QAbstractTableModel(Parent) {
  FFlushTimer.setSingleShot(true);
  FFlushTimer.setInterval(kFlushDelay);
  connect(&FFlushTimer, &QTimer::timeout, this, &TQelResultModel::Flush);
}

void TQelResultModel::Append(TQelResultRow Row) {
  FQueued.push_back(std::move(Row));
  if (!FFlushTimer.isActive()) FFlushTimer.start();
}

void TQelResultModel::Flush() {
  FFlushTimer.stop();
  if (FQueued.empty()) return;
  const int first = int(FRows.size());
  beginInsertRows(QModelIndex(), first, first + int(FQueued.size()) - 1);
  FRows.insert(FRows.end(), std::make_move_iterator(FQueued.begin()), std::make_move_iterator(FQueued.end()));
  FQueued.clear();
  endInsertRows();
}

void TQelResultModel::Clear() {
  FFlushTimer.stop();
  FQueued.clear();
  beginResetModel();
  FRows.clear();
  FRows.shrink_to_fit();
  endResetModel();
}

int TQelResultModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : int(FRows.size()); }

int TQelResultModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TQelResultModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= int(FRows.size())) return {};
  if (Role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (Index.column() == colSize ? Qt::AlignRight : Qt::AlignLeft));
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return {};
  const TQelResultRow& r = FRows[std::size_t(Index.row())];
  switch (Index.column()) {
    case colName: return r.Name;
    case colDirectory: return r.Directory;
    case colSize: return QString::number(r.Size);
    case colCreated: return DateTimeText(r.Created);
    case colLastAccess: return DateTimeText(r.LastAccess);
    case colLastModified: return DateTimeText(r.LastModified);
    default: return {};
  }
}

QVariant TQelResultModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount) return {};
  if (Role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (Section == colSize ? Qt::AlignRight : Qt::AlignLeft));
  if (Role != Qt::DisplayRole) return {};
  static const char* const kTitles[ColumnCount] = {"Name",    "Directory",     "Size",
                                                   "Created", "Last Accessed", "Last Modified"};
  return QString::fromLatin1(kTitles[Section]);
}

}  // namespace qel
