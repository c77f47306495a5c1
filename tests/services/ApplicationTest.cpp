// The application object: its log file byte for byte, exception logging,
// the stopwatch, the default registry path, and single-instance detection
// across processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/QelThread.h"

#include "platform/QelAppHooks.h"
#include "platform/QelExceptions.h"
#include "component/QelStringList.h"
#include "services/QelApplication.h"
#include "services/QelIniCtrl.h"
#include "services/QelInstanceLock.h"
#include "ServicesFixture.h"

using namespace qel;

namespace {

// Exercises TQelApplication through the ServicesTest fixture, whose tree, path, slurp, spit and
// text helpers give each test its own files. SetUp builds one application that logs to app.log in
// that tree under the title Tester, and Log reads the whole file back as bytes. The header holds
// the current date and time, so Stamped masks that line and Header rebuilds the expected header,
// letting whole files be compared exactly. Tests that need a fresh run build more application
// objects, and the single-instance test forks a child process to act as the first instance.
class ApplicationTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Built after the base SetUp so the fixture tree already exists; ValuesAfterCreation expects
    // QelApp() to return this object.
    app_ = std::make_unique<TQelApplication>();
    // With ppFixed the name given to SetLogName is where the log goes, so Log can read it from
    // path("app.log").
    app_->SetLogPrefix(ppFixed);
    app_->SetLogName(text("app.log"));
    app_->Title = u"Tester";
  }
  std::string Log() { return slurp(path("app.log")); }
  // The header with its date and time line replaced by "<stamp>".
  static std::string Stamped(std::string s) {
    // The pattern needs exactly four, two and two date digits and a two-digit time; a stamp in any
    // other form stays in place and the comparison fails.
    return std::regex_replace(s, std::regex("LogFile started: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"),
                              "LogFile started: <stamp>");
  }
  // The extra lines go between the program path and the row of 80 asterisks, and each must end in
  // a newline, as the Version and OnHeaderWrite lines do below.
  std::string Header(const std::string& extra = "") const {
    return "\nLogFile started: <stamp>\nApplication    : Tester\nPath/ExeName   : " +
           StringToFileName(ProgramFileName()) + "\n" + extra + std::string(80, '*') + "\n\nEntries:\n";
  }
  std::unique_ptr<TQelApplication> app_;
};

}  // namespace

TEST_F(ApplicationTest, ValuesAfterCreation) {
  TQelApplication& a = *app_;
  // All default option bits are checked as one number, so a change to any default option shows up
  // here.
  EXPECT_EQ(a.Options.Bits(), 54u);
  EXPECT_EQ(a.LogMask, String(u"#tdl"));
  // -1 turns the size limit off; SizeLimitClearsOrBacksUp shows that any value of 100 or less also
  // never limits.
  EXPECT_EQ(a.LogMaxsize, -1);
  EXPECT_EQ(a.LogMaxAction, laNone);
  EXPECT_EQ(a.Counter(), 0);
  EXPECT_FALSE(a.IsPrevRunning());
  EXPECT_EQ(QelApp(), &a);
  EXPECT_EQ(a.TimerPool()->Owner(), &a);
  EXPECT_EQ(a.IniCtrl()->Owner(), &a);
  EXPECT_GE(a.TimerFrequency(), 1000);
  // The default log: the program's name with ".LOG", in its directory or,
  // when that is not writable, in the state directory.
  TQelApplication fresh;
  const String name = ChangeFileExt(ProgramName(), u".LOG");
  EXPECT_EQ(fresh.LogName(), ProgramDirectory() + name);
  // A name without an extension gets ".LOG" appended; only the file part is checked.
  fresh.SetLogName(u"other");
  EXPECT_EQ(ExtractFileName(fresh.LogName()), String(u"other.LOG"));
  // The root is made readable and traversable by everyone because the lambda runs as an
  // unprivileged user and must reach path("state") below it.
  chmod(tree_.root().c_str(), 0755);
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    TQelApplication app;
    // /proc cannot be written, so only the file name is kept and it moves into the qel folder of
    // the state directory.
    app.SetLogName(u"/proc/cannot-write-here.log");
    return app.LogName() == FileNameToString(path("state")) + u"/qel/cannot-write-here.log";
  }));
}

TEST_F(ApplicationTest, FirstEntryStartsTheFileWithAHeaderTheSecondAppends) {
  // The first entry replaces this stale text, because the default options include
  // aoLogAlwaysClear; the next run excludes it in order to append.
  spit(path("app.log"), "left from an earlier run\n");
  app_->LogWrite(u"first");
  EXPECT_EQ(Stamped(Log()), Header() + "00001: first\n");
  app_->LogWrite(u"second");
  // #Line writes the row of asterisks and #CR an empty line; neither is numbered or counted, so
  // Counter stays at 2.
  app_->LogWrite(u"#Line");
  app_->LogWrite(u"#CR");
  EXPECT_EQ(app_->Counter(), 2);
  EXPECT_EQ(Stamped(Log()), Header() + "00001: first\n00002: second\n" + std::string(80, '*') + "\n\n");

  // A new run without aoLogAlwaysClear appends, still with its header.
  TQelApplication next;
  next.SetLogPrefix(ppFixed);
  next.SetLogName(text("app.log"));
  next.Title = u"Tester";
  next.Version = u"1.2";
  next.Options.Exclude(aoLogAlwaysClear);
  next.Options.Include(aoLogTime).Include(aoLogDate);
  next.OnHeaderWrite = [](TObject*, TStringList& Lines) { Lines.Add(u"extra line"); };
  // The mask sets the order of an entry's parts: the text comes before the number, giving
  // "third00001: ", and the x adds nothing. The count restarts at 00001 for a new object.
  next.LogMask = u"l#x";
  // Only what this run added is compared, so the first run's lines must remain in front of it
  // untouched.
  const std::string before = Log();
  next.LogWrite(u"third");
  const std::string added = Stamped(Log().substr(before.size()));
  EXPECT_EQ(added, std::regex_replace(Header("Version        : 1.2\nextra line\n"), std::regex("\n$"), "\n") +
                       "third00001: \n");
  // With mask td the time, then the date, each in brackets and after a space, end the line.
  next.LogMask = u"td";
  next.LogWrite(u"x");
  EXPECT_TRUE(std::regex_search(Log(), std::regex(" \\[\\d\\d:\\d\\d:\\d\\d\\] \\[\\d{4}-\\d\\d-\\d\\d\\]\n$")));
}

TEST_F(ApplicationTest, SizeLimitClearsOrBacksUp) {
  struct Case {
    std::int32_t Max;
    TQelLogAction Action;
    bool Cancel;
    bool StartedAfresh;
  } cases[] = {
      {100, laClearLog, false, false},  // 100 or less never limits
      {150, laNone, false, false},     {150, laClearLog, true, false},
      {150, laClearLog, false, true},  {150, laBackupLog, false, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a 201-byte file, which is larger than 150 and larger than 100.
    spit(path("app.log"), std::string(200, 'x') + "\n");
    TQelApplication a;
    a.SetLogPrefix(ppFixed);
    a.SetLogName(text("app.log"));
    a.Options = TQelApplicationOptions{aoLogNr};  // appends, no header of its own
    a.LogMaxsize = c.Max;
    a.LogMaxAction = c.Action;
    String seen;
    a.OnMaxLogSize = [&](TObject*, const String& Name, bool& Cancel) {
      seen = Name;
      Cancel = c.Cancel;
    };
    a.LogWrite(u"entry");
    const std::string log = Log();
    // A Cancel from the handler drops the entry: the old file stays byte for byte and nothing is
    // counted.
    if (c.Cancel) {
      EXPECT_EQ(log, std::string(200, 'x') + "\n");
      EXPECT_EQ(a.Counter(), 0);
    } else if (c.StartedAfresh) {
      // After a clear or backup the new file gets the full header even though the options hold
      // only aoLogNr. The title is a fresh object's default, so it replaces Tester in the expected
      // text.
      EXPECT_EQ(Stamped(log), std::regex_replace(Header(), std::regex("Tester"), ToUtf8(a.Title)) + "00001: entry\n");
    } else {
      // When nothing limits the log, the entry goes straight after the old text, with no header.
      EXPECT_EQ(log, std::string(200, 'x') + "\n00001: entry\n");
    }
    // OnMaxLogSize fires whenever a limit above 100 is exceeded, even with laNone. For example Max
    // 150 with laNone: the condition is true, Max <= 100 is false, so seen must hold the log name.
    EXPECT_EQ(seen.empty(), c.Max <= 100 || c.Action == laNone ? c.Max <= 100 : false);
  }
  // Backups: ".l0" exists, so the next one is ".l1".
  EXPECT_EQ(slurp(path("app.l0")), std::string(200, 'x') + "\n");
  spit(path("app.log"), std::string(200, 'y') + "\n");
  TQelApplication a;
  a.SetLogPrefix(ppFixed);
  a.SetLogName(text("app.log"));
  a.LogMaxsize = 150;
  a.LogMaxAction = laBackupLog;
  // This object keeps the default options, yet the 201 y bytes still reach app.l1, so the size
  // check looks at the old file before it is cleared.
  a.LogWrite(u"again");
  EXPECT_EQ(slurp(path("app.l0")), std::string(200, 'x') + "\n");
  EXPECT_EQ(slurp(path("app.l1")), std::string(200, 'y') + "\n");
}

TEST_F(ApplicationTest, LogThatCannotBeOpenedIsSkipped) {
  // A directory cannot be opened as the log file: the entry is dropped without a count, and
  // LogWrite raises nothing.
  tree_.dir("app.log");  // a directory
  app_->LogWrite(u"lost");
  EXPECT_EQ(app_->Counter(), 0);
  app_->SetLogName(text("missing/dir/app.log"));  // a directory that can be made
  app_->LogWrite(u"kept");
  // Missing parent directories are created, and the leading newline shows that the new file begins
  // with its header.
  EXPECT_EQ(slurp(path("missing/dir/app.log")).substr(0, 1), "\n");
}

TEST_F(ApplicationTest, ExceptionsAreLoggedWithTheirSenderAndHandled) {
  app_->Options = TQelApplicationOptions{aoLogNr, aoLogException};
  TQelIniCtrl named;
  named.SetName(u"Settings");
  app_->LogException(nullptr);  // no exception being handled: nothing
  try {
    throw EConvertError(u"bad value");
  } catch (...) {
    // Each call logs the exception being handled. A sender adds its class name, and its Name in
    // parentheses when it has one (the timer pool has none); nullptr gives the message alone.
    app_->LogException(&named);
    app_->LogException(app_->TimerPool());
    app_->LogException(nullptr);
  }
  std::vector<String> shown;
  TApplicationHooks hooks;
  hooks.MessageDlg = [&](const String& Text, TMsgDlgType, unsigned) {
    shown.push_back(Text);
    return mrOk;
  };
  InstallApplicationHooks(hooks);
  // Installed hooks send the escaped exception to the log with its sender and show its text once
  // through MessageDlg.
  HandleApplicationException(&named, std::runtime_error("escaped"));  // through the application object
  bool vetoed = false;
  // When OnException sets Handled, the exception is neither shown nor logged, which is why shown
  // holds only "escaped" and the log ends at entry 4.
  app_->OnException = [&](TObject*, const std::exception&, bool& Handled) { Handled = vetoed = true; };
  app_->HandleException(nullptr, std::runtime_error("handled elsewhere"));
  // Done before the checks so that no later test reaches a hook that captures these locals.
  ResetApplicationHooks();
  EXPECT_TRUE(vetoed);
  EXPECT_EQ(shown, std::vector<String>{u"escaped"});
  // Every entry ends with 16 upper-case hex digits of address, so the pattern follows each
  // message.
  const std::string addr = ", Address: [0-9A-F]{16}\n";
  EXPECT_TRUE(std::regex_match(Log(), std::regex("00001: TQelIniCtrl \\(Name: Settings\\): bad value" + addr +
                                                 "00002: TQelTimerPool: bad value" + addr + "00003: bad value" + addr +
                                                 "00004: TQelIniCtrl \\(Name: Settings\\): escaped" + addr)))
      << Log();
}

// The application object handles what ends a thread: OnException on that
// thread, then the log; once it is gone, nothing reaches it.
TEST_F(ApplicationTest, ExceptionsThatEndAThreadAreHandled) {
  struct Failing : TThread {
    void Execute() override { throw EConvertError(u"thread failed"); }
  };
  app_->Options = TQelApplicationOptions{aoLogNr, aoLogException};
  std::thread::id handledOn;
  // Records the thread the handler runs on, so the checks can tell the worker from the test
  // thread.
  app_->OnException = [&](TObject*, const std::exception&, bool&) { handledOn = std::this_thread::get_id(); };
  Failing worker;
  worker.Start();
  worker.WaitFor();
  EXPECT_NE(handledOn, std::thread::id());
  // The handler ran, and it ran on the worker thread rather than on the thread that called
  // WaitFor.
  EXPECT_NE(handledOn, std::this_thread::get_id());
  // The sender is the thread object, logged by its class name TThread.
  EXPECT_TRUE(std::regex_match(Log(), std::regex("00001: TThread: thread failed, Address: [0-9A-F]{16}\n"))) << Log();
  // After the application object is destroyed, the next failing thread must not reach it; the test
  // only requires that this run completes.
  app_.reset();
  Failing later;
  later.Start();
  later.WaitFor();  // to standard error, without the application object
}

TEST_F(ApplicationTest, StopwatchAndDefaultRegistryPath) {
  EXPECT_EQ(app_->STWStopExt(), 0);  // never started
  app_->STWStart();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // STWStop reports the time since STWStart, at least the 30 slept; a second call still gives a
  // value in range.
  EXPECT_GE(app_->STWStop(), 30);
  EXPECT_LT(app_->STWStop(), 5000);
  // With no Company or Version the path holds only the title, each part ending in a backslash.
  EXPECT_EQ(app_->GetDefaultRegPath(), String(u"Software\\Tester\\"));
  app_->Company = u"Maker";
  app_->Version = u"2.0";
  // Company comes before the title and Version after it.
  EXPECT_EQ(app_->GetDefaultRegPath(), String(u"Software\\Maker\\Tester\\2.0\\"));
  app_->Title = u" ";
  // A blank title falls back to the program file name.
  EXPECT_EQ(app_->GetDefaultRegPath(), u"Software\\Maker\\" + ProgramFileName() + u"\\2.0\\");
  // A blank RegPath of any settings component stands for it.
  TQelIniCtrl ini;
  EXPECT_EQ(ini.RegistryPath(), app_->GetDefaultRegPath());
}

TEST_F(ServicesTest, SecondInstanceSeesTheFirstUntilItIsKilled) {
  // ready carries the child's answer to the parent. Nothing is ever written to release, so the
  // child blocks on it until it is killed.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t first = fork();
  if (first == 0) {
    TQelApplication app;
    // The window value stored here is what a later instance reads back through PreviouseAppWin.
    app.SetAppWindow(0x4400123);
    const char state = app.IsPrevRunning() ? 'p' : 'f';
    if (write(ready[1], &state, 1) != 1) _exit(1);
    char c;
    (void)!read(release[0], &c, 1);  // stays until killed
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  // 'f' means the child, as the first instance, found none before it.
  EXPECT_EQ(state, 'f');
  {
    // The block ends second's life before the kill, so the answer of after depends only on what
    // the killed child left behind.
    TQelApplication second;
    EXPECT_TRUE(second.IsPrevRunning());
    EXPECT_EQ(second.PreviouseAppWin(), 0x4400123u);
  }
  // SIGKILL runs no destructors, so the child's lock must be freed by the process ending.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  TQelApplication after;
  EXPECT_FALSE(after.IsPrevRunning());
  EXPECT_EQ(after.PreviouseAppWin(), 0u);
  // A lock file that is not a regular file of ours is not used.
  const String lock = TQelInstanceLock::LockFileName(u"other-program");
  // The lock file lives under run and is named by the upper-cased program name.
  EXPECT_EQ(lock, FileNameToString(path("run")) + u"/OTHER-PROGRAM");
  tree_.dir("run/OTHER-PROGRAM");
  TQelInstanceLock dir(u"other-program");
  // A directory in the lock file's place gives neither a previous instance nor a held lock.
  EXPECT_FALSE(dir.PrevRunning());
  EXPECT_FALSE(dir.Holder());
}
