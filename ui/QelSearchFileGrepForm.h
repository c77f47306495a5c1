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
// thread, inside Execute). Rows go to the model in batches (QelResultModel).
//
// The window remembers its criteria and options (lf's published properties),
// its geometry and column widths (QelFormSettings.h): read when it is built,
// written to the settings image on close and saved when anything changed
// since it was first shown.
#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <mutex>

#include "search/QelFsTypes.h"
#include "ui/QelFormSettings.h"

class QCheckBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimeEdit;
class QToolButton;

namespace qel {

class TObject;
class TQelDateTime;
class TQelSearchFileGrep;
class TQelResultModel;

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
  TQelResultModel* Results() const { return FResults; }
  // True between Start and the end of the search it started.
  bool Searching() const { return FSearching; }

  // --- handlers ---
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void UpdateIndexClick();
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

 protected:
  void closeEvent(QCloseEvent* Event) override;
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
  TDateGroup MakeDateGroup(QWidget* Page, const char* CheckName, const char* Caption, const char* BoxName,
                           const char* const PickerNames[4]);

  TQelFsFileAttributes AttributeSet() const;
  // Every control into lf, in the designed order (the sizes already
  // converted); Start and closing use it.
  void ControlsToComponent(std::int32_t MinSizeValue, std::int32_t MaxSizeValue);
  // The other way, for remembered settings.
  void ComponentToControls();
  void LoadSettings();
  void StoreSettings();
  TQelFsCheckDates CheckDateSet() const;
  void EndOfSearch(const QString& Message);
  void SetIdle();
  void UpdateCount();

  // Runs Work on the UI thread after everything handed over before it.
  void Deliver(std::function<void()> Work);
  void DrainInbox();

  std::unique_ptr<TQelSearchFileGrep> lf;
  TQelResultModel* FResults;
  bool FSearching = false;
  bool FClosing = false;
  bool FCentred = false;
  bool FShown = false;
  TQelFormSettings FSettings{u"frmTQelFileGrep"};
  // The settings text when the window was first shown; closing saves only
  // when it changed (a file that could not be read is then left alone).
  String FSettingsShown;
  // Set on the walking thread by OnFinished / OnCancel, read by OnEnd.
  std::atomic<bool> FEndAnnounced{false};

  std::mutex FInboxLock;
  std::deque<std::function<void()>> FInbox;  // under FInboxLock
  bool FDrainPosted = false;                 // under FInboxLock

  // Controls, named as their object names.
  QWidget* topPanel;
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QFrame* dirLabelPanel;
  QLabel* QelSimpleLabel1;
  QLabel* dirlabel;

  QLineEdit* EditFileMasks;
  QLineEdit* EditStartDir;
  QToolButton* QelDockSpeedButton1;
  QCheckBox* RecurseSubDirs;
  QGroupBox* GroupBox1;
  QCheckBox* Threaded;
  QPushButton* Button1;
  QPushButton* Button2;
  QCheckBox* UseIndex;
  QPushButton* UpdateIndex;

  TDateGroup FCreated;
  TDateGroup FAccessed;
  TDateGroup FModified;

  QLineEdit* MinSize;
  QLineEdit* MaxSize;
  QLineEdit* EditContent;
  QPushButton* BuildButton;
  QCheckBox* ww;
  QCheckBox* cs;
  QListWidget* AttrBox;
  QCheckBox* LimitAttr;

  QTableView* fl;
};

}  // namespace qel
