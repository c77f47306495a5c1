// The platform timer on Qt: a QTimer on the main thread's event loop. The
// windows install it through InstallQtApplicationHooks, so timer pools
// tick from Qt's event processing.
#pragma once

#include <memory>

#include "platform/QelPlatformTimer.h"

namespace qel {

std::unique_ptr<TPlatformTimer> CreateQtPlatformTimer(TPlatformTimerTick Tick);

}  // namespace qel
