// Guards around every XML parse of untrusted text (XMP packets, XFA streams):
// a byte-level pre-flight before the parser sees the text, the parser options,
// and a depth check of the parsed tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/xml/xml.h"

namespace dorv::xml_safety {

inline constexpr std::size_t kMaxXmlDepth = 128;
inline constexpr std::size_t kMaxXmlNodes = 100000;

// Refuses document type and other declarations, unterminated comments, CDATA
// sections, processing instructions and tags, and element nesting deeper than
// `max_depth`. One pass over the bytes.
Expected<void, std::string> preflight_xml_depth(std::string_view text,
                                                std::size_t max_depth = kMaxXmlDepth);

// Element nesting of a parsed document deeper than `max_depth` fails (read
// from the depth the parse recorded).
Expected<void, std::string> validate_xml_depth(const xml::Tree& tree,
                                               std::size_t max_depth = kMaxXmlDepth);

// Document type declarations refused (always, by the parser), at most
// 100,000 nodes.
xml::ParseOptions bounded_parsing_options();

// The offset just past the next `delimiter` at or after `from`, or none.
std::optional<std::size_t> find_xml_delimiter(std::string_view text, std::size_t from,
                                              std::string_view delimiter);
// The offset of the ">" that ends the tag whose "<" is at `lt`: quoted runs are
// skipped; none when the text ends first.
std::optional<std::size_t> find_xml_tag_end(std::string_view text, std::size_t lt);

}  // namespace dorv::xml_safety
