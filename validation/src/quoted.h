// Every quoted form of a text: between double quotes, with backslash escapes. Each
// caller's escape set is its own, so each has its function here, named for what it
// quotes:
// - quoted_text: texts taken from a document, in the validator's messages (with a list
//   of them in brackets and an optional one as None or Some(...));
// - quoted_xml_name: XML names (property names) in XMP metadata messages;
// - quoted_for_repr: field values in the reprs of the Python module's classes.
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

// As quoted_text, except that only U+0000 to U+001F and U+007F are control characters
// here (U+0080 to U+009F stay as they are), and that an ill-formed UTF-8 sequence
// (each maximal subpart) becomes the escape \u{fffd}.
std::string quoted_xml_name(std::string_view name);

// The text between double quotes: a backslash before each double quote and
// backslash; \t, \r, \n and \0 for tab, carriage return, line feed and NUL; \u{hex}
// for every other character that is not printable (as Python's str.isprintable
// reads it); everything else as it is. Ill-formed UTF-8 (each maximal subpart) reads
// as U+FFFD.
std::string quoted_for_repr(std::string_view utf8);

}  // namespace dorv::validation
