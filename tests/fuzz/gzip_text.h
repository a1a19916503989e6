#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kerno::fuzz {

// Whether the bytes start like a gzip file (0x1F 0x8B).
bool LooksLikeGzip(std::string_view bytes);

// The text that gzip members, one after another, hold (as `gzip -dc` gives it); nothing when
// a member is corrupt or truncated, or bytes that are no member follow the last one.
std::optional<std::string> GunzipMembers(std::string_view bytes);

}  // namespace kerno::fuzz
