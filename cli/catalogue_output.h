#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kerno {

// Writes the catalogue's names (CP932 bytes) to `stream` as UTF-8, one a line, in their order.
// A long list is decoded on up to `threads` threads, a round of names at a time, each thread's
// share into a text of its own; the texts go out in order.
void PutCatalogueNames(std::FILE* stream, const std::vector<std::string>& names, unsigned threads);

}  // namespace kerno
