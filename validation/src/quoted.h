// The quoted text forms used inside messages: a text between double quotes with
// escapes, a list of such texts in brackets, and an optional text as None or
// Some(...).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::validation {

// "text": a backslash before every double quote and backslash; NUL, tab, carriage
// return and line feed as \0, \t, \r, \n; other control characters (C0, DEL, C1)
// as \u{hex} in lower case without leading zeros. Bytes that are not UTF-8 are
// copied unchanged (failure messages are made valid UTF-8 when built).
std::string quoted(std::string_view text);

// ["a", "b"]; the empty list is [].
std::string quoted_list(const std::vector<std::string>& texts);

// None, or Some("text").
std::string quoted_optional(const std::optional<std::string>& text);

}  // namespace dorv::validation
