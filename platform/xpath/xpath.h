// XPath 1.0: only whether a text compiles as an expression (libxml2's compiler).
#pragma once

#include <cstddef>
#include <string_view>

namespace dorv::xpath {

// libxml2's compiler recurses once per bracket level (a dozen frames each) and
// once per operator when it optimises, so longer or deeper texts are refused
// before it sees them: they count as not valid.
inline constexpr std::size_t kMaxExpressionLength = 16384;
inline constexpr std::size_t kMaxBracketDepth = 128;

// True when the text is a valid XPath 1.0 expression. Nothing is printed.
bool compiles_as_xpath(std::string_view text);

}  // namespace dorv::xpath
