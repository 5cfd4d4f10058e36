// Stand-ins for the property model, RDF grammar and schema checks, which are
// built on another branch: this file only keeps this branch linking and is
// deleted when that branch is merged. The property-name pieces that the
// identification check needs behave as the real ones will.
#include "metadata.h"

namespace dorv {
namespace {

// The RDF namespace, used to recognise rdf:Description and the rdf:ID, rdf:about and rdf:nodeID
// attributes of a description.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

}  // namespace

// Gives only the local name, of the attribute if this property is one and otherwise of the
// element, with no prefix and no namespace.
std::string_view XmpProperty::name() const {
    return attribute_ ? std::string_view(attribute_->local_name) : std::string_view(node_->name);
}

// The old Dublin Core namespace is reported as the current one, so a property written in either
// form matches the same queries. A property with no namespace gives nullopt.
std::optional<std::string_view> XmpProperty::namespace_uri() const {
    const std::optional<std::string>& ns = attribute_ ? attribute_->ns : node_->ns;
    if (!ns) {
        return std::nullopt;
    }
    if (*ns == "http://purl.org/dc/1.1/") {
        return std::string_view("http://purl.org/dc/elements/1.1/");
    }
    return std::string_view(*ns);
}

// Reads the name as it is written in the source, from the attribute's name range or from the
// element's start tag, and returns the part before the first colon. For example, "dc:title" gives
// "dc". An unprefixed name, or a range that cannot be read, gives nullopt.
std::optional<std::string> XmpProperty::prefix(std::string_view xml_text) const {
    std::optional<std::string> qname;
    if (attribute_) {
        const xml::ByteRange r = attribute_->name_range;
        // An inverted range, or one that ends past the text, is skipped, so substr is never called
        // with bounds outside the text.
        if (r.begin <= r.end && r.end <= xml_text.size()) {
            qname = std::string(xml_text.substr(r.begin, r.end - r.begin));
        }
    } else {
        qname = metadata::source_element_qname(*node_, xml_text);
    }
    if (!qname) {
        return std::nullopt;
    }
    const std::size_t colon = qname->find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return qname->substr(0, colon);
}

std::optional<XmpProperty> XmpProperty::qualified_value() const { return std::nullopt; }
std::optional<std::string> XmpProperty::value() const { return std::nullopt; }
bool XmpProperty::is_simple() const { return true; }
std::optional<ArrayKind> XmpProperty::array_kind() const { return std::nullopt; }
std::vector<const xml::Node*> XmpProperty::array_items() const { return {}; }

namespace metadata {

// The range must be non-empty and lie inside the text, and its first byte must be '<'. The name
// runs from the next byte up to the first tab, newline, form feed, CR, space, '/', '>' or '<', or
// up to the end of the range. For example, "<dc:title xml:lang='en'>" gives "dc:title".
std::optional<std::string> source_element_qname(const xml::Node& element,
                                                std::string_view xml_text) {
    const xml::ByteRange r = element.range;
    // Because begin < end <= size, the index xml_text[r.begin] is always inside the text.
    if (r.begin >= r.end || r.end > xml_text.size() || xml_text[r.begin] != '<') {
        return std::nullopt;
    }
    std::size_t i = r.begin + 1;
    while (i < r.end && std::string_view("\t\n\f\r /><").find(xml_text[i]) ==
                            std::string_view::npos) {
        ++i;
    }
    return std::string(xml_text.substr(r.begin + 1, i - r.begin - 1));
}

// The element is matched by the name as written, not by its namespace. It is ignored only when
// every attribute is xml:lang and it has an element or processing-instruction child, or when CDATA
// is found inside its byte range.
bool is_ignored_ix_changes_property(const xml::Node& element, std::string_view xml_text) {
    if (source_element_qname(element, xml_text) != "iX:changes") {
        return false;
    }
    for (const xml::Attribute& a : element.attributes) {
        // Any attribute other than xml:lang means the element is kept as a property.
        if (!(a.ns && *a.ns == "http://www.w3.org/XML/1998/namespace" && a.local_name == "lang")) {
            return false;
        }
    }
    for (const xml::Node* c : element.children) {
        if (c->is_element() || c->kind == xml::NodeKind::ProcessingInstruction) {
            return true;
        }
    }
    // This point is reached only by an iX:changes element that has no element or PI children. It
    // is then ignored only if cdata_positions reports something between its start and end offsets.
    return !cdata_positions(xml_text, element.range.begin, element.range.end).empty();
}

// Goes through the direct rdf:Description children of the root in document order. For each one it
// takes the attributes that are not identity attributes first, then its element children, leaving
// out ignored iX:changes elements.
std::vector<XmpProperty> top_level_properties(const xml::Node& root, std::string_view xml_text) {
    std::vector<XmpProperty> out;
    for (const xml::Node* d : root.children) {
        if (!d->is_element(kRdf, "Description")) {
            continue;
        }
        for (const xml::Attribute& a : d->attributes) {
            // A namespaced attribute counts as identity only in the RDF namespace with local name
            // ID, about or nodeID. An unnamespaced ID or about also counts, but an unnamespaced
            // nodeID does not.
            const bool rdf_identity =
                a.ns ? (*a.ns == kRdf &&
                        (a.local_name == "ID" || a.local_name == "about" ||
                         a.local_name == "nodeID"))
                     : (a.local_name == "ID" || a.local_name == "about");
            if (!rdf_identity) {
                out.push_back(XmpProperty::attribute(*d, a));
            }
        }
        for (const xml::Node* c : d->children) {
            if (c->is_element() && !is_ignored_ix_changes_property(*c, xml_text)) {
                out.push_back(XmpProperty::element(*c));
            }
        }
    }
    return out;
}

// Returns the top-level list unchanged, with no property removed.
std::vector<XmpProperty> xmp_properties(const xml::Node& root, std::string_view xml_text) {
    return top_level_properties(root, xml_text);
}
std::vector<const xml::Node*> property_nodes(const xml::Node&, std::string_view,
                                             std::string_view) {
    return {};
}
std::vector<std::string> property_values(const xml::Node&, std::string_view, std::string_view,
                                         std::string_view) {
    return {};
}
bool contains_namespace_property(const xml::Node&, std::string_view, std::string_view) {
    return false;
}
std::optional<std::string> localized_text_value(const XmpProperty&) { return std::nullopt; }
std::vector<std::string> localized_text_values(const xml::Node&) { return {}; }
std::vector<std::string> ordered_array_values(const XmpProperty&) { return {}; }
bool lang_alt_without_x_default(const XmpProperty&) { return false; }

Expected<void, std::string> validate_rdf_package(const xml::Node&, std::string_view) {
    return {};
}
std::set<std::string> inspect_predefined_xmp_properties(const xml::Node&, std::string_view,
                                                        bool) {
    return {};
}
std::set<std::string> inspect_predefined_xmp_value_types(const xml::Node&, std::string_view,
                                                         bool) {
    return {};
}
std::set<std::uint8_t> inspect_extension_schemas(const xml::Node&, std::string_view) {
    return {};
}
ExtensionSchemaDefinitions extension_schema_property_definitions(const xml::Node&) {
    return {};
}
std::set<std::string> inspect_undefined_extension_xmp_properties(
    const xml::Node&, std::string_view, const ExtensionSchemaDefinitions&, bool) {
    return {};
}
std::set<std::string> inspect_extension_xmp_value_types(const xml::Node&, std::string_view,
                                                        const ExtensionSchemaDefinitions&,
                                                        bool) {
    return {};
}

}  // namespace metadata
}  // namespace dorv
