// The rows of the result list: one found file per row, six columns (name,
// directory, size, the three dates). Rows arrive one by one but are inserted
// in batches: Append queues a row and a short timer flushes the queue with a
// single insertion, so 100 000 rows arriving at full speed cost a few dozen
// view updates, not 100 000. Texts of the date columns are made only when a
// cell is shown.
//
// Beyond the designed columns: Hits (filled later, by whoever counts them),
// a readable size as the Size cell's tooltip, and rows dragged out as file
// URLs.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/QelTypes.h"

namespace qel {

struct TQelResultRow {
  QString Name;
  QString Directory;
  std::int64_t Size = 0;
  TDateTime Created = 0;
  TDateTime LastAccess = 0;
  TDateTime LastModified = 0;
  // Hits of the content expression in the file; -1: not counted (yet).
  std::int64_t Hits = -1;
};

// Directory and name joined.
QString ResultPath(const TQelResultRow& Row);
// "1.5 MiB (1,572,864 bytes)".
QString ReadableSize(std::int64_t Size);

class TQelResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { colName, colDirectory, colSize, colCreated, colLastAccess, colLastModified, colHits, ColumnCount };
  // Milliseconds a queued row may wait before it is shown.
  static constexpr int kFlushDelay = 40;

  explicit TQelResultModel(QObject* Parent = nullptr);

  // Queues a row; it appears at the next flush.
  void Append(TQelResultRow Row);
  void Append(std::vector<TQelResultRow>&& Rows);
  // Inserts every queued row now.
  void Flush();
  // Drops all rows, queued ones included.
  void Clear();
  const TQelResultRow& Row(int Index) const { return FRows[std::size_t(Index)]; }
  void SetHits(int Index, std::int64_t Hits);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QStringList mimeTypes() const override;
  // The rows of Indexes as file URLs (and their paths as text).
  QMimeData* mimeData(const QModelIndexList& Indexes) const override;

 private:
  // A deque: rows already in never move, so a batch costs its own rows only
  // (a vector's regrowth moved every row at once, into fresh pages, and held
  // the UI thread for over 100 ms near 100 000 rows).
  std::deque<TQelResultRow> FRows;
  std::vector<TQelResultRow> FQueued;
  QTimer FFlushTimer;
};

}  // namespace qel
