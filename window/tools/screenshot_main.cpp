// Makes the README's picture of the window: starts the real main window on
// the offscreen platform, runs a Compare of two small generated trees, and
// saves an image of the window.
//
//   qormirror_screenshot OUTPUT.png [WIDTH HEIGHT]
#include <stdlib.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/name_conversion.h"
#include "window/application.h"
#include "window/zb_mirror.h"

namespace {

namespace fs = std::filesystem;

// Missing parent folders are created first; the file holds size copies of fill.
void Write(const fs::path& file, std::size_t size, char fill) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(size, fill);
}

// One instant 48 hours back is given to every file both trees share, so their times match exactly.
const fs::file_time_type kLastMirror = fs::file_time_type::clock::now() - std::chrono::hours(48);

// A master with a few documents and a mirror that is a little behind it.
void MakeTrees(const fs::path& master, const fs::path& mirror) {
  const char* const kShared[] = {"Invoices/2024-01.pdf",     "Invoices/2024-02.pdf",
                                 "Photos/Holiday/beach.jpg", "Photos/Holiday/harbour.jpg",
                                 "Notes/ideas.txt",          "budget.ods"};
  // Sizes step by 517 from 1000: 1000, 1517, 2034, 2551, 3068, 3585, so budget.ods is 3585 bytes
  // in both trees before the master copy is rewritten.
  std::size_t size = 1000;
  for (const char* name : kShared) {
    Write(master / name, size, 'a');
    Write(mirror / name, size, 'a');
    fs::last_write_time(master / name, kLastMirror);
    fs::last_write_time(mirror / name, kLastMirror);
    size += 517;
  }
  // sunset.jpg and 2024-03.pdf exist only in the master; "old draft.txt" exists only in the
  // mirror.
  Write(master / "Photos/Holiday/sunset.jpg", 4096, 'b');
  Write(master / "Invoices/2024-03.pdf", 2100, 'c');
  Write(master / "Notes/ideas.txt", 1300, 'd');  // grew since the last mirror
  // Rewriting the file gives it the current time, later than the shared 48-hour-old time, at the
  // same 3585 bytes.
  Write(master / "budget.ods", 3585, 'e');       // same size, newer
  // This lands 18 hours before now.
  fs::last_write_time(master / "Invoices/2024-03.pdf", kLastMirror + std::chrono::hours(30));
  Write(mirror / "Notes/old draft.txt", 800, 'f');
}

// Pumps without pause for the whole duration, whether or not reports arrive.
void Pump(TZB_Mirror& form, std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) form.PumpReports();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fputs("usage: qormirror_screenshot OUTPUT.png [WIDTH HEIGHT]\n", stderr);
    return 2;
  }
  const std::string output = argv[1];
  // Without a size the window is 900 by 600; atoi turns text that is not a number into 0.
  const QSize size = argc == 4 ? QSize(std::atoi(argv[2]), std::atoi(argv[3])) : QSize(900, 600);
  // The offscreen platform is set only when the caller has not chosen one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QORApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QOR Mirror"));

  std::string base = (fs::temp_directory_path() / "qor-demo-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a unique name and creates the directory; the program
  // gives up with 1 if it cannot.
  if (mkdtemp(base.data()) == nullptr) return 1;
  const fs::path master = fs::path(base) / "Documents";
  const fs::path mirror = fs::path(base) / "Backup" / "Documents";
  MakeTrees(master, mirror);

  bool saved = false;
  {
    TZB_Mirror form(
        TZB_MirrorStartup{.SettingsFilePath = QORFromNativeName(base + "/Options.cfg"),
                          .WindowStateFilePath = QORFromNativeName(base + "/window.conf")});
    form.resize(size);
    form.show();
    // Queued, so it runs from the processEvents loop below, once the form has been shown.
    QMetaObject::invokeMethod(
        &form,
        [&] {
          auto* left = form.findChild<QComboBox*>(QStringLiteral("TntComboBoxLeft"));
          auto* right = form.findChild<QComboBox*>(QStringLiteral("TntComboBoxRight"));
          // Typed as a user types, so each folder tree follows its box.
          left->lineEdit()->setText(QString::fromStdString(master.string()));
          // setText alone does not emit textEdited, so the signal is sent by hand.
          emit left->lineEdit()->textEdited(left->lineEdit()->text());
          right->lineEdit()->setText(QString::fromStdString(mirror.string()));
          emit right->lineEdit()->textEdited(right->lineEdit()->text());
          form.findChild<QPushButton*>(QStringLiteral("ButtonCompare"))->click();
          auto* reset = form.findChild<QPushButton*>(QStringLiteral("ButtonReset"));
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          // Reset is taken as enabled once the Compare has produced its result; after 30 seconds
          // the picture is taken anyway.
          while (!reset->isEnabled() && std::chrono::steady_clock::now() < deadline) {
            form.PumpReports();
          }
          Pump(form, std::chrono::milliseconds(1500));  // the folder trees fill in the background
          saved = form.grab().save(QString::fromStdString(output), "PNG");
          form.close();
        },
        Qt::QueuedConnection);
    while (form.isVisible()) QCoreApplication::processEvents();
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, and that failure is
  // ignored.
  fs::remove_all(base, ignored);
  if (!saved) std::fprintf(stderr, "could not write %s\n", output.c_str());
  return saved ? 0 : 1;
}
