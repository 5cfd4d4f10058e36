// The quoted forms in which messages show texts taken from a document: a text between
// double quotes with its special characters escaped, a list of such texts in brackets,
// and an optional text as None or Some(...).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::validation {

// "..." with a backslash before every double quote and backslash; NUL, tab, carriage
// return and line feed as \0, \t, \r, \n; every other control character (U+0000 to
// U+001F, U+007F to U+009F) as \u{hex}, lower-case hex without leading zeros. Bytes that
// are not valid UTF-8 become U+FFFD, so the result is always valid UTF-8.
std::string quoted_text(std::string_view text);

// ["a", "b"]: the texts in quoted form separated by a comma and a blank; [] when empty.
std::string quoted_list(const std::vector<std::string>& texts);

// None, or Some("...") with the text in quoted form.
std::string quoted_optional(const std::optional<std::string>& text);

}  // namespace dorv::validation
