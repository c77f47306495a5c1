/*
 * Saves and restores a window's geometry, position, header column widths and component properties
 * in the settings component named by SetWindowSettings. Each TQelFormSettings copies that pointer
 * when it is built, and every method does nothing (or reports false or empty) when the pointer is
 * null. Component properties are written recursively, one section per sub-object. Save writes to
 * disk, and problems go through ReportSettingsProblem rather than exceptions.
 */
#include "ui/QelFormSettings.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

#include "platform/QelExceptions.h"
#include "component/QelPublished.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"
#include "services/QelApplication.h"
#include "services/QelIniCtrl.h"
#include "services/QelMemIniFile.h"

namespace qel {

namespace {

// Not owned here; it is only set and read.
TQelIniCtrl* gWindowSettings = nullptr;

// An overlap of even one pixel with any screen's available area is enough.
bool OnSomeScreen(const QRect& r) {
  for (const QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(r)) return true;
  return false;
}

// Gives column keys such as ColumnWidth3.
String Num(int n) { return FromUtf8(std::to_string(n)); }

}  // namespace

void SetWindowSettings(TQelIniCtrl* Ini) { gWindowSettings = Ini; }
TQelIniCtrl* WindowSettings() { return gWindowSettings; }

void ReportSettingsProblem(const String& Text) {
  if (TQelApplication* app = QelApp()) app->LogWrite(u"Settings: " + Text);
  qWarning("settings: %s", ToUtf8(Text).c_str());
}

// A later SetWindowSettings does not affect an object already built.
TQelFormSettings::TQelFormSettings(const String& Section) : FIni(gWindowSettings), FSection(Section) {}

bool TQelFormSettings::Stored() const { return FIni && FIni->SectionExists(FSection); }

bool TQelFormSettings::LoadGeometry(QWidget* Window) const {
  if (!FIni || !FIni->ValueExists(FSection, u"Bounds")) return false;
  const TRect r = FIni->ReadRect(FSection, u"Bounds", TRect());
  // Stored right and bottom are exclusive, while QRect's corners are inclusive. Example: Left 10,
  // Right 810 gives width 800.
  const QRect rect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
  // Rectangles under 50 pixels on either side, or on no screen, leave the window as it is.
  if (rect.width() < 50 || rect.height() < 50 || !OnSomeScreen(rect)) return false;
  Window->setGeometry(rect);
  // Maximised after setGeometry, so the stored rectangle becomes the normal geometry to restore
  // to.
  if (FIni->ReadBool(FSection, u"Maximized", false))
    Window->setWindowState(Window->windowState() | Qt::WindowMaximized);
  return true;
}

void TQelFormSettings::SaveGeometry(const QWidget* Window) const {
  if (!FIni) return;
  // For a maximised window normalGeometry is the restored rectangle, so that rectangle is what
  // gets saved.
  const QRect g = Window->normalGeometry().isValid() ? Window->normalGeometry() : Window->geometry();
  FIni->WriteRect(FSection, u"Bounds", {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
  FIni->WriteBool(FSection, u"Maximized", Window->isMaximized());
}

bool TQelFormSettings::LoadPosition(QWidget* Window) const {
  if (!FIni || !FIni->ValueExists(FSection, u"Position")) return false;
  const TPoint p = FIni->ReadPoint(FSection, u"Position", TPoint());
  // The test uses the window's current size at the stored point.
  if (!OnSomeScreen(QRect(QPoint(p.X, p.Y), Window->size()))) return false;
  Window->move(p.X, p.Y);
  return true;
}

void TQelFormSettings::SavePosition(const QWidget* Window) const {
  if (FIni) FIni->WritePoint(FSection, u"Position", {Window->x(), Window->y()});
}

void TQelFormSettings::LoadColumnWidths(QHeaderView* Header) const {
  if (!FIni) return;
  for (int c = 0; c < Header->count(); ++c) {
    const int w = FIni->ReadInteger(FSection, u"ColumnWidth" + Num(c), -1);
    // A missing key reads as -1, and any width outside 8 to 10000 keeps the header's own width.
    if (w >= 8 && w <= 10000) Header->resizeSection(c, w);
  }
}

void TQelFormSettings::SaveColumnWidths(const QHeaderView* Header) const {
  if (!FIni) return;
  for (int c = 0; c < Header->count(); ++c)
    FIni->WriteInteger(FSection, u"ColumnWidth" + Num(c), Header->sectionSize(c));
}

void TQelFormSettings::LoadComponent(const String& Name, TPersistent& Component) const {
  if (FIni) LoadObject(SubSection(Name), Component);
}

void TQelFormSettings::SaveComponent(const String& Name, const TPersistent& Component) const {
  if (FIni) SaveObject(SubSection(Name), Component);
}

void TQelFormSettings::LoadObject(const String& Section, TPersistent& Object) const {
  try {
    FIni->ReadObject(Section, Object);
  } catch (const Exception& e) {
    // One refused value leaves the others read and the program running.
    ReportSettingsProblem(u"[" + Section + u"]: " + e.Message());
  }
  // Recurses into sub-objects reached through published class properties, one dotted section level
  // each, even after a read error.
  for (const TPropInfo& p : Object.PublishedProperties()) {
    if (p.Kind != TPropKind::Class || !p.Get) continue;
    if (auto* sub = std::get<TPersistent*>(p.Get(Object))) LoadObject(Section + u"." + FromUtf8(p.Name), *sub);
  }
}

void TQelFormSettings::SaveObject(const String& Section, const TPersistent& Object) const {
  // Unlike LoadObject, exceptions from WriteObject reach the caller.
  FIni->WriteObject(Section, Object);
  for (const TPropInfo& p : Object.PublishedProperties()) {
    if (p.Kind == TPropKind::Class && p.Get) {
      if (auto* sub = std::get<TPersistent*>(p.Get(Object))) SaveObject(Section + u"." + FromUtf8(p.Name), *sub);
    } else if (p.Set && p.Kind != TPropKind::Event && !TQelIniCtrl::IsObjectValueWritten(Object, p)) {
      FIni->DeleteKey(Section, FromUtf8(p.Name));
    }
  }
}

String TQelFormSettings::ImageText() const {
  if (!FIni || !FIni->MemIniFile()) return String();
  TStringList lines;
  FIni->MemIniFile()->GetStrings(lines);
  return lines.Text();
}

bool TQelFormSettings::Save() const {
  // With no settings component there is nothing to save, which counts as success.
  if (!FIni) return true;
  try {
    FIni->Save();
    // Reported only after a successful save; the answer stays true.
    if (const TQelMemIniFile* image = FIni->MemIniFile(); image && !image->BackupFile().empty())
      ReportSettingsProblem(u"the settings file that could not be read was kept as " + image->BackupFile());
    return true;
  } catch (const Exception& e) {
    ReportSettingsProblem(u"cannot save " + FIni->IniFileName() + u": " + e.Message());
    return false;
  }
}

}  // namespace qel
