// The result list as text: the paths of some rows, one a line (what Copy
// and the clipboard get), and the whole list as CSV (RFC 4180: a header
// line, fields with a comma, quote or line break quoted, quotes doubled,
// CRLF line ends). Dates in CSV are ISO 8601 local times so that other
// programs read them whatever the locale; Hits is empty when not counted.
#pragma once

#include <QList>
#include <QString>

namespace qel {

class TQelResultModel;

enum class TQelExportFormat { Csv, Paths };

// Rows are indexes into Model, written in the order given (the list's).
// The full paths of Rows, one a line.
QString ResultPathsText(const TQelResultModel& Model, const QList<int>& Rows);
QString ResultsCsv(const TQelResultModel& Model, const QList<int>& Rows);
// Rows in Format; Paths ends each line with LF.
QString ExportText(const TQelResultModel& Model, const QList<int>& Rows, TQelExportFormat Format);

}  // namespace qel
