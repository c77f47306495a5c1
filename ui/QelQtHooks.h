// The platform hooks on Qt: pending messages are Qt's events, the main
// thread is the application object's thread, message boxes go through
// QelMessageBox, and calls for the main thread are queued to it and waited
// for. A synchronous search therefore stays responsive and Stop works.
// Platform timers (timer pools) run on QTimer.
#pragma once

namespace qel {

// Installs the hooks once per process; later calls do nothing. Needs the
// QApplication to exist.
void InstallQtApplicationHooks();

// What ApplicationTerminated answers: set when the application is closing,
// so a running walk stops at its next check.
void SetApplicationClosing(bool Closing);

}  // namespace qel
