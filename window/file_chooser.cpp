/*
 * Builds and runs a file dialog that keeps the current folder as raw bytes and the chosen name as
 * shown text. Every move between folders goes through ShowFolder(), which sets folder_ and has
 * Relist() fill the list by the selected file type. Picking a file only fills the name box;
 * Confirm() reads that box and either enters a folder or accepts the name. The folder is
 * remembered for the next dialog only on acceptance, so a cancelled one leaves the starting place
 * as it was.
 */
#include "window/file_chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <cstdlib>
#include <memory>

#include "window/file_name_bytes.h"
#include "window/folder_model.h"
#include "window/screen_room.h"

namespace kerno {

namespace {

// The size the dialog opens at, where the screen has room for it.
constexpr QSize kPreferredSize(620, 420);

// Where the last dialog was left, for the next one to start in.
std::string& LastFolder() {
  // Empty until a dialog has been accepted in this process; the constructor then falls back to the
  // working directory.
  static std::string folder;
  return folder;
}

bool IsFolder(const std::string& path) {
  // stat() follows links, so a link to a folder counts as one; a path that cannot be examined
  // counts as none.
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string WorkingDirectory() {
  // With a null buffer getcwd() allocates the result itself, hence std::free as the deleter. It
  // returns null if the directory has been removed, for example, and the root is used instead.
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  return path != nullptr ? std::string(path.get()) : std::string("/");
}

std::string Join(const std::string& folder, const std::string& name) {
  // The root already ends in a slash: "/" and "srv" give "/srv", not "//srv". An empty name gives
  // the folder with a closing slash, which Confirm() uses as a prefix.
  return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

QStringList Patterns(const FileFilter& filter) {
  return filter.pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QPushButton* AsideButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // A push button in a dialog is an auto-default one and would take Enter while it has the focus;
  // this leaves Enter to the confirm button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

FileChooser::FileChooser(QWidget* owner, const QList<FileFilter>& filters,
                         const QString& proposedName, FileUse use)
    : QDialog(owner), filters_(filters) {
  setObjectName(QStringLiteral("FileChooser"));
  setWindowTitle(use == FileUse::kWrite ? QStringLiteral("名前を付けて保存")
                                        : QStringLiteral("ファイルを開く"));
  // A dialog is a window of its own and does not take its owner's font by itself.
  if (owner != nullptr) setFont(owner->window()->font());

  auto* placeLabel = new QLabel(QStringLiteral("場所:"), this);
  place_ = new QLineEdit(this);
  place_->setObjectName(QStringLiteral("Place"));
  place_->setReadOnly(true);
  auto* up = AsideButton(QStringLiteral("上へ"), this);
  up->setObjectName(QStringLiteral("UpButton"));
  up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  auto* home = AsideButton(QStringLiteral("ホーム"), this);
  home->setObjectName(QStringLiteral("HomeButton"));

  entries_ = new FolderModel(this);
  list_ = new QTreeView(this);
  list_->setObjectName(QStringLiteral("FileList"));
  list_->setModel(entries_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setTextElideMode(Qt::ElideMiddle);
  // The name takes the room the other columns leave; they are as wide as their texts.
  QHeaderView* header = list_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(FolderModel::kName, QHeaderView::Stretch);
  for (int column : {FolderModel::kSize, FolderModel::kKind, FolderModel::kChanged})
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // The filter sees Enter and Backspace before the tree view handles them itself.
  list_->installEventFilter(this);

  auto* nameLabel = new QLabel(QStringLiteral("ファイル名:"), this);
  name_ = new QLineEdit(proposedName, this);
  name_->setObjectName(QStringLiteral("FileName"));
  nameLabel->setBuddy(name_);
  confirm_ = new QPushButton(
      use == FileUse::kWrite ? QStringLiteral("保存") : QStringLiteral("開く"), this);
  confirm_->setObjectName(QStringLiteral("ConfirmButton"));
  confirm_->setDefault(true);
  auto* typesLabel = new QLabel(QStringLiteral("ファイルの種類:"), this);
  types_ = new QComboBox(this);
  types_->setObjectName(QStringLiteral("FileTypes"));
  // Added in the order of filters_, so the box's current index is also the index Relist() looks up
  // there.
  for (const FileFilter& filter : filters_) types_->addItem(filter.description);
  typesLabel->setBuddy(types_);
  auto* cancel = AsideButton(QStringLiteral("キャンセル"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));

  auto* placeRow = new QHBoxLayout;
  placeRow->addWidget(placeLabel);
  placeRow->addWidget(place_, 1);
  placeRow->addWidget(up);
  placeRow->addWidget(home);
  auto* grid = new QGridLayout(this);
  grid->addLayout(placeRow, 0, 0, 1, 3);
  grid->addWidget(list_, 1, 0, 1, 3);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(name_, 2, 1);
  grid->addWidget(confirm_, 2, 2);
  grid->addWidget(typesLabel, 3, 0);
  grid->addWidget(types_, 3, 1);
  grid->addWidget(cancel, 3, 2);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);

  setTabOrder(name_, list_);
  setTabOrder(list_, types_);
  setTabOrder(types_, confirm_);
  setTabOrder(confirm_, cancel);
  setTabOrder(cancel, up);
  setTabOrder(up, home);
  setTabOrder(home, place_);

  connect(up, &QPushButton::clicked, this, &FileChooser::GoUp);
  connect(home, &QPushButton::clicked, this, [this] {
    const char* folder = std::getenv("HOME");
    ShowFolder(folder != nullptr && *folder != '\0' ? folder : "/");
  });
  connect(confirm_, &QPushButton::clicked, this, &FileChooser::Confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Connected after the types are added: the first one added becomes current, and would otherwise
  // start a listing before folder_ is set.
  connect(types_, &QComboBox::currentIndexChanged, this, &FileChooser::Relist);
  connect(list_, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { Open(index.row()); });

  const std::string& last = LastFolder();
  // The remembered folder may have been removed or renamed since, so it is checked again.
  ShowFolder(!last.empty() && IsFolder(last) ? last : WorkingDirectory());
  // Connected after the first listing, so that filling the list cannot replace the proposed name.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &FileChooser::Picked);

  name_->selectAll();
  name_->setFocus();
  resize(kPreferredSize);
  FitOnScreen(*this, owner);
}

void FileChooser::ShowFolder(const std::string& folder) {
  folder_ = folder;
  place_->setText(ShownFileName(folder_));
  // Shows a path too long for the box from its beginning.
  place_->setCursorPosition(0);
  Relist();
}

void FileChooser::Relist() {
  // The index is -1 when no filters were given; the model then gets an empty pattern list.
  const int type = types_->currentIndex();
  entries_->List(folder_, type >= 0 ? Patterns(filters_[type]) : QStringList());
}

// A file the user moves to in the list becomes the name to confirm.
void FileChooser::Picked(const QModelIndex& current) {
  // Moving over a folder leaves the name box alone, so a typed name survives browsing.
  if (current.isValid() && !entries_->IsFolder(current.row()))
    name_->setText(entries_->ShownName(current.row()));
}

void FileChooser::Open(int row) {
  // Enter in a list with no current entry arrives here as row -1.
  if (row < 0 || row >= entries_->rowCount()) return;
  if (entries_->IsFolder(row)) {
    // The path is built from the entry's bytes rather than its shown text, so it does not depend
    // on how the name is displayed.
    ShowFolder(Join(folder_, entries_->NameBytes(row)));
    return;
  }
  // Confirm() reads the name box, so the entry's name has to be there first.
  name_->setText(entries_->ShownName(row));
  Confirm();
}

void FileChooser::Confirm() {
  const QString typed = name_->text();
  if (typed.isEmpty()) return;
  // A relative name is taken from the folder on show: in "/srv", "a.log" becomes "/srv/a.log". A
  // name starting with a slash stands by itself.
  const QString shown = typed.startsWith(QLatin1Char('/'))
                            ? typed
                            : ShownFileName(Join(folder_, std::string())) + typed;
  const std::string bytes = FileNameBytes(shown);
  // The name of an existing folder is entered rather than chosen, and the dialog stays open.
  if (IsFolder(bytes)) {
    ShowFolder(bytes);
    // With the box empty, confirming again does nothing until a name is typed or picked.
    name_->clear();
    return;
  }
  chosen_ = shown;
  LastFolder() = folder_;
  accept();
}

void FileChooser::GoUp() {
  // Closing slashes go first, or the last one would be taken for the separator: "/srv/log/"
  // becomes "/srv/log", whose last slash at 4 gives "/srv". For "/srv" the slash is at 0 and the
  // result is the root, which is also its own parent.
  std::string folder = folder_;
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return;
  ShowFolder(slash == 0 ? std::string("/") : folder.substr(0, slash));
}

// Enter in the list opens the entry, and the dialog's default button does nothing more;
// Backspace goes up, as in the desktop's file dialogs.
bool FileChooser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Open(list_->currentIndex().row());
      return true;
    }
    if (key == Qt::Key_Backspace) {
      GoUp();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kerno
