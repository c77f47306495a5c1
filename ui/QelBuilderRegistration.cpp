// Compiled into every program that links the windows (an interface source of
// qel_ui): registers the builder when the application object is created, so
// ShowDialog finds it without each program registering it, and the linker
// cannot drop an unreferenced registrar from the static library.
#include <QCoreApplication>

#include "ui/QelBuilderDialog.h"

namespace {

void RegisterBuilderAtStart() { qel::RegisterQelBuilder(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(RegisterBuilderAtStart)
