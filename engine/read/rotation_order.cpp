#include "engine/rotation_order.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "engine/messages.h"
#include "engine/run_error.h"

namespace kerno {

namespace {

// How a name stands in its rotation.
struct RotationPlace {
  std::string_view stem;    // the log it was rotated from
  int order = 2;            // 0 numbered, 1 dated, 2 the log itself
  std::string_view digits;  // the number, leading zeros dropped
  std::string_view ending;  // "" or the compressed ending
};

RotationPlace PlaceOf(std::string_view name) {
  RotationPlace place;
  place.stem = name;
  std::string_view rest = name;
  static constexpr std::array<std::string_view, 4> kEndings = {".gz", ".zst", ".xz", ".bz2"};
  for (const std::string_view ending : kEndings) {
    if (rest.size() > ending.size() && rest.ends_with(ending)) {
      place.ending = ending;
      rest.remove_suffix(ending.size());
      break;
    }
  }
  std::size_t digits = 0;
  while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' &&
         rest[rest.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0 || digits + 1 >= rest.size()) return RotationPlace{name, 2, {}, {}};
  const char mark = rest[rest.size() - 1 - digits];
  if (mark != '.' && mark != '-') return RotationPlace{name, 2, {}, {}};
  place.stem = rest.substr(0, rest.size() - 1 - digits);
  place.order = mark == '.' ? 0 : 1;
  place.digits = rest.substr(rest.size() - digits);
  while (place.digits.size() > 1 && place.digits.front() == '0') place.digits.remove_prefix(1);
  return place;
}

// Compares two numbers of decimal digits without leading zeros.
int CompareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

bool RotationLess(const RotationPlace& a, const RotationPlace& b) {
  if (a.stem != b.stem) return a.stem < b.stem;
  if (a.order != b.order) return a.order < b.order;
  const int numbers = CompareNumbers(a.digits, b.digits);
  // Numbered logs are older the higher their number; dated ones the lower.
  if (numbers != 0) return a.order == 0 ? numbers > 0 : numbers < 0;
  return a.ending < b.ending;  // the plain one, "", first
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> RotatedLogs(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : folder;
  const std::string base = BaseName(path);
  DIR* const dir = opendir(folder.c_str());
  if (dir == nullptr || base.empty())
    throw RunError(RunError::Kind::FileError, std::string(kCannotOpenLog) + "\n" + path + "\n" +
                                                  std::strerror(dir == nullptr ? errno : EISDIR));
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    const RotationPlace place = PlaceOf(name);
    if (name == base || (place.order != 2 && place.stem == base)) names.emplace_back(name);
  }
  closedir(dir);
  SortInRotationOrder(names);
  for (std::string& name : names) name = prefix + name;
  return names;
}

void SortInRotationOrder(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // A name in a folder is placed by its own part; the folders keep their groups apart.
    const std::size_t sa = a.rfind('/') + 1, sb = b.rfind('/') + 1;
    const std::string_view fa(a.data(), sa), fb(b.data(), sb);
    if (fa != fb) return fa < fb;
    return RotationLess(PlaceOf(std::string_view(a).substr(sa)),
                        PlaceOf(std::string_view(b).substr(sb)));
  });
}

}  // namespace kerno
