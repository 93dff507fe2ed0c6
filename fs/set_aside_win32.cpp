// Windows has neither the versions folder nor the trash yet: a job that asks
// for either is refused before it touches the mirror, so no entry is ever
// deleted that was meant to be kept.
#include "fs/trash.h"
#include "fs/versions_folder.h"

namespace {

constexpr std::u16string_view kNotYet = u"Versions folder cannot be used on this system - ";
constexpr std::u16string_view kNoTrash = u"No trash can be used on the mirror's file system - ";

}  // namespace

std::u16string_view QORVersionsFolderRefusal(
    std::u16string_view, std::u16string_view, std::u16string_view,
    const std::function<bool(std::u16string_view relativeName)>&) {
  return kNotYet;
}

struct QORVersionsFolder::Handles {};

QORVersionsFolder::QORVersionsFolder() : handles_(std::make_unique<Handles>()) {}
QORVersionsFolder::~QORVersionsFolder() = default;

bool QORVersionsFolder::Open(std::u16string_view, const QORLocalTime&) { return false; }

QORSetAside QORVersionsFolder::MoveEntry(QORFileHandle, std::u16string_view, std::u16string_view) {
  return QORSetAside::Failed;
}

QORSetAside QORVersionsFolder::KeepReplaced(QORFileHandle, std::u16string_view,
                                            std::u16string_view) {
  return QORSetAside::Failed;
}

QORVersionsFolder::Removal QORVersionsFolder::RemoveRunsOlderThan(int, const QORLocalTime&) {
  return {};
}

struct QORTrash::Handles {};

QORTrash::QORTrash() = default;
QORTrash::~QORTrash() = default;

std::u16string_view QORTrash::Open(std::u16string_view) { return kNoTrash; }

QORSetAside QORTrash::MoveEntry(QORFileHandle, std::u16string_view, std::u16string_view) {
  return QORSetAside::Failed;
}

QORSetAside QORTrash::KeepReplaced(QORFileHandle, std::u16string_view, std::u16string_view) {
  return QORSetAside::Failed;
}
