#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::fuzz {

// How a file's bytes hold its text, by their first bytes (as the reader must tell them).
enum class Packing { Plain, Gzip, Zstd, Xz, Bzip2 };

// The packing whose magic bytes `bytes` begin with: gzip 1F 8B; a zstd frame 28 B5 2F FD or a
// skippable frame 5? 2A 4D 18; xz FD 37 7A 58 5A 00; bzip2 "BZh", a digit 1 to 9 and the magic
// of a block or of the stream's end (ten bytes in all).
Packing PackingOf(std::string_view bytes);

// The most text a compressed file may hold for a target to check it: a few bytes of zstd can
// stand for gigabytes.
inline constexpr std::size_t kMostText = 64u << 20;

// The text that the file's bytes hold, decompressed one member, frame or stream after another
// (as `gzip -dc`, `zstd -dc`, `xz -dc`, `bzip2 -dc` give it); nothing when one is corrupt or
// truncated, or bytes that are no member, frame or stream follow the last one, and nothing
// with `tooLarge` set when the text would outgrow kMostText. gzip is read by zlib, which the
// reader under test does not use.
std::optional<std::string> TextOf(std::string_view bytes, bool* tooLarge = nullptr);

// `text` compressed as `packing` says (Plain: as it is).
std::string Packed(Packing packing, std::string_view text);

}  // namespace kerno::fuzz
