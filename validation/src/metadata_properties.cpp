// The XMP property model: a read-only view over the parsed packet that sees
// through the XMP forms of RDF (qualified values, arrays, structures) and the
// document-level queries over the top-level properties.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata.h"
#include "metadata_internal.h"
#include "platform/unicode/unicode.h"

namespace dorv::metadata {

namespace {

// Matches by namespace and local name only, so the prefix written in the source makes no
// difference.
bool is_rdf_element(const Node& n, std::string_view local) {
    return is_element(n) && node_ns(n) == kRdfNamespace && node_local(n) == local;
}

bool has_element_child(const Node& n) {
    for (const Node& c : children_of(n)) {
        if (is_element(c)) {
            return true;
        }
    }
    return false;
}

// The value of the element's attribute {ns}local, if it has one.
std::optional<std::string_view> attribute_value(const Node& element, std::string_view ns,
                                                std::string_view local) {
    // The first matching attribute wins. An attribute without a namespace never matches, because
    // an empty optional compares unequal to any string_view.
    for (const Attr& a : attributes_of(element)) {
        if (attr_ns(a) == ns && attr_local(a) == local) {
            return attr_value(a);
        }
    }
    return std::nullopt;
}

// The comparison is exact and case-sensitive, so parseType="resource" is not treated as Resource.
bool is_parse_type_resource(const Node& element) {
    return attribute_value(element, kRdfNamespace, "parseType") == "Resource";
}

bool is_xml_lang(const Attr& a) {
    return attr_ns(a) == kXmlNamespace && attr_local(a) == "lang";
}

std::optional<std::string_view> xml_lang(const Node& element) {
    return attribute_value(element, kXmlNamespace, "lang");
}

// The byte range [begin, end) if it lies inside the text on character boundaries.
std::optional<std::string_view> source_slice(std::string_view text, SourceRange range) {
    // Inverted or out-of-text ranges are rejected before the boundary test, so neither text[pos]
    // nor substr can go out of bounds.
    if (range.begin > range.end || range.end > text.size()) {
        return std::nullopt;
    }
    // A position is a boundary at or past the end of the text, or where the byte is not a UTF-8
    // continuation byte (10xxxxxx). For example, in "é" (C3 A9) the offset of A9 is not a
    // boundary.
    auto boundary = [&](std::size_t pos) {
        return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
    };
    if (!boundary(range.begin) || !boundary(range.end)) {
        return std::nullopt;
    }
    return text.substr(range.begin, range.end - range.begin);
}

// Returns the part before the first colon, so "pdfaSchema:schema" gives "pdfaSchema". A name with
// no colon, or no name at all, gives nullopt.
std::optional<std::string_view> prefix_of_qname(std::optional<std::string_view> qname) {
    if (!qname) {
        return std::nullopt;
    }
    std::size_t colon = qname->find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return qname->substr(0, colon);
}

// The property that `value`, `is_simple` and the array operations read: the
// rdf:value of a qualified property (and of its rdf:value in turn), otherwise
// the property itself. Each step goes one element deeper, so the loop ends.
XmpProperty seen_through(const XmpProperty& p) {
    XmpProperty current = p;
    while (std::optional<XmpProperty> q = current.qualified_value()) {
        current = *q;
    }
    return current;
}

// Returns only the first RDF child named Bag, Seq or Alt. Later containers and all non-RDF
// children are not looked at.
const Node* array_container(const Node& element) {
    for (const Node& c : children_of(element)) {
        if (is_element(c) && node_ns(c) == kRdfNamespace) {
            std::string_view local = node_local(c);
            if (local == "Bag" || local == "Seq" || local == "Alt") {
                return &c;
            }
        }
    }
    return nullptr;
}

// The first code point of a UTF-8 text (which must not be empty).
char32_t first_code_point(std::string_view text) {
    return unicode::decode_utf8(text, 0).cp;
}

// Counts code points by moving forward by each decoded sequence length, so an invalid sequence
// counts as one unit of whatever length the decoder reports.
std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        pos += unicode::decode_utf8(text, pos).length;
    }
    return count;
}

}  // namespace

// Any namespace other than the old Dublin Core one is returned unchanged.
std::string_view normalized_xmp_namespace(std::string_view ns) {
    return ns == kOldDublinCoreNamespace ? kDublinCoreNamespace : ns;
}

// Only the first child is examined. For example, "<x>a<b/></x>" gives "a", but "<x><!--c-->a</x>"
// gives nullopt because the comment comes first. An element with no children also gives nullopt.
std::optional<std::string_view> element_text(const Node& element) {
    for (const Node& c : children_of(element)) {
        if (is_text(c)) {
            return text_data(c);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- Document and node queries ----

std::vector<const Node*> top_level_descriptions(const Node& root) {
    // Takes only direct children of the root, in document order. Descriptions nested deeper are
    // not collected.
    std::vector<const Node*> out;
    for (const Node& c : children_of(root)) {
        if (is_rdf_element(c, "Description")) {
            out.push_back(&c);
        }
    }
    return out;
}

// Attributes classified by rdf_attribute_term as ID, about or nodeID are identity, not properties.
// Within each description, attributes come before child elements, and ignored iX:changes elements
// are dropped.
std::vector<XmpProperty> top_level_properties(const Node& root, std::string_view xml_text) {
    std::vector<XmpProperty> out;
    for (const Node* d : top_level_descriptions(root)) {
        for (const Attr& a : attributes_of(*d)) {
            RdfTerm term = rdf_attribute_term(*d, a);
            if (term != RdfTerm::Id && term != RdfTerm::About && term != RdfTerm::NodeId) {
                out.push_back(XmpProperty::attribute(*d, a));
            }
        }
        for (const Node& c : children_of(*d)) {
            if (is_element(c) && !is_ignored_ix_changes_property(c, xml_text)) {
                out.push_back(XmpProperty::element(c));
            }
        }
    }
    return out;
}

// Copies the list and removes every pdfaExtension:schemas property, comparing namespaces after
// normalisation. The order of the remaining properties is kept.
std::vector<XmpProperty> xmp_properties(std::span<const XmpProperty> top_level) {
    std::vector<XmpProperty> out(top_level.begin(), top_level.end());
    std::erase_if(out, [](const XmpProperty& p) {
        return p.namespace_uri() == kPdfaExtensionNamespace && p.name() == "schemas";
    });
    return out;
}

std::vector<XmpProperty> xmp_properties(const Node& root, std::string_view xml_text) {
    return xmp_properties(top_level_properties(root, xml_text));
}

// Looks only at element children of top-level descriptions, so attribute-form properties are never
// returned. The node's namespace is normalised before it is compared, so passing the old Dublin
// Core URI as ns finds nothing.
std::vector<const Node*> property_nodes(const Node& root, std::string_view ns,
                                        std::string_view local) {
    std::vector<const Node*> out;
    for (const Node* d : top_level_descriptions(root)) {
        for (const Node& c : children_of(*d)) {
            if (!is_element(c) || node_local(c) != local) {
                continue;
            }
            std::optional<std::string_view> cns = node_ns(c);
            if (cns && normalized_xmp_namespace(*cns) == ns) {
                out.push_back(&c);
            }
        }
    }
    return out;
}

std::vector<std::string> property_values(const Node& root, std::string_view xml_text,
                                         std::string_view ns, std::string_view name) {
    return property_values(xmp_properties(root, xml_text), ns, name);
}

// Properties with no value, such as structures and arrays, are skipped, so the result can be
// shorter than the number of matches. Empty-string values are kept.
std::vector<std::string> property_values(std::span<const XmpProperty> properties,
                                         std::string_view ns, std::string_view name) {
    std::vector<std::string> out;
    for (const XmpProperty& p : properties) {
        if (p.namespace_uri() == ns && p.name() == name) {
            if (auto v = value_view(p)) {
                out.emplace_back(*v);
            }
        }
    }
    return out;
}

bool contains_namespace_property(const Node& root, std::string_view xml_text, std::string_view ns) {
    return contains_namespace_property(xmp_properties(root, xml_text), ns);
}

// Matches on the normalised namespace. An empty list gives false.
bool contains_namespace_property(std::span<const XmpProperty> properties, std::string_view ns) {
    for (const XmpProperty& p : properties) {
        if (p.namespace_uri() == ns) {
            return true;
        }
    }
    return false;
}

// The visitor always returns false, so the walk never stops early and every child property is
// collected.
std::vector<XmpProperty> child_properties(const Node& node) {
    std::vector<XmpProperty> out;
    any_child_property(node, [&](const XmpProperty& p) {
        out.push_back(p);
        return false;
    });
    return out;
}

// Keeps every child property whose normalised namespace and local name match, in order and
// including duplicates.
std::vector<XmpProperty> fields(const Node& node, std::string_view ns, std::string_view name) {
    std::vector<XmpProperty> out = child_properties(node);
    std::erase_if(
        out, [&](const XmpProperty& p) { return p.namespace_uri() != ns || p.name() != name; });
    return out;
}

// Looks through any rdf:value first; an attribute has no fields. A parseType="Resource" element
// gives its own child properties. Otherwise its only element child must be an rdf:Description,
// whose properties are returned. Two or more element children, or a single child of any other
// kind, give nullopt. Text children are not counted.
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property) {
    XmpProperty p = seen_through(property);
    if (p.is_attribute()) {
        return std::nullopt;
    }
    const Node* e = &p.node();
    if (is_parse_type_resource(*e)) {
        return child_properties(*e);
    }
    const Node* first = nullptr;
    for (const Node& c : children_of(*e)) {
        if (!is_element(c)) {
            continue;
        }
        if (first) {
            return std::nullopt;
        }
        first = &c;
    }
    if (first && is_rdf_element(*first, "Description")) {
        return child_properties(*first);
    }
    return std::nullopt;
}

// Accepts only Alt arrays in which every item has an xml:lang and a simple value; otherwise it
// gives nullopt. It picks the item whose normalised language is "x-default", else the first one
// starting with 'x', else the first item. For example, ["en", "x-foo"] picks "x-foo" and ["en",
// "de"] picks "en".
std::optional<std::string> localized_text_value(const XmpProperty& property) {
    if (property.array_kind() != ArrayKind::Alt) {
        return std::nullopt;
    }
    std::vector<const Node*> items = property.array_items();
    if (items.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> languages;
    languages.reserve(items.size());
    for (const Node* item : items) {
        std::optional<std::string_view> lang = xml_lang(*item);
        if (!lang || !XmpProperty::element(*item).is_simple()) {
            return std::nullopt;
        }
        languages.push_back(normalize_xmp_language(*lang));
    }
    std::size_t chosen = 0;
    auto exact = std::find(languages.begin(), languages.end(), "x-default");
    if (exact != languages.end()) {
        chosen = static_cast<std::size_t>(exact - languages.begin());
    } else {
        auto x = std::find_if(languages.begin(), languages.end(),
                              [](const std::string& l) { return l.starts_with('x'); });
        if (x != languages.end()) {
            chosen = static_cast<std::size_t>(x - languages.begin());
        }
    }
    return XmpProperty::element(*items[chosen]).value();
}

// Collects dc:description element properties. Descriptions with no localized value are skipped.
std::vector<std::string> localized_text_values(const Node& root) {
    std::vector<std::string> out;
    for (const Node* e : property_nodes(root, kDublinCoreNamespace, "description")) {
        if (auto v = localized_text_value(XmpProperty::element(*e))) {
            out.push_back(std::move(*v));
        }
    }
    return out;
}

// Accepts any array kind, Bag, Seq or Alt. The result is all or nothing: a single item that is not
// simple, or has no value, makes the whole result empty, and so does a non-array property.
std::vector<std::string> ordered_array_values(const XmpProperty& property) {
    std::vector<std::string> out;
    if (!property.array_kind()) {
        return out;
    }
    for (const Node* item : property.array_items()) {
        XmpProperty p = XmpProperty::element(*item);
        std::optional<std::string_view> v = value_view(p);
        if (!p.is_simple() || !v) {
            return {};
        }
        out.emplace_back(*v);
    }
    return out;
}

// Gives true only when there are at least two items, each has an xml:lang, and none normalises to
// "x-default". A single item, or any item without a language, gives false. The array kind is not
// checked.
bool lang_alt_without_x_default(const XmpProperty& property) {
    std::vector<const Node*> items = property.array_items();
    if (items.size() < 2) {
        return false;
    }
    bool has_default = false;
    for (const Node* item : items) {
        std::optional<std::string_view> lang = xml_lang(*item);
        if (!lang) {
            return false;
        }
        if (normalize_xmp_language(*lang) == "x-default") {
            has_default = true;
        }
    }
    return !has_default;
}

// "x-default" is returned as it is. Spaces are dropped. '-' and '_' both become '-' and begin the
// next subtag; the second subtag is uppercased and all others lowercased. For example, "EN_us"
// gives "en-US" and "de-de-1996" gives "de-DE-1996".
std::string normalize_xmp_language(std::string_view text) {
    if (text == "x-default") {
        return std::string(text);
    }
    std::string out;
    int subtag = 1;
    for (std::size_t pos = 0; pos < text.size();) {
        unicode::Decoded d = unicode::decode_utf8(text, pos);
        std::string_view ch = text.substr(pos, d.length);
        pos += d.length;
        if (d.cp == U' ') {
            continue;
        }
        if (d.cp == U'-' || d.cp == U'_') {
            out.push_back('-');
            ++subtag;
            continue;
        }
        // ASCII is case-mapped here directly, without the Unicode tables.
        if (d.cp < 0x80) {
            char c = static_cast<char>(d.cp);
            if (subtag == 2) {
                out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
            } else {
                out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
            }
            continue;
        }
        // Each invalid sequence that the decoder steps over becomes one U+FFFD.
        if (!d.valid) {
            unicode::append_utf8(out, 0xFFFD);
            continue;
        }
        // An uppercase form is used only if it is a single code point. For example, ß uppercases
        // to "SS", so ß stays as it is.
        if (subtag == 2) {
            std::string upper = unicode::to_upper_full(ch);
            if (code_point_count(upper) == 1) {
                out += upper;
            } else {
                out += ch;
            }
        } else {
            // Only the first code point of the full lowercase mapping is kept. For example, U+0130
            // lowercases to "i" plus a combining dot, and only "i" is appended.
            std::string lower = unicode::to_lower_full(ch);
            if (lower.empty()) {
                out += ch;
            } else {
                unicode::append_utf8(out, first_code_point(lower));
            }
        }
    }
    return out;
}

// An owning copy of the name as written.
std::optional<std::string> source_element_qname(const Node& element, std::string_view xml_text) {
    std::optional<std::string_view> qname = element_qname(element, xml_text);
    if (!qname) {
        return std::nullopt;
    }
    return std::string(*qname);
}

// The slice must fall on character boundaries and begin with '<'. The name ends at the first tab,
// newline, form feed, CR, space, '/' or '>'. If none of these occurs, it runs to the end of the
// range. For example, "<dc:title>x</dc:title>" gives "dc:title".
std::optional<std::string_view> element_qname(const Node& element, std::string_view xml_text) {
    std::optional<std::string_view> source = source_slice(xml_text, element_range(element));
    if (!source || !source->starts_with('<')) {
        return std::nullopt;
    }
    std::string_view rest = source->substr(1);
    std::size_t end = rest.find_first_of("\t\n\f\r /> ");
    return rest.substr(0, end);
}

// The element is ignored only when it is written iX:changes, every attribute is xml:lang, and it
// has an element or PI child or CDATA inside its byte range.
bool is_ignored_ix_changes_property(const Node& element, std::string_view xml_text) {
    // The name as written is the prefix, a colon and the local name, so only
    // a local name "changes" can be written "iX:changes".
    if (node_local(element) != "changes" || element_qname(element, xml_text) != "iX:changes") {
        return false;
    }
    for (const Attr& a : attributes_of(element)) {
        if (!is_xml_lang(a)) {
            return false;
        }
    }
    for (const Node& c : children_of(element)) {
        if (is_element(c) || is_pi(c)) {
            return true;
        }
    }
    SourceRange range = element_range(element);
    // This point is reached only when there are no element or PI children. CDATA anywhere in the
    // element's range then decides the result.
    return !cdata_positions(xml_text, range.begin, range.end).empty();
}

}  // namespace dorv::metadata

namespace dorv {

using namespace metadata;

std::string_view XmpProperty::name() const {
    return attribute_ ? attr_local(*attribute_) : node_local(*node_);
}

// A property with no namespace gives nullopt. Any other namespace is normalised so that the old
// Dublin Core URI matches the current one.
std::optional<std::string_view> XmpProperty::namespace_uri() const {
    std::optional<std::string_view> ns = attribute_ ? attr_ns(*attribute_) : node_ns(*node_);
    if (!ns) {
        return std::nullopt;
    }
    return normalized_xmp_namespace(*ns);
}

// An attribute's written name is read from its name range, which must lie on character boundaries.
// An element's written name is read from its start tag.
std::optional<std::string> XmpProperty::prefix(std::string_view xml_text) const {
    std::optional<std::string_view> qname =
        attribute_ ? source_slice(xml_text, attr_name_range(*attribute_))
                   : element_qname(*node_, xml_text);
    std::optional<std::string_view> prefix = prefix_of_qname(qname);
    if (!prefix) {
        return std::nullopt;
    }
    return std::string(*prefix);
}

// An rdf:value that is a direct child, as in the parseType="Resource" form, wins. Otherwise, if
// there is exactly one element child, an rdf:value inside it is used. For example,
// "<x:p><rdf:Description><rdf:value>v</rdf:value>…" gives the rdf:value element. Attributes are
// never qualified.
std::optional<XmpProperty> XmpProperty::qualified_value() const {
    if (attribute_) {
        return std::nullopt;
    }
    for (const Node& c : children_of(*node_)) {
        if (is_rdf_element(c, "value")) {
            return XmpProperty::element(c);
        }
    }
    const Node* only = nullptr;
    std::size_t elements = 0;
    for (const Node& c : children_of(*node_)) {
        if (is_element(c)) {
            only = &c;
            ++elements;
        }
    }
    if (elements == 1) {
        for (const Node& c : children_of(*only)) {
            if (is_rdf_element(c, "value")) {
                return XmpProperty::element(c);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> XmpProperty::value() const {
    std::optional<std::string_view> v = value_view(*this);
    if (!v) {
        return std::nullopt;
    }
    return std::string(*v);
}

// An attribute gives its own value. For an element, after looking through rdf:value, the order is:
// the rdf:value attribute, then the rdf:resource attribute, then leading text, then "" when there
// is no element child. For example, "<x:p><!--c-->abc</x:p>" gives "", because the comment hides
// the text. Structures and arrays give nullopt.
std::optional<std::string_view> metadata::value_view(const XmpProperty& property) {
    if (property.is_attribute()) {
        return attr_value(*property.attribute_node());
    }
    XmpProperty p = seen_through(property);
    if (p.is_attribute()) {
        return attr_value(*p.attribute_node());
    }
    const Node& e = p.node();
    if (auto v = attribute_value(e, kRdfNamespace, "value")) {
        return v;
    }
    if (auto v = attribute_value(e, kRdfNamespace, "resource")) {
        return v;
    }
    if (auto t = element_text(e)) {
        return t;
    }
    if (!has_element_child(e)) {
        return std::string_view();
    }
    return std::nullopt;
}

// After looking through rdf:value, a parseType="Resource" element is never simple. Any other
// element is simple exactly when it has no element child.
bool XmpProperty::is_simple() const {
    if (attribute_) {
        return true;
    }
    XmpProperty p = seen_through(*this);
    if (p.attribute_) {
        return true;
    }
    if (is_parse_type_resource(*p.node_)) {
        return false;
    }
    return !has_element_child(*p.node_);
}

// The kind comes from the first Bag, Seq or Alt child of the element, after looking through
// rdf:value.
std::optional<ArrayKind> XmpProperty::array_kind() const {
    if (attribute_) {
        return std::nullopt;
    }
    XmpProperty p = seen_through(*this);
    if (p.attribute_) {
        return std::nullopt;
    }
    const Node* container = array_container(*p.node_);
    if (!container) {
        return std::nullopt;
    }
    std::string_view local = node_local(*container);
    return local == "Bag" ? ArrayKind::Bag : local == "Seq" ? ArrayKind::Seq : ArrayKind::Alt;
}

// Returns only the rdf:li children of the container, in order; any other children are skipped. A
// property that is not an array gives an empty list.
std::vector<const Node*> XmpProperty::array_items() const {
    std::vector<const Node*> items;
    if (attribute_) {
        return items;
    }
    XmpProperty p = seen_through(*this);
    if (p.attribute_) {
        return items;
    }
    if (const Node* container = array_container(*p.node_)) {
        for (const Node& c : children_of(*container)) {
            if (is_rdf_element(c, "li")) {
                items.push_back(&c);
            }
        }
    }
    return items;
}

}  // namespace dorv
