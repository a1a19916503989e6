#include "cli/catalogue_output.h"

#include <algorithm>
#include <cstddef>

#include "engine/worker_threads.h"
#include "report/cp932.h"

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
    // Pieces of one buffer, used again and again.
    constexpr std::size_t kPieceNames = 8192;
    std::string text;
    for (std::size_t from = 0; from < names.size(); from += kPieceNames) {
      text.clear();
      AppendLines(names, from, std::min(names.size(), from + kPieceNames), text);
      Put(stream, text);
    }
    return;
  }
  // A round's texts are a few megabytes whatever the number of names.
  constexpr std::size_t kRoundNames = std::size_t{1} << 17;
  MakeTextInRounds(
      names.size(), kRoundNames, threads,
      [&](std::size_t first, std::size_t last, std::string& text) {
        AppendLines(names, first, last, text);
      },
      [&](const std::string& text) { Put(stream, text); });
}

}  // namespace kerno
