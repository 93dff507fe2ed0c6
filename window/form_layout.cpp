// The layout of the main window: every control, its name, caption and design
// state. Sizes are design values at 96 DPI, scaled to the screen.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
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

#include "window/caption_label.h"
#include "window/dos_time_tip.h"
#include "window/elided_label.h"
#include "window/folder_tree.h"
#include "window/form_geometry.h"
#include "window/log_item_delegate.h"
#include "window/path_completer.h"
#include "window/zb_mirror.h"

namespace {

constexpr int kBarMaximum = 16384;
constexpr int kPanel1Width = 145;
constexpr int kPanelLeftRightHeight = 200;
constexpr int kPanelLeftRightMinHeight = 100;
constexpr int kPanel5Height = 56;
constexpr int kSplitterWidth = 3;
constexpr int kComboVisibleRows = 20;
constexpr int kSpacing = 4;
constexpr int kButtonPadding = 14;
constexpr int kLogRowPadding = 4;

// A named child control; its parent owns it, as every Qt widget is owned.
template <class Control>
Control* MakeControl(QWidget* parent, const char* name) {
  auto* control = new Control(parent);
  control->setObjectName(QLatin1String(name));
  return control;
}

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
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(kSpacing);
  return layout;
}

// The content of a group box, close under its title.
template <class Layout>
Layout* GroupLayoutOf(QGroupBox* group) {
  auto* layout = new Layout(group);
  layout->setContentsMargins(kSpacing, 2, kSpacing, kSpacing);
  layout->setSpacing(kSpacing);
  return layout;
}

// The bold caption of a directory box; its mnemonic moves the focus to the box.
QORCaptionLabel* MakeCaption(QWidget* parent, const char* name, const char* caption) {
  auto* label = new QORCaptionLabel(parent, QString::fromLatin1(caption));
  label->setObjectName(QLatin1String(name));
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QComboBox* MakeHistoryCombo(QWidget* parent, const char* name, QFileSystemModel& folders) {
  auto* combo = MakeControl<QComboBox>(parent, name);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);  // the history changes only when a job is checked
  combo->setMaxVisibleItems(kComboVisibleRows);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  auto* completer = new QORPathCompleter(*combo, folders);  // owned by the combo box
  completer->setObjectName(QLatin1String(name) + QStringLiteral("Completer"));
  return combo;
}

QORFolderTree* MakeFolderTree(QWidget* parent, const char* name, QFileSystemModel& model) {
  auto* tree = new QORFolderTree(parent, model);
  tree->setObjectName(QLatin1String(name));
  return tree;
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

void TZB_Mirror::BuildLayout() {
  setObjectName(QStringLiteral("ZB_Mirror"));
  setWindowTitle(QStringLiteral("QOR Mirror v2.0"));
  const int dpi = logicalDpiX();
  const auto scaled = [dpi](int value) { return QORScaleToDpi(value, dpi); };

  auto* client = MakeControl<QWidget>(this, "Client");
  setCentralWidget(client);
  auto* clientLayout = LayoutOf<QHBoxLayout>(client, kSpacing);

  // Panel2: the directory panes over the log.
  Panel2 = MakeControl<QWidget>(client, "Panel2");
  clientLayout->addWidget(Panel2, 1);
  auto* panel2Layout = LayoutOf<QVBoxLayout>(Panel2);
  Splitter1 = MakeControl<QSplitter>(Panel2, "Splitter1");
  Splitter1->setOrientation(Qt::Vertical);
  Splitter1->setHandleWidth(kSplitterWidth);
  Splitter1->setChildrenCollapsible(false);
  panel2Layout->addWidget(Splitter1);

  FolderModel = new QFileSystemModel(this);
  FolderModel->setObjectName(QStringLiteral("FolderModel"));
  FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FolderModel->setReadOnly(true);
  FolderModel->setRootPath(QStringLiteral("/"));

  // PanelLeftRight: the two panes, placed by PanelLeftRightResize.
  PanelLeftRight = MakeControl<QWidget>(Splitter1, "PanelLeftRight");
  PanelLeftRight->setMinimumHeight(scaled(kPanelLeftRightMinHeight));
  Splitter1->addWidget(PanelLeftRight);

  PanelLeft = MakeControl<QWidget>(PanelLeftRight, "PanelLeft");
  auto* leftLayout = LayoutOf<QVBoxLayout>(PanelLeft);
  PanelLeftSmall = MakeControl<QWidget>(PanelLeft, "PanelLeftSmall");
  auto* leftSmallLayout = LayoutOf<QVBoxLayout>(PanelLeftSmall);
  leftSmallLayout->setSpacing(1);
  Label1 = MakeCaption(PanelLeftSmall, "Label1", "&Master Directory");
  TntComboBoxLeft = MakeHistoryCombo(PanelLeftSmall, "TntComboBoxLeft", *FolderModel);
  Label1->setBuddy(TntComboBoxLeft);
  leftSmallLayout->addWidget(Label1);
  leftSmallLayout->addWidget(TntComboBoxLeft);
  JamShellTreeLeft = MakeFolderTree(PanelLeft, "JamShellTreeLeft", *FolderModel);
  leftLayout->addWidget(PanelLeftSmall);
  leftLayout->addWidget(JamShellTreeLeft, 1);

  PanelRight = MakeControl<QWidget>(PanelLeftRight, "PanelRight");
  auto* rightLayout = LayoutOf<QVBoxLayout>(PanelRight);
  PanelRightSmall = MakeControl<QWidget>(PanelRight, "PanelRightSmall");
  auto* rightSmallLayout = LayoutOf<QVBoxLayout>(PanelRightSmall);
  rightSmallLayout->setSpacing(1);
  Label2 = MakeCaption(PanelRightSmall, "Label2", "M&irror Directory");
  TntComboBoxRight = MakeHistoryCombo(PanelRightSmall, "TntComboBoxRight", *FolderModel);
  Label2->setBuddy(TntComboBoxRight);
  Label1->SetPartner(Label2);
  Label2->SetPartner(Label1);
  rightSmallLayout->addWidget(Label2);
  rightSmallLayout->addWidget(TntComboBoxRight);
  JamShellTreeRight = MakeFolderTree(PanelRight, "JamShellTreeRight", *FolderModel);
  rightLayout->addWidget(PanelRightSmall);
  rightLayout->addWidget(JamShellTreeRight, 1);

  // Panel4: the log (Panel3) over the current file and the two bars (Panel5).
  Panel4 = MakeControl<QWidget>(Splitter1, "Panel4");
  Splitter1->addWidget(Panel4);
  auto* panel4Layout = LayoutOf<QVBoxLayout>(Panel4);
  Panel3 = MakeControl<QWidget>(Panel4, "Panel3");
  auto* panel3Layout = LayoutOf<QVBoxLayout>(Panel3);
  // A table of one column without headers: rows of one fixed height cost it
  // nothing each, however long the log grows.
  TntListView1 = MakeControl<QTableView>(Panel3, "TntListView1");
  TntListView1->horizontalHeader()->hide();
  TntListView1->verticalHeader()->hide();
  TntListView1->verticalHeader()->setMinimumSectionSize(1);
  TntListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  TntListView1->verticalHeader()->setDefaultSectionSize(TntListView1->fontMetrics().height() +
                                                        kLogRowPadding);
  TntListView1->horizontalHeader()->setMinimumSectionSize(1);
  TntListView1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  TntListView1->horizontalHeader()->setStretchLastSection(false);
  TntListView1->setShowGrid(false);
  TntListView1->setWordWrap(false);
  TntListView1->setCornerButtonEnabled(false);
  TntListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TntListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TntListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TntListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  TntListView1->setTextElideMode(Qt::ElideNone);
  TntListView1->setItemDelegate(new QORLogItemDelegate(TntListView1));
  // Tab leaves the log for the next control instead of moving between rows.
  TntListView1->setTabKeyNavigation(false);
  panel3Layout->addWidget(TntListView1);
  panel4Layout->addWidget(Panel3, 1);
  LabelStatus = MakeControl<QORElidedLabel>(Panel4, "LabelStatus");
  panel4Layout->addWidget(LabelStatus);

  Panel5 = MakeControl<QWidget>(Panel4, "Panel5");
  Panel5->setFixedHeight(scaled(kPanel5Height));
  auto* panel5Layout = LayoutOf<QVBoxLayout>(Panel5);
  panel5Layout->setSpacing(2);
  TntLabelFileName = MakeControl<QORElidedLabel>(Panel5, "TntLabelFileName");
  ProgressBar2 = MakeBar(Panel5, "ProgressBar2");
  ProgressBar1 = MakeBar(Panel5, "ProgressBar1");
  panel5Layout->addWidget(TntLabelFileName);
  panel5Layout->addWidget(ProgressBar2, 1);
  panel5Layout->addWidget(ProgressBar1, 1);
  panel4Layout->addWidget(Panel5);

  // Both the panes and the log grow with the window.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({scaled(kPanelLeftRightHeight), scaled(kPanelLeftRightHeight)});

  // Panel1: the options and the job buttons, on the right edge.
  Panel1 = MakeControl<QWidget>(client, "Panel1");
  clientLayout->addWidget(Panel1);
  auto* panel1Layout = LayoutOf<QVBoxLayout>(Panel1);
  panel1Layout->setSpacing(2);

  RadioGroup1 = MakeControl<QGroupBox>(Panel1, "RadioGroup1");
  RadioGroup1->setTitle(QStringLiteral("Compare Type"));
  auto* radioLayout = GroupLayoutOf<QVBoxLayout>(RadioGroup1);
  radioLayout->setSpacing(0);
  RadioGroup1Items = new QButtonGroup(RadioGroup1);
  RadioGroup1Items->setObjectName(QStringLiteral("RadioGroup1Items"));
  static constexpr const char* kCompareTypes[] = {"Si&ze", "Size+&Time", "Size+&Binary",
                                                  "Size+Time+Binar&y"};
  static constexpr const char* kCompareTips[] = {
      "Files of the same size count as equal.",
      "Files of the same size and modification time count as equal.",
      "Files of the same size are read and compared byte by byte.",
      "Files of the same size and modification time are read and compared byte by byte."};
  for (int item = 0; item < 4; ++item) {
    const QByteArray name = "RadioGroup1Item" + QByteArray::number(item);
    auto* radio = MakeControl<QRadioButton>(RadioGroup1, name.constData(), kCompareTypes[item]);
    radio->setToolTip(QString::fromLatin1(kCompareTips[item]));
    RadioGroup1Items->addButton(radio, item);
    radioLayout->addWidget(radio);
  }
  // Tab enters the group at its checked type; the arrow keys choose another.
  connect(RadioGroup1Items, &QButtonGroup::idToggled, RadioGroup1, [this](int item, bool checked) {
    RadioGroup1Items->button(item)->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
  });
  for (QAbstractButton* radio : RadioGroup1Items->buttons()) radio->setFocusPolicy(Qt::ClickFocus);
  RadioGroup1Items->button(1)->setChecked(true);
  panel1Layout->addWidget(RadioGroup1);

  CheckBox1 = MakeControl<QCheckBox>(Panel1, "CheckBox1", "Do &not modify");
  CheckBox1->setToolTip(QStringLiteral(
      "Refuse a job whose mirror directory is the root of a fixed disk, such as /."));
  CheckBox1->setChecked(true);
  // "HDD root" reads as the second line of CheckBox1's caption.
  Label3 = MakeControl<QLabel>(Panel1, "Label3", "HDD root");
  Label3->setToolTip(CheckBox1->toolTip());
  const int textIndent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, CheckBox1) +
                         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, CheckBox1);
  Label3->setContentsMargins(textIndent, 0, 0, 0);
  // File names differ by case here, so the comparison starts case-sensitive.
  CheckBox2 = MakeControl<QCheckBox>(Panel1, "CheckBox2", "C&ase sensitive");
  CheckBox2->setToolTip(
      QStringLiteral("Match names exactly: a.txt and A.txt are two different files.\n"
                     "Unchecked, names that differ only in case are taken for the same file."));
  CheckBox2->setChecked(true);
  CheckBox3 = MakeControl<QCheckBox>(Panel1, "CheckBox3", "&DOS date/time format");
  CheckBox3->setToolTip(QORDosTimeTip());
  CheckBox3->setChecked(true);
  auto* optionsLayout = new QVBoxLayout();
  optionsLayout->setSpacing(0);
  optionsLayout->setContentsMargins(kSpacing, 0, 0, 0);
  optionsLayout->addWidget(CheckBox1);
  optionsLayout->addWidget(Label3);
  optionsLayout->addWidget(CheckBox2);
  optionsLayout->addWidget(CheckBox3);
  panel1Layout->addLayout(optionsLayout);

  GroupBox1 = MakeControl<QGroupBox>(Panel1, "GroupBox1");
  GroupBox1->setTitle(QStringLiteral("Mirror"));
  auto* group1Layout = GroupLayoutOf<QHBoxLayout>(GroupBox1);
  ButtonMirrorFull = MakeButton(GroupBox1, "ButtonMirrorFull", "&Full", true);
  ButtonMirrorAppend = MakeButton(GroupBox1, "ButtonMirrorAppend", "A&ppend", true);
  ButtonMirrorFull->setToolTip(QStringLiteral(
      "Make the mirror a copy of the master: copy what is missing or different, delete what the "
      "master does not have."));
  ButtonMirrorAppend->setToolTip(
      QStringLiteral("Copy what is missing or different onto the mirror; delete nothing."));
  group1Layout->addWidget(ButtonMirrorFull);
  group1Layout->addWidget(ButtonMirrorAppend);
  panel1Layout->addWidget(GroupBox1);

  GroupBox2 = MakeControl<QGroupBox>(Panel1, "GroupBox2");
  GroupBox2->setTitle(QStringLiteral("Compare"));
  auto* group2Layout = GroupLayoutOf<QHBoxLayout>(GroupBox2);
  ButtonCompare = MakeButton(GroupBox2, "ButtonCompare", "&Compare", true);
  ButtonSubstract = MakeButton(GroupBox2, "ButtonSubstract", "&Subtract", false);
  ButtonCompare->setToolTip(QStringLiteral(
      "List every difference between master and mirror, and keep the result for the jobs below."));
  ButtonSubstract->setToolTip(QStringLiteral(
      "Compare the kept master with a second mirror directory, typed into the mirror box."));
  group2Layout->addWidget(ButtonCompare);
  group2Layout->addWidget(ButtonSubstract);
  panel1Layout->addWidget(GroupBox2);

  GroupBox3 = MakeControl<QGroupBox>(Panel1, "GroupBox3");
  GroupBox3->setTitle(QStringLiteral("Mirror After Compare"));
  auto* group3Layout = GroupLayoutOf<QHBoxLayout>(GroupBox3);
  ButtonCompareFull = MakeButton(GroupBox3, "ButtonCompareFull", "F&ull", false);
  ButtonCompareAppend = MakeButton(GroupBox3, "ButtonCompareAppend", "App&end", false);
  ButtonReset = MakeButton(GroupBox3, "ButtonReset", "&Reset", false);
  ButtonCompareFull->setToolTip(
      QStringLiteral("Apply the kept comparison to the mirror directory as a full mirror, without "
                     "scanning again."));
  ButtonCompareAppend->setToolTip(
      QStringLiteral("Apply the kept comparison to the mirror directory as an append mirror."));
  ButtonReset->setToolTip(QStringLiteral("Drop the kept comparison."));
  group3Layout->addWidget(ButtonCompareFull);
  group3Layout->addWidget(ButtonCompareAppend);
  group3Layout->addWidget(ButtonReset);
  panel1Layout->addWidget(GroupBox3);

  auto* logButtons = new QHBoxLayout();
  logButtons->setSpacing(kSpacing);
  ButtonClear = MakeButton(Panel1, "ButtonClear", "C&lear Log", true);
  ButtonSave = MakeButton(Panel1, "ButtonSave", "Sa&ve Log", false);
  logButtons->addWidget(ButtonClear);
  logButtons->addWidget(ButtonSave);
  panel1Layout->addLayout(logButtons);
  panel1Layout->addStretch(1);
  ButtonCancel = MakeButton(Panel1, "ButtonCancel", "Cancel", false);
  ButtonCancel->setShortcut(QKeySequence(Qt::Key_Escape));  // a running job ends on Escape
  ButtonCancel->setToolTip(QStringLiteral("Stop the running job (Esc)"));
  panel1Layout->addWidget(ButtonCancel);

  // The design width, or what the captions need in the font of this desktop.
  Panel1->setFixedWidth(std::max(scaled(kPanel1Width), Panel1->minimumSizeHint().width()));

  // Tab walks the window from the directories through the log to the options
  // and the buttons; grey controls are passed over.
  QWidget* const tabOrder[] = {TntComboBoxLeft,
                               JamShellTreeLeft,
                               TntComboBoxRight,
                               JamShellTreeRight,
                               TntListView1,
                               RadioGroup1Items->button(0),
                               RadioGroup1Items->button(1),
                               RadioGroup1Items->button(2),
                               RadioGroup1Items->button(3),
                               CheckBox1,
                               CheckBox2,
                               CheckBox3,
                               ButtonMirrorFull,
                               ButtonMirrorAppend,
                               ButtonCompare,
                               ButtonSubstract,
                               ButtonCompareFull,
                               ButtonCompareAppend,
                               ButtonReset,
                               ButtonClear,
                               ButtonSave,
                               ButtonCancel};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }
}
