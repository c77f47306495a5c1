/*
 * Builds and runs the search window: three criteria pages, a status strip, a result table over a
 * filtering and sorting proxy, and a preview pane. A search copies the controls into the component
 * lf and runs it. Its reports reach the window's thread through Deliver, which queues work under
 * FInboxLock, while found rows gather in a batch that a timer hands to the result model. The end
 * of a search takes the last batch, totals the hits (counting again only rows without a count) and
 * goes idle. Settings load at construction, are stored at the first show and are saved on close.
 */
#include "ui/QelSearchFileGrepForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "index/QelIndexBuilder.h"
#include "index/QelIndexClient.h"
#include "index/QelIndexNarrowing.h"
#include "index/QelServiceSocket.h"
#include "platform/QelAppHooks.h"
#include "platform/QelExceptions.h"
#include "platform/QelResStrings.h"
#include "platform/QelVersion.h"
#include "platform/QelStrToInt.h"
#include "refine/QelRefineUnit.h"
#include "platform/QelUnicode.h"
#include "refine/QelCompile.h"
#include "search/QelSearchFileGrep.h"
#include "search/QelSearchLists.h"
#include "source/QelSourceProblem.h"
#include "services/QelIniCtrl.h"
#include "ui/QelDesktopOpen.h"
#include "ui/QelExpressionHelp.h"
#include "ui/QelFieldHistory.h"
#include "ui/QelHitCounter.h"
#include "ui/QelIndexUpdate.h"
#include "ui/QelPreviewPane.h"
#include "ui/QelMessageBox.h"
#include "ui/QelQtDateTime.h"
#include "ui/QelQtHooks.h"
#include "ui/QelQtText.h"
#include "ui/QelResultExport.h"
#include "ui/QelResultModel.h"
#include "ui/QelResultOrder.h"

namespace qel {

namespace {

// Work items run per drain before timers and painting get their turn.
constexpr int kMaxPerDrain = 2000;

// The values the date and time pickers start with.
const QDate kPickerDate(1998, 9, 11);
const QTime kPickerTime(10, 21, 3);

// A size field's value: a 64-bit integer as the platform converts it ("-5",
// "$10"), or a size with a unit as qelgrep takes it ("10K", "3M", "2G").
std::optional<std::int64_t> SizeFromText(const QString& Text) {
  // TryStrToInt64 is tried first, so a plain number takes the platform's reading; only text it
  // rejects, such as "10K", reaches TryStrToSize. An empty optional means neither took the text,
  // and StartSearch then refuses to start.
  const String s = Str(Text);
  if (const auto v = TryStrToInt64(s)) return v;
  return TryStrToSize(s);
}

// The text is quoted exactly as typed, so the message matches the field the caller selects.
QString SizeProblem(const QString& Text) {
  return QStringLiteral("'%1' is not a valid size: give a number of bytes, or one with K, M or G (powers of 1024)")
      .arg(Text);
}

// The compiler's complaint, placed: the end of the expression, or the
// column (and line, for more than one) of the token it could not take.
QString SyntaxProblem(const QString& Text, const TQelSyntaxPlace& Place) {
  // A zero length marks the end of the input. Otherwise the column counts from the last line feed
  // before Offset: in "abc def" with Offset 4 and Length 3 the text before is "abc ", the column
  // is 5 and the quoted token is "def". In "a\nbc x" with Offset 5 the line is 2 and the column 4.
  // Line numbers appear only when the text holds a line feed anywhere.
  if (Place.Length == 0) return QStringLiteral("Syntax error at the end of the expression: something is missing");
  const QString before = Text.left(qsizetype(Place.Offset));
  // lastIndexOf gives -1 on the first line, so lineStart is 0 there.
  const qsizetype lineStart = before.lastIndexOf(QLatin1Char('\n')) + 1;
  const QString column = QString::number(before.size() - lineStart + 1);
  const QString where = Text.contains(QLatin1Char('\n'))
                            ? QStringLiteral("line %1, column %2").arg(before.count(QLatin1Char('\n')) + 1).arg(column)
                            : QStringLiteral("column %1").arg(column);
  return QStringLiteral("Syntax error at %1: \"%2\" cannot stand there")
      .arg(where, Text.mid(qsizetype(Place.Offset), qsizetype(Place.Length)));
}

// A label with a mnemonic that takes the user to Field.
QLabel* LabelFor(const QString& Text, QWidget* Field, QWidget* Parent) {
  // setBuddy makes the label's & mnemonic move focus to Field, and LabelFields later follows the
  // same buddy link to name the field.
  auto* label = new QLabel(Text, Parent);
  label->setBuddy(Field);
  return label;
}

// Exact meta-object matches: a plain QWidget or QFrame counts, but a subclass such as QLabel
// (itself a QFrame) does not, so only group boxes and bare panels are walked into.
bool IsContainer(const QWidget* w) {
  const QMetaObject* m = w->metaObject();
  return qobject_cast<const QGroupBox*>(w) || m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject;
}

}  // namespace

// Recurses into a container first, then sets the container's own state too, so nested panels end
// in the same state as their controls. Child windows, such as dialogs parented here, are skipped.
void SetChildControlsEnabled(QWidget* Container, bool Enabled) {
  for (QObject* child : Container->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow()) continue;
    if (IsContainer(w)) SetChildControlsEnabled(w, Enabled);
    w->setEnabled(Enabled);
  }
}

TfrmTQelFileGrep::TfrmTQelFileGrep(QWidget* Parent)
    : QWidget(Parent),
      lf(std::make_unique<TQelSearchFileGrep>()),
      FResults(new TQelResultModel(this)),
      FOrder(new TQelResultOrder(FResults, this)),
      FIndexUpdate(new TQelIndexUpdate(this)) {
  InstallQtApplicationHooks();
  setObjectName(QStringLiteral("frmTQelFileGrep"));
  setWindowTitle(QStringLiteral("TQelSearchFileGrep Demo"));
  // Three single-shot timers gather bursts: row batches, the directory label and typing in the
  // masks field. The first two are started only when not already running, so they fire one
  // interval after the first report. The live timer restarts on every edit, so it fires only after
  // typing pauses.
  FRowsTimer = new QTimer(this);
  FRowsTimer->setSingleShot(true);
  FRowsTimer->setInterval(TQelResultModel::kFlushDelay);
  connect(FRowsTimer, &QTimer::timeout, this, &TfrmTQelFileGrep::TakePendingRows);
  FDirTimer = new QTimer(this);
  FDirTimer->setSingleShot(true);
  FDirTimer->setInterval(kDirLabelDelay);
  connect(FDirTimer, &QTimer::timeout, this, &TfrmTQelFileGrep::ShowPendingDir);
  FLiveTimer = new QTimer(this);
  FLiveTimer->setSingleShot(true);
  FLiveTimer->setInterval(kLiveDelayMs);
  connect(FLiveTimer, &QTimer::timeout, this, &TfrmTQelFileGrep::LiveSearch);

  // The component gets ? and * as wildcards, the result values the list needs, and the lowest
  // thread priority before any handler is attached.
  lf->SetName(u"lf");
  lf->SetAnySingleCharacter(u'?');
  lf->SetAnySequenceCharacter(u'*');
  lf->SetInternalFoundList(false);
  lf->SetResultValues({srsDir, srsFilename, srsAttr, srsSize, srsCreateDate, srsLastAccessDate, srsLastModifiedDate});
  lf->SetFileMasks(u"*.*");
  lf->SetThreadPriority(tpLowest);
  // These handlers may be called from the search's worker thread; whatever touches widgets goes
  // through Deliver. OnStatError shares lfFileError, so a failed stat counts as a file problem.
  lf->OnFinished = [this](TObject* s) { lfFinished(s); };
  lf->OnCancel = [this](TObject* s) { lfCancel(s); };
  lf->OnDirChange = [this](TObject* s, const String& d) { lfDirChange(s, d); };
  lf->OnEnd = [this](TObject* s) { lfEnd(s); };
  lf->OnDirError = [this](TObject* s, const String& d, int e) { lfDirError(s, d, e); };
  lf->OnFileError = [this](TObject* s, const String& f, int e) { lfFileError(s, f, e); };
  lf->OnStatError = [this](TObject* s, const String& f, int e) { lfFileError(s, f, e); };
  FChecker = std::make_unique<TQelRefine>();

  // The pages are added in order General, Date and Time, Content and Size, so their tab indexes
  // are 0 to 2; FormCreate selects 0.
  topPanel = Named(new QWidget(this), "topPanel");
  PageControl1 = Named(new QTabWidget(topPanel), "PageControl1");
  BuildGeneralPage();
  BuildDatePage();
  BuildContentPage();

  dirLabelPanel = Named(new QFrame(topPanel), "dirLabelPanel");
  QelSimpleLabel1 = Named(new QLabel(QStringLiteral("Found: 0"), dirLabelPanel), "QelSimpleLabel1");
  dirlabel = Named(new QLabel(QStringLiteral("dirlabel"), dirLabelPanel), "dirlabel");
  // A long path must not widen the window.
  dirlabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QelSimpleLabel1->setMinimumWidth(120);
  // Rich text lets the problem count be a link; the label stays hidden until UpdateProblems has
  // something to show.
  ProblemsLabel = Named(new QLabel(dirLabelPanel), "ProblemsLabel");
  ProblemsLabel->setTextFormat(Qt::RichText);
  ProblemsLabel->hide();
  StatusText = Named(new QLabel(dirLabelPanel), "StatusText");
  StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusText->setAccessibleName(QStringLiteral("Status"));
  CancelIndex = Named(new QToolButton(dirLabelPanel), "CancelIndex");
  CancelIndex->setText(QStringLiteral("Cancel indexing"));
  CancelIndex->setMaximumHeight(StatusText->sizeHint().height() + 4);  // the strip keeps its height
  CancelIndex->hide();
  auto* strip = new QHBoxLayout(dirLabelPanel);
  strip->setContentsMargins(8, 4, 8, 4);
  strip->addWidget(QelSimpleLabel1);
  strip->addWidget(dirlabel, 1);
  strip->addWidget(ProblemsLabel);
  strip->addWidget(StatusText);
  strip->addWidget(CancelIndex);
  // Cancel only asks. The button hides and Update index is enabled again in IndexFinished, when
  // the update reports its end.
  connect(CancelIndex, &QToolButton::clicked, this, [this] {
    FIndexUpdate->Cancel();
    StatusText->setText(QStringLiteral("Cancelling the index update..."));
  });
  connect(FIndexUpdate, &TQelIndexUpdate::Progress, this, &TfrmTQelFileGrep::IndexProgress);
  connect(FIndexUpdate, &TQelIndexUpdate::Finished, this, &TfrmTQelFileGrep::IndexFinished);
  connect(ProblemsLabel, &QLabel::linkActivated, this, &TfrmTQelFileGrep::ShowProblems);

  auto* top = new QVBoxLayout(topPanel);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(PageControl1);
  top->addWidget(dirLabelPanel);
  topPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  // BuildResultList must run before the splitter takes fl and before BuildMenus, which adds
  // actions to fl and builds its context menu; BuildMenus in turn must precede BuildToolBar, which
  // puts its actions on the toolbar.
  BuildResultList();
  FPreview = new TQelPreviewPane;
  // The list gets three parts of the height and the preview two; either can be collapsed by
  // dragging.
  ResultSplitter = Named(new QSplitter(Qt::Vertical, this), "ResultSplitter");
  ResultSplitter->addWidget(fl);
  ResultSplitter->addWidget(FPreview);
  ResultSplitter->setStretchFactor(0, 3);
  ResultSplitter->setStretchFactor(1, 2);
  ResultSplitter->setChildrenCollapsible(true);
  // The preview follows the current row, not the selection.
  connect(fl->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmTQelFileGrep::PreviewCurrentRow);
  FHitCounter = new TQelHitCounter(this);
  // Row is a model row here, since EndOfSearch hands the counter one path per model row.
  connect(FHitCounter, &TQelHitCounter::Counted, this, [this](int Row, qint64 Hits) { FResults->SetHits(Row, Hits); });
  connect(FHitCounter, &TQelHitCounter::Finished, this, &TfrmTQelFileGrep::HitsCounted);
  BuildMenus();
  BuildToolBar();
  LabelFields();
  // The histories wrap fields that exist only once the pages are built, and they must exist before
  // LoadSettings loads them.
  FMaskHistory = new TQelFieldHistory(EditFileMasks, QStringLiteral("History.Masks"));
  FDirHistory = new TQelFieldHistory(EditStartDir, QStringLiteral("History.Dirs"));
  FContentHistory = new TQelFieldHistory(EditContent, QStringLiteral("History.Expressions"));
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->setMenuBar(MenuBar);
  form->addWidget(SearchToolBar);
  form->addWidget(topPanel);
  form->addWidget(ResultSplitter, 1);

  // Both models feed the count label: the model changes the found total and the proxy the shown
  // total, which UpdateCount compares.
  for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(FResults), static_cast<QAbstractItemModel*>(FOrder)}) {
    connect(m, &QAbstractItemModel::rowsInserted, this, &TfrmTQelFileGrep::UpdateCount);
    connect(m, &QAbstractItemModel::rowsRemoved, this, &TfrmTQelFileGrep::UpdateCount);
    connect(m, &QAbstractItemModel::modelReset, this, &TfrmTQelFileGrep::UpdateCount);
  }

  // Enter in a criteria field starts (Start is the default button), and
  // Ctrl+Return starts from any page; the toolbar's actions carry the
  // other keys (F5, Escape, Ctrl+P).
  Button1->setDefault(true);
  // Enter in these fields starts only when no search runs; StartIfIdle checks that.
  for (QLineEdit* e : {EditFileMasks, EditStartDir, EditExcludeDirs, MinSize, MaxSize, EditContent})
    connect(e, &QLineEdit::returnPressed, this, &TfrmTQelFileGrep::StartIfIdle);
  // Ctrl with either Return key, main or keypad, starts from any page.
  for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
    connect(new QShortcut(k, this), &QShortcut::activated, this, &TfrmTQelFileGrep::StartIfIdle);
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          [this] { ShowExpressionHelp(this); });
  // The window's own keys win over the fields' editing keys (a line edit
  // takes Ctrl+E for the end of the line on X11).
  for (QWidget* field : findChildren<QWidget*>())
    if (qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field)) field->installEventFilter(this);

  // Pages whose criteria narrow the search say so on their tabs.
  for (QCheckBox* c : {FCreated.Check, FAccessed.Check, FModified.Check, LimitAttr})
    connect(c, &QCheckBox::toggled, this, &TfrmTQelFileGrep::UpdatePageMarks);
  // The tab marks follow these fields and the attribute list as they change, not only at start-up.
  for (QLineEdit* e : {MinSize, MaxSize, EditExcludeDirs})
    connect(e, &QLineEdit::textChanged, this, &TfrmTQelFileGrep::UpdatePageMarks);
  connect(AttrBox, &QListWidget::itemChanged, this, &TfrmTQelFileGrep::UpdatePageMarks);
  // F3 and Shift+F3 step through the preview's hits from anywhere in the window.
  connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, FPreview, &TQelPreviewPane::NextHit);
  connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, FPreview,
          &TQelPreviewPane::PreviousHit);

  // The designed size is a floor, raised to whatever the built layouts need.
  setMinimumSize(QSize(624, 441).expandedTo(minimumSizeHint()));
  // Taller than designed: the preview below the list needs the room.
  resize(minimumSize().expandedTo(QSize(0, 600)));
  // FormCreate runs before LoadSettings: it sets the date boxes from their check boxes and clears
  // the label, and loaded settings then change the check boxes, whose toggled signals update the
  // boxes and tab marks. The explicit UpdatePageMarks and UpdateSearchActions cover what did not
  // change.
  FormCreate();
  LoadSettings();
  UpdatePageMarks();
  UpdateSearchActions();
}

TfrmTQelFileGrep::~TfrmTQelFileGrep() {
  // The component cancels and waits for its worker; nothing the worker does
  // waits for this thread, and queued drains die with this object.
  lf.reset();
}

void TfrmTQelFileGrep::BuildGeneralPage() {
  // The page has no parent until addTab reparents it into the tab widget.
  TabSheet1 = Named(new QWidget, "TabSheet1");
  PageControl1->addTab(TabSheet1, QStringLiteral("General"));

  // textEdited, unlike textChanged, fires only for user typing, so filling the field with setText
  // from settings does not start a live search.
  EditFileMasks = Named(new QLineEdit(QStringLiteral("*.pas"), TabSheet1), "EditFileMasks");
  EditFileMasks->setMinimumWidth(249);
  connect(EditFileMasks, &QLineEdit::textEdited, this, &TfrmTQelFileGrep::MasksEdited);
  // Home is where a search of this platform's files starts.
  EditStartDir = Named(new QLineEdit(QDir::toNativeSeparators(QDir::homePath()), TabSheet1), "EditStartDir");
  EditStartDir->setMinimumWidth(300);
  QelDockSpeedButton1 = Named(new QToolButton(TabSheet1), "QelDockSpeedButton1");
  QelDockSpeedButton1->setText(QStringLiteral("..."));
  QelDockSpeedButton1->setAutoRaise(true);
  // A fixed pixel size keeps the three dots' size independent of the window font inside the fixed
  // 22-pixel button.
  QFont dots(QStringLiteral("Arial"));
  dots.setPixelSize(13);
  dots.setBold(true);
  QelDockSpeedButton1->setFont(dots);
  QelDockSpeedButton1->setFixedSize(22, 22);
  QelDockSpeedButton1->setAccessibleName(QStringLiteral("Choose the start directory"));
  QelDockSpeedButton1->setToolTip(QStringLiteral("Choose the start directory"));
  EditExcludeDirs = Named(new QLineEdit(TabSheet1), "EditExcludeDirs");
  EditExcludeDirs->setPlaceholderText(QStringLiteral(".git;node_modules"));
  EditExcludeDirs->setToolTip(QStringLiteral("Folders whose name matches one of these masks are not entered"));
  RecurseSubDirs = Named(new QCheckBox(QStringLiteral("&Recurse SubDirs"), TabSheet1), "RecurseSubDirs");
  RecurseSubDirs->setChecked(true);
  GroupBox1 = Named(new QGroupBox(QStringLiteral("Threaded Search"), TabSheet1), "GroupBox1");
  Threaded = Named(new QCheckBox(QStringLiteral("T&hreaded"), GroupBox1), "Threaded");
  Threaded->setChecked(true);
  (new QVBoxLayout(GroupBox1))->addWidget(Threaded);
  Button1 = Named(new QPushButton(QStringLiteral("Start"), TabSheet1), "Button1");
  Button2 = Named(new QPushButton(QStringLiteral("Stop"), TabSheet1), "Button2");
  // Stop starts disabled; StartSearch and SetIdle swap the two buttons' states.
  Button2->setEnabled(false);
  for (QPushButton* b : {Button1, Button2}) b->setMinimumSize(75, 26);
  UseIndex = Named(new QCheckBox(QStringLiteral("Use the &index when there is one"), TabSheet1), "UseIndex");
  UseIndex->setChecked(true);
  UpdateIndex = Named(new QPushButton(QStringLiteral("U&pdate index"), TabSheet1), "UpdateIndex");
  UpdateIndex->setToolTip(QStringLiteral("Index the start folders' contents in the background, for faster searches"));

  auto* masks = new QHBoxLayout;
  masks->addWidget(EditFileMasks);
  masks->addStretch(1);
  auto* dir = new QHBoxLayout;
  dir->setSpacing(1);
  dir->addWidget(EditStartDir, 1);
  dir->addWidget(QelDockSpeedButton1);
  auto* options = new QHBoxLayout;
  options->addWidget(RecurseSubDirs, 0, Qt::AlignTop);
  options->addSpacing(40);
  options->addWidget(GroupBox1);
  options->addStretch(1);

  // Labelled fields stack on the left and the three buttons on the right; the stretches push both
  // columns to the top.
  auto* left = new QVBoxLayout;
  left->addWidget(LabelFor(QStringLiteral("File&Masks"), EditFileMasks, TabSheet1));
  left->addLayout(masks);
  left->addWidget(LabelFor(QStringLiteral("Start&Directory"), EditStartDir, TabSheet1));
  left->addLayout(dir);
  auto* exclude = new QHBoxLayout;
  exclude->addWidget(LabelFor(QStringLiteral("Folders to &leave out"), EditExcludeDirs, TabSheet1));
  exclude->addWidget(EditExcludeDirs, 1);
  left->addLayout(exclude);
  left->addLayout(options);
  left->addWidget(UseIndex);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(Button1);
  right->addWidget(Button2);
  right->addWidget(UpdateIndex);
  right->addStretch(1);
  auto* page = new QHBoxLayout(TabSheet1);
  page->addLayout(left, 1);
  page->addSpacing(16);
  page->addLayout(right);

  connect(Button1, &QPushButton::clicked, this, &TfrmTQelFileGrep::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TfrmTQelFileGrep::Button2Click);
  connect(UpdateIndex, &QPushButton::clicked, this, &TfrmTQelFileGrep::UpdateIndexClick);
  connect(QelDockSpeedButton1, &QToolButton::clicked, this, &TfrmTQelFileGrep::QelDockSpeedButton1Click);
}

// Builds one box of two rows, Min then Max, each with a date picker and a time picker. PickerNames
// holds object names in the order min date, min time, max date, max time, read as row * 2 and row
// * 2 + 1. The dates and times arrays point at the group's members, so the loop fills g directly.
TfrmTQelFileGrep::TDateGroup TfrmTQelFileGrep::MakeDateGroup(QWidget* Page, const char* CheckName, const char* Caption,
                                                             const char* BoxName, const char* const PickerNames[4]) {
  TDateGroup g;
  // A blank title lowers the frame's top edge to mid-height of the check
  // box that sits on it; the check box is the group box's sibling, so
  // enabling the group's controls never touches it.
  g.Box = Named(new QGroupBox(QStringLiteral(" "), Page), BoxName);
  // An ampersand goes in after the first letter: "Created" becomes "C&reated" with the mnemonic R,
  // while "Accessed" and "Modified" get C and O.
  g.Check = Named(new QCheckBox(QString::fromLatin1(Caption).insert(1, QLatin1Char('&')), Page), CheckName);
  // The check box paints its own background, so where it sits over the box's top edge the edge
  // does not show through its text.
  g.Check->setAutoFillBackground(true);
  auto* grid = new QGridLayout(g.Box);
  QDateEdit** dates[2] = {&g.MinDate, &g.MaxDate};
  QTimeEdit** times[2] = {&g.MinTime, &g.MaxTime};
  const QString what = QString::fromLatin1(Caption);
  for (int row = 0; row < 2; ++row) {
    auto* date = Named(new QDateEdit(kPickerDate, g.Box), PickerNames[row * 2]);
    auto* label = LabelFor(row == 0 ? QStringLiteral("Min") : QStringLiteral("Max"), date, g.Box);
    date->setDisplayFormat(ShortDateFormat());
    date->setCalendarPopup(true);
    auto* time = Named(new QTimeEdit(kPickerTime, g.Box), PickerNames[row * 2 + 1]);
    time->setDisplayFormat(LongTimeFormat());
    for (QWidget* picker : {static_cast<QWidget*>(date), static_cast<QWidget*>(time)}) picker->setMinimumWidth(99);
    const QString bound = row == 0 ? QStringLiteral("after") : QStringLiteral("before");
    // The accessible names read as "Created after, date" or "Modified before, time", since the Min
    // and Max labels alone do not say which group or part a picker belongs to.
    date->setAccessibleName(QStringLiteral("%1 %2, date").arg(what, bound));
    time->setAccessibleName(QStringLiteral("%1 %2, time").arg(what, bound));
    grid->addWidget(label, row, 0);
    grid->addWidget(date, row, 1);
    grid->addWidget(time, row, 2);
    *dates[row] = date;
    *times[row] = time;
  }
  return g;
}

void TfrmTQelFileGrep::BuildDatePage() {
  TabSheet2 = Named(new QWidget, "TabSheet2");
  PageControl1->addTab(TabSheet2, QStringLiteral("Date && Time"));
  // Each array gives the picker object names in the order MakeDateGroup reads them: min date, min
  // time, max date, max time.
  static const char* const created[4] = {"MinC", "MinCT", "MaxC", "MaxCT"};
  static const char* const accessed[4] = {"MinA", "MinAT", "MaxA", "MaxAT"};
  static const char* const modified[4] = {"MinM", "MinMT", "MaxM", "MaxMT"};
  FCreated = MakeDateGroup(TabSheet2, "cbCreated", "Created", "gbCreated", created);
  FAccessed = MakeDateGroup(TabSheet2, "cbAccessed", "Accessed", "gbAccessed", accessed);
  FModified = MakeDateGroup(TabSheet2, "cbModified", "Modified", "gbModified", modified);

  auto* grid = new QGridLayout(TabSheet2);
  grid->setContentsMargins(2, 2, 2, 2);
  // Created and Accessed share the first row and Modified sits below Created; the empty third
  // column and row take the slack, so the boxes keep their natural size.
  const struct {
    TDateGroup* group;
    int row, column;
  } cells[] = {{&FCreated, 0, 0}, {&FAccessed, 0, 1}, {&FModified, 1, 0}};
  for (const auto& c : cells) {
    grid->addWidget(c.group->Box, c.row, c.column);
    // The check box shares its box's grid cell, top-aligned and indented 8 pixels, and raise()
    // puts it above the box so it sits on the frame's top edge.
    auto* onEdge = new QHBoxLayout;
    onEdge->addSpacing(8);
    onEdge->addWidget(c.group->Check);
    onEdge->addStretch(1);
    grid->addLayout(onEdge, c.row, c.column, Qt::AlignTop);
    c.group->Check->raise();
  }
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(2, 1);

  // Each check box enables or disables only its own box's pickers.
  connect(FCreated.Check, &QCheckBox::toggled, this, &TfrmTQelFileGrep::cbCreatedClick);
  connect(FAccessed.Check, &QCheckBox::toggled, this, &TfrmTQelFileGrep::cbAccessedClick);
  connect(FModified.Check, &QCheckBox::toggled, this, &TfrmTQelFileGrep::cbModifiedClick);
}

void TfrmTQelFileGrep::BuildContentPage() {
  TabSheet3 = Named(new QWidget, "TabSheet3");
  PageControl1->addTab(TabSheet3, QStringLiteral("Content && Size"));

  // Zero is the starting size bound; ActiveFilters treats 0, or text that does not convert, as no
  // size limit.
  MinSize = Named(new QLineEdit(QStringLiteral("0"), TabSheet3), "MinSize");
  MaxSize = Named(new QLineEdit(QStringLiteral("0"), TabSheet3), "MaxSize");
  for (QLineEdit* e : {MinSize, MaxSize}) e->setFixedWidth(84);
  EditContent = Named(new QLineEdit(TabSheet3), "EditContent");
  EditContent->setMinimumWidth(266);
  BuildButton = Named(new QPushButton(QStringLiteral("B&uild..."), TabSheet3), "BuildButton");
  SyntaxHelpButton = Named(new QToolButton(TabSheet3), "SyntaxHelpButton");
  SyntaxHelpButton->setText(QStringLiteral("?"));
  SyntaxHelpButton->setToolTip(QStringLiteral("Expression syntax (F1)"));
  SyntaxHelpButton->setAccessibleName(QStringLiteral("Expression syntax"));
  ww = Named(new QCheckBox(QStringLiteral("&Whole words only"), TabSheet3), "ww");
  // For people punctuation and line breaks end words; the component's own
  // default (blanks only) stays as it is, and a stored choice wins.
  wb = Named(new QCheckBox(QStringLiteral("Punctuation and line &breaks end words"), TabSheet3), "wb");
  wb->setChecked(true);
  cs = Named(new QCheckBox(QStringLiteral("Match C&ase"), TabSheet3), "cs");
  InsideArchives =
      Named(new QCheckBox(QStringLiteral("Search inside compressed files and a&rchives"), TabSheet3), "InsideArchives");
  InsideDocuments =
      Named(new QCheckBox(QStringLiteral("Search the text of PDF, office &documents and EPUB"), TabSheet3),
            "InsideDocuments");
  AttrBox = Named(new QListWidget(TabSheet3), "AttrBox");
  // The item order must match kItems in AttributeSet and ComponentToControls, which address the
  // items by index: ReadOnly, Hidden, System, Archive.
  for (const char* item : {"ReadOnly", "Hidden", "System", "Archive"}) {
    auto* i = new QListWidgetItem(QString::fromLatin1(item), AttrBox);
    i->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    i->setCheckState(Qt::Unchecked);
  }
  AttrBox->setMinimumWidth(161);
  AttrBox->setAccessibleName(QStringLiteral("Attributes every file must have"));
  // Exactly four rows tall plus the frame, so every item shows without scrolling.
  AttrBox->setFixedHeight(AttrBox->sizeHintForRow(0) * 4 + 2 * AttrBox->frameWidth() + 2);
  // Checked means fmAnyfile alone; the list's ticks count only while this is unchecked.
  LimitAttr = Named(new QCheckBox(QStringLiteral("Do not limit search by a&ttributes"), TabSheet3), "LimitAttr");
  LimitAttr->setChecked(true);

  auto* sizes = new QHBoxLayout;
  sizes->addWidget(LabelFor(QStringLiteral("Mi&nSize"), MinSize, TabSheet3));
  sizes->addWidget(MinSize);
  sizes->addSpacing(24);
  sizes->addWidget(LabelFor(QStringLiteral("Ma&xSize"), MaxSize, TabSheet3));
  sizes->addWidget(MaxSize);
  sizes->addStretch(1);
  auto* content = new QHBoxLayout;
  content->setSpacing(0);
  content->addWidget(EditContent, 1);
  content->addWidget(BuildButton);
  content->addWidget(SyntaxHelpButton);
  auto* left = new QVBoxLayout;
  left->addLayout(sizes);
  left->addWidget(LabelFor(QStringLiteral("The file should &contain"), EditContent, TabSheet3));
  left->addLayout(content);
  auto* words = new QHBoxLayout;
  words->addWidget(ww);
  words->addWidget(wb);
  words->addStretch(1);
  left->addLayout(words);
  left->addWidget(cs);
  left->addWidget(InsideArchives);
  left->addWidget(InsideDocuments);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(AttrBox);
  right->addWidget(LimitAttr);
  right->addStretch(1);
  auto* page = new QHBoxLayout(TabSheet3);
  page->addLayout(left);
  page->addSpacing(48);
  page->addLayout(right);
  page->addStretch(1);

  connect(BuildButton, &QPushButton::clicked, this, &TfrmTQelFileGrep::BuildButtonClick);
  connect(SyntaxHelpButton, &QToolButton::clicked, this, [this] { ShowExpressionHelp(this); });
  for (QLineEdit* e : {MinSize, MaxSize}) e->setToolTip(QStringLiteral("Bytes, or with K, M or G: 10K, 3M, 2G"));
  // Every change re-checks the expression to mark the field; see EditContentChange.
  connect(EditContent, &QLineEdit::textChanged, this, &TfrmTQelFileGrep::EditContentChange);
}

void TfrmTQelFileGrep::BuildResultList() {
  fl = Named(new QTableView(this), "fl");
  // The view shows the proxy's rows, so any row number the view gives is a shown row, which must
  // go through FOrder before it addresses FResults.
  fl->setModel(FOrder);
  fl->setAccessibleName(QStringLiteral("Results"));
  fl->setShowGrid(true);
  fl->setSelectionBehavior(QAbstractItemView::SelectRows);
  fl->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fl->setWordWrap(false);
  // Sorting belongs to FOrder and is driven through SortBy from the menus.
  fl->setSortingEnabled(false);
  fl->setDragEnabled(true);
  fl->setDragDropMode(QAbstractItemView::DragOnly);
  fl->verticalHeader()->hide();
  // Fixed row heights keep insertion and scrolling cheap with many rows.
  fl->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Each row is one line of text plus four pixels.
  fl->verticalHeader()->setDefaultSectionSize(fl->fontMetrics().height() + 4);
  QHeaderView* header = fl->horizontalHeader();
  // Clicking a header does nothing (sorting is in the View menu); the
  // arrow shows the order the list is in.
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(true);
  header->setSortIndicatorShown(false);
  // Numbers and dates are never cut at the designed widths: those columns
  // widen to their widest text in this platform's font and locale.
  const QFontMetrics metrics = fl->fontMetrics();
  // pad is the focus frame's horizontal margin on both sides plus 12 pixels; with a style margin
  // of 2 it is 16.
  const int pad = 2 * fl->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, fl) + 12;
  int dateText = 0;
  // The date floor is the widest text of three sample dates at 20:58:58, each formatted as the
  // list formats dates, plus pad.
  for (const QDate& d : {QDate(2000, 12, 28), QDate(2000, 9, 30), QDate(2000, 5, 31)})
    dateText = qMax(dateText, metrics.horizontalAdvance(DateTimeText(QtToDateTime(d, {20, 58, 58}))) + pad);
  // A column's width is the largest of its designed width, its title plus pad and 8 more, and its
  // sample text plus pad. An empty sample, as for the date columns, leaves the other two to
  // decide.
  const auto fits = [&](int Designed, const char* Widest, int Column) {
    const int title = metrics.horizontalAdvance(FResults->headerData(Column, Qt::Horizontal).toString()) + pad + 8;
    return qMax(qMax(Designed, title), metrics.horizontalAdvance(QString::fromLatin1(Widest)) + pad);
  };
  // One width per model column in column order; the array's bound is ColumnCount, so a new column
  // needs an entry here.
  const int widths[TQelResultModel::ColumnCount] = {200,
                                                    200,
                                                    fits(60, "99999999999", TQelResultModel::colSize),
                                                    fits(112, "", TQelResultModel::colCreated),
                                                    fits(125, "", TQelResultModel::colLastAccess),
                                                    fits(125, "", TQelResultModel::colLastModified),
                                                    fits(50, "9999999", TQelResultModel::colHits)};
  // The columns from colCreated to colLastModified take at least the date floor; the others take
  // their computed widths.
  for (int c = 0; c < TQelResultModel::ColumnCount; ++c)
    fl->setColumnWidth(c, c >= TQelResultModel::colCreated && c <= TQelResultModel::colLastModified
                              ? qMax(widths[c], dateText)
                              : widths[c]);
}

void TfrmTQelFileGrep::FitColumns() {
  // Numbers and dates to their widest text (never narrower than they
  // open); names and folders too, up to a share of the list, so one long
  // path does not push the other columns out of sight.
  const int share = qMax(200, fl->viewport()->width() * 2 / 5);
  // The last column is left alone; the header stretches it over the remaining width.
  for (int c = 0; c < TQelResultModel::ColumnCount - 1; ++c) {
    const int before = fl->columnWidth(c);
    fl->resizeColumnToContents(c);
    const int wanted = fl->columnWidth(c);
    // Name and folder columns follow their content within 80 to share, narrowing too; every other
    // column only ever widens.
    if (c == TQelResultModel::colName || c == TQelResultModel::colDirectory)
      fl->setColumnWidth(c, qMin(qMax(wanted, 80), share));
    else if (wanted < before)
      fl->setColumnWidth(c, before);
  }
}

// Window-modal and opened, not exec'd, so nothing waits on it.
void TfrmTQelFileGrep::ShowAbout() {
  auto* box =
      new QMessageBox(QMessageBox::Information, QStringLiteral("About qelsearch"),
                      QStringLiteral("qelsearch %1").arg(QString::fromUtf8(QelVersion())), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("AboutBox"));
  box->setInformativeText(
      QStringLiteral("Searches files by name, size, dates, attributes and a content expression.\n"
                     "The same search on the command line: qelgrep (man qelgrep)."));
  // The box deletes itself once dismissed, since nothing else keeps a pointer to it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TfrmTQelFileGrep::BuildMenus() {
  // Makes an action owned by the window, named by its object name and connected to a member slot.
  const auto action = [this](const char* Name, const QString& Text, void (TfrmTQelFileGrep::*Slot)()) {
    auto* a = new QAction(Text, this);
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this, Slot);
    return a;
  };
  OpenAction = action("OpenAction", QStringLiteral("&Open"), &TfrmTQelFileGrep::OpenSelected);
  OpenFolderAction =
      action("OpenFolderAction", QStringLiteral("Open containing &folder"), &TfrmTQelFileGrep::OpenContainingFolder);
  CopyPathAction = action("CopyPathAction", QStringLiteral("&Copy path"), &TfrmTQelFileGrep::CopyPaths);
  CopyNameAction = action("CopyNameAction", QStringLiteral("Copy &name"), &TfrmTQelFileGrep::CopyNames);
  CopyAllAction = action("CopyAllAction", QStringLiteral("Copy &all paths"), &TfrmTQelFileGrep::CopyAllPaths);
  ExportAction = action("ExportAction", QStringLiteral("&Export results..."), &TfrmTQelFileGrep::ExportResults);
  ExportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  // Ctrl+C and Enter belong to the list, where the rows are.
  CopyPathAction->setShortcut(QKeySequence::Copy);
  CopyPathAction->setShortcutContext(Qt::WidgetShortcut);
  OpenAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  OpenAction->setShortcutContext(Qt::WidgetShortcut);
  // The list holds these two, so their widget-context shortcuts fire only while it has focus.
  fl->addAction(CopyPathAction);
  fl->addAction(OpenAction);

  // The search's own actions: on the toolbar, in the Search menu, with keys
  // that work from every page.
  StartAction = action("StartAction", QStringLiteral("&Start"), &TfrmTQelFileGrep::StartIfIdle);
  StartAction->setShortcut(QKeySequence(Qt::Key_F5));
  StartAction->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  StartAction->setToolTip(QStringLiteral("Start the search (F5 or Ctrl+Return)"));
  StopAction = action("StopAction", QStringLiteral("S&top"), &TfrmTQelFileGrep::Button2Click);
  // StopAction is enabled only while searching, so Escape and Shift+F5 do nothing when idle.
  StopAction->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::SHIFT | Qt::Key_F5)});
  StopAction->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  StopAction->setToolTip(QStringLiteral("Stop the search (Escape or Shift+F5)"));
  PauseAction = action("PauseAction", QStringLiteral("&Pause"), &TfrmTQelFileGrep::PauseClick);
  // Checkable so it shows a held search; UpdateSearchActions rewrites its check, text and icon
  // from lf->Paused().
  PauseAction->setCheckable(true);
  PauseAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::Key_Pause)});
  PauseAction->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
  PauseAction->setToolTip(QStringLiteral("Hold the search, or let it go on (Ctrl+P)"));
  ResultsAction = new QAction(QStringLiteral("Go to the &results"), this);
  ResultsAction->setObjectName(QStringLiteral("ResultsAction"));
  ResultsAction->setShortcut(QKeySequence(Qt::Key_F6));
  // F6 moves focus to the list and, when nothing is current, makes the first shown row current.
  connect(ResultsAction, &QAction::triggered, this, [this] {
    fl->setFocus(Qt::ShortcutFocusReason);
    if (!fl->currentIndex().isValid() && FOrder->rowCount() > 0) fl->setCurrentIndex(FOrder->index(0, 0));
  });

  // Sorting: by any column, from the View menu and the list's menu; the
  // order found is the designed one.
  SortMenu = Named(new QMenu(QStringLiteral("Sort &by"), this), "SortMenu");
  // The group is exclusive, so one sort choice is checked at a time; each action's data holds its
  // column, -1 for the order found.
  auto* sortGroup = new QActionGroup(this);
  const struct {
    const char* Text;
    int Column;
  } sorts[] = {{"&Order found", -1},
               {"&Name", TQelResultModel::colName},
               {"&Directory", TQelResultModel::colDirectory},
               {"&Size", TQelResultModel::colSize},
               {"&Created", TQelResultModel::colCreated},
               {"Last &Accessed", TQelResultModel::colLastAccess},
               {"Last &Modified", TQelResultModel::colLastModified},
               {"&Hits", TQelResultModel::colHits}};
  for (const auto& s : sorts) {
    QAction* a = SortMenu->addAction(QString::fromLatin1(s.Text));
    a->setObjectName(
        QStringLiteral("SortBy%1").arg(s.Column < 0 ? QStringLiteral("Found") : QString::number(s.Column)));
    a->setCheckable(true);
    // The order found starts checked, matching FOrder's initial sort column of -1.
    a->setChecked(s.Column < 0);
    a->setData(s.Column);
    sortGroup->addAction(a);
  }
  SortMenu->addSeparator();
  QAction* descending = SortMenu->addAction(QStringLiteral("D&escending"));
  descending->setObjectName(QStringLiteral("SortDescending"));
  descending->setCheckable(true);
  // Both the column group and the Descending toggle call this, so either change re-sorts with the
  // other's current state.
  const auto sortChosen = [this, sortGroup, descending] {
    SortBy(sortGroup->checkedAction() ? sortGroup->checkedAction()->data().toInt() : -1,
           descending->isChecked() ? Qt::DescendingOrder : Qt::AscendingOrder);
  };
  connect(sortGroup, &QActionGroup::triggered, this, sortChosen);
  connect(descending, &QAction::triggered, this, sortChosen);

  MenuBar = Named(new QMenuBar(this), "MenuBar");
  QMenu* file = MenuBar->addMenu(QStringLiteral("&File"));
  file->addAction(ExportAction);
  file->addSeparator();
  // Close goes through QWidget::close, so closeEvent runs and stores the settings.
  QAction* close = file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
  close->setShortcut(QKeySequence::Close);
  QMenu* search = MenuBar->addMenu(QStringLiteral("&Search"));
  search->addActions({StartAction, StopAction, PauseAction});
  QMenu* view = MenuBar->addMenu(QStringLiteral("&View"));
  view->addMenu(SortMenu);
  view->addAction(ResultsAction);
  QMenu* help = MenuBar->addMenu(QStringLiteral("&Help"));
  QAction* syntax = help->addAction(QStringLiteral("Expression &syntax"), this, [this] { ShowExpressionHelp(this); });
  syntax->setShortcut(QKeySequence(Qt::Key_F1));
  syntax->setShortcutContext(Qt::WidgetShortcut);  // F1 itself is the window's shortcut
  help->addSeparator();
  help->addAction(action("AboutAction", QStringLiteral("&About qelsearch"), &TfrmTQelFileGrep::ShowAbout));

  fl->setContextMenuPolicy(Qt::CustomContextMenu);
  // Actions are enabled for this menu by what is selected and shown, then all enabled again once
  // it closes, so the list's Ctrl+C and Enter shortcuts keep working; the slots cope with an empty
  // selection themselves.
  connect(fl, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const bool any = !SelectedRows().isEmpty();
    for (QAction* a : {OpenAction, OpenFolderAction, CopyPathAction, CopyNameAction}) a->setEnabled(any);
    CopyAllAction->setEnabled(FOrder->rowCount() > 0);
    QMenu menu(this);
    menu.addActions({OpenAction, OpenFolderAction});
    menu.addSeparator();
    menu.addActions({CopyPathAction, CopyNameAction, CopyAllAction});
    menu.addSeparator();
    menu.addMenu(SortMenu);
    // exec blocks until the menu closes, so the re-enabling below runs after the choice has been
    // carried out.
    menu.exec(fl->viewport()->mapToGlobal(At));
    for (QAction* a : {OpenAction, OpenFolderAction, CopyPathAction, CopyNameAction, CopyAllAction})
      a->setEnabled(true);
  });
  // A double-click opens the selected rows, as Enter does.
  connect(fl, &QAbstractItemView::doubleClicked, this, &TfrmTQelFileGrep::OpenSelected);
}

void TfrmTQelFileGrep::BuildToolBar() {
  SearchToolBar = Named(new QToolBar(this), "SearchToolBar");
  SearchToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SearchToolBar->setIconSize(QSize(16, 16));
  SearchToolBar->addActions({StartAction, StopAction, PauseAction});
  // The expanding spacer pushes the filter to the toolbar's right end.
  auto* spacer = new QWidget(SearchToolBar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  SearchToolBar->addWidget(spacer);
  // Narrows the shown rows to those whose name or folder holds the text.
  ResultFilter = Named(new QLineEdit(SearchToolBar), "ResultFilter");
  ResultFilter->setPlaceholderText(QStringLiteral("name or folder"));
  ResultFilter->setClearButtonEnabled(true);
  ResultFilter->setMinimumWidth(200);
  ResultFilter->setToolTip(QStringLiteral("Show only the rows whose name or folder holds this text (Ctrl+F)"));
  SearchToolBar->addWidget(LabelFor(QStringLiteral("&Filter: "), ResultFilter, SearchToolBar));
  SearchToolBar->addWidget(ResultFilter);
  // The text is selected so typing replaces it; eventFilter lets Ctrl+F reach this shortcut even
  // from a line edit.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this, [this] {
    ResultFilter->setFocus(Qt::ShortcutFocusReason);
    ResultFilter->selectAll();
  });
  // Typing waits for a pause before the list is narrowed again.
  auto* filterDelay = new QTimer(this);
  // The timer fires 120 ms after the last change; each change restarts it.
  filterDelay->setSingleShot(true);
  filterDelay->setInterval(120);
  connect(ResultFilter, &QLineEdit::textChanged, filterDelay, qOverload<>(&QTimer::start));
  connect(filterDelay, &QTimer::timeout, this, [this] {
    // The current row stays current while it is shown; otherwise the first
    // shown row takes its place (not whichever row the removal left there).
    const QModelIndex current = fl->currentIndex();
    // The model row is taken before the filter changes, since shown row numbers change with it.
    const int row = current.isValid() ? FOrder->SourceRow(current.row()) : -1;
    // Blanks around the filter text are ignored.
    FOrder->SetFilterText(ResultFilter->text().trimmed());
    const QModelIndex kept = row < 0 ? QModelIndex() : FOrder->mapFromSource(FResults->index(row, 0));
    if (kept.isValid())
      fl->scrollTo(kept);
    else if (row >= 0 && FOrder->rowCount() > 0)
      fl->setCurrentIndex(FOrder->index(0, 0));
  });
}

// Runs after every page, menu and toolbar is built, so every buddied label is found. "File&Masks"
// names its field "FileMasks" and "&Filter: " gives "Filter". Fields that already have a name,
// such as the date pickers, keep it.
void TfrmTQelFileGrep::LabelFields() {
  // A field's accessible name is its label's text.
  for (QLabel* label : findChildren<QLabel*>())
    if (QWidget* field = label->buddy(); field && field->accessibleName().isEmpty())
      field->setAccessibleName(label->text().remove(QLatin1Char('&')).trimmed().remove(QLatin1Char(':')));
}

// The single place where sorting changes: it sets FOrder and brings the header arrow and the menu
// checks in line, then scrolls to the current row, which FOrder keeps current across the re-sort.
void TfrmTQelFileGrep::SortBy(int Column, Qt::SortOrder Order) {
  FOrder->SetSort(Column, Order);
  QHeaderView* header = fl->horizontalHeader();
  header->setSortIndicatorShown(Column >= 0);
  if (Column >= 0) header->setSortIndicator(Column, Order);
  // Descending is found by object name and the separator is not checkable; every other checkable
  // action is a column whose data is compared with Column.
  for (QAction* a : SortMenu->actions()) {
    if (a->objectName() == QStringLiteral("SortDescending"))
      a->setChecked(Order == Qt::DescendingOrder);
    else if (a->isCheckable())
      a->setChecked(a->data().toInt() == Column);
  }
  if (fl->currentIndex().isValid()) fl->scrollTo(fl->currentIndex());
}

// Each of the six entries pairs one of the component's date bounds with the pickers that show it,
// so ControlsToComponent and ComponentToControls walk one table in opposite directions.
std::array<TfrmTQelFileGrep::TDateBound, kQelFsCheckDateCount> TfrmTQelFileGrep::DateBounds() const {
  return {{{lf->CreatedAfter(), FCreated.MinDate, FCreated.MinTime},
           {lf->CreatedBefore(), FCreated.MaxDate, FCreated.MaxTime},
           {lf->AccessedAfter(), FAccessed.MinDate, FAccessed.MinTime},
           {lf->AccessedBefore(), FAccessed.MaxDate, FAccessed.MaxTime},
           {lf->ModifiedAfter(), FModified.MinDate, FModified.MinTime},
           {lf->ModifiedBefore(), FModified.MaxDate, FModified.MaxTime}}};
}

// --- handlers ---

void TfrmTQelFileGrep::FormCreate() {
  // The found-file handler copies each record into the pending batch. The three cb*Click calls set
  // the date boxes' enabled state from their check boxes.
  lf->OnFound = [this](TObject* s, PQelFsFileRecord r) { lfFound(s, r); };
  dirlabel->clear();
  PageControl1->setCurrentIndex(0);
  cbCreatedClick();
  cbModifiedClick();
  cbAccessedClick();
}

TQelFsFileAttributes TfrmTQelFileGrep::AttributeSet() const {
  // With LimitAttr checked the set is fmAnyfile alone, whatever AttrBox shows; unchecked with
  // nothing ticked gives an empty set.
  if (LimitAttr->isChecked()) return {fmAnyfile};
  static constexpr TQelFsFileAttribute kItems[] = {fmReadOnly, fmHidden, fmSystem, fmArchive};
  TQelFsFileAttributes set;
  for (int i = 0; i < 4; ++i)
    if (AttrBox->item(i)->checkState() == Qt::Checked) set.Include(kItems[i]);
  return set;
}

TQelFsCheckDates TfrmTQelFileGrep::CheckDateSet() const {
  TQelFsCheckDates set;
  // A checked group asks for both of its bounds; this window never sets one without the other.
  if (FCreated.Check->isChecked()) set.Include(scdCreateAfter).Include(scdCreateBefore);
  if (FAccessed.Check->isChecked()) set.Include(scdAccessedAfter).Include(scdAccessedBefore);
  if (FModified.Check->isChecked()) set.Include(scdModifiedAfter).Include(scdModifiedBefore);
  return set;
}

void TfrmTQelFileGrep::Button1Click() { StartSearch(false); }

// Start refused: the message, the status (when Status is given), and the
// page and field the problem is in, the field's text selected.
void TfrmTQelFileGrep::RefuseStart(const QString& Message, const QString& Status, QWidget* Page, QLineEdit* Field) {
  // The message box comes first; the status line changes only when Status is given, so a size
  // error leaves the previous status in place.
  QelMessageBox(this, Message, mtError, mbOK);
  if (!Status.isEmpty()) StatusText->setText(Status);
  PageControl1->setCurrentWidget(Page);
  Field->setFocus();
  Field->selectAll();
}

// Serves the Start button (Live false) and the typed-mask search (Live true). A live search stays
// silent on refusal, skips the histories and the index warning, and ends without a message box.
void TfrmTQelFileGrep::StartSearch(bool Live) {
  // Both sizes are converted before anything changes, so a bad number
  // leaves the window idle with its list and says why.
  const std::optional<std::int64_t> minSize = SizeFromText(MinSize->text());
  const std::optional<std::int64_t> maxSize = SizeFromText(MaxSize->text());
  if (!minSize || !maxSize) {
    // When both sizes fail, the Min field is the one named and selected.
    QLineEdit* bad = minSize ? MaxSize : MinSize;
    // A live search returns with no message and no change of page or focus.
    if (!Live) RefuseStart(SizeProblem(bad->text()), QString(), TabSheet3, bad);
    return;
  }
  // A folder that is not there would end at once as if nothing matched.
  const QString folder = StartFolderProblem();
  if (!folder.isEmpty()) {
    if (!Live) RefuseStart(folder, folder, TabSheet1, EditStartDir);
    return;
  }
  // The component would run with the previous expression, or none: the
  // window stays idle and says why, and where.
  const QString problem = ExpressionProblem();
  if (!problem.isEmpty()) {
    if (Live) return;
    // The status line keeps the problem until the expression field changes and EditContentChange
    // replaces it.
    RefuseStart(QStr(SInvalidSearchExpression) + QStringLiteral("\n\n") + problem, problem, TabSheet3, EditContent);
    // The token the compiler could not take, or the cursor at the end.
    TQelSyntaxPlace place;
    TSegment code;
    // Compiled again only for the place; ExpressionProblem keeps just its message.
    if (!CompileExpression(Str(EditContent->text()), code, nullptr, &place)) {
      if (place.Length == 0)
        EditContent->setCursorPosition(int(place.Offset));
      else
        EditContent->setSelection(int(place.Offset), int(place.Length));
    }
    return;
  }

  if (!Live) {
    // Only searches started by the user enter the field histories.
    FMaskHistory->Add(EditFileMasks->text());
    FDirHistory->Add(EditStartDir->text());
    FContentHistory->Add(EditContent->text());
  }

  // FLiveAgain is cleared, so a live restart asked for during a previous search does not start a
  // second time after this one.
  FLive = Live;
  FLiveAgain = false;
  FSearching = true;
  FStopped = false;
  Button1->setEnabled(false);
  Button2->setEnabled(true);
  // The expression is in use while the search runs.
  BuildButton->setEnabled(false);
  UpdateSearchActions();
  // The counter is stopped before the model it reports into is cleared, and the preview is emptied
  // since its row is gone.
  FHitCounter->Stop();
  FPreview->ShowFile(QString(), {});
  FResults->Clear();
  // FTotalsShown false keeps the status totals empty until EndOfSearch; FTotalHits -1 means no
  // total yet.
  FTotalsShown = false;
  FTotalHits = -1;
  FStartedMs = QDateTime::currentMSecsSinceEpoch();
  FLastQuery.Expression = EditContent->text();
  // The options are read from the same boxes ControlsToComponent gives lf below, so the preview
  // and the hit counter test as the search does.
  FLastQuery.Options = {cs->isChecked(),
                        ww->isChecked(),
                        wb->isChecked() ? wbNonWordChars : wbSpaces,
                        lf->SearchOptions()->NearestLength(),
                        lf->AnySingleCharacter(),
                        lf->AnySequenceCharacter()};
  FLastQuery.Sources = lf->SourceBounds();
  FLastQuery.Sources.Archives = InsideArchives->isChecked();
  FLastQuery.Sources.Documents = InsideDocuments->isChecked();
  FProblems.clear();
  FFolderProblems = FFileProblems = 0;
  UpdateProblems();
  StatusText->clear();
  // The sizes were checked above, so the values handed over are known to have converted.
  ControlsToComponent(*minSize, *maxSize);

  // The expression as the search compiles it, once: the index, the preview
  // and the hit counts read the same query.
  FLastQuery.Query = lf->GetSearchString().empty() ? nullptr : lf->Refine()->Query();
  std::string indexError;
  // The index service gives the walk of the trees it watches, and a search
  // it cannot give asks the database once it reads a file. A search inside
  // archives or documents is not the service's: it walks, narrowed by the
  // trees indexed with its inside options (Update index with the same
  // boxes checked).
  const bool useIndex = UseIndex->isChecked();
  // A socket path is asked for only when the index is in use and neither archives nor documents
  // are searched; FService stays null otherwise.
  const std::string socket = useIndex && !FLastQuery.Sources.Any() ? QelServiceSocketPath() : std::string();
  FService = socket.empty() ? nullptr
                            : std::make_shared<TQelServiceSource>(socket, lf->GetSearchString(),
                                                                  lf->Refine()->ContentOptions(), true);
  lf->SetWalkSource(FService);
  // Without the index or an expression there is no content filter; with the service a deferred
  // filter over the start folders; otherwise the default index filter, which may fill indexError.
  if (!useIndex || !FLastQuery.Query)
    lf->SetContentFilter(nullptr);
  else if (FService)
    lf->SetContentFilter(std::make_shared<TQelDeferredIndexFilter>(FLastQuery.Query, StartDirNames()));
  else
    lf->SetContentFilter(DefaultIndexFilter(*FLastQuery.Query, StartDirNames(), indexError, FLastQuery.Sources));
  // An index problem is only a warning: the search still runs, and a live search stays quiet about
  // it.
  if (!indexError.empty() && !Live) QelMessageBox(this, QString::fromStdString(indexError), mtWarning, mbOK);

  // The Hits column takes what the content test counts as it reads.
  lf->SetHitReport(FLastQuery.Query ? TQelHitMode::Count : TQelHitMode::None);
  // Cleared before Execute, so the end events of this run decide whether lfEnd still has work to
  // do.
  FEndAnnounced = false;
  try {
    lf->Execute();
  } catch (const Exception& e) {
    // No end event will come: back to idle with the reason.
    QelMessageBox(this, QStr(e.Message()), mtError, mbOK);
    SetIdle();
  } catch (const std::exception& e) {
    QelMessageBox(this, QString::fromLocal8Bit(e.what()), mtError, mbOK);
    SetIdle();
  }
}

// One file name per entry of the start field; blank entries are kept here, while
// StartFolderProblem skips them.
std::vector<std::string> TfrmTQelFileGrep::StartDirNames() const {
  std::vector<std::string> names;
  for (const String& dir : SplitDirText(Str(EditStartDir->text()))) names.push_back(StringToFileName(dir));
  return names;
}

// Returns the first problem in field order, or an empty string when every named folder is there.
// Blank entries are skipped; if none remains, the field counts as empty.
QString TfrmTQelFileGrep::StartFolderProblem() const {
  bool any = false;
  for (const String& dir : SplitDirText(Str(EditStartDir->text()))) {
    if (dir.empty()) continue;
    any = true;
    struct stat st;
    const QString shown = QStr(dir);
    if (::stat(StringToFileName(dir).c_str(), &st) != 0) {
      // Only missing-path errors refuse: a folder that stat fails on for another reason, such as
      // EACCES, passes this check.
      if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
        return QStringLiteral("The folder \"%1\" does not exist.").arg(shown);
    } else if (!S_ISDIR(st.st_mode)) {
      return QStringLiteral("\"%1\" is not a folder.").arg(shown);
    }
  }
  return any ? QString() : QStringLiteral("Give a folder to search in: StartDirectory is empty.");
}

void TfrmTQelFileGrep::PauseClick() {
  // When idle, the action is only brought back in line, which unchecks it since lf is not paused.
  if (!FSearching) {
    UpdateSearchActions();
    return;
  }
  // The click has already toggled the action, so its checked state is the wanted one.
  lf->SetPaused(PauseAction->isChecked());
  StatusText->setText(lf->Paused() ? QStringLiteral("Paused: Resume (Ctrl+P) goes on, Stop ends the search")
                                   : QString());
  UpdateSearchActions();
}

void TfrmTQelFileGrep::UpdateSearchActions() {
  StartAction->setEnabled(!FSearching);
  StopAction->setEnabled(FSearching);
  PauseAction->setEnabled(FSearching);
  // The pause state comes from lf, not from the action, so every caller leaves the action matching
  // the component.
  const bool paused = lf->Paused();
  PauseAction->setChecked(paused);
  PauseAction->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
  PauseAction->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

// The index is updated on a thread of its own; the window says how far it
// got and, at the end, what was done.
void TfrmTQelFileGrep::UpdateIndexClick() {
  // A second click while an update runs does nothing.
  if (FIndexUpdate->Running()) return;
  const QString folder = StartFolderProblem();
  if (!folder.isEmpty()) {
    QelMessageBox(this, folder, mtError, mbOK);
    return;
  }
  // Kept for IndexFinished, which asks the service to watch exactly these roots even if the field
  // changes meanwhile.
  FIndexRoots = StartDirNames();
  // Indexed as the inside boxes ask: searches with them then use the index.
  TQelSourceOptions sources;
  sources.Archives = InsideArchives->isChecked();
  sources.Documents = InsideDocuments->isChecked();
  FIndexUpdate->Start(FIndexRoots, sources);
  UpdateIndex->setEnabled(false);
  CancelIndex->show();
  StatusText->setText(QStringLiteral("Indexing..."));
}

void TfrmTQelFileGrep::IndexProgress(const QString& Dir, qint64 FilesSeen, qint64 FilesRead, qint64 BytesRead) {
  const QLocale locale;
  // With an English locale this reads like "Indexing /src: 1,204 files seen, 300 read (12.5 MiB)".
  StatusText->setText(QStringLiteral("Indexing %1: %2 files seen, %3 read (%4)")
                          .arg(Dir, locale.toString(FilesSeen), locale.toString(FilesRead),
                               locale.formattedDataSize(BytesRead, 1, QLocale::DataSizeIecFormat)));
}

void TfrmTQelFileGrep::IndexFinished(bool Cancelled, const QString& Problems, qint64 FilesRead, qint64 FilesRemoved,
                                     double Seconds) {
  UpdateIndex->setEnabled(true);
  CancelIndex->hide();
  const QLocale locale;
  // Seconds keep two decimals under 10 and one from 10 up: 3.456 shows as 3.46 and 12.34 as 12.3.
  QString text = Cancelled ? QStringLiteral("Index update cancelled after %1 files read; what was indexed is kept.")
                                 .arg(locale.toString(FilesRead))
                           : QStringLiteral("Index updated: %1 files read, %2 removed in %3 s.")
                                 .arg(locale.toString(FilesRead), locale.toString(FilesRemoved),
                                      QString::number(Seconds, 'f', Seconds < 10 ? 2 : 1));
  QString problems = Problems;
  // The index service watches what was indexed: started when it does not
  // run, as qelgrep next to this program.
  if (!Cancelled) {
    // Empty means watching began or there is no socket path; otherwise its text joins the
    // problems.
    const std::string service = WatchIndexedRoots(FIndexRoots);
    if (!service.empty())
      problems += (problems.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(service);
  }
  StatusText->setText(text);
  if (!problems.isEmpty()) text += QStringLiteral("\n\n") + problems;
  // Information only for a complete update without problems; a cancel or any problem is a warning.
  // No box appears once the window is closing.
  if (!FClosing && !ApplicationTerminated())
    QelMessageBox(this, text, problems.isEmpty() && !Cancelled ? mtInformation : mtWarning, mbOK);
}

// True only when there is a socket path, the service answers, there is at least one start folder,
// and each folder's real path lies under a watched root. A folder whose real path is not found
// counts as unwatched.
bool TfrmTQelFileGrep::ServiceWatchesStartDirs() const {
  const std::string socket = QelServiceSocketPath();
  std::vector<TQelRootStatus> roots;
  std::string error;
  if (socket.empty() || !QelServiceStatus(socket, roots, error)) return false;
  const std::vector<std::string> dirs = StartDirNames();
  if (dirs.empty()) return false;
  for (const std::string& dir : dirs) {
    const std::string real = RealPath(dir);
    bool watched = false;
    for (const TQelRootStatus& r : roots)
      watched = watched || (r.Watched && !real.empty() && CoveringRoot({{r.Path, 0, 0}}, real) == r.Path);
    if (!watched) return false;
  }
  return true;
}

void TfrmTQelFileGrep::MasksEdited() {
  // A live search needs the index, an empty expression and no user-started search running; each
  // edit restarts the delay.
  if (!UseIndex->isChecked() || !EditContent->text().isEmpty() || (FSearching && !FLive)) return;
  FLiveTimer->start();
}

void TfrmTQelFileGrep::LiveSearch() {
  if (FSearching) {
    // The one running gives way; the next starts at its end.
    if (FLive) {
      FLiveAgain = true;
      lf->Cancel();
    }
    return;
  }
  // Checked again at the timeout, since the fields may have changed during the delay; the service
  // is queried only after the cheap tests pass.
  if (!EditContent->text().isEmpty() || EditFileMasks->text().trimmed().isEmpty() || !ServiceWatchesStartDirs()) return;
  StartSearch(true);
}

std::string TfrmTQelFileGrep::WatchIndexedRoots(const std::vector<std::string>& Dirs) const {
  // Returns an empty string on success or when there is no socket path. Folders whose real path is
  // not found are dropped, and with none left nothing is started.
  const std::string socket = QelServiceSocketPath();
  if (socket.empty()) return {};
  std::vector<std::string> roots;
  for (const std::string& dir : Dirs)
    if (const std::string real = RealPath(dir); !real.empty()) roots.push_back(real);
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/qelgrep");
  // A qelgrep beside this program is preferred; otherwise the bare name is used.
  const std::string program = QFileInfo(beside).isExecutable() ? beside.toStdString() : std::string("qelgrep");
  std::string error;
  if (!roots.empty() && (!QelStartService(program, socket, error) || !QelServiceWatch(socket, roots, error)))
    return error + "; searches of these folders walk them";
  return {};
}

void TfrmTQelFileGrep::ControlsToComponent(std::int64_t MinSizeValue, std::int64_t MaxSizeValue) {
  // Called by StartSearch with converted sizes and by StoreSettings with fallbacks, so lf always
  // receives numbers. The search string goes last, and StoreSettings silences OnTemplateInvalid
  // around this call.
  const TQelFsFileAttributes attributes = AttributeSet();
  lf->SetCheckDates(CheckDateSet());
  lf->SetFileMasks(Str(EditFileMasks->text()));
  lf->SetRecurseSubDirs(RecurseSubDirs->isChecked());
  lf->SetDirs(Str(EditStartDir->text()));
  lf->SetExcludeDirMasks(Str(EditExcludeDirs->text()));
  lf->SetMinSize(MinSizeValue);
  lf->SetMaxSize(MaxSizeValue);
  // Every date bound takes its picker pair's combined date and time, whether or not its group is
  // checked; CheckDateSet decides which bounds are tested.
  for (const auto& b : DateBounds()) b.bound->SetDateTimeValue(QtToDateTime(b.date->date(), b.time->time()));
  lf->SetAttributes(attributes);
  lf->SetThreadedSearch(Threaded->isChecked());
  lf->SetSearchArchives(InsideArchives->isChecked());
  lf->SetSearchDocuments(InsideDocuments->isChecked());
  lf->SearchOptions()->SetMatchCase(cs->isChecked());
  lf->SearchOptions()->SetWholeWordsOnly(ww->isChecked());
  lf->SearchOptions()->SetWordBreaks(wb->isChecked() ? wbNonWordChars : wbSpaces);
  lf->SetSearchString(Str(EditContent->text()));
}

void TfrmTQelFileGrep::ComponentToControls() {
  // The reverse of ControlsToComponent, used after settings have been loaded into lf.
  EditFileMasks->setText(QStr(lf->FileMasks()));
  EditStartDir->setText(QStr(lf->Dirs()));
  EditExcludeDirs->setText(QStr(lf->ExcludeDirMasks()));
  RecurseSubDirs->setChecked(lf->RecurseSubDirs());
  MinSize->setText(QString::number(lf->MinSize()));
  MaxSize->setText(QString::number(lf->MaxSize()));
  for (const auto& b : DateBounds()) {
    const QDateTime value = DateTimeToQt(b.bound->DateTimeValue());
    b.date->setDate(value.date());
    b.time->setTime(value.time());
  }
  const TQelFsCheckDates dates = lf->CheckDates();
  // A group shows checked when either of its bounds is set.
  FCreated.Check->setChecked(dates.Contains(scdCreateAfter) || dates.Contains(scdCreateBefore));
  FAccessed.Check->setChecked(dates.Contains(scdAccessedAfter) || dates.Contains(scdAccessedBefore));
  FModified.Check->setChecked(dates.Contains(scdModifiedAfter) || dates.Contains(scdModifiedBefore));
  const TQelFsFileAttributes attributes = lf->Attributes();
  LimitAttr->setChecked(attributes.Contains(fmAnyfile));
  static constexpr TQelFsFileAttribute kItems[] = {fmReadOnly, fmHidden, fmSystem, fmArchive};
  // Same item order as AttributeSet.
  for (int i = 0; i < 4; ++i)
    AttrBox->item(i)->setCheckState(attributes.Contains(kItems[i]) ? Qt::Checked : Qt::Unchecked);
  Threaded->setChecked(lf->ThreadedSearch());
  InsideArchives->setChecked(lf->SearchArchives());
  InsideDocuments->setChecked(lf->SearchDocuments());
  cs->setChecked(lf->SearchOptions()->MatchCase());
  ww->setChecked(lf->SearchOptions()->WholeWordsOnly());
  wb->setChecked(lf->SearchOptions()->WordBreaks() == wbNonWordChars);
  // Setting the text fires textChanged, so the expression is checked and the field marked.
  EditContent->setText(QStr(lf->GetSearchString()));
}

void TfrmTQelFileGrep::LoadSettings() {
  // Without an active settings store the window keeps its built defaults.
  if (!FSettings.Active()) return;
  if (FSettings.Ini()->SectionExists(FSettings.SubSection(u"lf"))) {
    // A stored expression that no longer compiles is left out quietly
    // here; the window starts with the previous (empty) one.
    const TNotifyEvent invalid = lf->OnTemplateInvalid;
    // The handler is swapped only for the load, so a bad stored expression is reported as a
    // settings problem; the previous handler then returns.
    lf->OnTemplateInvalid = [](TObject*) { ReportSettingsProblem(u"the stored search expression is invalid"); };
    FSettings.LoadComponent(u"lf", *lf);
    lf->OnTemplateInvalid = invalid;
    ComponentToControls();
  }
  // Kept by the window, not the component: the component's default word
  // breaks differ from the window's, and the index is the window's choice.
  TQelIniCtrl* ini = FSettings.Ini();
  // Absent keys give the defaults: punctuation ends words and the index is used.
  wb->setChecked(ini->ReadBool(FSettings.Section(), u"PunctuationEndsWords", true));
  UseIndex->setChecked(ini->ReadBool(FSettings.Section(), u"UseIndex", true));
  FSettings.LoadColumnWidths(fl->horizontalHeader());
  for (TQelFieldHistory* h : {FMaskHistory, FDirHistory, FContentHistory}) h->Load(FSettings);
  const String splitter = FSettings.Ini()->ReadString(FSettings.Section(), u"Splitter", String());
  // The splitter state is stored as Base64 text; an absent value leaves the stretch factors set in
  // the constructor.
  if (!splitter.empty()) ResultSplitter->restoreState(QByteArray::fromBase64(QStr(splitter).toLatin1()));
  // A restored geometry places the window, so showEvent must not centre it.
  if (FSettings.LoadGeometry(this)) FCentred = true;
}

void TfrmTQelFileGrep::StoreSettings() {
  if (!FSettings.Active()) return;
  // What the controls show now; sizes that do not convert, and an
  // expression that does not compile, keep what lf holds.
  const auto minSize = SizeFromText(MinSize->text());
  const auto maxSize = SizeFromText(MaxSize->text());
  const TNotifyEvent invalid = lf->OnTemplateInvalid;
  // A no-op handler, so storing raises no complaint about the field's text.
  lf->OnTemplateInvalid = [](TObject*) {};
  ControlsToComponent(minSize.value_or(lf->MinSize()), maxSize.value_or(lf->MaxSize()));
  lf->OnTemplateInvalid = invalid;
  FSettings.SaveComponent(u"lf", *lf);
  FSettings.Ini()->WriteBool(FSettings.Section(), u"PunctuationEndsWords", wb->isChecked());
  FSettings.Ini()->WriteBool(FSettings.Section(), u"UseIndex", UseIndex->isChecked());
  FSettings.SaveColumnWidths(fl->horizontalHeader());
  for (const TQelFieldHistory* h : {FMaskHistory, FDirHistory, FContentHistory}) h->Save(FSettings);
  // Base64 keeps the splitter's binary state as plain text, which LoadSettings decodes.
  FSettings.Ini()->WriteString(FSettings.Section(), u"Splitter",
                               Str(QString::fromLatin1(ResultSplitter->saveState().toBase64())));
  FSettings.SaveGeometry(this);
}

void TfrmTQelFileGrep::Button2Click() {
  // Stop does not go idle here; the component's cancel event does that through EndOfSearch.
  lf->Cancel();
  // A held walk sees the cancel only once it may go on.
  if (lf->Paused()) lf->SetPaused(false);
  UpdateSearchActions();
}

void TfrmTQelFileGrep::QelDockSpeedButton1Click() {
  // The chosen folder replaces the whole field, even when it held several.
  const QString dir = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Select Directory"), EditStartDir->text(),
      QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
  if (!dir.isEmpty()) EditStartDir->setText(QDir::toNativeSeparators(dir));
}

// The builder opens on the field's text as it stands, valid or not. lf's
// own builder would show lf's expression, which keeps the previous one when
// the text does not compile; so the window shows the builder through an
// expression component of its own, set up as lf sets up its own, and hands
// lf what compiles.
void TfrmTQelFileGrep::BuildButtonClick() {
  const String text = Str(EditContent->text());
  // lf first takes the field's text, if it compiles, with the current boxes.
  ContentToComponent(text);
  TQelRefine builder;
  builder.SetAnySingleCharacter(lf->AnySingleCharacter());
  builder.SetAnySequenceCharacter(lf->AnySequenceCharacter());
  builder.SetDlgBuilderOptions(lf->DlgBuilderOptions());
  builder.OnDlgCustomize = lf->OnDlgCustomize;
  builder.OnDlgHelpClick = lf->OnDlgHelpClick;
  builder.SetNearestLength(lf->SearchOptions()->NearestLength());
  builder.SetMatchCase(cs->isChecked());
  builder.SetWholeWordsOnly(ww->isChecked());
  builder.SetWordBreaks(wb->isChecked() ? wbNonWordChars : wbSpaces);
  builder.SetTemplate(text);
  // When the builder is dismissed without a result, the field and lf stay as they were.
  if (!builder.ShowDialog(nullptr, -1, -1)) return;
  cs->setChecked(builder.MatchCase());
  ww->setChecked(builder.WholeWordsOnly());
  // Setting the text fires EditContentChange, which marks the field; lf then gets the builder's
  // expression if it compiles.
  EditContent->setText(QStr(builder.Template()));
  ContentToComponent(builder.Template());
}

void TfrmTQelFileGrep::ContentToComponent(const String& Text) {
  lf->SearchOptions()->SetMatchCase(cs->isChecked());
  lf->SearchOptions()->SetWholeWordsOnly(ww->isChecked());
  lf->SearchOptions()->SetWordBreaks(wb->isChecked() ? wbNonWordChars : wbSpaces);
  // The field shows what does not compile; lf's own box would say it again.
  if (ExpressionProblem().isEmpty()) lf->SetSearchString(Text);
}

QString TfrmTQelFileGrep::ExpressionProblem() {
  // Returns an empty string when the expression is fine or absent, otherwise a message for the
  // user.
  const String text = Str(EditContent->text());
  // No expression: every file that passes the other criteria.
  if (text.empty()) return {};
  // The checker gets the case and whole-word settings so its parse matches lf's.
  FChecker->SetMatchCase(cs->isChecked());
  FChecker->SetWholeWordsOnly(ww->isChecked());
  if (FChecker->ParseTemplate(text)) return {};
  // The component numbers lines of the text it compiles, which ends in a
  // line feed of its own; the window says where, in the user's terms.
  TQelSyntaxPlace place;
  TSegment code;
  // A syntax error gets a placed message. When the text compiles here but the checker still
  // rejects it, its error lines are joined with "; ", or the generic message is used when it gave
  // none.
  if (!CompileExpression(text, code, nullptr, &place)) return SyntaxProblem(EditContent->text(), place);
  QStringList lines;
  for (const String& line : FChecker->Errors())
    if (!line.empty()) lines << QStr(line);
  return lines.isEmpty() ? QStr(SInvalidSearchExpression) : lines.join(QStringLiteral("; "));
}

void TfrmTQelFileGrep::EditContentChange() {
  const QString problem = ExpressionProblem();
  // The property lets style rules see the state; the explicit stylesheet draws the red border.
  EditContent->setProperty("invalid", !problem.isEmpty());
  EditContent->setStyleSheet(problem.isEmpty() ? QString()
                                               : QStringLiteral("QLineEdit { border: 2px solid #d01010; }"));
  EditContent->setToolTip(problem);
  // Once the expression is valid, a refused start's message gives way to the totals, which are
  // empty if no search has ended.
  if (problem.isEmpty()) StatusText->setText(StatusTotals());
}

void TfrmTQelFileGrep::StartIfIdle() {
  // Enter, F5, Ctrl+Return and the Start action all come here.
  if (!FSearching && Button1->isEnabled()) Button1Click();
}

void TfrmTQelFileGrep::cbCreatedClick() { SetChildControlsEnabled(FCreated.Box, FCreated.Check->isChecked()); }
void TfrmTQelFileGrep::cbAccessedClick() { SetChildControlsEnabled(FAccessed.Box, FAccessed.Check->isChecked()); }
void TfrmTQelFileGrep::cbModifiedClick() { SetChildControlsEnabled(FModified.Box, FModified.Check->isChecked()); }

void TfrmTQelFileGrep::lfFound(TObject* Sender, PQelFsFileRecord filedata) {
  (void)Sender;
  // The record is reused for the next file: copy it now. Files of one
  // directory come together and share one copy of its text. A row joins the
  // batch waiting for the UI; only the first of a batch posts a work item,
  // which starts the timer that takes the batch (the end of the search
  // takes what is left before its own work).
  if (filedata->Directory != FLastDirectory) {
    // FLastDirectory and its text are touched only by the reporting thread, outside the lock; a
    // new directory makes one QString that the following rows share.
    FLastDirectory = filedata->Directory;
    FLastDirectoryText = QStr(FLastDirectory);
  }
  // Hits comes with the record; EndOfSearch treats a negative count as not known.
  TQelResultRow row{QStr(filedata->FileName), FLastDirectoryText,     filedata->FileSize, filedata->CreateDate,
                    filedata->LastAccess,     filedata->LastModified, filedata->Hits};
  bool post;
  {
    std::lock_guard<std::mutex> g(FInboxLock);
    FPendingRows.push_back(std::move(row));
    // Only the first row after a take posts; the rest just join the vector.
    post = !FRowsPosted;
    FRowsPosted = true;
  }
  if (!post) return;
  // The posted work only starts the timer, so rows keep gathering for kFlushDelay before
  // TakePendingRows takes them together.
  Deliver([this] {
    if (!FRowsTimer->isActive()) FRowsTimer->start();
  });
}

void TfrmTQelFileGrep::TakePendingRows() {
  // Stopped first, since EndOfSearch and lfEnd call this directly; no timeout then follows for a
  // batch already taken.
  FRowsTimer->stop();
  // The batch's vector and the model's queue trade places with FSpareRows,
  // so the worker fills a vector that already has room for a batch.
  {
    std::lock_guard<std::mutex> g(FInboxLock);
    FSpareRows.swap(FPendingRows);
    // Clearing FRowsPosted under the lock lets the next found row post again.
    FRowsPosted = false;
  }
  FResults->Append(std::move(FSpareRows));
  // Whatever Append left in FSpareRows is cleared, so the next swap hands the worker an empty
  // vector.
  FSpareRows.clear();
  FResults->Flush();
}

void TfrmTQelFileGrep::lfDirChange(TObject* Sender, const String& filename) {
  (void)Sender;
  // Only the latest directory is worth showing: one label update per burst.
  {
    std::lock_guard<std::mutex> g(FInboxLock);
    // The newest directory overwrites any earlier one; only the first report since the label was
    // last updated posts.
    FPendingDir = filename;
    if (FDirPosted) return;
    FDirPosted = true;
  }
  Deliver([this] {
    if (!FDirTimer->isActive()) FDirTimer->start();
  });
}

void TfrmTQelFileGrep::ShowPendingDir() {
  String dir;
  {
    std::lock_guard<std::mutex> g(FInboxLock);
    // The swap takes the directory and leaves FPendingDir empty, both under the lock.
    dir.swap(FPendingDir);
    FDirPosted = false;
  }
  dirlabel->setText(QStr(dir));
}

void TfrmTQelFileGrep::lfFinished(TObject* Sender) {
  (void)Sender;
  // Marks the end as reported, so lfEnd does not queue a second end.
  FEndAnnounced = true;
  Deliver([this] { EndOfSearch(QStringLiteral("Finished!")); });
}

void TfrmTQelFileGrep::lfCancel(TObject* Sender) {
  (void)Sender;
  FEndAnnounced = true;
  Deliver([this] { EndOfSearch(QStringLiteral("Cancelled")); });
}

void TfrmTQelFileGrep::lfEnd(TObject* Sender) {
  (void)Sender;
  // lfEnd covers an end that neither finished nor cancelled announced; it only takes the rows and
  // goes idle, with no totals or message. FSearching guards against a search that is already idle.
  if (FEndAnnounced) return;
  Deliver([this] {
    if (!FSearching) return;
    TakePendingRows();
    SetIdle();
  });
}

void TfrmTQelFileGrep::lfDirError(TObject* Sender, const String& dir, int error) {
  (void)Sender;
  // The path is converted on the reporting thread and the copy travels with the work.
  Deliver([this, path = QStr(dir), error] { AddProblem(true, path, error); });
}

void TfrmTQelFileGrep::lfFileError(TObject* Sender, const String& filename, int error) {
  (void)Sender;
  Deliver([this, path = QStr(filename), error] { AddProblem(false, path, error); });
}

void TfrmTQelFileGrep::AddProblem(bool Folder, const QString& Path, int Error) {
  // Each problem keeps its text for the dialog; the folder and file counts feed the link.
  const QString reason = QString::fromStdString(ContentErrorText(Error));
  FProblems << QStringLiteral("%1: %2").arg(Path, reason);
  ++(Folder ? FFolderProblems : FFileProblems);
  UpdateProblems();
}

void TfrmTQelFileGrep::UpdateProblems() {
  if (FProblems.isEmpty()) {
    ProblemsLabel->hide();
    ProblemsLabel->clear();
    return;
  }
  const auto count = [](int n, const char* one, const char* many) {
    // Two folder problems and one file problem read "2 folders and 1 file could not be read".
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
  };
  QStringList parts;
  if (FFolderProblems) parts << count(FFolderProblems, "folder", "folders");
  if (FFileProblems) parts << count(FFileProblems, "file", "files");
  // The href's value is never read: any click on the link opens ShowProblems.
  ProblemsLabel->setText(QStringLiteral("<a href=\"problems\">%1 could not be read</a>")
                             .arg(parts.join(QStringLiteral(" and ")).toHtmlEscaped()));
  ProblemsLabel->show();
}

void TfrmTQelFileGrep::ShowProblems() {
  // Not modal and deleted on close, so each click opens a fresh list of the problems as they stand
  // then.
  auto* box = new QDialog(this);
  box->setObjectName(QStringLiteral("ProblemsDialog"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QStringLiteral("Could not be read"));
  auto* list = new QPlainTextEdit(FProblems.join(QLatin1Char('\n')), box);
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
  connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(list);
  layout->addWidget(buttons);
  box->resize(600, 300);
  box->show();
}

// Reached through Deliver for both the finished and the cancelled end, with the word to show.
void TfrmTQelFileGrep::EndOfSearch(const QString& Message) {
  // The last batch comes first, so the totals and the column fitting see every row delivered
  // before the end.
  TakePendingRows();
  FSeconds = double(QDateTime::currentMSecsSinceEpoch() - FStartedMs) / 1000.0;
  FTotalsShown = true;
  // Only the cancel event passes "Cancelled", so FStopped marks a partial list.
  FStopped = Message == QStringLiteral("Cancelled");
  FitColumns();
  // The list is one key away (F6), its first row chosen.
  if (!fl->currentIndex().isValid() && FOrder->rowCount() > 0) fl->setCurrentIndex(FOrder->index(0, 0));
  if (!FLastQuery.Expression.isEmpty() && FResults->rowCount() > 0) {
    // The search counted the hits as it read the files; only a file it
    // could not count (read inside a container) is read again.
    QStringList paths;
    paths.reserve(FResults->rowCount());
    FKnownHits = 0;
    bool unknown = false;
    // One path entry per model row: empty when the row's count is known, the file's path when it
    // is negative, so the counter's row numbers address FResults rows. Hits of 3, -1 and 2 give
    // FKnownHits 5 and one path to count.
    for (int i = 0; i < FResults->rowCount(); ++i) {
      const TQelResultRow& row = FResults->Row(i);
      if (row.Hits >= 0) {
        FKnownHits += row.Hits;
        paths << QString();
      } else {
        paths << ResultPath(row);
        unknown = true;
      }
    }
    if (unknown) {
      // HitsCounted completes the total; meanwhile the status says counting hits.
      FHitCounter->Start(std::move(paths), FLastQuery);
    } else {
      FTotalHits = FKnownHits;
    }
  } else {
    // No expression keeps -1, so no hits are shown; an expression with no rows gives 0 hits.
    FTotalHits = FLastQuery.Expression.isEmpty() ? -1 : 0;
  }
  UpdateTotals();
  // No message once the application is closing: nobody is there to read it,
  // nor for a search started by typing.
  if (!FClosing && !ApplicationTerminated() && !FLive) QelMessageBox(this, Message, mtCustom, mbOK);
  // Idle comes before a waiting live search restarts, since LiveSearch refuses while FSearching is
  // set.
  SetIdle();
  if (FLiveAgain) {
    FLiveAgain = false;
    LiveSearch();
  }
}

// Returns the window to idle; reached from EndOfSearch, from lfEnd's fallback and when Execute
// throws.
void TfrmTQelFileGrep::SetIdle() {
  FSearching = false;
  // A held component is let go, so a later search does not start paused.
  if (lf->Paused()) lf->SetPaused(false);
  Button1->setEnabled(true);
  Button2->setEnabled(false);
  BuildButton->setEnabled(true);
  UpdateSearchActions();
  // Dropping the pending directory and its flag lets the label be cleared now; a display already
  // queued then shows an empty string.
  FDirTimer->stop();
  {
    std::lock_guard<std::mutex> g(FInboxLock);
    FPendingDir.clear();
    FDirPosted = false;
  }
  dirlabel->clear();
}

QString TfrmTQelFileGrep::StatusTotals() const {
  // Empty until a search has ended.
  if (!FTotalsShown) return {};
  const qint64 files = FResults->rowCount();
  const QString seconds = QString::number(FSeconds, 'f', FSeconds < 10 ? 2 : 1);
  QString totals;
  if (FLastQuery.Expression.isEmpty()) {
    totals = QStringLiteral("%1 files in %2 s").arg(files).arg(seconds);
  } else {
    const QString hits = FHitCounter->Running() ? QStringLiteral("counting hits")
                                                : QStringLiteral("%1 hits").arg(FTotalHits < 0 ? 0 : FTotalHits);
    // For example "120 files, 35 hits, 80 files searched in 1.25 s; limited by size"; without an
    // expression, "120 files in 1.25 s".
    totals = QStringLiteral("%1 files, %2, %3 files searched in %4 s")
                 .arg(files)
                 .arg(hits)
                 .arg(lf->ContentFilesSearched())
                 .arg(seconds);
  }
  // Whether the index service gave the walk, and why not.
  if (FService)
    totals += lf->Served() ? QStringLiteral("; served by the index service")
                           : QStringLiteral("; walked: %1").arg(QString::fromStdString(FService->Why()));
  // What a short list owes to: a stop, or criteria on other pages.
  if (FStopped) totals = QStringLiteral("Stopped, the list is partial: ") + totals;
  const QStringList filters = ActiveFilters();
  if (!filters.isEmpty()) totals += QStringLiteral("; limited by ") + filters.join(QStringLiteral(", "));
  return totals;
}

// The strings are also the keys UpdatePageMarks looks for, so they must change together. Sizes
// that do not convert count as 0, meaning no limit.
QStringList TfrmTQelFileGrep::ActiveFilters() const {
  QStringList filters;
  const struct {
    const TDateGroup* Group;
    const char* Name;
  } dates[] = {{&FCreated, "created date"}, {&FAccessed, "accessed date"}, {&FModified, "modified date"}};
  for (const auto& d : dates)
    if (d.Group->Check->isChecked()) filters << QString::fromLatin1(d.Name);
  if (SizeFromText(MinSize->text()).value_or(0) != 0 || SizeFromText(MaxSize->text()).value_or(0) != 0)
    filters << QStringLiteral("size");
  if (!LimitAttr->isChecked()) filters << QStringLiteral("attributes");
  if (!EditExcludeDirs->text().trimmed().isEmpty()) filters << QStringLiteral("folders left out");
  return filters;
}

void TfrmTQelFileGrep::UpdatePageMarks() {
  // A bullet on a tab whose page narrows the search, with the reason as
  // its tooltip, so a short list is explained from any page.
  const QStringList filters = ActiveFilters();
  // Each tab lists the filters it owns; a match adds a bullet to the caption and names the filters
  // in the tooltip. The doubled ampersand shows as one on the tab.
  const auto mark = [&](QWidget* Page, const QString& Caption, const QStringList& Own) {
    QStringList set;
    for (const QString& f : Own)
      if (filters.contains(f)) set << f;
    const int i = PageControl1->indexOf(Page);
    // A minimum size set gives "Content && Size •" with the tooltip "Narrows the search: size".
    PageControl1->setTabText(i, set.isEmpty() ? Caption : Caption + QStringLiteral(" \u2022"));
    PageControl1->setTabToolTip(i, set.isEmpty() ? QString() : QStringLiteral("Narrows the search: ") + set.join(", "));
  };
  mark(TabSheet1, QStringLiteral("General"), {QStringLiteral("folders left out")});
  mark(TabSheet2, QStringLiteral("Date && Time"),
       {QStringLiteral("created date"), QStringLiteral("accessed date"), QStringLiteral("modified date")});
  mark(TabSheet3, QStringLiteral("Content && Size"), {QStringLiteral("size"), QStringLiteral("attributes")});
}

void TfrmTQelFileGrep::UpdateTotals() {
  // An expression's error stays until the field changes.
  if (FTotalsShown) StatusText->setText(StatusTotals());
}

void TfrmTQelFileGrep::HitsCounted(qint64 Total) {
  // The counted hits add to those the search already reported, giving the whole total.
  FTotalHits = FKnownHits + Total;
  UpdateTotals();
}

void TfrmTQelFileGrep::PreviewCurrentRow() {
  const QModelIndex current = fl->selectionModel()->currentIndex();
  // The row test guards against a current index left beyond the proxy's rows.
  if (!current.isValid() || current.row() >= FOrder->rowCount()) {
    FPreview->ShowFile(QString(), {});
    return;
  }
  // Shown row to model row, then the file's path; the preview gets the last query to mark hits.
  FPreview->ShowFile(ResultPath(FResults->Row(FOrder->SourceRow(current.row()))), FLastQuery);
}

void TfrmTQelFileGrep::UpdateCount() {
  const int found = FResults->rowCount(), shown = FOrder->rowCount();
  // 120 found with 8 passing the filter reads "Found: 120 (8 shown)".
  QelSimpleLabel1->setText(shown == found ? QStringLiteral("Found: %1").arg(found)
                                          : QStringLiteral("Found: %1 (%2 shown)").arg(found).arg(shown));
}

// --- acting on results ---

QList<int> TfrmTQelFileGrep::SelectedRows() const {
  // Shown rows are sorted before mapping, so the model rows come back in the order the list shows
  // them, not the order they were selected in.
  QList<int> shown;
  for (const QModelIndex& i : fl->selectionModel()->selectedRows()) shown << i.row();
  std::sort(shown.begin(), shown.end());
  QList<int> rows;
  for (const int r : shown) rows << FOrder->SourceRow(r);
  return rows;
}

QList<int> TfrmTQelFileGrep::ShownRows() const {
  // Every shown row in shown order, so the filter and the sort apply to copying and export.
  const std::vector<int>& shown = FOrder->ShownRows();
  return QList<int>(shown.begin(), shown.end());
}

void TfrmTQelFileGrep::OpenSelected() {
  QList<int> rows = SelectedRows();
  // With nothing selected, the current row stands in.
  if (rows.isEmpty() && fl->currentIndex().isValid()) rows << FOrder->SourceRow(fl->currentIndex().row());
  // Opening many files at once is rarely meant.
  if (rows.size() > 10 &&
      QelMessageBox(this, QStringLiteral("Open %1 files?").arg(rows.size()), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  for (const int r : rows) {
    const QString path = ResultPath(FResults->Row(r));
    // Each failure gets its own message, and the remaining files still open.
    if (!QelOpenUrl(QUrl::fromLocalFile(path)))
      QelMessageBox(this, QStringLiteral("No application opens %1").arg(path), mtError, mbOK);
  }
}

void TfrmTQelFileGrep::OpenContainingFolder() {
  QStringList dirs;
  // Each folder opens once however many of its files are selected, in the order its first selected
  // row appears.
  for (const int r : SelectedRows())
    if (!dirs.contains(FResults->Row(r).Directory)) dirs << FResults->Row(r).Directory;
  for (const QString& d : dirs) QelOpenUrl(QUrl::fromLocalFile(d));
}

void TfrmTQelFileGrep::CopyPaths() {
  const QList<int> rows = SelectedRows();
  // Nothing selected leaves the clipboard as it was.
  if (!rows.isEmpty()) QApplication::clipboard()->setText(ResultPathsText(*FResults, rows));
}

void TfrmTQelFileGrep::CopyNames() {
  QStringList names;
  for (const int r : SelectedRows()) names << FResults->Row(r).Name;
  if (!names.isEmpty()) QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

void TfrmTQelFileGrep::CopyAllPaths() { QApplication::clipboard()->setText(ResultPathsText(*FResults, ShownRows())); }

void TfrmTQelFileGrep::ExportResults() {
  const QString csv = QStringLiteral("CSV (*.csv)");
  const QString paths = QStringLiteral("Paths, one per line (*.txt)");
  // A name typed without an extension gets the chosen type's.
  QFileDialog dialog(this, QStringLiteral("Export results"), QDir::homePath());
  dialog.setObjectName(QStringLiteral("ExportDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({csv, paths});
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  // Choosing the other file type switches the default suffix to match.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, paths](const QString& Filter) {
    dialog.setDefaultSuffix(Filter == paths ? QStringLiteral("txt") : QStringLiteral("csv"));
  });
  // A cancelled dialog writes nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ExportResultsTo(dialog.selectedFiles().first(),
                  dialog.selectedNameFilter() == paths ? TQelExportFormat::Paths : TQelExportFormat::Csv);
}

bool TfrmTQelFileGrep::ExportResultsTo(const QString& Path, TQelExportFormat Format) {
  // Flushed first, so the file gets every row the model holds.
  FResults->Flush();
  QSaveFile out(Path);
  // QSaveFile writes to a temporary file and replaces Path only on commit, so a failed write
  // leaves an existing file as it was.
  if (out.open(QIODevice::WriteOnly) && out.write(ExportText(*FResults, ShownRows(), Format).toUtf8()) >= 0 &&
      out.commit())
    return true;
  QelMessageBox(this, QStringLiteral("Cannot write %1: %2").arg(Path, out.errorString()), mtError, mbOK);
  return false;
}

// --- hand-over to the UI thread ---

void TfrmTQelFileGrep::Deliver(std::function<void()> Work) {
  {
    // Work always joins the inbox first, so items from both threads run in the order they arrived.
    std::lock_guard<std::mutex> g(FInboxLock);
    FInbox.push_back(std::move(Work));
    // From another thread, only the first item since the last drain posts a queued DrainInbox; the
    // rest wait in the inbox.
    if (QThread::currentThread() != thread()) {
      if (FDrainPosted) return;
      FDrainPosted = true;
      QMetaObject::invokeMethod(this, &TfrmTQelFileGrep::DrainInbox, Qt::QueuedConnection);
      return;
    }
  }
  // On the window's thread the drain runs at once, outside the lock, and also runs everything
  // queued before this item. A queued drain still pending then finds the inbox empty and clears
  // the flag.
  DrainInbox();
}

void TfrmTQelFileGrep::DrainInbox() {
  // Each item runs outside the lock, so work may call Deliver or take FInboxLock itself.
  for (int n = 0;; ++n) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> g(FInboxLock);
      if (FInbox.empty()) {
        FDrainPosted = false;
        return;
      }
      // After kMaxPerDrain items the drain reposts itself and returns, so a long backlog is worked
      // off in slices.
      if (n == kMaxPerDrain) {
        // Let timers, input and painting in, then go on.
        FDrainPosted = true;
        QMetaObject::invokeMethod(this, &TfrmTQelFileGrep::DrainInbox, Qt::QueuedConnection);
        return;
      }
      work = std::move(FInbox.front());
      FInbox.pop_front();
    }
    work();
  }
}

// --- window events ---

bool TfrmTQelFileGrep::eventFilter(QObject* Watched, QEvent* Event) {
  // A field claims Ctrl+E (end of line), Ctrl+F and Ctrl+P for itself on
  // some platforms; here they are the window's: Export, Filter, Pause.
  if (Event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    const QKeyCombination combo = key->keyCombination();
    // This filter is installed on every line edit and spin box in the window by the constructor.
    if (combo == QKeyCombination(Qt::CTRL, Qt::Key_E) || combo == QKeyCombination(Qt::CTRL, Qt::Key_F) ||
        combo == QKeyCombination(Qt::CTRL, Qt::Key_P))
      return true;  // not accepted: the shortcut gets the key
  }
  return QWidget::eventFilter(Watched, Event);
}

void TfrmTQelFileGrep::closeEvent(QCloseEvent* Event) {
  // FClosing keeps the end-of-search and index-finished message boxes from appearing.
  FClosing = true;
  FIndexUpdate->Cancel();
  // A running search is asked to cancel; the destructor then resets lf, which waits for its
  // worker.
  if (FSearching) lf->Cancel();
  if (FSettings.Active()) {
    StoreSettings();
    // Saved when the stored text differs from the baseline taken at the first show, or whenever
    // the file loaded without error; a file that failed to load is not rewritten with unchanged
    // settings.
    if (FSettings.ImageText() != FSettingsShown || FSettings.Ini()->MemIniLoadError().empty()) FSettings.Save();
  }
  QWidget::closeEvent(Event);
}

void TfrmTQelFileGrep::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // FShown limits the baseline store to the first show.
  if (FSettings.Active() && !FShown) {
    FShown = true;
    // Queued: the window's place is final once the show has been handled.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // FSettingsShown is the baseline that closeEvent compares against.
          StoreSettings();
          FSettingsShown = FSettings.ImageText();
        },
        Qt::QueuedConnection);
  }
  // Centred on the first show only, and not at all when LoadSettings restored a geometry.
  if (FCentred) return;
  FCentred = true;
  if (const QScreen* s = screen()) {
    QRect frame = frameGeometry();
    // The frame, not the client area, is centred on the screen's available area, so title bar and
    // borders count.
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace qel
