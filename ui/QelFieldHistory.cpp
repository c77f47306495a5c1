/*
 * Keeps a line edit's recent entries, newest first, and offers them through an action at the
 * edit's trailing end that opens a menu. Add and Load both keep the action visible only while
 * entries exist. Load and Save go through the window's settings, under a sub-section named by
 * Name. Picking a menu entry writes it into the edit and focuses the edit.
 */
#include "ui/QelFieldHistory.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>

#include "component/QelStringList.h"
#include "services/QelIniCtrl.h"
#include "ui/QelFormSettings.h"
#include "ui/QelQtText.h"

namespace qel {

namespace {
const char16_t kItemPrefix[] = u"Item";
}

// Parented to the edit, so the history is deleted with it.
TQelFieldHistory::TQelFieldHistory(QLineEdit* Edit, const QString& Name) : QObject(Edit), FEdit(Edit), FName(Name) {
  FDropDown = Edit->addAction(Edit->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  FDropDown->setObjectName(Edit->objectName() + QStringLiteral("History"));
  FDropDown->setToolTip(QStringLiteral("Recent entries"));
  // Hidden until Add or Load brings in an entry.
  FDropDown->setVisible(false);
  connect(FDropDown, &QAction::triggered, this, &TQelFieldHistory::ShowMenu);
}

void TQelFieldHistory::Add(const QString& Text) {
  // Only the blank test trims; the text is stored as given.
  if (Text.trimmed().isEmpty()) return;
  // Matching is exact and case-sensitive. Example: [b, a] plus Add("a") gives [a, b].
  FEntries.removeAll(Text);
  FEntries.prepend(Text);
  while (FEntries.size() > kMaxEntries) FEntries.removeLast();
  FDropDown->setVisible(true);
}

void TQelFieldHistory::Load(const TQelFormSettings& Settings) {
  // Inactive settings leave the current entries untouched.
  if (!Settings.Active()) return;
  TStringList list;
  Settings.Ini()->ReadStringsExt(Settings.SubSection(Str(FName)), kItemPrefix, kMaxEntries, list);
  // The stored list replaces the current entries; it does not merge with them.
  FEntries.clear();
  for (const String& s : list) FEntries << QStr(s);
  FDropDown->setVisible(!FEntries.isEmpty());
}

void TQelFieldHistory::Save(const TQelFormSettings& Settings) const {
  if (!Settings.Active()) return;
  TStringList list;
  for (const QString& s : FEntries) list.Add(Str(s));
  Settings.Ini()->WriteStringsExt(Settings.SubSection(Str(FName)), kItemPrefix, kMaxEntries, list);
}

void TQelFieldHistory::ShowMenu() {
  QMenu menu(FEdit);
  for (const QString& s : FEntries) {
    // A menu takes "&" as a mnemonic mark: doubled, it shows as itself.
    QAction* a = menu.addAction(QString(s).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Each lambda holds its own copy of the entry. Using FEdit as the context ties the connection
    // to the edit's lifetime.
    connect(a, &QAction::triggered, FEdit, [this, s] {
      FEdit->setText(s);
      FEdit->setFocus();
    });
  }
  menu.setMinimumWidth(FEdit->width());
  // Opens just below the edit's bottom-left corner and blocks until an entry is picked or the menu
  // is dismissed.
  menu.exec(FEdit->mapToGlobal(QPoint(0, FEdit->height())));
}

}  // namespace qel
