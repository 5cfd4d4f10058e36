// XMP metadata: the packet reader and the facts record it fills.
//
// One header, several sources, one group each:
//   metadata.cpp                 packet decoding, XML guards around the parse, root
//                                search, packet header and encoding facts, parse_xmp
//   metadata_dates.cpp           ParsedDate, PDF and XMP dates, digits of any script,
//                                xmp_integer_value, gather_xmp_integer, signed_decimal
//   metadata_identification.cpp  lexical prefixes of the identification properties
//   metadata_rdf.cpp             RDF grammar check
//   metadata_properties.cpp      XmpProperty and the property queries
//   metadata_schemas.cpp         predefined schemas and value types
//   metadata_extension.cpp       PDF/A extension schemas
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/expected.h"
#include "platform/xml/xml.h"

namespace dorv {

// Everything the rules need from one XMP packet. Lists keep document order;
// sets are ordered and free of duplicates. Built once per packet, then read.
struct XmpMetadata {
    bool pdfa_identification_present = false;
    std::vector<std::string> pdfa_parts;
    std::vector<std::string> pdfa_conformances;
    bool pdfua_identification_present = false;
    std::vector<std::string> pdfua_parts;
    bool dc_title_present = false;
    std::vector<std::string> title_x_default;
    std::vector<std::string> creators;
    std::size_t creator_container_count = 0;
    std::vector<std::string> description_x_default;
    std::vector<std::string> keywords;
    std::vector<std::string> creator_tools;
    std::vector<std::string> producers;
    std::vector<std::string> create_dates;
    std::vector<std::string> modify_dates;
    bool packet_header_has_bytes = false;
    bool packet_header_has_encoding = false;
    bool actual_encoding_is_utf8 = false;
    std::set<std::uint8_t> extension_schema_failed_tests;
    std::set<std::string> invalid_predefined_xmp_properties;
    std::set<std::string> invalid_predefined_xmp_value_types;
    std::set<std::string> undefined_extension_xmp_properties;
    std::set<std::string> invalid_extension_xmp_value_types;
    std::set<std::uint8_t> identification_prefix_failed_tests;
    std::set<std::uint8_t> pdfua_identification_prefix_failed_tests;
    bool lang_alt_without_x_default = false;

    bool operator==(const XmpMetadata&) const = default;
};

// ---------------------------------------------------------------------------
// Dates and numbers (metadata_dates.cpp)

// The zone a date text gave: a fixed offset from UTC in minutes (positive east),
// or none, in which case the host's local time zone applies.
struct DateZone {
    enum class Kind : std::uint8_t { Fixed, Local };
    Kind kind = Kind::Local;
    std::int32_t offset_minutes = 0;  // Fixed only

    static DateZone fixed(std::int32_t minutes) { return {Kind::Fixed, minutes}; }
    static DateZone local() { return {Kind::Local, 0}; }
    bool is_local() const { return kind == Kind::Local; }
    bool operator==(const DateZone&) const = default;
};

enum class CalendarKind : std::uint8_t {
    CutoverGregorian,    // Julian before 1582-10-15, Gregorian from then on
    ProlepticGregorian,  // Gregorian rules for every date
};

// A date and time as written. The fields are independent: out-of-range values
// roll over when the instant is computed.
struct ParsedDate {
    DateZone zone;
    std::int32_t year = 0;
    std::int32_t month_index = 0;  // month - 1; -1 for a date without a month
    std::int32_t day = 0;          // 0 for a date without a day
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
    CalendarKind calendar = CalendarKind::ProlepticGregorian;

    // An XMP (ISO 8601 subset) date; absent when the text is not one.
    static std::optional<ParsedDate> from_xmp(std::string_view text);
    // A PDF date string ("D:YYYYMMDDHHmmSSOHH'mm'") given as UTF-16 code units.
    static std::optional<ParsedDate> from_pdf(std::u16string_view units);
    // Milliseconds since 1970-01-01T00:00:00Z; absent when the instant cannot be
    // determined. A Local zone is resolved in the host's time zone.
    std::optional<std::int64_t> instant_millis() const;

    bool operator==(const ParsedDate&) const = default;
};

namespace metadata {

// An Info dictionary date (UTF-16 code units) and an XMP date denote the same
// instant. Both are counted in the proleptic Gregorian calendar, so that the
// same written date compares equal whichever side it comes from.
bool dates_equivalent(std::u16string_view info_date, std::string_view xmp_date);

// The offset (seconds east of UTC) in force shortly before a local date-time
// that lies in a skipped interval: looks back one minute at a time, 1 to 180
// minutes. `local_seconds` counts the local date-time as if it were UTC.
std::optional<std::int64_t> local_offset_before(std::int64_t local_seconds);

// Day numbers (Julian Day Number, day 2440588 is 1970-01-01).
std::int64_t gregorian_julian_day(std::int64_t year, std::int64_t month, std::int64_t day);
std::int64_t cutover_gregorian_day(std::int64_t year, std::int64_t month, std::int64_t day);

// The zone of a PDF date, as minutes east of UTC; 0 when the text has none.
std::optional<std::int32_t> parse_pdf_offset(std::u16string_view units);
// A two-digit field of a PDF date at `start`, or `fallback` when the text ends
// before it.
std::optional<std::int32_t> pdf_optional_pair(std::u16string_view units, std::size_t start,
                                              std::int32_t fallback);
// The value 0-9 of a decimal digit of any script (category Nd, BMP only).
std::optional<int> unicode_decimal_digit(char16_t unit);
// Optional sign, ASCII digits, and (when allowed) one decimal point.
bool signed_decimal(std::string_view text, bool decimal_point_allowed);

// pdfaid:part and pdfuaid:part as numbers: optional sign, digits of any script.
std::optional<std::int32_t> xmp_integer_value(std::string_view text);
// Reads the ASCII digits at `pos` (advancing it); the value saturates at
// `maximum`. Absent when no digit is there.
std::optional<std::int32_t> gather_xmp_integer(std::string_view text, std::size_t& pos,
                                               std::int32_t maximum);

// ---------------------------------------------------------------------------
// Packet reading (metadata.cpp)

// Reads one XMP packet (the decoded /Metadata stream). The error is the first
// problem found, as the text that the metadata rules report.
Expected<XmpMetadata, std::string> parse_xmp(std::string_view bytes);

// The packet bytes as UTF-8 text, whatever their encoding.
std::string decode_xml(std::string_view bytes);
std::string decode_utf32(std::string_view bytes, bool big_endian);
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian);
// Text that is not valid UTF-8: valid sequences kept, other bytes read as
// Windows-1252, then the controls repaired.
std::string repair_latin1_utf8(std::string_view bytes);
void push_cp1252_as_utf8(std::string& out, unsigned char byte);

// Characters and character references that XML forbids (C0 controls other than
// tab, line feed and carriage return, and DEL) become spaces.
void repair_xml_controls(std::string& text);
bool is_xmp_ascii_control(char32_t cp);
struct CharacterReference {
    char32_t value;
    std::size_t length;  // bytes from "&" to ";" inclusive
};
// A reference "&#ddddd;" (1-5 digits) or "&#xhhhh;" (1-4 hex digits) at `pos`.
std::optional<CharacterReference> numeric_character_reference(std::string_view text,
                                                              std::size_t pos);

// The rdf:RDF element under `node`; xpacket processing instructions met on the
// way set `packet_header` (to their data, or to none).
const xml::Node* find_xmp_root(const xml::Node& node, std::optional<std::string>& packet_header);
const xml::Node* select_xmp_root(const xml::Tree& tree, std::optional<std::string>& packet_header);

// Byte offsets of the "<![CDATA[" openings in [start, end) of the text.
std::vector<std::size_t> cdata_positions(std::string_view text, std::size_t start, std::size_t end);

// The packet header assigns a quoted value to `name`.
bool has_quoted_assignment(std::string_view header, std::string_view name);
// The text without its leading bytes 09-0D and 20.
std::string_view trim_ascii_regex_whitespace(std::string_view text);

// Every character is line-breaking white space (the no-break spaces are not).
bool text_is_breaking_whitespace(std::string_view text);

// The raw packet bytes look like UTF-8 (judged from the first two bytes).
bool packet_encoding_is_utf8(std::string_view bytes);

// ---------------------------------------------------------------------------
// Identification prefixes (metadata_identification.cpp)

inline constexpr std::string_view kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view kPdfuaIdNamespace = "http://www.aiim.org/pdfua/ns/id/";

// Test numbers 4-7 (part, conformance, amd, corr) and 3-5 (part, amd, corr).
std::set<std::uint8_t> inspect_identification_prefixes(const xml::Node& root,
                                                       std::string_view xml_text);
std::set<std::uint8_t> inspect_pdfua_identification_prefixes(const xml::Node& root,
                                                             std::string_view xml_text);

}  // namespace metadata

// ---------------------------------------------------------------------------
// Property model and queries (metadata_properties.cpp)

enum class ArrayKind : std::uint8_t { Bag, Seq, Alt };

// One property as written: an element, or an attribute of an element. A view
// into the parsed tree, valid while the tree lives.
class XmpProperty {
  public:
    static XmpProperty element(const xml::Node& node) { return XmpProperty(&node, nullptr); }
    static XmpProperty attribute(const xml::Node& owner, const xml::Attribute& attr) {
        return XmpProperty(&owner, &attr);
    }

    bool is_attribute() const { return attribute_ != nullptr; }
    // The element itself, or the element that carries the attribute.
    const xml::Node& node() const { return *node_; }
    const xml::Attribute* attribute_node() const { return attribute_; }

    std::string_view name() const;
    // The effective namespace (old Dublin Core mapped to the current URI).
    std::optional<std::string_view> namespace_uri() const;
    std::optional<std::string> prefix(std::string_view xml_text) const;
    std::optional<XmpProperty> qualified_value() const;
    std::optional<std::string> value() const;
    bool is_simple() const;
    std::optional<ArrayKind> array_kind() const;
    std::vector<const xml::Node*> array_items() const;

  private:
    XmpProperty(const xml::Node* node, const xml::Attribute* attr)
        : node_(node), attribute_(attr) {}
    const xml::Node* node_;
    const xml::Attribute* attribute_;
};

namespace metadata {

// The old Dublin Core URI counts as the current one; every other URI is itself.
std::string_view normalized_xmp_namespace(std::string_view ns);

std::vector<const xml::Node*> top_level_descriptions(const xml::Node& root);
std::vector<XmpProperty> top_level_properties(const xml::Node& root, std::string_view xml_text);
std::vector<XmpProperty> xmp_properties(const xml::Node& root, std::string_view xml_text);
// The properties of `top_level_properties` less the extension schema containers.
std::vector<XmpProperty> xmp_properties(std::span<const XmpProperty> top_level);
std::vector<const xml::Node*> property_nodes(const xml::Node& root, std::string_view ns,
                                             std::string_view local_name);
std::vector<std::string> property_values(const xml::Node& root, std::string_view xml_text,
                                         std::string_view ns, std::string_view name);
bool contains_namespace_property(const xml::Node& root, std::string_view xml_text,
                                 std::string_view ns);
// The same queries over a property list made once per packet (`xmp_properties`).
std::vector<std::string> property_values(std::span<const XmpProperty> properties,
                                         std::string_view ns, std::string_view name);
bool contains_namespace_property(std::span<const XmpProperty> properties, std::string_view ns);

// The identification prefix checks over `top_level_properties` made once per packet.
// The first top-level occurrence of the property is written with a prefix other
// than `expected_prefix`.
bool identification_property_has_wrong_prefix(std::span<const XmpProperty> top_level,
                                              std::string_view xml_text, std::string_view ns,
                                              std::string_view local_name,
                                              std::string_view expected_prefix);
std::set<std::uint8_t> inspect_identification_prefixes(std::span<const XmpProperty> top_level,
                                                       std::string_view xml_text);
std::set<std::uint8_t> inspect_pdfua_identification_prefixes(std::span<const XmpProperty> top_level,
                                                             std::string_view xml_text);
std::optional<std::string> localized_text_value(const XmpProperty& property);
std::vector<XmpProperty> child_properties(const xml::Node& node);
std::vector<XmpProperty> fields(const xml::Node& node, std::string_view ns, std::string_view name);
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property);
std::vector<std::string> localized_text_values(const xml::Node& root);
std::vector<std::string> ordered_array_values(const XmpProperty& property);
bool lang_alt_without_x_default(const XmpProperty& property);
std::string normalize_xmp_language(std::string_view text);
std::optional<std::string> source_element_qname(const xml::Node& element,
                                                std::string_view xml_text);
bool is_ignored_ix_changes_property(const xml::Node& element, std::string_view xml_text);

}  // namespace metadata

// ---------------------------------------------------------------------------
// RDF grammar (metadata_rdf.cpp)

// What a name means in the RDF namespace; every name outside it is Other.
enum class RdfTerm : std::uint8_t {
    Other,
    Rdf,
    Id,
    About,
    ParseType,
    Resource,
    NodeId,
    Datatype,
    Description,
    Li,
    Old,
};

// What a node being checked describes.
enum class RdfCompoundKind : std::uint8_t { Schema, Struct, Array };

namespace metadata {

RdfTerm rdf_term(std::optional<std::string_view> ns, std::string_view local_name);
// Unqualified "ID" and "about" on an element of the RDF namespace count as rdf:ID
// and rdf:about.
RdfTerm rdf_attribute_term(const xml::Node& element, const xml::Attribute& attribute);

// The CDATA rule and the RDF grammar of the packet; the first error found.
Expected<void, std::string> validate_rdf_package(const xml::Node& root, std::string_view xml_text);

}  // namespace metadata

// ---------------------------------------------------------------------------
// Predefined schemas and value types (metadata_schemas.cpp)

struct ExtensionTypeDefinition;

namespace metadata {

// A set of type keys.
using KnownTypes = std::set<std::string, std::less<>>;
// The value types that an extension schema declares for one namespace, by type key.
using DeclaredTypes = std::map<std::string, ExtensionTypeDefinition>;

// The type of the predefined property {ns}name, absent when the consulted tables
// do not define it; with `pdfa_2_or_3` the PDF/A-2/3 additions come first.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view ns, std::string_view name,
                                                        bool pdfa_2_or_3);
bool predefined_xmp2004_namespace(std::string_view ns, bool pdfa_2_or_3);
// The normalized key of a declared type name ("Closed Choice of Integer" -> "integer").
std::string xmp_type_key(std::string_view declared);
// The 28 base type keys, in their fixed order.
const std::vector<std::string>& base_xmp_types();
bool xmp_type_is_known(std::string_view type_name, const KnownTypes& known);
// Whether the property as written has the shape the type demands; `declared` are
// the value types declared for the property's namespace, if any.
bool value_type_matches(const XmpProperty& property, std::string_view type_name,
                        const DeclaredTypes* declared);

std::set<std::string> inspect_predefined_xmp_properties(const xml::Node& root,
                                                        std::string_view xml_text,
                                                        bool pdfa_2_or_3);
std::set<std::string> inspect_predefined_xmp_value_types(const xml::Node& root,
                                                         std::string_view xml_text,
                                                         bool pdfa_2_or_3);
// The same checks over the packet's `xmp_properties` list.
std::set<std::string> inspect_predefined_xmp_properties(std::span<const XmpProperty> properties,
                                                        bool pdfa_2_or_3);
std::set<std::string> inspect_predefined_xmp_value_types(std::span<const XmpProperty> properties,
                                                         bool pdfa_2_or_3);

}  // namespace metadata

// ---------------------------------------------------------------------------
// PDF/A extension schemas (metadata_extension.cpp)

// One value type declared in an extension schema.
struct ExtensionTypeDefinition {
    struct Simple {
        bool operator==(const Simple&) const = default;
    };
    struct Structured {
        std::string namespace_uri;
        std::map<std::string, std::string> fields;  // field name -> declared type
        bool operator==(const Structured&) const = default;
    };
    std::variant<Simple, Structured> kind;
    bool operator==(const ExtensionTypeDefinition&) const = default;
};

// The declarations collected from every extension schema of a packet.
struct ExtensionSchemaDefinitions {
    // (namespace URI, property name) -> declared value type as written
    std::map<std::pair<std::string, std::string>, std::string> properties;
    // namespace URI -> type key -> definition
    std::map<std::string, std::map<std::string, ExtensionTypeDefinition>> types;
};

namespace metadata {

std::set<std::uint8_t> inspect_extension_schemas(const xml::Node& root, std::string_view xml_text);
// Some child property of the item lies outside `ns` or has a name not allowed.
bool has_undefined_fields(const xml::Node& item, std::string_view ns,
                          std::span<const std::string_view> allowed);
ExtensionSchemaDefinitions extension_schema_property_definitions(const xml::Node& root);
std::set<std::string> inspect_undefined_extension_xmp_properties(
    const xml::Node& root, std::string_view xml_text, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3);
std::set<std::string> inspect_extension_xmp_value_types(
    const xml::Node& root, std::string_view xml_text, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3);
// The same inspections over property lists made once per packet: `top_level_properties`
// for the schema containers, `xmp_properties` for the rest.
std::set<std::uint8_t> inspect_extension_schemas(std::span<const XmpProperty> top_level,
                                                 std::string_view xml_text);
std::set<std::string> inspect_undefined_extension_xmp_properties(
    std::span<const XmpProperty> properties, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3);
std::set<std::string> inspect_extension_xmp_value_types(
    std::span<const XmpProperty> properties, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3);

}  // namespace metadata

}  // namespace dorv
