// Internal building blocks of the XMP reader: the RDF grammar check, the
// property queries, the predefined-schema tables and the extension-schema
// checks. Only the metadata sources and their tests include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ranges>

#include "metadata.h"
#include "platform/base/expected.h"
#include "platform/xml/xml.h"

namespace dorv::metadata {

// ---- Tree access ----

using Node = xml::Node;
using Attr = xml::Attribute;
using SourceRange = xml::ByteRange;

inline bool is_element(const Node& n) {
    return n.kind == xml::NodeKind::Element;
}
inline bool is_text(const Node& n) {
    return n.kind == xml::NodeKind::Text;
}
inline bool is_comment(const Node& n) {
    return n.kind == xml::NodeKind::Comment;
}
inline bool is_pi(const Node& n) {
    return n.kind == xml::NodeKind::ProcessingInstruction;
}
inline std::optional<std::string_view> node_ns(const Node& n) {
    return n.ns ? std::optional<std::string_view>(*n.ns) : std::nullopt;
}
inline std::string_view node_local(const Node& n) {
    return n.name;
}
inline std::string_view text_data(const Node& n) {
    return n.text;
}
inline SourceRange element_range(const Node& n) {
    return n.range;
}
// The children of a node as references. A hand-written view rather than
// std::views::transform, which clang 14 (used for the fuzzers) cannot compile
// against libstdc++ 12.
class ChildView {
  public:
    class iterator {
      public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(std::span<const Node* const>::iterator it) : it_(it) {}
        const Node& operator*() const { return **it_; }
        const Node* operator->() const { return *it_; }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++it_;
            return old;
        }
        friend bool operator==(const iterator&, const iterator&) = default;

      private:
        std::span<const Node* const>::iterator it_{};
    };
    explicit ChildView(std::span<const Node* const> children) : children_(children) {}
    iterator begin() const { return iterator(children_.begin()); }
    iterator end() const { return iterator(children_.end()); }
    std::size_t size() const { return children_.size(); }
    bool empty() const { return children_.empty(); }

  private:
    std::span<const Node* const> children_;
};
inline ChildView children_of(const Node& n) {
    return ChildView(n.children);
}
inline std::span<const Attr> attributes_of(const Node& n) {
    return n.attributes;
}
inline std::optional<std::string_view> attr_ns(const Attr& a) {
    return a.ns ? std::optional<std::string_view>(*a.ns) : std::nullopt;
}
inline std::string_view attr_local(const Attr& a) {
    return a.local_name;
}
inline std::string_view attr_value(const Attr& a) {
    return a.value;
}
inline SourceRange attr_name_range(const Attr& a) {
    return a.name_range;
}

// ---- Namespaces ----

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kOldDublinCoreNamespace = "http://purl.org/dc/1.1/";
inline constexpr std::string_view kPdfaExtensionNamespace =
    "http://www.aiim.org/pdfa/ns/extension/";

// ---- RDF grammar ----

// The state of one node while its properties are checked: the properties and
// qualifiers declared on it so far and the state of its rdf:value.
// Names are views: of the parsed tree, which outlives the check, or of constants.
struct RdfNodeState {
    using Name = std::pair<std::string_view, std::string_view>;  // namespace, local name
    // Local names tell properties apart far more often than their (long,
    // mostly shared) namespaces, so they are compared first.
    struct LocalNameFirst {
        bool operator()(const Name& a, const Name& b) const {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        }
    };
    using Names = std::pmr::set<Name, LocalNameFirst>;

    explicit RdfNodeState(std::optional<RdfCompoundKind> k,
                          std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : children(memory), qualifiers(memory), kind(k) {}

    // The state of a node below this one, its sets kept in the same memory.
    RdfNodeState nested(std::optional<RdfCompoundKind> k) const {
        return RdfNodeState(k, children.get_allocator().resource());
    }

    Names children;
    Names qualifiers;
    std::unique_ptr<RdfNodeState> value_child;
    std::optional<RdfCompoundKind> kind;

    // Records a property or field; the result says whether it is the node's rdf:value.
    Expected<bool, std::string> add_child(std::optional<std::string_view> ns,
                                          std::string_view local);
    Expected<void, std::string> add_qualifier(std::string_view ns, std::string_view local);
    Expected<void, std::string> fixup_qualified_value();
};

// The first non-empty rdf:about of the top-level descriptions.
using AboutRecord = std::optional<std::string>;

Expected<void, std::string> validate_cdata_usage(const Node& rdf_root, std::string_view xml_text);
Expected<void, std::string> validate_property_element_list(const Node& parent, bool node_list,
                                                           bool top_level, RdfNodeState& state,
                                                           AboutRecord& about,
                                                           std::string_view xml_text);
Expected<void, std::string> validate_node_element(const Node& element, bool top_level,
                                                  RdfNodeState& state, AboutRecord& about,
                                                  std::string_view xml_text);
Expected<void, std::string> validate_property_element(const Node& element, bool top_level,
                                                      RdfNodeState& state, AboutRecord& about,
                                                      std::string_view xml_text);
Expected<void, std::string> validate_literal_property(const Node& element, RdfNodeState& parent);
Expected<void, std::string> validate_resource_property(const Node& element, RdfNodeState& parent,
                                                       AboutRecord& about,
                                                       std::string_view xml_text);
Expected<void, std::string> validate_parse_type_resource(const Node& element, RdfNodeState& parent,
                                                         AboutRecord& about,
                                                         std::string_view xml_text);
Expected<void, std::string> validate_empty_property(const Node& element, RdfNodeState& parent);

// ---- Property queries ----

// The character data of the element's first child when that child is text.
std::optional<std::string_view> element_text(const Node& element);
// XmpProperty::value without the copy.
std::optional<std::string_view> value_view(const XmpProperty& property);
// source_element_qname without the copy.
std::optional<std::string_view> element_qname(const Node& element, std::string_view xml_text);

// Calls `visit` with each child property of `node` (its attributes outside the
// RDF and XML namespaces, then its child elements) in the order
// `child_properties` lists them, until `visit` returns true; returns whether
// one did.
template <typename Visit>
bool any_child_property(const Node& node, Visit&& visit) {
    for (const Attr& a : attributes_of(node)) {
        const std::optional<std::string_view> ns = attr_ns(a);
        if (ns && *ns != kRdfNamespace && *ns != kXmlNamespace &&
            visit(XmpProperty::attribute(node, a))) {
            return true;
        }
    }
    for (const Node& c : children_of(node)) {
        if (is_element(c) && visit(XmpProperty::element(c))) {
            return true;
        }
    }
    return false;
}

// ---- Predefined schemas and type keys ----

// Removes leading and trailing bytes up to U+0020 (other white space stays).
std::string trim_control_and_space(std::string_view text);

// A predefined structured type: the namespace of its fields and the fields as
// "name=type" entries.
struct StructuredXmpType {
    std::string_view field_namespace;
    std::string_view fields;
    // The type key of the first field entry of that name.
    std::optional<std::string_view> field_type(std::string_view name) const;
};
std::optional<StructuredXmpType> structured_xmp_type(std::string_view key);

bool scalar_xmp_value_matches(std::string_view key, std::string_view value);
bool xmp_iso8601_date(std::string_view value);
bool predefined_value_type_matches(const XmpProperty& property, std::string_view type);
bool gps_coordinate(std::string_view value);
bool mime_type_byte(unsigned char c);
bool mime_type(std::string_view value);

// ---- Extension schemas ----

using ItemTest = bool (*)(const Node& item);

std::optional<XmpProperty> first_field(const Node& item, std::string_view ns,
                                       std::string_view name);
std::optional<std::string_view> field_value(const Node& item, std::string_view ns,
                                            std::string_view name);
bool required_simple_field_has_prefix(const Node& item, std::string_view ns, std::string_view name,
                                      std::string_view prefix, std::string_view xml_text);
bool sequence_items_are_valid(const XmpProperty& field, ItemTest item_test);
bool optional_sequence_is_valid(const std::optional<XmpProperty>& field, std::string_view prefix,
                                std::string_view xml_text, ItemTest item_test);
bool property_item_is_valid(const Node& item);
bool value_type_item_is_valid(const Node& item);
bool field_item_is_valid(const Node& item);
KnownTypes known_types(const Node& definition);
void inspect_schema_definition(const Node& definition, std::string_view xml_text,
                               std::set<std::uint8_t>& tests);
void inspect_schema_property(const Node& item, const KnownTypes& known, std::string_view xml_text,
                             std::set<std::uint8_t>& tests);
void inspect_schema_value_type(const Node& item, const KnownTypes& known, std::string_view xml_text,
                               std::set<std::uint8_t>& tests);
void inspect_schema_field(const Node& item, const KnownTypes& known, std::string_view xml_text,
                          std::set<std::uint8_t>& tests);

}  // namespace dorv::metadata
