// Icons of the folder trees without a lookup per folder: one folder icon and
// one file icon, taken from the style once. The desktop's icon theme is asked
// nothing, so a folder that changes often, or a desktop without a theme,
// costs the window nothing per row.
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

class QORFolderIcons final : public QAbstractFileIconProvider {
 public:
  QORFolderIcons();

  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

 private:
  QIcon folder_;
  QIcon file_;
};
