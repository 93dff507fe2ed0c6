/*
 * Sets the last error code to say why an entry of kind found was refused where wanted was needed.
 * A found link is reported as a link whatever was wanted.
 */
#include "fs/file_access.h"
#include "platform/system_error.h"

void QORRefuseKind(QORFileKind found, QORFileKind wanted) {
  if (found == QORFileKind::Link) {
    QORSetLastErrorCode(kQORErrorIsLink);
  } else if (wanted == QORFileKind::Directory) {
    QORSetLastErrorCode(kQORErrorNotDirectory);
  } else if (wanted == QORFileKind::Link) {
    QORSetLastErrorCode(kQORErrorNotLink);
  } else if (found == QORFileKind::Directory) {
    QORSetLastErrorCode(kQORErrorIsDirectory);
  } else {
    QORSetLastErrorCode(kQORErrorNotRegularFile);
  }
}
