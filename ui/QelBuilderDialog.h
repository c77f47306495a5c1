// Showing the builder window for a search component: filling it from the
// component, placing it, raising the component's OnDlgCustomize, showing it
// modally once and, on OK, writing the expression and its two options back.
// RegisterQelBuilder offers this to the expression component's ShowDialog;
// every program that links the windows does so at start-up (see
// QelBuilderRegistration.cpp).
#pragma once

class QWidget;

namespace qel {

class TComponent;
class TQelRVEForm;
class TQelSearchBaseDlgComponent;

// Wildcard characters, dialog options (buttons, Options page, interface),
// then the expression and options: a TQelRefine's Template, MatchCase and
// WholeWordsOnly, any other component's SearchString and SearchOptions.
void FillBuilderFromComponent(TQelRVEForm* Form, TQelSearchBaseDlgComponent* Component);
// The memo's text and the two check boxes, into the same places; a file
// search's own setter checks the text (and may refuse it).
void ApplyBuilderToComponent(TQelRVEForm* Form, TQelSearchBaseDlgComponent* Component);

// The whole show sequence; true when the user confirmed with OK. Owner is a
// TQelFormComponent to centre over, or nullptr; X, Y of -1: no position.
bool ExecuteBuilderDialog(TQelSearchBaseDlgComponent& Component, TComponent* Owner, int X, int Y);

// Registers ExecuteBuilderDialog with the expression component's hook.
void RegisterQelBuilder();

}  // namespace qel
