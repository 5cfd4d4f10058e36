// The RDF subset that XMP packets may use: node elements, the six shapes of
// property elements, array items only in containers, each property declared
// once. The check stops at the first problem and returns its text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "metadata.h"
#include "metadata_internal.h"
#include "platform/unicode/unicode.h"
#include "quoted.h"

namespace dorv::metadata {

namespace {

// Recursion in the checks below follows element nesting, which the XML guards
// limit to 128 levels before the check runs; this bound only keeps the check
// safe on trees that bypassed those guards.
constexpr int kMaxCheckDepth = 256;

using Check = Expected<void, std::string>;

// Wraps the message in an Unexpected so that one return statement serves both Check and the other
// Expected<void, std::string> results of this file.
Unexpected<std::string> fail(std::string text) {
    return Unexpected(std::move(text));
}

// Matches on the resolved namespace and the local name, so any prefix bound to the XML namespace
// counts.
bool is_xml_lang(const Attr& a) {
    return attr_ns(a) == kXmlNamespace && attr_local(a) == "lang";
}

// Requires the attribute to carry the RDF namespace itself. An unprefixed ID therefore does not
// match here, although rdf_attribute_term accepts it on rdf-namespace elements.
bool is_rdf_attr(const Attr& a, std::string_view local) {
    return attr_ns(a) == kRdfNamespace && attr_local(a) == local;
}

// The checks call one another following element nesting: a list reaches node or property elements,
// a property reaches a resource or parseType struct, and those reach a node or a list again. These
// declarations let the definitions appear in any order.
Check list_impl(const Node& parent, bool node_list, bool top_level, RdfNodeState& state,
                AboutRecord& about, std::string_view text, int depth);
Check node_impl(const Node& element, bool top_level, RdfNodeState& state, AboutRecord& about,
                std::string_view text, int depth);
Check property_impl(const Node& element, bool top_level, RdfNodeState& state, AboutRecord& about,
                    std::string_view text, int depth);
Check resource_impl(const Node& element, RdfNodeState& parent, AboutRecord& about,
                    std::string_view text, int depth);

// Attributes allowed on a property element: xml:lang, recorded as a qualifier
// of `state`, rdf:ID and the one rdf attribute `extra`; anything else fails
// with `message`.
Check check_property_attributes(const Node& element, RdfNodeState& state, std::string_view extra,
                                std::string_view message) {
    // A second xml:lang fails as a duplicate qualifier. Any attribute other than xml:lang, rdf:ID
    // and rdf:`extra` fails, including an unprefixed ID, because is_rdf_attr requires the RDF
    // namespace.
    for (const Attr& a : attributes_of(element)) {
        if (is_xml_lang(a)) {
            if (Check r = state.add_qualifier(kXmlNamespace, "lang"); !r) {
                return r;
            }
        } else if (!is_rdf_attr(a, "ID") && !is_rdf_attr(a, extra)) {
            return fail(std::string(message));
        }
    }
    return {};
}

// Declared ahead because property_impl dispatches to it before its definition.
Check parse_type_resource_impl(const Node& element, RdfNodeState& parent, AboutRecord& about,
                               std::string_view text, int depth);

Check list_impl(const Node& parent, bool node_list, bool top_level, RdfNodeState& state,
                AboutRecord& about, std::string_view text, int depth) {
    // The only depth test in the recursion. Node, property and resource steps pass depth on
    // unchanged, and each list level adds one.
    if (depth > kMaxCheckDepth) {
        return fail("XML nesting depth exceeds 128");
    }
    for (const Node& c : children_of(parent)) {
        // Comments and whitespace-only text between elements are skipped. Any other text, or any
        // other non-element child, ends the check.
        if (is_comment(c)) {
            continue;
        }
        if (is_text(c) && text_is_breaking_whitespace(text_data(c))) {
            continue;
        }
        if (!is_element(c)) {
            return fail("expected RDF element");
        }
        // Node lists occur only directly under rdf:RDF, so every node element reached this way is
        // checked as top-level, whatever `top_level` says.
        Check r = node_list ? node_impl(c, true, state, about, text, depth + 1)
                            : property_impl(c, top_level, state, about, text, depth + 1);
        DORV_TRY(r);
    }
    return {};
}

// A node element is rdf:Description or a typed node. Any rdf-namespace name that rdf_term leaves
// as Other also counts as a typed node, for example rdf:Bag inside a resource property.
Check node_impl(const Node& element, bool top_level, RdfNodeState& state, AboutRecord& about,
                std::string_view text, int depth) {
    RdfTerm term = rdf_term(node_ns(element), node_local(element));
    if (term != RdfTerm::Other && term != RdfTerm::Description) {
        return fail("node element must be rdf:Description or a typed node");
    }
    // Directly under rdf:RDF, only rdf:Description is accepted.
    if (top_level && term == RdfTerm::Other) {
        return fail("top-level typed RDF node is not allowed");
    }
    // At most one of rdf:about, rdf:ID and rdf:nodeID may appear on one node element, whether
    // written with a prefix or, on rdf-namespace elements, without one.
    bool identity_seen = false;
    for (const Attr& a : attributes_of(element)) {
        RdfTerm at = rdf_attribute_term(element, a);
        if (at == RdfTerm::Id || at == RdfTerm::About || at == RdfTerm::NodeId) {
            if (identity_seen) {
                return fail("mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes");
            }
            identity_seen = true;
            // Empty about values are not recorded. The first non-empty top-level value is stored,
            // and every later one must equal it. For example, about="" followed by about="a"
            // passes, while "a" followed by "b" fails.
            if (top_level && at == RdfTerm::About && !attr_value(a).empty()) {
                if (!about) {
                    about = std::string(attr_value(a));
                } else if (*about != attr_value(a)) {
                    return fail("mismatched top-level rdf:about values");
                }
            }
        } else if (at == RdfTerm::Other) {
            // Property attributes are recorded as children of the same state that the child
            // property elements use, so a name given both as an attribute and as an element is
            // reported as declared more than once.
            auto added = state.add_child(attr_ns(a), attr_local(a));
            if (!added) {
                return fail(std::move(added).error());
            }
        } else {
            // Reached for rdf:RDF, parseType, resource, datatype, Description, li and the old
            // terms when they are used as attributes of a node element.
            return fail("invalid RDF node-element attribute");
        }
    }
    // The element's children are its property elements. They share `state`, and the depth is not
    // raised here because list_impl raises it.
    return list_impl(element, false, top_level, state, about, text, depth);
}

Check property_impl(const Node& element, bool top_level, RdfNodeState& state, AboutRecord& about,
                    std::string_view text, int depth) {
    // Only at top level: a property that is_ignored_ix_changes_property selects is accepted
    // without any further check.
    if (top_level && is_ignored_ix_changes_property(element, text)) {
        return {};
    }
    RdfTerm term = rdf_term(node_ns(element), node_local(element));
    // Allowed names are rdf:li and anything rdf_term classifies as Other, which includes
    // rdf:value, rdf:type and every name outside the RDF namespace.
    if (term != RdfTerm::Other && term != RdfTerm::Li) {
        return fail("invalid RDF property-element name");
    }
    std::size_t attribute_count = 0;
    const Attr* first_other = nullptr;
    // Counts every attribute and keeps the first one that is not xml:lang. Only that one attribute
    // chooses the shape below.
    for (const Attr& a : attributes_of(element)) {
        ++attribute_count;
        if (!first_other && !is_xml_lang(a)) {
            first_other = &a;
        }
    }
    // The parseType, literal and resource shapes take at most xml:lang, rdf:ID and one more
    // attribute, so more than three attributes can only be an empty property.
    if (attribute_count > 3) {
        return validate_empty_property(element, state);
    }
    if (first_other) {
        // The attribute order matters. With rdf:ID placed before rdf:parseType, the first other
        // attribute is rdf:ID, so the element goes to validate_empty_property, where parseType is
        // then rejected.
        switch (rdf_attribute_term(element, *first_other)) {
            case RdfTerm::ParseType: {
                std::string_view v = attr_value(*first_other);
                if (v == "Resource") {
                    return parse_type_resource_impl(element, state, about, text, depth);
                }
                if (v == "Literal") {
                    return fail("rdf:parseType Literal is not allowed in XMP");
                }
                if (v == "Collection") {
                    return fail("rdf:parseType Collection is not allowed in XMP");
                }
                return fail("unsupported rdf:parseType value");
            }
            case RdfTerm::Datatype:
                return validate_literal_property(element, state);
            // rdf:resource, rdf:nodeID, rdf:ID, rdf:value and property attributes all mean the
            // element has no content of its own.
            default:
                return validate_empty_property(element, state);
        }
    }
    // With no attributes other than xml:lang, the children choose the shape. Any element or
    // processing-instruction child makes a resource property. Any other child, including
    // whitespace or a lone comment, makes a literal. No children at all makes an empty property.
    bool any_child = false;
    for (const Node& c : children_of(element)) {
        any_child = true;
        if (is_element(c) || is_pi(c)) {
            return resource_impl(element, state, about, text, depth);
        }
    }
    if (any_child) {
        return validate_literal_property(element, state);
    }
    return validate_empty_property(element, state);
}

// A resource property wraps exactly one node element, which becomes a nested array or struct state
// of the property.
Check resource_impl(const Node& element, RdfNodeState& parent, AboutRecord& about,
                    std::string_view text, int depth) {
    // The name is registered before anything else is checked. A true result means the property is
    // rdf:value, and the nested state is then kept in the parent at the end.
    auto added = parent.add_child(node_ns(element), node_local(element));
    if (!added) {
        return fail(std::move(added).error());
    }
    bool has_lang = false;
    for (const Attr& a : attributes_of(element)) {
        if (is_xml_lang(a)) {
            has_lang = true;
        } else if (!is_rdf_attr(a, "ID")) {
            return fail("invalid resource-property attribute");
        }
    }
    // Only significant children are counted. Of those, just the last one is kept, which is enough
    // because exactly one is required.
    const Node* node = nullptr;
    std::size_t count = 0;
    for (const Node& c : children_of(element)) {
        if (is_comment(c) || (is_text(c) && text_is_breaking_whitespace(text_data(c)))) {
            continue;
        }
        ++count;
        node = &c;
    }
    // When count is 0, `node` is still null, but the `count != 1` test is true and short-circuits
    // before the dereference.
    if (count != 1 || !is_element(*node)) {
        return fail("resource property must contain exactly one RDF node element");
    }
    bool is_array = false;
    std::optional<std::string_view> ns = node_ns(*node);
    std::string_view local = node_local(*node);
    // Only rdf:Bag, rdf:Seq and rdf:Alt make an array, and rdf:li items are accepted only in an
    // array. Every other node element makes a struct.
    if (ns == kRdfNamespace && (local == "Bag" || local == "Seq" || local == "Alt")) {
        is_array = true;
    }
    RdfNodeState state = parent.nested(is_array ? RdfCompoundKind::Array : RdfCompoundKind::Struct);
    if (has_lang) {
        if (Check r = state.add_qualifier(kXmlNamespace, "lang"); !r) {
            return r;
        }
    }
    // A typed node outside the RDF namespace whose local name is not Description counts as
    // carrying an rdf:type qualifier, so an explicit rdf:type field on it clashes with that
    // qualifier.
    if (!is_array && ns != kRdfNamespace && local != "Description") {
        if (Check r = state.add_qualifier(kRdfNamespace, "type"); !r) {
            return r;
        }
    }
    // Called with top_level false, so rdf:about values inside nested nodes are never compared with
    // the top-level record.
    if (Check r = node_impl(*node, false, state, about, text, depth); !r) {
        return r;
    }
    // Lifts the qualifiers of an rdf:value field, if there is one, up to this state before the
    // state is stored or dropped.
    if (Check r = state.fixup_qualified_value(); !r) {
        return r;
    }
    // Only an rdf:value property keeps its state in the parent, where the parent's
    // fixup_qualified_value reads it.
    if (*added) {
        parent.value_child = std::make_unique<RdfNodeState>(std::move(state));
    }
    return {};
}

// rdf:parseType="Resource" makes the property element itself the struct node. Its children are
// read directly as fields, with no node element between.
Check parse_type_resource_impl(const Node& element, RdfNodeState& parent, AboutRecord& about,
                               std::string_view text, int depth) {
    auto added = parent.add_child(node_ns(element), node_local(element));
    if (!added) {
        return fail(std::move(added).error());
    }
    RdfNodeState state = parent.nested(RdfCompoundKind::Struct);
    if (Check r = check_property_attributes(element, state, "parseType",
                                            "invalid rdf:parseType Resource attribute");
        !r) {
        return r;
    }
    // Field elements are checked with top_level false, so ignored-property exemptions do not apply
    // inside the struct.
    if (Check r = list_impl(element, false, false, state, about, text, depth); !r) {
        return r;
    }
    if (Check r = state.fixup_qualified_value(); !r) {
        return r;
    }
    if (*added) {
        parent.value_child = std::make_unique<RdfNodeState>(std::move(state));
    }
    return {};
}

}  // namespace

// ---- Term classification ----

RdfTerm rdf_term(std::optional<std::string_view> ns, std::string_view local) {
    // Names outside the RDF namespace, and element or attribute names that have no namespace, are
    // always Other.
    if (ns != kRdfNamespace) {
        return RdfTerm::Other;
    }
    if (local == "RDF")
        return RdfTerm::Rdf;
    if (local == "ID")
        return RdfTerm::Id;
    if (local == "about")
        return RdfTerm::About;
    if (local == "parseType")
        return RdfTerm::ParseType;
    if (local == "resource")
        return RdfTerm::Resource;
    if (local == "nodeID")
        return RdfTerm::NodeId;
    if (local == "datatype")
        return RdfTerm::Datatype;
    if (local == "Description")
        return RdfTerm::Description;
    if (local == "li")
        return RdfTerm::Li;
    // These three terms are named apart only so that callers can reject them. No caller here
    // accepts Old.
    if (local == "bagID" || local == "aboutEach" || local == "aboutEachPrefix") {
        return RdfTerm::Old;
    }
    // Other rdf names such as Bag, Seq, Alt, value and type fall through to Other and are treated
    // as ordinary names by the checks.
    return RdfTerm::Other;
}

// Prefixed attributes are classified by their own namespace. Unprefixed attributes count as RDF
// terms only for ID and about, and only on rdf-namespace elements. For example, about="x" on
// rdf:Description is About, while on a typed node ex:T it is Other.
RdfTerm rdf_attribute_term(const Node& element, const Attr& attribute) {
    std::optional<std::string_view> ns = attr_ns(attribute);
    if (ns) {
        return rdf_term(ns, attr_local(attribute));
    }
    std::string_view local = attr_local(attribute);
    if ((local == "ID" || local == "about") && node_ns(element) == kRdfNamespace) {
        return rdf_term(kRdfNamespace, local);
    }
    return RdfTerm::Other;
}

// ---- Node state ----

Expected<bool, std::string> RdfNodeState::add_child(std::optional<std::string_view> ns,
                                                    std::string_view local) {
    // Elements or attributes without a namespace cannot name an XMP property.
    if (!ns) {
        return Unexpected("property " + validation::quoted_xml_name(local) +
                          " has no XML namespace");
    }
    // Duplicates are compared after normalized_xmp_namespace, so two namespace spellings that
    // normalize alike collide.
    std::string_view effective = normalized_xmp_namespace(*ns);
    bool is_value = false;
    if (effective == kRdfNamespace) {
        // rdf:li is allowed only in an array and is not recorded, so repeated items never count as
        // duplicates. It returns false because an item is not an rdf:value.
        if (local == "li") {
            if (kind != RdfCompoundKind::Array) {
                return Unexpected(std::string("misplaced rdf:li element"));
            }
            return false;
        }
        // rdf:value is allowed only in a struct. It is still recorded below, so a second rdf:value
        // fails as a duplicate.
        if (local == "value") {
            if (kind != RdfCompoundKind::Struct) {
                return Unexpected(std::string("misplaced rdf:value element"));
            }
            is_value = true;
        }
    }
    // `children` holds (namespace, local) pairs, and a failed emplace means the name was already
    // declared on this node.
    if (!children.emplace(effective, local).second) {
        return Unexpected("XMP property {" + std::string(effective) + "}" + std::string(local) +
                          " is declared more than once");
    }
    return is_value;
}

// Records a qualifier and fails on a repeat. For example, xml:lang arriving both from an attribute
// and from a merged rdf:value is caught here.
Expected<void, std::string> RdfNodeState::add_qualifier(std::string_view ns,
                                                        std::string_view local) {
    if (!qualifiers.emplace(ns, local).second) {
        return fail("duplicate qualifier {" + std::string(ns) + "}" + std::string(local));
    }
    return {};
}

// A struct with an rdf:value field describes a qualified simple value, so the value's own
// qualifiers and every other field become qualifiers of it. Any clash fails. For example, xml:lang
// on both the struct and its rdf:value fails at the first loop. A field ex:q together with an ex:q
// qualifier fails at the second loop.
Expected<void, std::string> RdfNodeState::fixup_qualified_value() {
    if (!value_child) {
        return {};
    }
    for (const auto& q : value_child->qualifiers) {
        if (!qualifiers.insert(q).second) {
            return fail("duplicate qualifier on rdf:value property");
        }
    }
    // The rdf:value entry itself is the value, not a qualifier, so it is skipped.
    for (const auto& c : children) {
        if (c.first == kRdfNamespace && c.second == "value") {
            continue;
        }
        if (!qualifiers.insert(c).second) {
            return fail("duplicate field and qualifier on rdf:value property");
        }
    }
    return {};
}

// ---- The checks ----

Expected<void, std::string> validate_property_element_list(const Node& parent, bool node_list,
                                                           bool top_level, RdfNodeState& state,
                                                           AboutRecord& about,
                                                           std::string_view xml_text) {
    // Each public entry point starts a fresh depth count at 0.
    return list_impl(parent, node_list, top_level, state, about, xml_text, 0);
}

Expected<void, std::string> validate_node_element(const Node& element, bool top_level,
                                                  RdfNodeState& state, AboutRecord& about,
                                                  std::string_view xml_text) {
    return node_impl(element, top_level, state, about, xml_text, 0);
}

Expected<void, std::string> validate_property_element(const Node& element, bool top_level,
                                                      RdfNodeState& state, AboutRecord& about,
                                                      std::string_view xml_text) {
    return property_impl(element, top_level, state, about, xml_text, 0);
}

Expected<void, std::string> validate_resource_property(const Node& element, RdfNodeState& parent,
                                                       AboutRecord& about,
                                                       std::string_view xml_text) {
    return resource_impl(element, parent, about, xml_text, 0);
}

Expected<void, std::string> validate_parse_type_resource(const Node& element, RdfNodeState& parent,
                                                         AboutRecord& about,
                                                         std::string_view xml_text) {
    return parse_type_resource_impl(element, parent, about, xml_text, 0);
}

// Finds every CDATA section inside rdf:RDF. Each one must lie inside a property that
// is_ignored_ix_changes_property exempts, and those are searched only among the children of
// top-level descriptions.
Expected<void, std::string> validate_cdata_usage(const Node& rdf_root, std::string_view xml_text) {
    const SourceRange range = element_range(rdf_root);
    const std::vector<std::size_t> positions = cdata_positions(xml_text, range.begin, range.end);
    if (positions.empty()) {
        return {};
    }
    std::vector<SourceRange> exempt;
    for (const Node* d : top_level_descriptions(rdf_root)) {
        for (const Node& c : children_of(*d)) {
            if (is_element(c) && is_ignored_ix_changes_property(c, xml_text)) {
                exempt.push_back(element_range(c));
            }
        }
    }
    // Sibling elements do not overlap: sorted by start, the only candidate for
    // a position is the last range starting at or before it.
    std::sort(exempt.begin(), exempt.end(),
              [](const SourceRange& a, const SourceRange& b) { return a.begin < b.begin; });
    // For example, with exempt ranges [10,50) and [80,120), position 90 finds [80,120) and is
    // covered. Position 60 finds [10,50) and ends past its end, so it fails. Position 5 has no
    // range at or before it, so it fails too.
    for (std::size_t pos : positions) {
        auto after =
            std::upper_bound(exempt.begin(), exempt.end(), pos,
                             [](std::size_t p, const SourceRange& r) { return p < r.begin; });
        bool covered = after != exempt.begin() && pos < std::prev(after)->end;
        if (!covered) {
            return fail("CDATA nodes are not accepted by the XMP 2004 RDF parser");
        }
    }
    return {};
}

Expected<void, std::string> validate_rdf_package(const Node& rdf_root, std::string_view xml_text) {
    // The CDATA scan runs before the structural walk, so a packet with both kinds of problem
    // reports the CDATA one.
    if (Check r = validate_cdata_usage(rdf_root, xml_text); !r) {
        return r;
    }
    // The names of every node's properties, in one arena for the whole check.
    std::array<std::byte, 8192> first_block;
    // The first 8 KiB of names come from the stack. A monotonic resource frees nothing until it is
    // destroyed, and larger packets take further blocks from the default upstream resource. It is
    // declared before `state`, so it outlives every string that the state holds.
    std::pmr::monotonic_buffer_resource memory(first_block.data(), first_block.size());
    // The root state has the Schema kind, so rdf:li or rdf:value used directly as top-level
    // properties fail in add_child.
    RdfNodeState state(RdfCompoundKind::Schema, &memory);
    AboutRecord about;
    // The children of rdf:RDF are read as a node list. list_impl marks each of them top-level on
    // its own, whatever the false given here.
    return validate_property_element_list(rdf_root, true, false, state, about, xml_text);
}

Expected<void, std::string> validate_literal_property(const Node& element, RdfNodeState& parent) {
    // The name is registered before attributes and children are checked, so a duplicate name is
    // reported first.
    auto added = parent.add_child(node_ns(element), node_local(element));
    if (!added) {
        return fail(std::move(added).error());
    }
    // A literal has no compound kind, so only qualifiers, here just xml:lang, are recorded in its
    // state.
    RdfNodeState state = parent.nested(std::nullopt);
    if (Check r = check_property_attributes(element, state, "datatype",
                                            "invalid literal-property attribute");
        !r) {
        return r;
    }
    // Text and comments may be mixed freely. Only element and processing-instruction children are
    // rejected.
    for (const Node& c : children_of(element)) {
        if (is_element(c) || is_pi(c)) {
            return fail("invalid child of literal RDF property");
        }
    }
    if (*added) {
        parent.value_child = std::make_unique<RdfNodeState>(std::move(state));
    }
    return {};
}

Expected<void, std::string> validate_empty_property(const Node& element, RdfNodeState& parent) {
    // Only comments may appear inside. Even whitespace text fails here, while property_impl would
    // have routed a whitespace-only element to the literal check instead.
    for (const Node& c : children_of(element)) {
        if (!is_comment(c)) {
            return fail("nested content is not allowed on an empty RDF property");
        }
    }
    bool resource_seen = false;
    bool node_id_seen = false;
    bool property_attributes_seen = false;
    const Attr* value_attribute = nullptr;
    // First pass: it checks the conflicts between attributes and finds the value attribute, either
    // rdf:resource or rdf:value, before anything is recorded.
    for (const Attr& a : attributes_of(element)) {
        switch (rdf_attribute_term(element, a)) {
            case RdfTerm::Id:
                break;
            case RdfTerm::NodeId:
                if (resource_seen) {
                    return fail("conflicting rdf:resource and rdf:nodeID");
                }
                node_id_seen = true;
                break;
            case RdfTerm::Resource:
                // rdf:resource excludes rdf:nodeID seen earlier and any earlier rdf:value. The
                // reverse orders are caught in the NodeId and value branches.
                if (node_id_seen || value_attribute) {
                    return fail("conflicting rdf:resource, rdf:nodeID, or rdf:value");
                }
                resource_seen = true;
                value_attribute = &a;
                break;
            case RdfTerm::Other:
                // rdf:value reaches this branch because rdf_term leaves "value" as Other. It must
                // carry the RDF namespace to count as the value attribute.
                if (is_rdf_attr(a, "value")) {
                    if (resource_seen) {
                        return fail("conflicting rdf:value and rdf:resource");
                    }
                    value_attribute = &a;
                } else if (!is_xml_lang(a)) {
                    property_attributes_seen = true;
                }
                break;
            // About, ParseType, Datatype, Description, Li, Rdf and the old terms have no place on
            // an empty property.
            default:
                return fail("unrecognized empty-property attribute");
        }
    }
    auto added = parent.add_child(node_ns(element), node_local(element));
    if (!added) {
        return fail(std::move(added).error());
    }
    // The element is a struct only when it has property attributes and no value. For example,
    // <ex:p ex:a="1" ex:b="2"/> is a struct with fields a and b, while <ex:p rdf:value="x"
    // ex:a="1"/> is a simple value with qualifier ex:a.
    const bool is_struct = !value_attribute && property_attributes_seen;
    RdfNodeState state =
        parent.nested(is_struct ? std::optional(RdfCompoundKind::Struct) : std::nullopt);
    // Second pass: every attribute left, apart from the value, rdf:ID and rdf:nodeID, becomes a
    // struct field or a qualifier.
    for (const Attr& a : attributes_of(element)) {
        if (&a == value_attribute) {
            continue;
        }
        RdfTerm term = rdf_attribute_term(element, a);
        if (term == RdfTerm::Id || term == RdfTerm::NodeId) {
            continue;
        }
        if (is_struct) {
            if (is_xml_lang(a)) {
                if (Check r = state.add_qualifier(kXmlNamespace, "lang"); !r) {
                    return r;
                }
            } else if (auto field = state.add_child(attr_ns(a), attr_local(a)); !field) {
                return fail(std::move(field).error());
            }
        } else {
            // On a simple value, every remaining attribute, xml:lang included, is a qualifier
            // keyed by its namespace and local name.
            std::optional<std::string_view> ns = attr_ns(a);
            if (!ns) {
                return fail("qualifier has no XML namespace");
            }
            if (Check r = state.add_qualifier(*ns, attr_local(a)); !r) {
                return r;
            }
        }
    }
    // As in the other shapes, the state is kept only when this property is the parent's rdf:value.
    if (*added) {
        parent.value_child = std::make_unique<RdfNodeState>(std::move(state));
    }
    return {};
}

}  // namespace dorv::metadata
