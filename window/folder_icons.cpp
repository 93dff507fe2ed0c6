#include "window/folder_icons.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

QORFolderIcons::QORFolderIcons()
    : folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)) {
  setOptions(DontUseCustomDirectoryIcons);
}

QIcon QORFolderIcons::icon(IconType type) const { return type == File ? file_ : folder_; }

// Called on the folder model's own thread: the icons were made on the window's
// thread and are only copied here.
QIcon QORFolderIcons::icon(const QFileInfo& info) const { return info.isDir() ? folder_ : file_; }

QString QORFolderIcons::type(const QFileInfo& info) const {
  return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
}
