// The predefined CMap resources published by Adobe, compiled into the program: the
// bases that usecmap names and the CMaps that a Type 0 font may name as /Encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace dorv::predefined_cmaps {

inline constexpr size_t kCount = 118;

// The complete text of the predefined CMap of exactly this name (byte-exact,
// case-sensitive).
std::optional<std::string_view> get(std::string_view name);

// Every stored name, in byte order.
std::vector<std::string_view> names();

}  // namespace dorv::predefined_cmaps
