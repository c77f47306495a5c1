// Every modal message of the windows ("Finished!", "Cancelled", conversion
// errors, and the components' own boxes through the MessageDlg hook) goes
// through one replaceable function, so tests can answer them without a
// modal loop. Call on the UI thread only.
#pragma once

#include <QString>
#include <functional>

#include "platform/QelAppHooks.h"

class QWidget;

namespace qel {

// Answers with a modal result (mrOk, mrYes, ...).
using TQelMessageFunction =
    std::function<int(QWidget* Parent, const QString& Text, TMsgDlgType Type, unsigned Buttons)>;

int QelMessageBox(QWidget* Parent, const QString& Text, TMsgDlgType Type, unsigned Buttons);

// Replaces the function (an empty one restores the Qt message box) and
// returns the previous one.
TQelMessageFunction SetQelMessageFunction(TQelMessageFunction Function);

}  // namespace qel
