/*
 * Keeps found files as rows of a seven-column table model. Append only queues rows and starts a
 * single-shot timer. Flush moves the whole queue to the end of FRows inside one insertion notice.
 * Clear stops the timer and resets the model. Cell texts, the Size tooltip and the drag data are
 * built from the row fields each time they are requested.
 */
#include "ui/QelResultModel.h"

#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <set>

#include "ui/QelQtDateTime.h"

namespace qel {

QString ResultPath(const TQelResultRow& Row) {
  // An empty directory gives the name alone, and a directory that already ends in a slash gets no
  // second one. For example, "/" plus "a.txt" gives "/a.txt", and "/tmp" plus "a.txt" gives
  // "/tmp/a.txt".
  if (Row.Directory.isEmpty() || Row.Directory.endsWith(QLatin1Char('/'))) return Row.Directory + Row.Name;
  return Row.Directory + QLatin1Char('/') + Row.Name;
}

QString ReadableSize(std::int64_t Size) {
  // The default QLocale sets the digit grouping and unit words. The IEC format with one decimal
  // gives units such as KiB and MiB.
  const QLocale locale;
  return QStringLiteral("%1 (%2 bytes)")
      .arg(locale.formattedDataSize(Size, 1, QLocale::DataSizeIecFormat), locale.toString(qlonglong(Size)));
}

TQelResultModel::TQelResultModel(QObject* Parent) : QAbstractTableModel(Parent) {
  FFlushTimer.setSingleShot(true);
  FFlushTimer.setInterval(kFlushDelay);
  connect(&FFlushTimer, &QTimer::timeout, this, &TQelResultModel::Flush);
}

void TQelResultModel::Append(TQelResultRow Row) {
  FQueued.push_back(std::move(Row));
  // The timer is started only when it is idle. This way the first queued row sets the deadline,
  // later rows do not push it back, and no row waits much longer than kFlushDelay.
  if (!FFlushTimer.isActive()) FFlushTimer.start();
}

void TQelResultModel::Append(std::vector<TQelResultRow>&& Rows) {
  if (Rows.empty()) return;
  if (FQueued.empty()) {
    // When nothing is queued, swapping takes over the caller's buffer without moving each row, and
    // Rows is left empty.
    FQueued.swap(Rows);
  } else {
    FQueued.insert(FQueued.end(), std::make_move_iterator(Rows.begin()), std::make_move_iterator(Rows.end()));
  }
  if (!FFlushTimer.isActive()) FFlushTimer.start();
}

void TQelResultModel::Flush() {
  // Stopping the timer lets callers flush directly without a later, pointless timeout.
  FFlushTimer.stop();
  if (FQueued.empty()) return;
  const int first = int(FRows.size());
  // The inserted range runs from first to first + n - 1. For example, with 10 rows in place and 3
  // queued, it is 10..12.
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
  FRows.shrink_to_fit();  // gives the blocks back
  endResetModel();
}

int TQelResultModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : int(FRows.size()); }

int TQelResultModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : ColumnCount; }

QVariant TQelResultModel::data(const QModelIndex& Index, int Role) const {
  // Only rows in FRows count. Queued rows are invisible until the next flush.
  if (!Index.isValid() || Index.row() >= int(FRows.size())) return {};
  if (Role == Qt::TextAlignmentRole)
    return QVariant::fromValue(
        Qt::AlignVCenter | (Index.column() == colSize || Index.column() == colHits ? Qt::AlignRight : Qt::AlignLeft));
  // Apart from alignment, only display and tooltip requests get text. A tooltip shows the same
  // text as the cell, except in the Size column.
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return {};
  const TQelResultRow& r = FRows[std::size_t(Index.row())];
  if (Role == Qt::ToolTipRole && Index.column() == colSize) return ReadableSize(r.Size);
  switch (Index.column()) {
    case colName: return r.Name;
    case colDirectory: return r.Directory;
    case colSize: return QString::number(r.Size);
    case colCreated: return DateTimeText(r.Created);
    case colLastAccess: return DateTimeText(r.LastAccess);
    case colLastModified: return DateTimeText(r.LastModified);
    // A Hits value of -1 (not counted) is shown as a blank cell.
    case colHits: return r.Hits < 0 ? QString() : QString::number(r.Hits);
    default: return {};
  }
}

QVariant TQelResultModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= ColumnCount) return {};
  if (Role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter |
                               (Section == colSize || Section == colHits ? Qt::AlignRight : Qt::AlignLeft));
  if (Role != Qt::DisplayRole) return {};
  static const char* const kTitles[ColumnCount] = {"Name",          "Directory",     "Size", "Created",
                                                   "Last Accessed", "Last Modified", "Hits"};
  return QString::fromLatin1(kTitles[Section]);
}

void TQelResultModel::SetHits(int Index, std::int64_t Hits) {
  if (Index < 0 || Index >= int(FRows.size())) return;
  FRows[std::size_t(Index)].Hits = Hits;
  const QModelIndex cell = index(Index, colHits);
  // Only the Hits cell of that row is reported as changed, and only for DisplayRole.
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

Qt::ItemFlags TQelResultModel::flags(const QModelIndex& Index) const {
  // Every valid cell can be dragged. The root index gets no drag flag.
  return QAbstractTableModel::flags(Index) | (Index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TQelResultModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* TQelResultModel::mimeData(const QModelIndexList& Indexes) const {
  std::set<int> rows;
  for (const QModelIndex& i : Indexes)
    if (i.isValid() && i.row() < int(FRows.size())) rows.insert(i.row());
  QList<QUrl> urls;
  QStringList paths;
  for (const int r : rows) {
    paths << ResultPath(FRows[std::size_t(r)]);
    urls << QUrl::fromLocalFile(paths.back());
  }
  auto* data = new QMimeData;
  data->setUrls(urls);
  data->setText(paths.join(QLatin1Char('\n')));
  return data;
}

}  // namespace qel
