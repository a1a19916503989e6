/*
 * Turns a path's bytes into display text and display text back into bytes, one part between
 * slashes at a time. The first direction looks only at the bytes; the way back asks the disk,
 * since the text alone cannot tell how a name is encoded. It builds the path from the left, so
 * each part is looked up in the folder whose bytes were settled just before.
 */
#include "window/file_name_bytes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QStringDecoder>
#include <algorithm>
#include <memory>
#include <optional>

#include "base/text/cp932.h"

namespace kerno {

namespace {

bool IsUtf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder works lazily: without the conversion to QString no byte is read and hasError()
  // stays false.
  static_cast<void>(QString(decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())))));
  return !decoder.hasError();
}

QString ShownPart(std::string_view part) {
  if (IsUtf8(part)) return QString::fromUtf8(part.data(), qsizetype(part.size()));
  return QString::fromStdString(DecodeCp932(part));
}

bool IsAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The bytes of the file in `folder` (ending in "/", or empty for the working directory) that
// shows as `shown`, when that is no UTF-8 file of its own.
std::optional<std::string> OtherSpelling(const std::string& folder, const QString& shown) {
  const std::optional<std::string> cp932 = EncodeCp932(shown.toStdString());
  // An encoding that is itself valid UTF-8 would be shown as other text: ﾃｱ encodes to C3 B1,
  // which shows as ñ.
  if (cp932 && !IsUtf8(*cp932) && Exists(folder + *cp932)) return cp932;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()),
                                                closedir);
  if (dir == nullptr) return std::nullopt;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (!IsUtf8(name) && ShownPart(name) == shown) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

QString ShownFileName(std::string_view bytes) {
  QString shown;
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('/', start);
    // Cutting at the byte "/" splits no character, as CP932 trail bytes start at 0x40; for the
    // last part, substr clamps the huge count.
    shown += ShownPart(bytes.substr(start, end - start));
    if (end == std::string_view::npos) return shown;
    shown += QLatin1Char('/');
    start = end + 1;
  }
}

std::string FileNameBytes(const QString& shown) {
  std::string bytes;
  // Once a folder of the path is missing, nothing below it exists in any spelling.
  bool folderExists = true;
  for (qsizetype start = 0;;) {
    const qsizetype end = shown.indexOf(QLatin1Char('/'), start);
    const QString part = shown.mid(start, end < 0 ? -1 : end - start);
    std::string spelling = part.toStdString();
    if (folderExists && !IsAscii(part) && !Exists(bytes + spelling)) {
      if (std::optional<std::string> other = OtherSpelling(bytes, part)) spelling = *other;
    }
    bytes += spelling;
    if (end < 0) return bytes;
    // For "/a" the first part is empty: bytes is "" and stands for the root, where lstat would
    // fail.
    folderExists = folderExists && (bytes.empty() || Exists(bytes));
    bytes += '/';
    start = end + 1;
  }
}

}  // namespace kerno
