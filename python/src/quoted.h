// The quoted form of a text in the reprs of the module's classes.
#pragma once

#include <string>
#include <string_view>

namespace dorv::python {

// The text between double quotes: a backslash before each double quote and
// backslash; \t, \r, \n and \0 for tab, carriage return, line feed and NUL; \u{hex}
// for every other character that is not printable; everything else as it is.
// Ill-formed UTF-8 reads as U+FFFD.
std::string quoted(std::string_view utf8);

}  // namespace dorv::python
