// Internal building blocks of the XMP reader: the RDF grammar check, the
// property queries, the predefined-schema tables and the extension-schema
// checks. Only the metadata sources and their tests include this header.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::metadata {

// ---- Predefined schemas and type keys ----

// A set of type keys, searchable by string_view.
using KnownTypes = std::set<std::string, std::less<>>;

// The type key of the predefined property {ns}name, absent when the consulted
// tables do not define it. With `pdfa_2_or_3` the PDF/A-2/3 additions are
// consulted first.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view ns, std::string_view name,
                                                        bool pdfa_2_or_3);
bool predefined_xmp2004_namespace(std::string_view ns, bool pdfa_2_or_3);

// Removes leading and trailing bytes up to U+0020 (other white space stays).
std::string trim_control_and_space(std::string_view text);

// The normalized key of a declared value-type name ("Closed Choice of Integer"
// -> "integer", "Bag" -> "bag text").
std::string xmp_type_key(std::string_view declared);

// The 28 base type keys, in their fixed order.
const std::vector<std::string>& base_xmp_types();

bool xmp_type_is_known(std::string_view type_name, const KnownTypes& known);

// A predefined structured type: the namespace of its fields and the fields as
// "name=type" entries.
struct StructuredXmpType {
    std::string_view field_namespace;
    std::string_view fields;
    // The type key of the first field entry of that name.
    std::optional<std::string_view> field_type(std::string_view name) const;
};
std::optional<StructuredXmpType> structured_xmp_type(std::string_view key);

bool gps_coordinate(std::string_view value);
bool mime_type_byte(unsigned char c);
bool mime_type(std::string_view value);

}  // namespace dorv::metadata
