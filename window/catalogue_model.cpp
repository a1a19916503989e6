#include "window/catalogue_model.h"

#include "base/text/cp932.h"

namespace kerno {

CatalogueModel::CatalogueModel(std::vector<std::string> names, QObject* parent)
    : QAbstractListModel(parent), bytes_(std::move(names)) {
  texts_.reserve(static_cast<qsizetype>(bytes_.size()));
  for (const std::string& name : bytes_) {
    const std::u16string text = DecodeCp932ToUtf16(name);
    texts_ << QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  }
}

int CatalogueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
  // Views ask for the data of an invalid index, the combo box for its current item while
  // none is chosen: that has no data, and is no fault to report.
  if (!index.isValid() || index.model() != this || index.parent().isValid() ||
      index.column() != 0 || index.row() >= rowCount())
    return {};
  const std::size_t row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return texts_[index.row()];
    case Qt::UserRole:
      return QByteArray(bytes_[row].data(), static_cast<qsizetype>(bytes_[row].size()));
    default:
      return {};
  }
}

bool CatalogueModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
  beginRemoveRows(parent, row, row + count - 1);
  texts_.remove(row, count);
  bytes_.erase(bytes_.begin() + row, bytes_.begin() + row + count);
  endRemoveRows();
  return true;
}

}  // namespace kerno
