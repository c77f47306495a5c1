/*
 * Places builder dialogs by moving them, never resizing. BuilderMonitor chooses the screen, and
 * MonitorRect turns it into a rectangle, or an empty one at the origin when there is no screen.
 * CenterDialogOverForm centres the dialog's frame over the form's frame, then clamps each axis
 * with PullBack. CenterDialogOnMonitor centres on that rectangle alone. Frame geometry is used
 * throughout, so title bars and borders count toward the sizes.
 */
#include "ui/QelBuilderPlacement.h"

#include <QApplication>
#include <QScreen>

namespace qel {

namespace {

QRect MonitorRect() {
  const QScreen* screen = BuilderMonitor();
  return screen ? screen->geometry() : QRect();
}

// Positions count from the monitor's own origin, so a monitor that does not
// start at the screen origin gets the dialog on it, not on the first one.
int PullBack(int Pos, int Size, int MonitorStart, int MonitorSize) {
  // Example: Pos 1800, Size 400 on a monitor from 0 wide 1920 gives 1520. When Size exceeds
  // MonitorSize the second test wins and the left (top) edge sits at MonitorStart.
  if (Pos + Size > MonitorStart + MonitorSize) Pos = MonitorStart + MonitorSize - Size;
  if (Pos < MonitorStart) Pos = MonitorStart;
  return Pos;
}

}  // namespace

QWidget* FormOfComponent(TComponent* Component) {
  const auto* form = dynamic_cast<TQelFormComponent*>(Component);
  return form ? form->Form() : nullptr;
}

QScreen* BuilderMonitor() {
  QWidget* main = nullptr;
  // The first visible plain top-level window counts as the main window; dialogs and tool windows
  // are passed over.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() == Qt::Window) {
      main = w;
      break;
    }
  if (main) {
    QWidget* active = QApplication::activeWindow();
    return (active ? active : main)->screen();
  }
  const QList<QScreen*> screens = QGuiApplication::screens();
  return screens.isEmpty() ? nullptr : screens.first();
}

void CenterDialogOverForm(QWidget* Form, QWidget* Dialog) {
  if (!Form || !Dialog) return;
  const QRect monitor = MonitorRect();
  const QRect form = Form->frameGeometry();
  const QSize dialog = Dialog->frameGeometry().size();
  // Example: a form at left 100, 800 wide, and a dialog 400 wide give left 300.
  const int left = form.left() + (form.width() - dialog.width()) / 2;
  const int top = form.top() + (form.height() - dialog.height()) / 2;
  Dialog->move(PullBack(left, dialog.width(), monitor.left(), monitor.width()),
               PullBack(top, dialog.height(), monitor.top(), monitor.height()));
}

void CenterDialogOnMonitor(QWidget* Dialog) {
  if (!Dialog) return;
  const QRect monitor = MonitorRect();
  const QSize dialog = Dialog->frameGeometry().size();
  // Example: a monitor at left 1920, 2560 wide, and a dialog 600 wide give left 2900.
  Dialog->move(monitor.left() + (monitor.width() - dialog.width()) / 2,
               monitor.top() + (monitor.height() - dialog.height()) / 2);
}

}  // namespace qel
