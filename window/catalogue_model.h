#pragma once

#include <QStandardItemModel>
#include <string>
#include <vector>

namespace kerno {

// The catalogue's names as the target box's list, built apart from the box and handed to it
// in one go: each item shows its name decoded and keeps, as its Qt::UserRole data, the CP932
// bytes it has in the log.
QStandardItemModel* CatalogueModel(const std::vector<std::string>& names, QObject* parent);

}  // namespace kerno
