#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kerno {

// A file's name is bytes; the window shows it as text. Names copied from Windows machines and
// old file shares are often CP932 bytes, which are no UTF-8: the window shows such a name
// decoded from CP932 and opens the file by its own bytes again. The rule, for each part of a
// path between its "/":
//
// - shown: a part that is valid UTF-8 is shown as UTF-8, as every other program shows it;
//   any other part is decoded from CP932 (a unit that does not decode shows as U+FFFD).
// - read back: a part is its UTF-8 bytes when a file of those bytes exists in its folder, or
//   when no file there shows as that part; otherwise it is the bytes of the file there that
//   shows as that part (its CP932 encoding first, then any other, such as a character of the
//   duplicate NEC and IBM rows). A name typed in Japanese thus finds its CP932 file, and a new
//   file is named in UTF-8.
//
// So ShownFileName and FileNameBytes give an existing file's bytes back, unless one folder
// holds two files shown alike (the UTF-8 one wins). A relative name is read back against the
// working directory.
QString ShownFileName(std::string_view bytes);
std::string FileNameBytes(const QString& shown);

}  // namespace kerno
