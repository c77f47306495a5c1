// TQelFieldHistory: the last texts a line edit was searched with, newest
// first, at most 16, offered by a drop-down arrow at the edit's end (a menu
// of the entries; picking one puts it in the edit). The window adds the
// edit's text at each Start; the list is kept in the window's settings, one
// section per history, as a string list.
#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QLineEdit;

namespace qel {

class TQelFormSettings;

class TQelFieldHistory : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxEntries = 16;

  // Name: the history's section below the window's ("History.Masks").
  TQelFieldHistory(QLineEdit* Edit, const QString& Name);

  // Text to the front (an earlier copy leaves); blank texts are not kept.
  void Add(const QString& Text);
  const QStringList& Entries() const { return FEntries; }
  QAction* DropDown() const { return FDropDown; }

  void Load(const TQelFormSettings& Settings);
  void Save(const TQelFormSettings& Settings) const;

 private:
  void ShowMenu();

  QLineEdit* FEdit;
  QString FName;
  QStringList FEntries;
  QAction* FDropDown;
};

}  // namespace qel
