// TfrmTQelFileGrep: the main search window. It owns one file-search
// component, lf; Start copies every control into lf and calls its Execute,
// and lf's events become rows, the count, the current directory and the end
// message. The window holds no search logic.
//
// Events of a threaded search are raised on the worker: each handler copies
// what it needs and hands the work to the UI thread through an inbox that is
// drained in order by one queued call at a time, so the worker never waits
// for the UI and a modal end message holds back nothing raised before it.
// Events of a search without a thread run at once (they arrive on the UI
// thread, inside Execute). Rows and the current directory are taken by
// timers, so a fast walk wakes the UI a few dozen times a second, not once per
// file; rows go to the model in batches (QelResultModel).
//
// The window remembers its criteria and options (lf's published properties),
// its geometry and column widths (QelFormSettings.h): read when it is built,
// written to the settings image on close and saved when anything changed
// since it was first shown.
//
// Start refuses an expression that does not compile (the content field is
// checked as the user types, by a compiler of the window's own) and a start
// folder that is not there, and every folder or file the walk could not read
// is listed for the user. A toolbar holds Start, Stop and Pause on every
// page; the list is sorted and filtered in front of the model
// (QelResultOrder.h); "Update index" runs on a thread (QelIndexUpdate.h).
#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/QelFsTypes.h"
#include "ui/QelPreviewSearch.h"
#include "ui/QelResultModel.h"
#include "ui/QelFormSettings.h"

class QCheckBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QMenuBar;
class QListWidget;
class QPushButton;
class QShortcut;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimeEdit;
class QToolBar;
class QToolButton;

namespace qel {

class TObject;
class TQelDateTime;
class TQelFieldHistory;
class TQelHitCounter;
class TQelIndexUpdate;
class TQelPreviewPane;
class TQelResultOrder;
class TQelRefine;
class TQelSearchFileGrep;
class TQelResultModel;
class TQelServiceSource;
enum class TQelExportFormat;

// Walks Container's direct child widgets in order; a child that is itself a
// container (a group box, frame or plain widget) is walked first, then the
// child is enabled or disabled. The container keeps its own state.
void SetChildControlsEnabled(QWidget* Container, bool Enabled);

class TfrmTQelFileGrep : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmTQelFileGrep(QWidget* Parent = nullptr);
  ~TfrmTQelFileGrep() override;

  TQelSearchFileGrep* SearchComponent() const { return lf.get(); }
  // Every row found, in the order found; Shown() is what the list shows.
  TQelResultModel* Results() const { return FResults; }
  TQelResultOrder* Shown() const { return FOrder; }
  TQelIndexUpdate* IndexUpdate() const { return FIndexUpdate; }
  // True between Start and the end of the search it started.
  bool Searching() const { return FSearching; }
  // What could not be read in the last search, one "path: reason" a line.
  const QStringList& Problems() const { return FProblems; }
  TQelPreviewPane* Preview() const { return FPreview; }
  // The totals of the last search ("N files, M hits, X files searched in T s").
  QString StatusTotals() const;
  TQelFieldHistory* History(int Index) const {
    return Index == 0 ? FMaskHistory : Index == 1 ? FDirHistory : FContentHistory;
  }
  // Compiles the content field's text; empty when it compiles, else the
  // compiler's messages.
  QString ExpressionProblem();

  // The rows (of Results()) selected in the list, in the order shown.
  QList<int> SelectedRows() const;
  // Every row shown, in the order shown.
  QList<int> ShownRows() const;
  // Writes the shown rows to Path in Format; false, after saying why, on
  // failure.
  bool ExportResultsTo(const QString& Path, TQelExportFormat Format);

  // --- handlers ---
  void FormCreate();
  void Button1Click();
  void Button2Click();
  // Start, unless a search runs (Enter in a field, Ctrl+Return).
  void StartIfIdle();
  // Holds or lets go on the running search.
  void PauseClick();
  void UpdateIndexClick();
  // Not among the original handlers: with an empty content field and start
  // folders the index service watches, a names-only search runs as the
  // masks are typed, served without a walk.
  void MasksEdited();
  std::vector<std::string> StartDirNames() const;
  void QelDockSpeedButton1Click();
  void BuildButtonClick();
  void cbCreatedClick();
  void cbAccessedClick();
  void cbModifiedClick();
  void lfFound(TObject* Sender, PQelFsFileRecord filedata);
  void lfDirChange(TObject* Sender, const String& filename);
  void lfFinished(TObject* Sender);
  void lfCancel(TObject* Sender);
  // Not among the stored bindings: returns to idle when a walk ended by an
  // exception raises OnEnd without OnFinished or OnCancel.
  void lfEnd(TObject* Sender);
  // Not among the stored bindings: what could not be read.
  void lfDirError(TObject* Sender, const String& dir, int error);
  void lfFileError(TObject* Sender, const String& filename, int error);
  // Marks the content field as the user types.
  void EditContentChange();
  // Lists what the last search could not read.
  void ShowProblems();
  // Acting on results: the selected rows (Open: the current one too).
  void OpenSelected();
  void OpenContainingFolder();
  void CopyPaths();
  void CopyNames();
  void CopyAllPaths();
  void ExportResults();
  // Sorts the list by a column of TQelResultModel (-1: the order found).
  void SortBy(int Column, Qt::SortOrder Order);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  struct TDateGroup {
    QCheckBox* Check;
    QGroupBox* Box;
    QDateEdit* MinDate;
    QTimeEdit* MinTime;
    QDateEdit* MaxDate;
    QTimeEdit* MaxTime;
  };

  struct TDateBound {
    TQelDateTime* bound;
    QDateEdit* date;
    QTimeEdit* time;
  };
  // lf's six date bounds with their pickers.
  std::array<TDateBound, kQelFsCheckDateCount> DateBounds() const;

  void BuildGeneralPage();
  void BuildDatePage();
  void BuildContentPage();
  void BuildResultList();
  void BuildMenus();
  void BuildToolBar();
  // Labels become their fields' buddies; fields get accessible names.
  void LabelFields();
  void ShowAbout();
  TDateGroup MakeDateGroup(QWidget* Page, const char* CheckName, const char* Caption, const char* BoxName,
                           const char* const PickerNames[4]);

  TQelFsFileAttributes AttributeSet() const;
  // Every control into lf, in the designed order (the sizes already
  // converted); Start and closing use it.
  void ControlsToComponent(std::int64_t MinSizeValue, std::int64_t MaxSizeValue);
  // Why Start cannot search the start folders; empty when it can.
  QString StartFolderProblem() const;
  // Marks the pages whose criteria narrow the search, and names them.
  QStringList ActiveFilters() const;
  void UpdatePageMarks();
  void UpdateSearchActions();
  void FitColumns();
  // The other way, for remembered settings.
  void ComponentToControls();
  void LoadSettings();
  void StoreSettings();
  TQelFsCheckDates CheckDateSet() const;
  void EndOfSearch(const QString& Message);
  void SetIdle();
  void UpdateCount();
  // The content options and, when the field compiles, Text into lf.
  void ContentToComponent(const String& Text);
  void AddProblem(bool Folder, const QString& Path, int Error);
  void UpdateProblems();
  void UpdateTotals();
  void PreviewCurrentRow();
  void HitsCounted(qint64 Total);
  void IndexProgress(const QString& Dir, qint64 FilesSeen, qint64 FilesRead, qint64 BytesRead);
  void IndexFinished(bool Cancelled, const QString& Problems, qint64 FilesRead, qint64 FilesRemoved, double Seconds);

  // Runs Work on the UI thread after everything handed over before it.
  void Deliver(std::function<void()> Work);
  void DrainInbox();
  // Moves the rows waiting in FPendingRows into the model, shown at once.
  void TakePendingRows();
  // Shows the latest directory handed over.
  void ShowPendingDir();

  std::unique_ptr<TQelSearchFileGrep> lf;
  TQelResultModel* FResults;
  TQelResultOrder* FOrder;
  TQelIndexUpdate* FIndexUpdate;
  bool FSearching = false;
  // The last search was stopped: its list is partial.
  bool FStopped = false;
  // The search running started as the masks were typed (no message at its
  // end), and another is wanted once it has ended.
  bool FLive = false, FLiveAgain = false;
  QTimer* FLiveTimer;
  // The index service's walk source of the last search, if any.
  std::shared_ptr<TQelServiceSource> FService;
  void StartSearch(bool Live);
  void RefuseStart(const QString& Message, const QString& Status, QWidget* Page, QLineEdit* Field);
  void LiveSearch();
  // The start folders all lie in trees the index service vouches for.
  bool ServiceWatchesStartDirs() const;
  // Asks the index service to watch Dirs, started when it does not run;
  // what went wrong, or nothing.
  std::string WatchIndexedRoots(const std::vector<std::string>& Dirs) const;
  // The start folders of the index update running, for the service to watch at its end.
  std::vector<std::string> FIndexRoots;
  bool FClosing = false;
  bool FCentred = false;
  bool FShown = false;
  // Compiles the content field's text, with lf's options.
  std::unique_ptr<TQelRefine> FChecker;
  QStringList FProblems;
  // Drop-down histories of the masks, start directories and expressions.
  TQelFieldHistory* FMaskHistory;
  TQelFieldHistory* FDirHistory;
  TQelFieldHistory* FContentHistory;
  int FFolderProblems = 0;
  int FFileProblems = 0;
  // The expression and options of the last search, for the preview and
  // the hit counts; the time it took and its hit total (-1: counting).
  TQelPreviewQuery FLastQuery;
  qint64 FStartedMs = 0;
  double FSeconds = 0;
  qint64 FTotalHits = -1;
  qint64 FKnownHits = 0;  // of the rows the search counted
  bool FTotalsShown = false;
  TQelHitCounter* FHitCounter;
  TQelFormSettings FSettings{u"frmTQelFileGrep"};
  // The settings text when the window was first shown; closing saves only
  // when it changed (a file that could not be read is then left alone).
  String FSettingsShown;
  // Set on the walking thread by OnFinished / OnCancel, read by OnEnd.
  std::atomic<bool> FEndAnnounced{false};

  std::mutex FInboxLock;
  std::deque<std::function<void()>> FInbox;  // under FInboxLock
  bool FDrainPosted = false;                 // under FInboxLock
  // Rows and the current directory wait here for the timer that takes them
  // (rows also for the end of the search, which takes what is left first).
  // Only the first row or directory after a take posts, to start the timer:
  // posting per batch woke the UI for nearly every row, since an idle UI
  // takes each batch at once, and each new label text relaid out the window.
  std::vector<TQelResultRow> FPendingRows;  // under FInboxLock
  bool FRowsPosted = false;                 // under FInboxLock
  String FPendingDir;                       // under FInboxLock
  bool FDirPosted = false;                  // under FInboxLock
  std::vector<TQelResultRow> FSpareRows;    // UI thread only
  QTimer* FRowsTimer;
  QTimer* FDirTimer;
  // Milliseconds between two texts of the directory label at most.
  static constexpr int kDirLabelDelay = 100;
  // Keystrokes closer than this make one search.
  static constexpr int kLiveDelayMs = 15;
  // The directory of the last row and its text; used by the thread that
  // raises the events only.
  String FLastDirectory;
  QString FLastDirectoryText;

  // Controls, named as their object names.
  QWidget* topPanel;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QFrame* dirLabelPanel;
  QLabel* QelSimpleLabel1;
  QLabel* dirlabel;
  // Beside the designed labels: the unreadable count (a link to the list)
  // and the totals or the expression's error.
  QLabel* ProblemsLabel;
  QLabel* StatusText;

  QLineEdit* EditFileMasks;
  QLineEdit* EditStartDir;
  QLineEdit* EditExcludeDirs;
  QToolButton* QelDockSpeedButton1;
  QCheckBox* RecurseSubDirs;
  QGroupBox* GroupBox1;
  QCheckBox* Threaded;
  QPushButton* Button1;
  QPushButton* Button2;
  QCheckBox* UseIndex;
  QPushButton* UpdateIndex;
  QToolButton* CancelIndex;

  TDateGroup FCreated;
  TDateGroup FAccessed;
  TDateGroup FModified;

  QLineEdit* MinSize;
  QLineEdit* MaxSize;
  QLineEdit* EditContent;
  QPushButton* BuildButton;
  QToolButton* SyntaxHelpButton;
  QCheckBox* ww;
  QCheckBox* wb;
  QCheckBox* cs;
  QCheckBox* InsideArchives;
  QCheckBox* InsideDocuments;
  QListWidget* AttrBox;
  QCheckBox* LimitAttr;

  QTableView* fl;
  QSplitter* ResultSplitter;
  TQelPreviewPane* FPreview;

  QMenuBar* MenuBar;
  QToolBar* SearchToolBar;
  QLineEdit* ResultFilter;
  QAction* StartAction;
  QAction* StopAction;
  QAction* PauseAction;
  QAction* ResultsAction;
  QMenu* SortMenu;
  QAction* OpenAction;
  QAction* OpenFolderAction;
  QAction* CopyPathAction;
  QAction* CopyNameAction;
  QAction* CopyAllAction;
  QAction* ExportAction;
};

}  // namespace qel
