// The hook through which the expression builder window offers itself to the
// expression component. refine/ knows no window toolkit: the window's code
// registers one function that runs the whole dialog for a TQelRefine —
// create the window, fill it from the component, place it, raise the
// component's OnDlgCustomize with the window as Sender, show it modally once,
// on OK apply its text and options to the component, free it — and answers
// whether the user confirmed. Without a registered function nothing can be
// shown: TQelRefine::ShowDialog answers false and changes nothing.
#pragma once

#include <functional>

namespace qel {

class TComponent;
class TQelRefine;

// Owner: the form to centre over, or nullptr; X, Y: -1 for no position.
using TQelBuilderDialog = std::function<bool(TQelRefine& Refine, TComponent* Owner, int X, int Y)>;

// Registers the dialog (an empty function removes it); call on the main thread.
void RegisterBuilderDialog(TQelBuilderDialog Dialog);
bool BuilderDialogRegistered();
// Runs the registered dialog; false when there is none.
bool RunBuilderDialog(TQelRefine& Refine, TComponent* Owner, int X, int Y);

}  // namespace qel
