/*
 * Turns chosen rows of the result model into text. ResultPathsText joins the rows' full paths with
 * LF. ResultsCsv writes a header and then one CRLF-ended line of seven fields per row. ExportText
 * picks one of the two by format. Both builders skip any row index outside the model and keep the
 * given order otherwise.
 */
#include "ui/QelResultExport.h"

#include <QDateTime>
#include <QStringList>

#include "ui/QelQtDateTime.h"
#include "ui/QelResultModel.h"

namespace qel {

namespace {

// A field is left as it is unless it holds a comma, a quote, a CR or an LF. For example, He said
// "hi" becomes "He said ""hi""".
QString CsvField(const QString& Text) {
  if (!Text.contains(QLatin1Char(',')) && !Text.contains(QLatin1Char('"')) && !Text.contains(QLatin1Char('\n')) &&
      !Text.contains(QLatin1Char('\r')))
    return Text;
  QString quoted = Text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString IsoDate(TDateTime Value) {
  // A zero date is written as an empty field rather than converted.
  return Value == 0 ? QString() : DateTimeToQt(Value).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

}  // namespace

QString ResultPathsText(const TQelResultModel& Model, const QList<int>& Rows) {
  QStringList paths;
  for (const int r : Rows)
    if (r >= 0 && r < Model.rowCount()) paths << ResultPath(Model.Row(r));
  return paths.join(QLatin1Char('\n'));
}

QString ResultsCsv(const TQelResultModel& Model, const QList<int>& Rows) {
  QString out = QStringLiteral("Name,Directory,Size,Created,Last Accessed,Last Modified,Hits\r\n");
  for (const int i : Rows) {
    if (i < 0 || i >= Model.rowCount()) continue;
    const TQelResultRow& r = Model.Row(i);
    const QString fields[] = {CsvField(r.Name),
                              CsvField(r.Directory),
                              QString::number(r.Size),
                              IsoDate(r.Created),
                              IsoDate(r.LastAccess),
                              IsoDate(r.LastModified),
                              r.Hits < 0 ? QString() : QString::number(r.Hits)};
    for (const QString& f : fields) {
      out += f;
      out += QLatin1Char(',');
    }
    // Removes the comma left after the last field.
    out.chop(1);
    out += QStringLiteral("\r\n");
  }
  return out;
}

QString ExportText(const TQelResultModel& Model, const QList<int>& Rows, TQelExportFormat Format) {
  if (Format == TQelExportFormat::Csv) return ResultsCsv(Model, Rows);
  const QString paths = ResultPathsText(Model, Rows);
  // An empty selection yields an empty string rather than a lone line break.
  return paths.isEmpty() ? paths : paths + QLatin1Char('\n');
}

}  // namespace qel
