#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/line_scan.h"

// A slow, plain model of the line scan, written character by character from the rules and
// sharing no code with the engine: the fuzz targets compare the engine's fast results to it.
namespace kerno::fuzz {

// The lines of a text: LF, CR LF and a lone CR each end a line and are not part of it; a
// last line without an end is a line. The views point into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

// Whether a character starts at each byte of the line, walking it from its start: a lead
// byte (0x81-0x9F, 0xE0-0xFC) and a trail byte (0x40-0x7E, 0x80-0xFC) after it are one
// character, every other byte is one.
std::vector<bool> CharacterStarts(std::string_view line);

// The fields of LineScan, found by trying every character start in turn. `image` is only
// meaningful when "GET " was found.
LineScan ScanByCharacters(std::string_view line, const ScanTerms& terms);

// The host key by splitting the host text into its labels; empty for no key.
std::string ReferenceHostKey(std::string_view line, std::size_t hostEnd);

// The content name of a "GET " request: the main page's CP932 display name for "/", the
// path when it holds a dot, empty otherwise.
std::string ReferenceContentName(std::string_view line, const LineScan& scan);

// The day stamp, by counting characters: from the sixth character after the start of
// " - - " (the sixth of the line without it) up to the next ":".
std::string ReferenceDateStamp(std::string_view line);

// " メインページ" in CP932.
inline constexpr std::string_view kMainPageCp932 =
    " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5B\x83\x57";

}  // namespace kerno::fuzz
