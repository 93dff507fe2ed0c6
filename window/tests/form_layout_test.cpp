// The window as it starts: its controls by their design names, captions and
// design states, its minimum size, and the split of the directory panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>
#include <optional>
#include <vector>

#include "control/job_setup.h"
#include "engine/protocol.h"
#include "window/caption_label.h"
#include "window/form_geometry.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;

// A caption as the user reads it: the mark of its mnemonic left out.
QString Shown(const QString& caption) { return QString(caption).remove(u'&'); }

// One row per push button of the design, checked against the freshly shown window. Group only has
// to be an ancestor of the button, so a button may sit deeper than a direct child of its group box
// or panel.
struct ButtonDesign {
  const char* Name;
  const char* Caption;
  const char* Group;  // object name of the group box, or the panel
  bool Enabled;
};

// Subtract and every button of GroupBox3 start disabled because the window holds no comparison
// result at start. Of the panel's buttons only Clear Log starts enabled.
constexpr ButtonDesign kButtons[] = {
    {"ButtonMirrorFull", "Full", "GroupBox1", true},
    {"ButtonMirrorAppend", "Append", "GroupBox1", true},
    {"ButtonCompare", "Compare", "GroupBox2", true},
    {"ButtonSubstract", "Subtract", "GroupBox2", false},
    {"ButtonCompareFull", "Full", "GroupBox3", false},
    {"ButtonCompareAppend", "Append", "GroupBox3", false},
    {"ButtonReset", "Reset", "GroupBox3", false},
    {"ButtonClear", "Clear Log", "Panel1", true},
    {"ButtonSave", "Save Log", "Panel1", false},
    {"ButtonCancel", "Cancel", "Panel1", false},
};

TEST(FormLayout, StartsWithTheDesignNamesCaptionsAndStates) {
  TempDir dir;
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  const TZB_MirrorTestAccess window(*form);

  EXPECT_EQ(form->objectName(), "ZB_Mirror");
  EXPECT_EQ(form->windowTitle(), "QOR Mirror v2.0");
  // SCOPED_TRACE names the failing button. An ASSERT inside this loop returns from the whole test,
  // so a missing button stops the later checks too.
  for (const ButtonDesign& design : kButtons) {
    SCOPED_TRACE(design.Name);
    const auto* button = window.Find<QPushButton>(design.Name);
    ASSERT_NE(button, nullptr);
    // Shown drops the mnemonic mark, so a caption of "&Full" compares equal to "Full".
    EXPECT_EQ(Shown(button->text()), design.Caption);
    EXPECT_EQ(button->isEnabled(), design.Enabled);
    const QWidget* holder = window.Find<QWidget>(design.Group);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->isAncestorOf(button));
  }
  EXPECT_EQ(window.Find<QGroupBox>("GroupBox1")->title(), "Mirror");
  EXPECT_EQ(window.Find<QGroupBox>("GroupBox2")->title(), "Compare");
  EXPECT_EQ(window.Find<QGroupBox>("GroupBox3")->title(), "Mirror After Compare");

  const auto* radioGroup = window.Find<QGroupBox>("RadioGroup1");
  ASSERT_NE(radioGroup, nullptr);
  EXPECT_EQ(radioGroup->title(), "Compare Type");
  // The loop relies on findChildren listing the radio buttons in the order the group holds them.
  // That way index 1, "Size+Time", is the only one checked at start.
  const QList<QRadioButton*> items = radioGroup->findChildren<QRadioButton*>();
  ASSERT_EQ(items.size(), 4);
  const char* const kItems[] = {"Size", "Size+Time", "Size+Binary", "Size+Time+Binary"};
  for (int item = 0; item < 4; ++item) {
    EXPECT_EQ(Shown(items[item]->text()), kItems[item]);
    EXPECT_EQ(items[item]->isChecked(), item == 1);
  }

  struct CheckDesign {
    const char* Name;
    const char* Caption;
    bool Checked;
  };
  // "Case sensitive" starts checked: file names differ by case on this platform.
  for (const CheckDesign& check : {CheckDesign{"CheckBox1", "Do not modify", true},
                                   CheckDesign{"CheckBox2", "Case sensitive", true},
                                   CheckDesign{"CheckBox3", "DOS date/time format", true}}) {
    SCOPED_TRACE(check.Name);
    const auto* box = window.Find<QCheckBox>(check.Name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Shown(box->text()), check.Caption);
    EXPECT_EQ(box->isChecked(), check.Checked);
    // All three boxes start enabled. The DOS option is enabled only because the starting compare
    // type, Size+Time, compares times.
    EXPECT_TRUE(box->isEnabled());
  }
  EXPECT_EQ(window.Find<QLabel>("Label3")->text(), "HDD root");
  EXPECT_EQ(Shown(window.Find<QLabel>("Label1")->text()), "Master Directory");
  EXPECT_TRUE(window.Find<QLabel>("Label1")->font().bold());
  EXPECT_EQ(Shown(window.Find<QLabel>("Label2")->text()), "Mirror Directory");
  EXPECT_TRUE(window.Find<QLabel>("TntLabelFileName")->text().isEmpty());

  // The settings directory is a fresh TempDir, so no history is loaded and both boxes start with
  // no items.
  for (const char* name : {"TntComboBoxLeft", "TntComboBoxRight"}) {
    const auto* combo = window.Find<QComboBox>(name);
    ASSERT_NE(combo, nullptr) << name;
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->maxVisibleItems(), 20);
  }
  for (const char* name : {"JamShellTreeLeft", "JamShellTreeRight"}) {
    const auto* tree = window.Find<QTreeView>(name);
    ASSERT_NE(tree, nullptr) << name;
    EXPECT_TRUE(tree->isEnabled());
  }
  // Both bars must share the same fixed range.
  for (const char* name : {"ProgressBar1", "ProgressBar2"}) {
    const auto* bar = window.Find<QProgressBar>(name);
    ASSERT_NE(bar, nullptr) << name;
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 16384);
  }
  ASSERT_NE(window.Find<QTableView>("TntListView1"), nullptr);
  // Only the presence of these containers is checked, not their places.
  for (const char* panel :
       {"Panel1", "Panel2", "Panel3", "Panel4", "Panel5", "PanelLeftRight", "PanelLeft",
        "PanelRight", "PanelLeftSmall", "PanelRightSmall", "Splitter1"}) {
    EXPECT_NE(window.Find<QWidget>(panel), nullptr) << panel;
  }
  EXPECT_EQ(window.WidestLogText(), 40);
  // Idle with nothing held is the state that the enabled flags in kButtons describe.
  EXPECT_FALSE(window.JobRunning());
  EXPECT_FALSE(window.CompareResultHeld());
}

// The window starts with the options every job starts from, the ones an
// unattended run takes when its command line gives none, the guard against
// an empty master included (the window asks before it lets a job pass it);
// the window alone asks before many deletions.
TEST(FormLayout, TheOptionsStartAsEveryJobDoes) {
  TempDir dir;
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  QORJobSetup shown = form->CurrentSetup();
  EXPECT_TRUE(shown.AskBeforeDeleting.Set());
  // Clearing the one field the window sets lets the equality below cover every other option at
  // once.
  shown.AskBeforeDeleting = {};
  EXPECT_EQ(shown, QORJobSetup{});
}

TEST(FormLayout, MinimumSizeFollowsTheScreensDpi) {
  struct Case {
    int Dpi, Width, Height;
  };
  // At 96 DPI the design size stays 640 by 405. At 120 DPI, 640 * 120 / 96 = 800 and 405 * 120 /
  // 96 = 506.25, expected as 506. At 144 DPI, 405 * 1.5 = 607.5, expected as 607.
  for (const Case& c : {Case{96, 640, 405}, Case{120, 800, 506}, Case{144, 960, 607}}) {
    EXPECT_EQ(QORScaleToDpi(640, c.Dpi), c.Width) << c.Dpi;
    EXPECT_EQ(QORScaleToDpi(405, c.Dpi), c.Height) << c.Dpi;
  }
  TempDir dir;
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  // The design size at this DPI, or more where the controls need it in this font.
  const int dpi = form->logicalDpiX();
  EXPECT_EQ(form->minimumSize().width(), QORScaleToDpi(640, dpi));
  // Width must be exactly the scaled design width. Height may grow to what the controls'
  // minimumSizeHint asks for in the current font.
  EXPECT_GE(form->minimumSize().height(), QORScaleToDpi(405, dpi));
  EXPECT_EQ(form->minimumSize().height(),
            std::max(QORScaleToDpi(405, dpi), form->minimumSizeHint().height()));
}

TEST(FormLayout, DirectoryPanesShareTheirPanelLeavingAGap) {
  TempDir dir;
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  const TZB_MirrorTestAccess window(*form);
  QWidget* panel = window.Find<QWidget>("PanelLeftRight");
  const QWidget* left = window.Find<QWidget>("PanelLeft");
  const QWidget* right = window.Find<QWidget>("PanelRight");
  struct Case {
    int PanelWidth, PaneWidth, Gap;
  };
  // Each width splits into two equal panes plus a gap: 198 + 5 + 198 = 401, 198 + 4 + 198 = 400
  // and 318 + 4 + 318 = 640. In these cases the odd pixel goes to the gap, not to a pane.
  for (const Case& c : {Case{401, 198, 5}, Case{400, 198, 4}, Case{640, 318, 4}}) {
    SCOPED_TRACE(c.PanelWidth);
    // No events are pumped after the resize, so the panes must be placed during the panel's resize
    // itself.
    panel->resize(c.PanelWidth, 200);
    EXPECT_EQ(left->width(), c.PaneWidth);
    EXPECT_EQ(right->width(), c.PaneWidth);
    EXPECT_EQ(left->x(), 0);
    EXPECT_EQ(right->x() - (left->x() + left->width()), c.Gap);
    EXPECT_EQ(right->x() + right->width(), c.PanelWidth);
    // Both panes take the panel's full height.
    EXPECT_EQ(left->height(), 200);
  }
}

// Lets the layouts place the controls now; the form's other events (its
// report loop above all) stay queued.
void LayOut() {
  // A layout pass can post new layout requests for enclosing widgets, so several passes are sent.
  // Only LayoutRequest events are delivered; every other posted event stays queued.
  for (int pass = 0; pass < 4; ++pass)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Sets the application's font for one scope, as a desktop with larger text does.
class ScopedTextSize {
 public:
  // The current application font is saved before it is replaced, so the destructor can restore it.
  // With scale 1.5, a 10 pt font becomes 15 pt.
  explicit ScopedTextSize(double scale) : saved_(QApplication::font()) {
    QFont larger = saved_;
    larger.setPointSizeF(saved_.pointSizeF() * scale);
    QApplication::setFont(larger);
  }
  ~ScopedTextSize() { QApplication::setFont(saved_); }
  // Copying is deleted so the saved font is restored exactly once.
  ScopedTextSize(const ScopedTextSize&) = delete;
  ScopedTextSize& operator=(const ScopedTextSize&) = delete;

 private:
  QFont saved_;
};

TEST(FormLayout, CaptionsFitAtTheDefaultSizeAndWithLargerText) {
  // Each scale builds its own window, so the font is already in place when the window is laid out.
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    const ScopedTextSize textSize(scale);
    TempDir dir;
    auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
    TZB_MirrorTestAccess window(*form);
    // The longest caption: a comparison result is kept.
    const std::vector<std::uint8_t> held = qor_test::ReportPayload({{1}});
    // The report is fed straight to the window, with no job run, so that Label2 switches to its
    // kept-result caption.
    window.ApplyReport(ReportCompareHeld, held.data(), static_cast<std::int32_t>(held.size()));
    form->resize(form->minimumSize());
    LayOut();
    // The window must not widen at its minimum size even with larger text; captions wrap onto more
    // lines instead.
    EXPECT_LE(form->width(), QORScaleToDpi(640, form->logicalDpiX()) * 1.0);

    auto* left = window.Find<QORCaptionLabel>("Label1");
    auto* right = window.Find<QORCaptionLabel>("Label2");
    for (QORCaptionLabel* label : {left, right}) {
      SCOPED_TRACE(label->objectName().toStdString());
      const int width = label->contentsRect().width();
      // Every wrapped line must fit the label's contents width.
      const QStringList lines = label->WrappedLines(width);
      for (const QString& line : lines) {
        EXPECT_LE(label->LineWidth(line), width) << line.toStdString() << " is cut";
      }
      // Joining the lines with single spaces must give back the caption. So wrapping breaks only
      // at spaces and drops no word.
      EXPECT_EQ(lines.join(u' '), label->text()) << "no word is lost";
      EXPECT_GE(label->height(),
                static_cast<int>(lines.size()) * label->fontMetrics().lineSpacing());
    }
    // Label2 reads "Mirror Directory / Second Mirror Directory" while a result is held. The test
    // requires this caption to take more than one line at both scales.
    EXPECT_GT(right->WrappedLines(right->contentsRect().width()).size(), 1)
        << "the kept-result caption needs two lines at this size";
    const auto* leftBox = window.Find<QWidget>("TntComboBoxLeft");
    const auto* rightBox = window.Find<QWidget>("TntComboBoxRight");
    // Each position is mapped to form coordinates because the two boxes need not share a parent.
    EXPECT_EQ(leftBox->mapTo(form.get(), QPoint()).y(), rightBox->mapTo(form.get(), QPoint()).y())
        << "the two boxes stay side by side";
    // The caption must end above the top of its box.
    EXPECT_LE(right->geometry().bottom(), rightBox->geometry().top());
    for (const QPushButton* button : form->findChildren<QPushButton*>()) {
      // Only buttons with a design name are checked.
      if (button->objectName().isEmpty()) continue;
      // Each button must be at least as wide as its caption's text, measured without the mnemonic
      // mark.
      EXPECT_GE(button->width(),
                button->fontMetrics().horizontalAdvance(QString(button->text()).remove(u'&')))
          << button->objectName().toStdString();
    }
  }
}

// At its smallest, in any font the desktop offers, set before the start or
// changed while the window is shown, no control of the options panel lies
// over another or is squeezed below its own height.
TEST(FormLayout, NothingOverlapsAtTheMinimumSizeInAnyFont) {
  // The font is either set before the window is created or changed after it is shown; both paths
  // must end in the same non-overlapping layout.
  for (const bool changedWhileShown : {false, true}) {
    for (const double scale : {1.0, 1.4, 1.75, 2.2}) {
      SCOPED_TRACE(testing::Message() << scale << (changedWhileShown ? " changed" : " at start"));
      TempDir dir;
      // The optional lets the font scope start at either point and still last to the end of the
      // iteration, where the original font is restored.
      std::optional<ScopedTextSize> textSize;
      if (!changedWhileShown) textSize.emplace(scale);
      auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
      if (changedWhileShown) {
        textSize.emplace(scale);
        // The window's own follow-up of the font change; its report loop stays queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        LayOut();
      }
      form->resize(form->minimumSize());
      LayOut();
      const TZB_MirrorTestAccess window(*form);
      const QWidget* panel = window.Find<QWidget>("Panel1");
      std::vector<const QWidget*> controls;
      // The controls gathered are the named, visible direct children of Panel1, plus radio buttons
      // at any depth inside it.
      for (const QWidget* child : panel->findChildren<QWidget*>()) {
        if (child->isVisible() && !child->objectName().isEmpty() &&
            (child->parentWidget() == panel || qobject_cast<const QRadioButton*>(child))) {
          controls.push_back(child);
        }
      }
      // More than ten controls shows that the filter found the panel's contents rather than an
      // empty set.
      ASSERT_GT(controls.size(), 10u);
      for (const QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // The control's rectangle is mapped into form coordinates so it can be checked against the
        // whole window.
        const QRect place(control->mapTo(form.get(), QPoint()), control->size());
        EXPECT_TRUE(form->rect().contains(place));
        // A control must not be squeezed below its own minimum height.
        EXPECT_GE(control->height(), control->minimumSizeHint().height());
        for (const QWidget* other : controls) {
          // Only siblings are compared, because geometry() is relative to each widget's own
          // parent.
          if (other == control || other->parentWidget() != control->parentWidget()) continue;
          EXPECT_FALSE(control->geometry().intersects(other->geometry()))
              << "lies over " << other->objectName().toStdString();
        }
      }
    }
  }
}

TEST(FormLayout, TheTreesAndTheLogGrowWithTheWindow) {
  TempDir dir;
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  TZB_MirrorTestAccess window(*form);
  const auto* tree = window.Find<QWidget>("JamShellTreeLeft");
  const auto* log = window.Find<QWidget>("TntListView1");
  // The heights are first measured at the minimum size.
  form->resize(form->minimumSize());
  LayOut();
  const int treeHeight = tree->height();
  const int logHeight = log->height();
  // Doubling the size gives 1280 by 810 at 96 DPI, a gain of 405 pixels in height. The tree and
  // the log must each take more than 100 of those pixels.
  form->resize(form->minimumSize() * 2);
  LayOut();
  EXPECT_GT(tree->height(), treeHeight + 100);
  EXPECT_GT(log->height(), logHeight + 100);
}

}  // namespace
