#pragma once

#include <QIdentityProxyModel>

namespace kerno {

// The columns of Qt's own file dialog as a Japanese user reads them, whatever the user's
// locale: the size in バイト, KB, MB and GB (ByteSizeText) and the time of the last change in
// the Japanese form ("2000/06/16 10:00"), where Qt's file system model formats both by the
// system's locale (under C.UTF-8 "4.88 KiB", "1 bytes", "16 Jun 2000 10:00:00"). It stands
// between the dialog's views and its QFileSystemModel.
class FileDialogColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override;
};

}  // namespace kerno
