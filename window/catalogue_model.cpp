#include "catalogue_model.h"

#include "cp932.h"

namespace kerno {

QStandardItemModel* CatalogueModel(const std::vector<std::string>& names, QObject* parent) {
  QList<QStandardItem*> items;
  items.reserve(static_cast<qsizetype>(names.size()));
  for (const std::string& name : names) {
    const std::u16string text = DecodeCp932ToUtf16(name);
    auto* item =
        new QStandardItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    item->setData(QByteArray(name.data(), static_cast<qsizetype>(name.size())), Qt::UserRole);
    items << item;
  }
  auto* model = new QStandardItemModel(parent);
  model->invisibleRootItem()->appendRows(items);
  return model;
}

}  // namespace kerno
