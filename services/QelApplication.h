// TQelApplication: the process-wide companion object of the component
// services. A front end creates exactly one at start (QelApp() answers it)
// and frees it at the end. On creation it notes whether another instance
// of the program runs (QelInstanceLock.h) and creates the shared services:
// a timer pool ticking every 50 ms, whose timers it hands out by
// identifier, and a settings component; it becomes the handler of
// exceptions that escape the message loop or end a thread, and supplies the
// default registry path. HandleException then runs on the thread that
// failed (one at a time; log writes are serialised): OnException is raised
// there, and the message box goes through the front end's hook, which shows
// it on the main thread.
//
// The log file: LogWrite appends numbered entries to a text file, with a
// header at the start of a run, a size limit and backups (".l0", ".l1",
// ...). A log that cannot be opened is skipped silently. With the program's
// directory as prefix and that directory not writable, the log goes to
// $XDG_STATE_HOME/qel (default ~/.local/state/qel) under the same name.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "component/QelComponent.h"
#include "platform/QelSet.h"
#include "services/QelPaths.h"
#include "services/QelTimerPool.h"

namespace qel {

class TQelIniCtrl;
class TQelInstanceLock;
class TStringList;

enum TQelApplicationOption {
  aoAutoRealizePalette,
  aoMouseCtrlActive,
  aoLogAlwaysClear,
  aoLogException,
  aoLogHeader,
  aoLogNr,
  aoLogTime,
  aoLogDate
};
using TQelApplicationOptions = TSet<TQelApplicationOption>;
enum TQelLogAction { laNone, laClearLog, laBackupLog };

using TQelExceptionEvent = std::function<void(TObject* Sender, const std::exception& E, bool& Handled)>;
using TQelMaxLogSizeEvent = std::function<void(TObject* Sender, const String& LogName, bool& Cancel)>;
using TQelHeaderWriteEvent = std::function<void(TObject* Sender, TStringList& Lines)>;

class TQelApplication : public TComponent {
 public:
  QEL_CLASS_NAME(TQelApplication)
  explicit TQelApplication(TComponent* AOwner = nullptr);
  ~TQelApplication() override;

  TQelApplicationOptions Options = TQelApplicationOptions::FromBits(54);
  const String& LogName() const { return FLogName; }
  // Empty: the program's path with ".LOG"; a name without extension gets
  // ".LOG"; then the prefix's directory (ppFixed: the name unchanged).
  void SetLogName(const String& Value);
  TQelPathPrefix LogPrefix() const { return FLogPrefix; }
  // Applies the prefix to the name last given to SetLogName.
  void SetLogPrefix(TQelPathPrefix Value);
  String LogMask = u"#tdl";
  std::int32_t LogMaxsize = -1;
  TQelLogAction LogMaxAction = laNone;
  std::int32_t Counter() const { return FCounter; }
  String Company;
  String Version;
  // The application's title: the program's name without extension until a
  // front end sets it.
  String Title;
  bool ForceANSI = false;
  bool IsPrevRunning() const { return FIsPrevRunning; }
  std::uint32_t PreviouseAppWin() const { return FPreviouseAppWin; }
  // Records this instance's window for later instances (PreviouseAppWin).
  void SetAppWindow(std::uint32_t Handle);
  TQelExceptionEvent OnException;
  TQelMaxLogSizeEvent OnMaxLogSize;
  TQelHeaderWriteEvent OnHeaderWrite;
  std::int64_t TimerFrequency() const { return FTimerFrequency; }

  TQelTimerPool* TimerPool() const { return FTimerPool; }
  TQelIniCtrl* IniCtrl() const { return FIniCtrl; }

  void LogWrite(const String& aValue);
  // Writes the exception being handled (none: nothing).
  void LogException(TObject* Sender);
  void HandleException(TObject* Sender, const std::exception& E);
  void STWStart();
  double STWStopExt() const;
  std::int64_t STWStop() const;
  String GetDefaultRegPath() const;

  // Application timers: identifiers 0xFD01 upwards, one per free slot of
  // 250; 0 when all are taken. Failures of the pool pass to the caller.
  std::uint16_t AddTimer(TQelTimerInterval wInterval, TQelTimerProc CallProc, std::uintptr_t Data);
  std::uint16_t AddTimerExt(TQelTimerInterval wInterval, std::int32_t iCallCount, TQelTimerProc CallProc,
                            std::uintptr_t Data, bool bEnabled);
  // Only identifiers above 0xFD00.
  void RemoveTimer(std::uint16_t Ident);
  TQelTimerItem* GetTimer(std::uint16_t Ident) const;

  static constexpr int kTimerSlots = 250;

 private:
  void WriteHeader(std::FILE* F);
  std::int64_t CounterNow() const;
  static String ExceptionText(TObject* Sender, const std::exception& E);

  String FLogNameGiven;
  String FLogName;
  TQelPathPrefix FLogPrefix = ppProgram;
  std::int32_t FCounter = 0;
  bool FIsPrevRunning = false;
  std::uint32_t FPreviouseAppWin = 0;
  std::int64_t FTimerFrequency = 0;
  std::int64_t FResolutionNs = 1;
  std::int64_t FStartTime = 0;
  bool FWritten = false;
  std::unique_ptr<TQelInstanceLock> FInstance;
  TQelTimerPool* FTimerPool;  // owned as a component
  TQelIniCtrl* FIniCtrl;      // owned as a component
  std::array<bool, kTimerSlots> FSlots{};
  std::recursive_mutex FLogLock;
};

// The one application object, or nullptr.
TQelApplication* QelApp();

}  // namespace qel
