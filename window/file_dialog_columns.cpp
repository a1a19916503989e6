/*
 * Replaces the display text of the size and last-change columns on its way from model to view;
 * other requests pass through the base proxy untouched.
 */
#include "window/file_dialog_columns.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

#include "window/byte_size.h"

namespace kerno {

namespace {

// QFileSystemModel's columns.
constexpr int kSizeColumn = 1;
constexpr int kLastChangeColumn = 3;

}  // namespace

QVariant FileDialogColumns::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  const int column = index.column();
  if (role != Qt::DisplayRole || files == nullptr ||
      (column != kSizeColumn && column != kLastChangeColumn))
    return QIdentityProxyModel::data(index, role);
  // The file model accepts only its own indexes, not the proxy's.
  const QModelIndex file = mapToSource(index);
  if (!file.isValid()) return {};
  if (column == kSizeColumn) {
    if (files->isDir(file)) return QString();
    // Clamped before the unsigned cast: a size of -1 would otherwise become 18446744073709551615
    // bytes.
    return ByteSizeText(static_cast<std::uint64_t>(std::max<qint64>(files->size(file), 0)));
  }
  return QLocale(QLocale::Japanese, QLocale::Japan)
      .toString(files->lastModified(file), QLocale::ShortFormat);
}

}  // namespace kerno
