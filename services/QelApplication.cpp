/*
 * Backs the process-wide application object. Construction makes the first instance the global one,
 * sets up the instance lock, timer pool, settings component and clock resolution, and installs
 * exception and registry-path hooks that call back into this object. SetLogName and SetLogPrefix
 * fix the log path ahead of time. LogWrite then reopens that file for every entry under a
 * recursive lock, handling the size limit, headers and mask-driven formatting. Stopwatch methods
 * count monotonic time in ticks of the clock's resolution, and the timer methods map 250 local
 * slots onto pool identifiers 0xFD01 to 0xFDFA.
 */
#include "services/QelApplication.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "platform/QelAppHooks.h"
#include "platform/QelDateUtils.h"
#include "platform/QelExceptions.h"
#include "component/QelStringList.h"
#include "platform/QelUnicode.h"
#include "services/QelIniCtrl.h"
#include "services/QelInstanceLock.h"
#include "services/QelValueText.h"

namespace qel {

namespace {

// Set only by the first application constructed and cleared by its destructor; QelApp() returns
// it.
TQelApplication* gApp = nullptr;

const std::string kStars(80, '*');

// A monotonic clock, so stopwatch readings do not move when the wall clock is changed.
std::int64_t MonotonicNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The log's date and time, to the second.
std::string LogDate() { return ToUtf8(DateToStr(Now())); }
// The milliseconds from DecodeTime are dropped, and the result is always eight characters, for
// example 09:05:03.
std::string LogTime() {
  unsigned h, n, s, ms;
  DecodeTime(Now(), h, n, s, ms);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, n, s);
  return buf;
}

// An empty directory part stands for the current directory.
bool IsDirectoryWritable(const String& Dir) {
  return ::access(StringToFileName(Dir.empty() ? String(u".") : Dir).c_str(), W_OK) == 0;
}

void PutLine(std::FILE* F, const std::string& Line) {
  std::fwrite(Line.data(), 1, Line.size(), F);
  std::fputc('\n', F);
}

}  // namespace

TQelApplication* QelApp() { return gApp; }

TQelApplication::TQelApplication(TComponent* AOwner) : TComponent(AOwner) {
  String name = ProgramName();
  Title = ChangeFileExt(name, u"");
  SetLogName(String());

  FInstance = std::make_unique<TQelInstanceLock>(name);
  FIsPrevRunning = FInstance->PrevRunning();
  // Word 1 of the lock holds the window that a running instance recorded through SetAppWindow.
  if (FIsPrevRunning) FPreviouseAppWin = FInstance->Words()[1];

  FTimerPool = TQelTimerPool::CreateRunTime(this, 50);
  FIniCtrl = new TQelIniCtrl(this);
  struct timespec res;
  // FResolutionNs keeps its default of 1 unless the reported resolution is positive and below one
  // second, so the division below never divides by zero; a 1 ns resolution gives 1000000000 ticks
  // per second.
  if (::clock_getres(CLOCK_MONOTONIC, &res) == 0 && res.tv_sec == 0 && res.tv_nsec > 0) FResolutionNs = res.tv_nsec;
  FTimerFrequency = 1000000000 / FResolutionNs;

  // Only the first application installs the hooks; a later one still creates its own services but
  // never receives escaped exceptions.
  if (!gApp) {
    gApp = this;
    SetApplicationExceptionHandler([this](TObject* Sender, const std::exception& E) { HandleException(Sender, E); });
    SetThreadExceptionHandler([this](TObject* Sender, const std::exception& E) { HandleException(Sender, E); });
    SetDefaultRegPathProvider([this] { return GetDefaultRegPath(); });
  }
}

TQelApplication::~TQelApplication() {
  // Only the registered instance removes the hooks, so freeing a second instance leaves the first
  // one's in place.
  if (gApp == this) {
    SetApplicationExceptionHandler(nullptr);
    SetThreadExceptionHandler(nullptr);  // waits for a thread's call in progress
    SetDefaultRegPathProvider(nullptr);
    gApp = nullptr;
  }
}

void TQelApplication::SetAppWindow(std::uint32_t Handle) {
  FInstance->SetWord(1, Handle);
  FInstance->SetWord(2, Handle);
}

// --- log file ---

void TQelApplication::SetLogName(const String& Value) {
  // Kept so that SetLogPrefix can later recompute the path from the name as given.
  FLogNameGiven = Value;
  String name = Value.empty() ? ChangeFileExt(ProgramFileName(), u".LOG") : Value;
  // A name with no extension, or ending in a bare dot, gets ".LOG": "trace" becomes "trace.LOG",
  // and "trace." first loses its dot.
  if (ExtractFileExt(name).size() <= 1) {
    if (!name.empty() && name.back() == u'.') name.pop_back();
    name += u".LOG";
  }
  if (FLogPrefix == ppFixed) {
    FLogName = name;
    return;
  }
  FLogName = ApplyPathPrefix(FLogPrefix, name);
  // Entries written to a directory nobody may write to would be lost.
  if (FLogPrefix == ppProgram && !IsDirectoryWritable(ExtractFilePath(FLogName)))
    FLogName = UserStateDirectory() + ExtractFileName(name);
}

void TQelApplication::SetLogPrefix(TQelPathPrefix Value) {
  FLogPrefix = Value;
  SetLogName(FLogNameGiven);
}

void TQelApplication::WriteHeader(std::FILE* F) {
  PutLine(F, "");
  PutLine(F, "LogFile started: " + LogDate() + " " + LogTime());
  PutLine(F, "Application    : " + ToUtf8(Title));
  PutLine(F, "Path/ExeName   : " + StringToFileName(ProgramFileName()));
  // A version that is empty or only spaces writes no Version line.
  if (!Version.empty() && Version.find_first_not_of(u' ') != String::npos)
    PutLine(F, "Version        : " + ToUtf8(Version));
  if (OnHeaderWrite) {
    TStringList lines;
    OnHeaderWrite(this, lines);
    for (const String& l : lines) PutLine(F, ToUtf8(l));
  }
  PutLine(F, kStars);
  PutLine(F, "");
  PutLine(F, "Entries:");
}

void TQelApplication::LogWrite(const String& aValue) {
  // Threads write too (exceptions that ended them); recursive, since a
  // backup processes messages, which may write again.
  std::lock_guard<std::recursive_mutex> g(FLogLock);
  const std::string path = StringToFileName(FLogName);
  bool fresh = false;

  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Limits of 100 bytes or less, the default -1 among them, turn the size check off; a directory
  // at the log path is never rotated.
  if (LogMaxsize > 100 && exists && !S_ISDIR(st.st_mode) && st.st_size > LogMaxsize) {
    bool cancel = false;
    if (OnMaxLogSize) OnMaxLogSize(this, FLogName, cancel);
    // Cancel set by OnMaxLogSize drops this entry without writing anything.
    if (cancel) return;
    switch (LogMaxAction) {
      case laClearLog: fresh = true; break;
      case laBackupLog: {
        // Takes the first backup name not present, tested with lstat so a dangling link also
        // counts as taken: with .l0 and .l1 present, the log moves to .l2.
        for (int i = 0;; ++i) {
          const std::string backup = StringToFileName(ChangeFileExt(FLogName, u".l" + FromUtf8(std::to_string(i))));
          struct stat b;
          if (::lstat(backup.c_str(), &b) == 0) continue;
          ::rename(path.c_str(), backup.c_str());
          break;
        }
        ProcessMessages();
        // The log is then reopened empty and receives a header.
        fresh = true;
        break;
      }
      case laNone: break;
    }
  }

  // Truncates when the file does not exist yet, when it was just cleared or backed up, or on this
  // run's first write with aoLogAlwaysClear.
  const bool truncate = !exists || (Options.Contains(aoLogAlwaysClear) && !FWritten) || fresh;
  const String dir = ExtractFilePath(FLogName);
  // If the log's directory cannot be created, the entry is dropped and nothing is raised.
  if (!dir.empty()) {
    try {
      ForceDirectories(dir);
    } catch (const Exception&) {
      return;
    }
  }
  // The e flag sets close-on-exec; the file is opened and closed for each entry, so nothing stays
  // open between writes.
  std::FILE* f = std::fopen(path.c_str(), truncate ? "we" : "ae");
  if (!f) return;

  // A header comes before a run's first entry when aoLogHeader is set, and at the top of every
  // restarted log.
  if (fresh || (!FWritten && Options.Contains(aoLogHeader))) WriteHeader(f);

  // The three keywords write layout only; they ignore LogMask and leave the counter unchanged.
  if (aValue == u"#Header") {
    WriteHeader(f);
  } else if (aValue == u"#Line") {
    PutLine(f, kStars);
  } else if (aValue == u"#CR") {
    PutLine(f, "");
  } else {
    ++FCounter;
    std::string line;
    // Each mask character adds its part in order and others are skipped: with mask "#tdl", aoLogNr
    // and aoLogTime set, aoLogDate clear and counter 42, the line is "00042:  [hh:mm:ss]" followed
    // by the text.
    for (Char c : LogMask) {
      if (c == u'#' && Options.Contains(aoLogNr)) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%.5d: ", FCounter);
        line += buf;
      } else if (c == u't' && Options.Contains(aoLogTime)) {
        line += " [" + LogTime() + "]";
      } else if (c == u'd' && Options.Contains(aoLogDate)) {
        line += " [" + LogDate() + "]";
      } else if (c == u'l') {
        line += ToUtf8(aValue);
      }
    }
    PutLine(f, line);
  }
  std::fclose(f);
  FWritten = true;
}

// Uses the library Exception's Message, else what(), then prefixes the sender's class name, and
// for a component with a Name, that Name too.
String TQelApplication::ExceptionText(TObject* Sender, const std::exception& E) {
  const auto* own = dynamic_cast<const Exception*>(&E);
  String text = own ? own->Message() : FromUtf8(E.what());
  // The language records no address of the throw: the exception object's
  // address stands in for it.
  char addr[32];
  std::snprintf(addr, sizeof addr, "%016llX", (unsigned long long)(std::uintptr_t)&E);
  text += u", Address: " + FromUtf8(addr);
  if (!Sender) return text;
  const auto* component = dynamic_cast<const TComponent*>(Sender);
  if (component && !component->Name().empty())
    return Sender->ClassName() + u" (Name: " + component->Name() + u"): " + text;
  return Sender->ClassName() + u": " + text;
}

void TQelApplication::LogException(TObject* Sender) {
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    // Rethrowing is the only way to inspect the stored exception; anything not derived from
    // std::exception is logged as unknown, after the sender's class name when there is a sender.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    LogWrite(ExceptionText(Sender, e));
  } catch (...) {
    LogWrite((Sender ? Sender->ClassName() + u": " : String()) + u"Unknown exception");
  }
}

void TQelApplication::HandleException(TObject* Sender, const std::exception& E) {
  bool handled = false;
  // A handler that sets Handled suppresses both the log entry and the message box.
  if (OnException) OnException(Sender, E, handled);
  if (handled) return;
  if (Options.Contains(aoLogException)) LogWrite(ExceptionText(Sender, E));
  const auto* own = dynamic_cast<const Exception*>(&E);
  MessageDlg(own ? own->Message() : FromUtf8(E.what()), mtError, mbOK);
}

// --- stopwatch ---

std::int64_t TQelApplication::CounterNow() const { return MonotonicNs() / FResolutionNs; }

// A reading of exactly 0 is taken by STWStopExt as never started.
void TQelApplication::STWStart() { FStartTime = CounterNow(); }

double TQelApplication::STWStopExt() const {
  if (FStartTime == 0) return 0;
  // Elapsed ticks divided by ticks per second gives seconds: at 1 ns resolution, 2500000000 ticks
  // is 2.5 s.
  return double(CounterNow() - FStartTime) / double(FTimerFrequency);
}

// Seconds turned into milliseconds rounded to nearest, so 2.5004 s gives 2500.
std::int64_t TQelApplication::STWStop() const { return std::llround(STWStopExt() * 1000); }

String TQelApplication::GetDefaultRegPath() const {
  auto blank = [](const String& s) { return s.find_first_not_of(u' ') == String::npos; };
  String path = u"Software\\";
  if (!blank(Company)) path += Company + u"\\";
  path += (blank(Title) ? ProgramFileName() : Title) + u"\\";
  if (!blank(Version)) path += Version + u"\\";
  return path;
}

// --- application timers ---

std::uint16_t TQelApplication::AddTimer(TQelTimerInterval wInterval, TQelTimerProc CallProc, std::uintptr_t Data) {
  // A count of -1 repeats without limit, and the timer starts enabled.
  return AddTimerExt(wInterval, -1, CallProc, Data, true);
}

std::uint16_t TQelApplication::AddTimerExt(TQelTimerInterval wInterval, std::int32_t iCallCount, TQelTimerProc CallProc,
                                           std::uintptr_t Data, bool bEnabled) {
  for (int s = 1; s <= kTimerSlots; ++s) {
    if (FSlots[std::size_t(s - 1)]) continue;
    // Slot s maps to s - 768 taken modulo 65536, so slot 1 gives 0xFD01 and slot 250 gives 0xFDFA.
    const auto ident = static_cast<std::uint16_t>(s - 768);
    FTimerPool->AddTimerExt(ident, wInterval, CallProc, Data, bEnabled, iCallCount);
    FSlots[std::size_t(s - 1)] = true;
    return ident;
  }
  // All 250 slots are in use.
  return 0;
}

void TQelApplication::RemoveTimer(std::uint16_t Ident) {
  // Identifiers at or below 0xFD00 are left alone, so timers added to the pool directly are never
  // removed here.
  if (Ident <= 0xFD00) return;
  FTimerPool->RemoveTimer(Ident);
  // Inverts the mapping of AddTimerExt; the slot is freed only after the pool's removal has
  // returned.
  const int slot = Ident - 0xFD00;
  if (slot >= 1 && slot <= kTimerSlots) FSlots[std::size_t(slot - 1)] = false;
}

TQelTimerItem* TQelApplication::GetTimer(std::uint16_t Ident) const { return FTimerPool->GetTimer(Ident); }

}  // namespace qel
