// TQelFormSettings: what a window remembers between runs, kept through a
// settings component (TQelIniCtrl) in one section named after the window:
// its geometry (a rectangle and a maximised flag) or position (a point),
// column widths (integers), and the components it holds, through their
// published properties (WriteObject / ReadObject), each in a section of its
// own below the window's ("frmTQelFileGrep.lf"); owned sub-objects
// (published class properties) go one level further down
// ("frmTQelFileGrep.lf.SearchOptions").
//
// A program names the settings component its windows use with
// SetWindowSettings (the windows program: the application object's, as an
// in-memory INI image in the configuration directory); with none, windows
// remember nothing. Further remembered state (histories, splitter sizes)
// goes into the same section or a new one below it through Ini() and
// SubSection().
#pragma once

#include <QString>

#include "platform/QelTypes.h"

class QHeaderView;
class QWidget;

namespace qel {

class TPersistent;
class TQelIniCtrl;

void SetWindowSettings(TQelIniCtrl* Ini);
TQelIniCtrl* WindowSettings();

class TQelFormSettings {
 public:
  // Uses WindowSettings() as it is at construction.
  explicit TQelFormSettings(const String& Section);

  bool Active() const { return FIni != nullptr; }
  TQelIniCtrl* Ini() const { return FIni; }
  const String& Section() const { return FSection; }
  String SubSection(const String& Name) const { return FSection + u"." + Name; }
  // Whether anything of this window was stored.
  bool Stored() const;

  // Size and place of a resizable window; false (the window untouched)
  // when nothing was stored or the rectangle is on no screen.
  bool LoadGeometry(QWidget* Window) const;
  void SaveGeometry(const QWidget* Window) const;
  // Only the place, for a fixed-size window.
  bool LoadPosition(QWidget* Window) const;
  void SavePosition(const QWidget* Window) const;
  void LoadColumnWidths(QHeaderView* Header) const;
  void SaveColumnWidths(const QHeaderView* Header) const;
  // A component's published properties (and its sub-objects') below the
  // window's section. Saving also removes values now at their default, so
  // the stored section always reads back as the object is.
  void LoadComponent(const String& Name, TPersistent& Component) const;
  void SaveComponent(const String& Name, const TPersistent& Component) const;

  // The settings text as it stands in memory.
  String ImageText() const;
  // Writes the memory image to its file when it holds something new. A
  // failure is logged (and reported on standard error) and answered false:
  // closing a window never fails for it.
  bool Save() const;

 private:
  void LoadObject(const String& Section, TPersistent& Object) const;
  void SaveObject(const String& Section, const TPersistent& Object) const;

  TQelIniCtrl* FIni;
  String FSection;
};

// Reports a settings problem: the application's log when there is one,
// and standard error.
void ReportSettingsProblem(const String& Text);

}  // namespace qel
