// Where the builder window opens. Both routines measure against one monitor:
// that of the active window when the application shows a main window (a
// visible top-level window that is neither a dialog nor a tool window), else
// that of the main window; with no main window the first monitor. They keep
// the dialog's size and only move it.
//
// TQelFormComponent lets the component layer, which knows no windows, name a
// Qt form: as the owner form handed to ShowDialog, or as a component's owner.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "component/QelComponent.h"

class QScreen;

namespace qel {

class TQelFormComponent : public TComponent {
 public:
  QEL_CLASS_NAME(TQelFormComponent)
  explicit TQelFormComponent(QWidget* Form, TComponent* AOwner = nullptr) : TComponent(AOwner), FForm(Form) {}
  QWidget* Form() const { return FForm; }

 private:
  QPointer<QWidget> FForm;
};

// The form Component stands for; nullptr when it is none (or gone).
QWidget* FormOfComponent(TComponent* Component);

QScreen* BuilderMonitor();

// Centres Dialog over Form, then pulls it back onto the monitor: first so
// that its right (bottom) edge is on it, then so that its left (top) edge
// is. Halves truncate toward zero. Nothing when either is absent.
void CenterDialogOverForm(QWidget* Form, QWidget* Dialog);
// Centres Dialog on the monitor, without pulling it back.
void CenterDialogOnMonitor(QWidget* Dialog);

}  // namespace qel
