// The short help on the expression language the window offers beside its
// content field (F1, or the "?" button): operators, phrases, wildcards and
// NEAR, with examples. A window of its own that stays open while the user
// types; showing it again raises the one already open.
#pragma once

class QWidget;

namespace qel {

// Shows the help as a tool window of Parent (object name "ExpressionHelp").
void ShowExpressionHelp(QWidget* Parent);

}  // namespace qel
