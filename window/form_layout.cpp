// The layout of the main window: every control, its name, caption and design
// state. Sizes are design values at 96 DPI, scaled to the screen.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "control/job_setup.h"
#include "window/caption_label.h"
#include "window/directory_pane.h"
#include "window/dos_time_tip.h"
#include "window/elided_label.h"
#include "window/folder_icons.h"
#include "window/folder_tree.h"
#include "window/form_geometry.h"
#include "window/log_item_delegate.h"
#include "window/zb_mirror.h"

namespace {

// Design size of the window at 96 DPI. FitMinimumSize scales it, so at 120 DPI it becomes 800 by
// 506, with 48600/96 truncated.
constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 405;
// Both bars run from 0 to this value; with the %p% format, a value of 8192 reads as 50%.
constexpr int kBarMaximum = 16384;
// Design width of the options panel, a floor that FitMinimumSize raises when the captions need
// more.
constexpr int kPanel1Width = 145;
// Starting height of each splitter half. The panes' half may not shrink under the minimum below,
// which is 100 at 96 DPI and 150 at 144 DPI.
constexpr int kPanelLeftRightHeight = 200;
constexpr int kPanelLeftRightMinHeight = 100;
// Fixed height of Panel5, which holds the current item label and both bars.
constexpr int kPanel5Height = 56;
constexpr int kSplitterWidth = 3;
constexpr int kSpacing = 4;
// Added to a button's caption width to give its minimum width.
constexpr int kButtonPadding = 14;
// Added to the font height for each log row: a 16-pixel font gives rows of 20 pixels.
constexpr int kLogRowPadding = 4;

// A named child control; its parent owns it, as every Qt widget is owned.
template <class Control>
Control* MakeControl(QWidget* parent, const char* name) {
  auto* control = new Control(parent);
  control->setObjectName(QLatin1String(name));
  return control;
}

// Works for any control with setText; the caption is read as Latin-1.
template <class Control>
Control* MakeControl(QWidget* parent, const char* name, const char* caption) {
  Control* control = MakeControl<Control>(parent, name);
  control->setText(QString::fromLatin1(caption));
  return control;
}

// A panel without a bevel, its children laid out by layout.
template <class Layout>
Layout* LayoutOf(QWidget* panel, int margin = 0) {
  auto* layout = new Layout(panel);
  // The margin is 0 by default, so a panel's children touch its edges; the client passes kSpacing.
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(kSpacing);
  return layout;
}

// The content of a group box, close under its title.
template <class Layout>
Layout* GroupLayoutOf(QGroupBox* group) {
  auto* layout = new Layout(group);
  // A top margin of 2 instead of kSpacing keeps the content close under the title.
  layout->setContentsMargins(kSpacing, 2, kSpacing, kSpacing);
  layout->setSpacing(kSpacing);
  return layout;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, bool enabled) {
  QPushButton* button = MakeControl<QPushButton>(parent, name, caption);
  button->setEnabled(enabled);
  // Enter and Return press the focused button, as Space does.
  button->setAutoDefault(true);
  // Narrower than the style's usual minimum: three buttons share a row of the panel.
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + kButtonPadding);
  return button;
}

// The bars carry their text while a job runs (the report pump sets it).
QProgressBar* MakeBar(QWidget* parent, const char* name) {
  auto* bar = MakeControl<QProgressBar>(parent, name);
  bar->setRange(0, kBarMaximum);
  bar->setValue(0);
  bar->setFormat(QStringLiteral("%p%"));
  bar->setAlignment(Qt::AlignCenter);
  bar->setTextVisible(false);
  return bar;
}

}  // namespace

// Builds every control in an order the code relies on: the folder model before the two panes that
// take it, and BuildOptionsPanel before the tab order that lists its controls. The window's
// minimum size is left to FitMinimumSize, which reads the finished layout.
void TZB_Mirror::BuildLayout() {
  setObjectName(QStringLiteral("ZB_Mirror"));
  setWindowTitle(QStringLiteral("QOR Mirror v2.0"));
  // Design values are scaled with the horizontal logical DPI in both directions, heights included.
  const int dpi = logicalDpiX();
  const auto scaled = [dpi](int value) { return QORScaleToDpi(value, dpi); };

  auto* client = MakeControl<QWidget>(this, "Client");
  setCentralWidget(client);
  auto* clientLayout = LayoutOf<QHBoxLayout>(client, kSpacing);

  // Panel2: the directory panes over the log.
  auto* panel2 = MakeControl<QWidget>(client, "Panel2");
  // Stretch 1 gives Panel2 all the width that the options panel, added later with none, leaves.
  clientLayout->addWidget(panel2, 1);
  auto* panel2Layout = LayoutOf<QVBoxLayout>(panel2);
  splitter_ = MakeControl<QSplitter>(panel2, "Splitter1");
  splitter_->setOrientation(Qt::Vertical);
  splitter_->setHandleWidth(kSplitterWidth);
  splitter_->setChildrenCollapsible(false);
  panel2Layout->addWidget(splitter_);

  folderModel_ = new QFileSystemModel(this);
  folderModel_->setObjectName(QStringLiteral("FolderModel"));
  // Only directories are listed, without . and .., with drives as roots; read-only keeps the model
  // from renaming or deleting through the views.
  folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folderModel_->setReadOnly(true);
  // The model does not own its icon provider, so folderIcons_ keeps it alive as a member.
  folderIcons_ = std::make_unique<QORFolderIcons>();
  folderModel_->setIconProvider(folderIcons_.get());
  // The model starts gathering from the root here; the panes are built on it next.
  folderModel_->setRootPath(QStringLiteral("/"));

  // PanelLeftRight: the two panes, placed by PanelLeftRightResize.
  panesPanel_ = MakeControl<QWidget>(splitter_, "PanelLeftRight");
  // With collapsible children turned off, the splitter never squeezes the panes below this height.
  panesPanel_->setMinimumHeight(scaled(kPanelLeftRightMinHeight));
  splitter_->addWidget(panesPanel_);
  masterPane_ = new QORDirectoryPane(panesPanel_,
                                     {.Pane = "PanelLeft",
                                      .Top = "PanelLeftSmall",
                                      .Caption = "Label1",
                                      .Box = "TntComboBoxLeft",
                                      .Tree = "JamShellTreeLeft"},
                                     QStringLiteral("&Master Directory"), *folderModel_);
  mirrorPane_ = new QORDirectoryPane(panesPanel_,
                                     {.Pane = "PanelRight",
                                      .Top = "PanelRightSmall",
                                      .Caption = "Label2",
                                      .Box = "TntComboBoxRight",
                                      .Tree = "JamShellTreeRight"},
                                     QStringLiteral("M&irror Directory"), *folderModel_);
  masterPane_->Caption().SetPartner(&mirrorPane_->Caption());
  mirrorPane_->Caption().SetPartner(&masterPane_->Caption());

  // Panel4: the log (Panel3) over the current file and the two bars (Panel5).
  auto* panel4 = MakeControl<QWidget>(splitter_, "Panel4");
  splitter_->addWidget(panel4);
  auto* panel4Layout = LayoutOf<QVBoxLayout>(panel4);
  auto* panel3 = MakeControl<QWidget>(panel4, "Panel3");
  auto* panel3Layout = LayoutOf<QVBoxLayout>(panel3);
  // A table of one column without headers: rows of one fixed height cost it
  // nothing each, however long the log grows.
  logView_ = MakeControl<QTableView>(panel3, "TntListView1");
  // Both headers are hidden but still set the sizes. Every row takes one fixed height from the
  // vertical header, and the only column keeps the width TntListView1Resize gives it.
  logView_->horizontalHeader()->hide();
  logView_->verticalHeader()->hide();
  // A minimum of 1 keeps the header from raising the row height to the style's minimum section
  // size.
  logView_->verticalHeader()->setMinimumSectionSize(1);
  logView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  logView_->verticalHeader()->setDefaultSectionSize(logView_->fontMetrics().height() +
                                                    kLogRowPadding);
  logView_->horizontalHeader()->setMinimumSectionSize(1);
  logView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // No stretch: the column may be wider than the viewport, which brings the horizontal scroll bar.
  logView_->horizontalHeader()->setStretchLastSection(false);
  logView_->setShowGrid(false);
  logView_->setWordWrap(false);
  logView_->setCornerButtonEnabled(false);
  logView_->setSelectionMode(QAbstractItemView::SingleSelection);
  logView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  logView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Scrolls per pixel, as the one column can be many screens wide.
  logView_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Long lines keep all their text and are scrolled to, never cut with an ellipsis.
  logView_->setTextElideMode(Qt::ElideNone);
  logView_->setItemDelegate(new QORLogItemDelegate(logView_));
  // Tab leaves the log for the next control instead of moving between rows.
  logView_->setTabKeyNavigation(false);
  panel3Layout->addWidget(logView_);
  panel4Layout->addWidget(panel3, 1);
  statusLabel_ = MakeControl<QORElidedLabel>(panel4, "LabelStatus");
  panel4Layout->addWidget(statusLabel_);

  auto* panel5 = MakeControl<QWidget>(panel4, "Panel5");
  // The height is 56 at 96 DPI and 84 at 144 DPI.
  panel5->setFixedHeight(scaled(kPanel5Height));
  auto* panel5Layout = LayoutOf<QVBoxLayout>(panel5);
  // Tighter than kSpacing, so the label and both bars fit in that height.
  panel5Layout->setSpacing(2);
  currentItemLabel_ = MakeControl<QORElidedLabel>(panel5, "TntLabelFileName");
  itemBar_ = MakeBar(panel5, "ProgressBar2");
  overallBar_ = MakeBar(panel5, "ProgressBar1");
  panel5Layout->addWidget(currentItemLabel_);
  // The bars share what the label leaves of the fixed height.
  panel5Layout->addWidget(itemBar_, 1);
  panel5Layout->addWidget(overallBar_, 1);
  panel4Layout->addWidget(panel5);

  // Both the panes and the log grow with the window.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 1);
  // Both halves start at 200 design pixels; with equal stretch factors, extra height is shared
  // equally.
  splitter_->setSizes({scaled(kPanelLeftRightHeight), scaled(kPanelLeftRightHeight)});

  // Panel1: the options and the job buttons, on the right edge.
  optionsPanel_ = MakeControl<QWidget>(client, "Panel1");
  clientLayout->addWidget(optionsPanel_);
  // BuildOptionsPanel creates the radio buttons and push buttons that the tab order below lists,
  // so it runs first.
  BuildOptionsPanel(*optionsPanel_);

  // Tab walks the window from the directories through the log to the options
  // and the buttons; grey controls are passed over.
  QWidget* const tabOrder[] = {&masterPane_->HistoryBox(),
                               &masterPane_->Tree(),
                               &mirrorPane_->HistoryBox(),
                               &mirrorPane_->Tree(),
                               logView_,
                               compareTypeButtons_->button(0),
                               compareTypeButtons_->button(1),
                               compareTypeButtons_->button(2),
                               compareTypeButtons_->button(3),
                               rootGuardBox_,
                               caseSensitiveBox_,
                               dosTimeBox_,
                               jobOptionsButton_,
                               swapButton_,
                               mirrorFullButton_,
                               mirrorAppendButton_,
                               compareButton_,
                               subtractButton_,
                               afterCompareFullButton_,
                               afterCompareAppendButton_,
                               resetButton_,
                               clearLogButton_,
                               saveLogButton_,
                               errorsOnlyBox_,
                               cancelButton_};
  // Each call links a pair of neighbours, so the 25 controls take 24 calls. Of the four radio
  // buttons, only the checked one has StrongFocus, so Tab stops once in the group.
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }
}

// Fixes the width of the options panel and then the window's minimum size; both read the built
// layout, so this belongs after BuildLayout.
void TZB_Mirror::FitMinimumSize() {
  const int dpi = logicalDpiX();
  // The design width, or what the captions need in the font of this desktop.
  optionsPanel_->setFixedWidth(
      std::max(QORScaleToDpi(kPanel1Width, dpi), optionsPanel_->minimumSizeHint().width()));
  // The fixed width just set must reach the layout before totalMinimumSize is asked for.
  centralWidget()->layout()->invalidate();
  const QSize design(QORScaleToDpi(kDesignWidth, dpi), QORScaleToDpi(kDesignHeight, dpi));
  // The result is the design size, 640 by 405 at 96 DPI, or larger where the laid-out controls
  // need it.
  setMinimumSize(design.expandedTo(centralWidget()->layout()->totalMinimumSize()));
}

void TZB_Mirror::BuildOptionsPanel(QWidget& panel) {
  // The options start as every job does (control/job_setup.h).
  const QORJobSetup defaults;
  auto* panelLayout = LayoutOf<QVBoxLayout>(&panel);
  panelLayout->setSpacing(2);

  auto* compareTypeGroup = MakeControl<QGroupBox>(&panel, "RadioGroup1");
  compareTypeGroup->setTitle(QStringLiteral("Compare Type"));
  auto* radioLayout = GroupLayoutOf<QVBoxLayout>(compareTypeGroup);
  radioLayout->setSpacing(0);
  // The button group gives each radio button an id equal to its position, 0 to 3. checkedId
  // returns that id as the compare type for CurrentSetup and RadioGroup1Click.
  compareTypeButtons_ = new QButtonGroup(compareTypeGroup);
  compareTypeButtons_->setObjectName(QStringLiteral("RadioGroup1Items"));
  // Captions and tips are indexed alike, item by item, so the two arrays keep the same order.
  static constexpr const char* kCompareTypes[] = {"Si&ze", "Size+&Time", "Size+&Binary",
                                                  "Size+Time+Binar&y"};
  static constexpr const char* kCompareTips[] = {
      "Files of the same size count as equal.",
      "Files of the same size and modification time count as equal.",
      "Files of the same size are read and compared byte by byte.",
      "Files of the same size and modification time are read and compared byte by byte."};
  for (int item = 0; item < 4; ++item) {
    // Names run from RadioGroup1Item0 to RadioGroup1Item3.
    const QByteArray name = "RadioGroup1Item" + QByteArray::number(item);
    auto* radio =
        MakeControl<QRadioButton>(compareTypeGroup, name.constData(), kCompareTypes[item]);
    radio->setToolTip(QString::fromLatin1(kCompareTips[item]));
    compareTypeButtons_->addButton(radio, item);
    radioLayout->addWidget(radio);
  }
  // Tab enters the group at its checked type; the arrow keys choose another.
  connect(compareTypeButtons_, &QButtonGroup::idToggled, compareTypeGroup,
          [this](int item, bool checked) {
            compareTypeButtons_->button(item)->setFocusPolicy(checked ? Qt::StrongFocus
                                                                      : Qt::ClickFocus);
          });
  // All buttons start at ClickFocus. The connection above is made before the default is checked
  // after the loop, so that toggle gives the default its StrongFocus; checked earlier, no radio
  // button would take Tab.
  for (QAbstractButton* radio : compareTypeButtons_->buttons()) {
    radio->setFocusPolicy(Qt::ClickFocus);
  }
  // defaults.CompareType must be one of the ids 0 to 3, or button() gives null.
  compareTypeButtons_->button(defaults.CompareType)->setChecked(true);
  panelLayout->addWidget(compareTypeGroup);

  rootGuardBox_ = MakeControl<QCheckBox>(&panel, "CheckBox1", "Do &not modify");
  rootGuardBox_->setToolTip(QStringLiteral(
      "Refuse a job whose mirror directory is the root of a fixed disk, such as /."));
  rootGuardBox_->setChecked(defaults.DoNotModifyRoot);
  // "HDD root" reads as the second line of the check box's caption.
  rootGuardLabel_ = MakeControl<QLabel>(&panel, "Label3", "HDD root");
  rootGuardLabel_->setToolTip(rootGuardBox_->toolTip());
  // The indent is the check box's indicator plus the gap after it, so HDD root starts under the
  // caption text of Do not modify.
  const int textIndent =
      style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, rootGuardBox_) +
      style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, rootGuardBox_);
  rootGuardLabel_->setContentsMargins(textIndent, 0, 0, 0);
  caseSensitiveBox_ = MakeControl<QCheckBox>(&panel, "CheckBox2", "C&ase sensitive");
  caseSensitiveBox_->setToolTip(
      QStringLiteral("Match names exactly: a.txt and A.txt are two different files.\n"
                     "Unchecked, names that differ only in case are taken for the same file."));
  caseSensitiveBox_->setChecked(defaults.CaseSensitive);
  dosTimeBox_ = MakeControl<QCheckBox>(&panel, "CheckBox3", "&DOS date/time format");
  dosTimeBox_->setToolTip(QORDosTimeTip());
  dosTimeBox_->setChecked(defaults.DosTime);
  // Spacing 0 keeps the label tight under its check box; the left margin sets the four options in
  // from the group box above.
  auto* optionsLayout = new QVBoxLayout();
  optionsLayout->setSpacing(0);
  optionsLayout->setContentsMargins(kSpacing, 0, 0, 0);
  optionsLayout->addWidget(rootGuardBox_);
  optionsLayout->addWidget(rootGuardLabel_);
  optionsLayout->addWidget(caseSensitiveBox_);
  optionsLayout->addWidget(dosTimeBox_);
  panelLayout->addLayout(optionsLayout);
  // Placed after the check boxes and before Swap, matching the tab order.
  BuildJobOptionsButton(panel, *panelLayout);

  swapButton_ = MakeButton(&panel, "ButtonSwap", "S&wap", true);
  swapButton_->setToolTip(QStringLiteral("Exchange the master and mirror directories (Alt+W)."));
  panelLayout->addWidget(swapButton_);

  auto* mirrorGroup = MakeControl<QGroupBox>(&panel, "GroupBox1");
  mirrorGroup->setTitle(QStringLiteral("Mirror"));
  auto* mirrorLayout = GroupLayoutOf<QHBoxLayout>(mirrorGroup);
  mirrorFullButton_ = MakeButton(mirrorGroup, "ButtonMirrorFull", "&Full", true);
  mirrorAppendButton_ = MakeButton(mirrorGroup, "ButtonMirrorAppend", "A&ppend", true);
  mirrorFullButton_->setToolTip(QStringLiteral(
      "Make the mirror a copy of the master: copy what is missing or different, delete what the "
      "master does not have."));
  mirrorAppendButton_->setToolTip(
      QStringLiteral("Copy what is missing or different onto the mirror; delete nothing."));
  mirrorLayout->addWidget(mirrorFullButton_);
  mirrorLayout->addWidget(mirrorAppendButton_);
  panelLayout->addWidget(mirrorGroup);

  auto* compareGroup = MakeControl<QGroupBox>(&panel, "GroupBox2");
  compareGroup->setTitle(QStringLiteral("Compare"));
  auto* compareLayout = GroupLayoutOf<QHBoxLayout>(compareGroup);
  compareButton_ = MakeButton(compareGroup, "ButtonCompare", "&Compare", true);
  // Subtract, the two buttons after a compare, and Reset start grey because they need a held
  // compare; UpdateWindowState enables them from then on.
  subtractButton_ = MakeButton(compareGroup, "ButtonSubstract", "&Subtract", false);
  compareButton_->setToolTip(QStringLiteral(
      "List every difference between master and mirror, and keep the result for the jobs below."));
  subtractButton_->setToolTip(QStringLiteral(
      "Compare the kept master with a second mirror directory, typed into the mirror box."));
  compareLayout->addWidget(compareButton_);
  compareLayout->addWidget(subtractButton_);
  panelLayout->addWidget(compareGroup);

  auto* afterCompareGroup = MakeControl<QGroupBox>(&panel, "GroupBox3");
  afterCompareGroup->setTitle(QStringLiteral("Mirror After Compare"));
  auto* afterCompareLayout = GroupLayoutOf<QHBoxLayout>(afterCompareGroup);
  afterCompareFullButton_ = MakeButton(afterCompareGroup, "ButtonCompareFull", "F&ull", false);
  afterCompareAppendButton_ =
      MakeButton(afterCompareGroup, "ButtonCompareAppend", "App&end", false);
  resetButton_ = MakeButton(afterCompareGroup, "ButtonReset", "&Reset", false);
  afterCompareFullButton_->setToolTip(
      QStringLiteral("Apply the kept comparison to the mirror directory as a full mirror, without "
                     "scanning again."));
  afterCompareAppendButton_->setToolTip(
      QStringLiteral("Apply the kept comparison to the mirror directory as an append mirror."));
  resetButton_->setToolTip(QStringLiteral("Drop the kept comparison."));
  afterCompareLayout->addWidget(afterCompareFullButton_);
  afterCompareLayout->addWidget(afterCompareAppendButton_);
  afterCompareLayout->addWidget(resetButton_);
  panelLayout->addWidget(afterCompareGroup);

  auto* logButtons = new QHBoxLayout();
  logButtons->setSpacing(kSpacing);
  clearLogButton_ = MakeButton(&panel, "ButtonClear", "C&lear Log", true);
  // Save Log starts grey; UpdateWindowState enables it whenever no job runs.
  saveLogButton_ = MakeButton(&panel, "ButtonSave", "Sa&ve Log", false);
  logButtons->addWidget(clearLogButton_);
  logButtons->addWidget(saveLogButton_);
  panelLayout->addLayout(logButtons);
  errorsOnlyBox_ = MakeControl<QCheckBox>(&panel, "CheckBoxErrorsOnly", "S&how only errors");
  errorsOnlyBox_->setToolTip(QStringLiteral("Show only the log's error lines."));
  panelLayout->addWidget(errorsOnlyBox_);
  // The stretch pushes Cancel to the bottom of the panel.
  panelLayout->addStretch(1);
  // Cancel starts grey, and UpdateWindowState enables it only while a job runs. Its caption has no
  // &, so Escape is its only shortcut.
  cancelButton_ = MakeButton(&panel, "ButtonCancel", "Cancel", false);
  cancelButton_->setShortcut(QKeySequence(Qt::Key_Escape));  // a running job ends on Escape
  cancelButton_->setToolTip(QStringLiteral("Stop the running job (Esc)"));
  panelLayout->addWidget(cancelButton_);
}
