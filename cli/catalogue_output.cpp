#include "cli/catalogue_output.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/text/cp932.h"
#include "engine/workers.h"

namespace kerno {

namespace {

// Decodes names [first, last) into `text`, each followed by a line end. Each name's bytes are
// asked for some names before they are decoded: the names lie scattered over memory.
void AppendLines(const std::vector<std::string>& names, std::size_t first, std::size_t last,
                 std::string& text) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = first; i < last; ++i) {
    if (i + kAhead < last) __builtin_prefetch(names[i + kAhead].data());
    AppendDecodedCp932(names[i], text);
    text += '\n';
  }
}

void Put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

void PutCatalogueNames(std::FILE* stream, const std::vector<std::string>& names, unsigned threads) {
  threads = UsefulThreads(names.size(), threads);
  if (threads == 1) {
    // Pieces of one buffer, used again and again; a long name is decoded a piece at a time
    // into it, never whole.
    constexpr std::size_t kPieceNames = 8192;
    constexpr std::size_t kLongName = std::size_t{1} << 16;
    std::string text;
    for (std::size_t from = 0; from < names.size();) {
      std::size_t to = from;
      while (to < names.size() && to < from + kPieceNames && names[to].size() <= kLongName) ++to;
      text.clear();
      AppendLines(names, from, to, text);
      Put(stream, text);
      if (to < names.size() && names[to].size() > kLongName) {
        for (std::string_view rest = names[to]; !rest.empty();) {
          const std::size_t n = Cp932PieceSize(rest, kLongName);
          text.clear();
          AppendDecodedCp932(rest.substr(0, n), text);
          if (n == rest.size()) text += '\n';
          Put(stream, text);
          rest.remove_prefix(n);
        }
        ++to;
      }
      from = to;
    }
    return;
  }
  // A round's texts are a few megabytes whatever the number of names.
  constexpr std::size_t kRoundNames = std::size_t{1} << 17;
  MakeTextOnThreads(
      names.size(), kRoundNames, threads,
      [&](std::size_t first, std::size_t last, std::string& text) {
        AppendLines(names, first, last, text);
      },
      [&](const std::string& text) { Put(stream, text); });
}

}  // namespace kerno
