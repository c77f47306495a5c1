/*
 * Sends every modal message through one function held in a function-local static, which is the Qt
 * message box unless replaced. ShowQtMessageBox turns the message type into an icon and title and
 * the button bits into standard buttons. It then maps the clicked button back to a modal result.
 */
#include "ui/QelMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace qel {

namespace {

int ShowQtMessageBox(QWidget* Parent, const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Used as the title for mtCustom, which has no icon.
  QString title = QCoreApplication::applicationName();
  switch (Type) {
    case mtWarning:
      icon = QMessageBox::Warning;
      title = QStringLiteral("Warning");
      break;
    case mtError:
      icon = QMessageBox::Critical;
      title = QStringLiteral("Error");
      break;
    case mtInformation:
      icon = QMessageBox::Information;
      title = QStringLiteral("Information");
      break;
    case mtConfirmation:
      icon = QMessageBox::Question;
      title = QStringLiteral("Confirm");
      break;
    case mtCustom: break;
  }
  QMessageBox box(icon, title, Text, QMessageBox::NoButton, Parent);
  struct Map {
    unsigned bit;
    QMessageBox::StandardButton button;
    int result;
  };
  // Each row links a button bit, the Qt button it adds, and the result returned when that button
  // is clicked.
  static constexpr Map kButtons[] = {{mbYes, QMessageBox::Yes, mrYes},
                                     {mbNo, QMessageBox::No, mrNo},
                                     {mbOK, QMessageBox::Ok, mrOk},
                                     {mbCancel, QMessageBox::Cancel, mrCancel}};
  for (const Map& m : kButtons)
    if (Buttons & m.bit) box.addButton(m.button);
  // Without any known bit the box still gets an OK button, so it can be answered.
  if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok);
  // For standard buttons, exec returns the clicked button's value.
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Map& m : kButtons)
    if (clicked == m.button) return m.result;
  return mrCancel;  // closed with Escape or the window's close button
}

TQelMessageFunction& Current() {
  static TQelMessageFunction f = ShowQtMessageBox;
  return f;
}

}  // namespace

int QelMessageBox(QWidget* Parent, const QString& Text, TMsgDlgType Type, unsigned Buttons) {
  // Never empty, because SetQelMessageFunction puts the Qt box back in place of an empty function.
  return Current()(Parent, Text, Type, Buttons);
}

TQelMessageFunction SetQelMessageFunction(TQelMessageFunction Function) {
  TQelMessageFunction previous = std::move(Current());
  Current() = Function ? std::move(Function) : TQelMessageFunction(ShowQtMessageBox);
  return previous;
}

}  // namespace qel
