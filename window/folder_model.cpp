/*
 * Reads one folder into a sorted vector of entries and serves it to a view as a flat table. List
 * does all the disk work: it stats the names, filters, sorts and replaces the old rows inside a
 * model reset. The other methods only read that vector, so they describe the folder as it was at
 * the last List, and a row number holds only until the next one.
 */
#include "window/folder_model.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCollator>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "window/byte_size.h"
#include "window/file_name_bytes.h"

namespace kerno {

namespace {

QList<QRegularExpression> Matchers(const QStringList& patterns) {
  QList<QRegularExpression> matchers;
  for (const QString& pattern : patterns) {
    // One catch-all pattern drops the rest: the empty list returned here means no filter to
    // Matches, as does an empty pattern list.
    if (pattern == QLatin1String("*") || pattern == QLatin1String("*.*")) return {};
    // The wildcard is anchored at both ends: "*.log" takes "A.LOG" but not "a.log.gz".
    matchers << QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
  }
  return matchers;
}

bool Matches(const QList<QRegularExpression>& matchers, const QString& name) {
  return matchers.isEmpty() || std::any_of(matchers.begin(), matchers.end(),
                                           [&](const auto& m) { return m.match(name).hasMatch(); });
}

}  // namespace

FolderModel::FolderModel(QObject* parent) : QAbstractTableModel(parent) {}

bool FolderModel::List(const std::string& folder, const QStringList& patterns) {
  // A failed opendir still runs on to endResetModel, so views drop their indexes into the cleared
  // rows and show none.
  beginResetModel();
  entries_.clear();
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (dir != nullptr) {
    const QList<QRegularExpression> matchers = Matchers(patterns);
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    while (const dirent* found = readdir(dir.get())) {
      const std::string name(found->d_name);
      // This also drops the "." and ".." that readdir reports.
      if (name.starts_with('.')) continue;
      // With stat rather than lstat, a link is listed as the kind of its target, with the target's
      // size and time.
      struct stat status {};
      if (stat((prefix + name).c_str(), &status) != 0) continue;  // a dangling link
      Entry entry{name, ShownFileName(name), Kind::kFile, 0, {}};
      if (S_ISDIR(status.st_mode)) {
        entry.kind = Kind::kFolder;
      } else if (S_ISFIFO(status.st_mode)) {
        entry.kind = Kind::kFifo;
      } else if (!S_ISREG(status.st_mode)) {
        continue;
      }
      // Folders skip the patterns, or a "*.log" filter would leave no way down into them.
      if (entry.kind != Kind::kFolder && !Matches(matchers, entry.shown)) continue;
      entry.size = status.st_size;
      entry.changed = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec);
      entries_.push_back(std::move(entry));
    }
    QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
    // Digits compare as numbers: "log2" comes before "log10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
      const bool aFolder = a.kind == Kind::kFolder, bFolder = b.kind == Kind::kFolder;
      if (aFolder != bFolder) return aFolder;
      const int order = collator.compare(a.shown, b.shown);
      // Names that collate as equal, such as "A" and "a", go in byte order, so the result does not
      // depend on the order readdir gives.
      return order != 0 ? order < 0 : a.bytes < b.bytes;
    });
  }
  endResetModel();
  return dir != nullptr;
}

bool FolderModel::IsFolder(int row) const {
  return entries_[std::size_t(row)].kind == Kind::kFolder;
}

// The reference points into entries_ and dies with the next List, so copy the name before listing
// another folder. The row is not checked.
const std::string& FolderModel::NameBytes(int row) const {
  return entries_[std::size_t(row)].bytes;
}

QString FolderModel::ShownName(int row) const {
  return entries_[std::size_t(row)].shown;
}

int FolderModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invalid root index has rows below it.
  return parent.isValid() ? 0 : int(entries_.size());
}

int FolderModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Entry& entry = entries_[std::size_t(index.row())];
  if (role == Qt::DecorationRole && index.column() == kName) {
    return QApplication::style()->standardIcon(entry.kind == Kind::kFolder ? QStyle::SP_DirIcon
                                                                           : QStyle::SP_FileIcon);
  }
  if (role == Qt::TextAlignmentRole && index.column() == kSize)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kName:
      return entry.shown;
    case kSize:
      // Folders and FIFOs get an empty size cell.
      return entry.kind == Kind::kFile
                 ? ByteSizeText(std::uint64_t(std::max<qint64>(entry.size, 0)))
                 : QString();
    case kKind:
      return entry.kind == Kind::kFolder ? QStringLiteral("フォルダ")
             : entry.kind == Kind::kFifo ? QStringLiteral("名前付きパイプ")
                                         : QStringLiteral("ファイル");
    case kChanged:
      return QLocale(QLocale::Japanese, QLocale::Japan)
          .toString(entry.changed, QLocale::ShortFormat);
    default:
      return {};
  }
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName:
      return QStringLiteral("名前");
    case kSize:
      return QStringLiteral("サイズ");
    case kKind:
      return QStringLiteral("種類");
    case kChanged:
      return QStringLiteral("更新日時");
    default:
      return {};
  }
}

}  // namespace kerno
