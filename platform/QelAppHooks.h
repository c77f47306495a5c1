// What the components need of the application that hosts them: processing
// pending messages, knowing that the application is terminating, knowing the
// main thread, and showing a modal message box. A front end installs its own
// (the windows install Qt's); without one, ProcessMessages does nothing, the
// application never terminates, the main thread is the process's initial
// thread and message boxes are not shown (they answer mrNone); processing
// messages then ticks the default platform timers (QelPlatformTimer.h).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "platform/QelTypes.h"

namespace qel {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// Button set bits.
inline constexpr unsigned mbYes = 0x01, mbNo = 0x02, mbOK = 0x04, mbCancel = 0x08;
// Modal results.
inline constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

struct TApplicationHooks {
  std::function<void()> ProcessMessages;
  std::function<bool()> Terminated;
  std::function<bool()> IsMainThread;
  std::function<int(const String& Text, TMsgDlgType Type, unsigned Buttons)> MessageDlg;
  // Runs a call on the main thread and waits for it.
  std::function<void(const std::function<void()>&)> RunOnMainThread;
};

// The handler of exceptions that escape a callback run from the message
// loop (a timer tick, an event handler): the application object's
// HandleException once one exists; by default the message is shown.
using TExceptionHandler = std::function<void(TObject* Sender, const std::exception& E)>;
void SetApplicationExceptionHandler(TExceptionHandler Handler);
void HandleApplicationException(TObject* Sender, const std::exception& E);

// The handler of exceptions that escape a thread's Execute (TThread): the
// application object's HandleException once one exists. It is called on the
// thread that failed, one call at a time, and replacing it waits for a call
// in progress, so an application object can go away safely while threads
// end. Without a handler the thread's class and the message are written to
// standard error.
void SetThreadExceptionHandler(TExceptionHandler Handler);
void HandleThreadException(TObject* Sender, const std::exception& E);

// Installs hooks; empty members keep the defaults. Call on the main thread
// before any component runs.
void InstallApplicationHooks(TApplicationHooks Hooks);
void ResetApplicationHooks();

void ProcessMessages();
bool ApplicationTerminated();
bool IsMainThread();
int MessageDlg(const String& Text, TMsgDlgType Type, unsigned Buttons);
// Without a hook (no message loop) the call runs at once on the caller.
void RunOnMainThread(const std::function<void()>& Call);

// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t GetTickCount();

}  // namespace qel
