#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <string>
#include <vector>

namespace kerno {

// The catalogue's names as the target box's list, built apart from the box and handed to it
// in one go (a log may hold a hundred thousand names). Each row shows its name decoded and
// keeps, as its Qt::UserRole data, the CP932 bytes it has in the log. Rows can be removed:
// the box empties its list when the log's name changes.
class CatalogueModel : public QAbstractListModel {
 public:
  CatalogueModel(std::vector<std::string> names, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

 private:
  std::vector<std::string> bytes_;
  QStringList texts_;
};

}  // namespace kerno
