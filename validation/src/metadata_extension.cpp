// PDF/A extension schemas: the checks of the pdfaExtension:schemas container
// and its definitions, the collection of the declared properties and value
// types, and the checks of the extension properties against them.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata.h"
#include "metadata_internal.h"

namespace dorv::metadata {

namespace {

// Checks the pdfaExtension:schemas containers of an XMP packet, turns their schema definitions
// into a table of declared properties and value types, and then checks the packet's other
// properties against that table. inspect_extension_schemas visits each schemas container and
// passes each definition to inspect_schema_definition, which runs the property, value type and
// field checks. Every failed check adds its test number to one shared set, so a number is reported
// once however often it fails. extension_schema_property_definitions builds
// ExtensionSchemaDefinitions separately. The two inspect_*_xmp_* pairs then look up each property
// by namespace URI and local name in that result.
constexpr std::string_view kSchemaNamespace = "http://www.aiim.org/pdfa/ns/schema#";
constexpr std::string_view kPropertyNamespace = "http://www.aiim.org/pdfa/ns/property#";
constexpr std::string_view kTypeNamespace = "http://www.aiim.org/pdfa/ns/type#";
constexpr std::string_view kFieldNamespace = "http://www.aiim.org/pdfa/ns/field#";

// Each of these arrays lists the local names allowed in one namespace. has_undefined_fields flags
// any child whose name is not in the list, and test 1 records that for every level.
constexpr std::string_view kSchemaFields[] = {"schema", "namespaceURI", "prefix", "property",
                                              "valueType"};
constexpr std::string_view kPropertyFields[] = {"name", "valueType", "category", "description"};
constexpr std::string_view kTypeFields[] = {"type", "namespaceURI", "prefix", "description",
                                            "field"};
constexpr std::string_view kFieldFields[] = {"name", "valueType", "description"};

using TestSet = std::set<std::uint8_t>;

// True only if every listed name has a first occurrence and that occurrence is simple, so a
// missing field also makes it false. An empty name list gives true.
bool all_simple(const Node& item, std::string_view ns,
                std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view name) {
        std::optional<XmpProperty> f = first_field(item, ns, name);
        return f && f->is_simple();
    });
}

void check_required(TestSet& tests, std::uint8_t test, const Node& item, std::string_view ns,
                    std::string_view name, std::string_view prefix, std::string_view xml_text) {
    // Fails when the first field of that name is missing or not simple, or when its written prefix
    // differs from the expected one.
    if (!required_simple_field_has_prefix(item, ns, name, prefix, xml_text)) {
        tests.insert(test);
    }
}

// Required, simple, correctly prefixed, and naming a known type.
void check_value_type(TestSet& tests, std::uint8_t test, const Node& item, std::string_view ns,
                      std::string_view prefix, const KnownTypes& known, std::string_view xml_text) {
    // The type name comes from the first valueType field, the same occurrence the prefix check
    // reads. A name that is absent from known fails, even when the field is well formed.
    std::optional<std::string_view> value = field_value(item, ns, "valueType");
    if (!required_simple_field_has_prefix(item, ns, "valueType", prefix, xml_text) || !value ||
        !xmp_type_is_known(*value, known)) {
        tests.insert(test);
    }
}

// The last field of that name that holds an array.
std::optional<XmpProperty> last_array_field(const Node& item, std::string_view ns,
                                            std::string_view name) {
    // Walks backwards so the last array-valued occurrence wins, and non-array duplicates are
    // skipped. This differs from the checks, which judge the first occurrence: a definition with
    // two property fields is checked on its first but collected from its last array.
    std::vector<XmpProperty> all = fields(item, ns, name);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->array_kind()) {
            return *it;
        }
    }
    return std::nullopt;
}

std::string property_key(std::string_view ns, std::string_view name) {
    // Builds the "{namespace}name" form used in findings, e.g. ns "urn:a" and name "b" give
    // "{urn:a}b".
    return "{" + std::string(ns) + "}" + std::string(name);
}

}  // namespace

// ---- Field tests ----

std::optional<XmpProperty> first_field(const Node& item, std::string_view ns,
                                       std::string_view name) {
    std::optional<XmpProperty> found;
    // Stores a child only when both its namespace and its local name match. found stays nullopt
    // when no child matches.
    any_child_property(item, [&](const XmpProperty& p) {
        if (p.namespace_uri() == ns && p.name() == name) {
            found = p;
            return true;
        }
        return false;
    });
    return found;
}

std::optional<std::string_view> field_value(const Node& item, std::string_view ns,
                                            std::string_view name) {
    std::optional<XmpProperty> f = first_field(item, ns, name);
    if (!f) {
        return std::nullopt;
    }
    // Only the first matching field is read, so later duplicates never supply the value.
    return value_view(*f);
}

bool has_undefined_fields(const Node& item, std::string_view ns,
                          std::span<const std::string_view> allowed) {
    return any_child_property(item, [&](const XmpProperty& p) {
        // A child in any other namespace counts as undefined, even when its local name is in
        // allowed.
        return p.namespace_uri() != ns ||
               std::find(allowed.begin(), allowed.end(), p.name()) == allowed.end();
    });
}

bool required_simple_field_has_prefix(const Node& item, std::string_view ns, std::string_view name,
                                      std::string_view prefix, std::string_view xml_text) {
    std::optional<XmpProperty> f = first_field(item, ns, name);
    // prefix yields an optional, and a missing prefix compares unequal, so it fails here.
    // optional_sequence_is_valid instead lets an absent prefix pass.
    return f && f->is_simple() && f->prefix(xml_text) == prefix;
}

bool sequence_items_are_valid(const XmpProperty& field, ItemTest item_test) {
    // Stops at the first failing item. An empty array passes.
    for (const Node* item : field.array_items()) {
        if (!item_test(*item)) {
            return false;
        }
    }
    return true;
}

bool optional_sequence_is_valid(const std::optional<XmpProperty>& field, std::string_view prefix,
                                std::string_view xml_text, ItemTest item_test) {
    // An absent field passes because the field is optional. A present one must be a Seq whose
    // items all pass item_test, and its prefix must match only when one is written.
    if (!field) {
        return true;
    }
    if (field->array_kind() != ArrayKind::Seq || !sequence_items_are_valid(*field, item_test)) {
        return false;
    }
    std::optional<std::string> written = field->prefix(xml_text);
    return !written || *written == prefix;
}

bool property_item_is_valid(const Node& item) {
    // Item test for test 6: there are no foreign fields, and all four property fields are present
    // and simple, so description is required here too.
    return !has_undefined_fields(item, kPropertyNamespace, kPropertyFields) &&
           all_simple(item, kPropertyNamespace, {"name", "valueType", "category", "description"});
}

bool value_type_item_is_valid(const Node& item) {
    // The field array is allowed but optional here, and its content is judged separately through
    // test 16 and inspect_schema_field.
    return !has_undefined_fields(item, kTypeNamespace, kTypeFields) &&
           all_simple(item, kTypeNamespace, {"type", "namespaceURI", "prefix", "description"});
}

bool field_item_is_valid(const Node& item) {
    return !has_undefined_fields(item, kFieldNamespace, kFieldFields) &&
           all_simple(item, kFieldNamespace, {"name", "valueType", "description"});
}

// ---- The definition check ----

KnownTypes known_types(const Node& definition) {
    // Starts from the base XMP types and adds every type name from every valueType field of this
    // definition, whatever its array kind and whether or not it is the first. Properties and
    // fields of the same definition can therefore name types declared beside them.
    KnownTypes known(base_xmp_types().begin(), base_xmp_types().end());
    for (const XmpProperty& value_types : fields(definition, kSchemaNamespace, "valueType")) {
        for (const Node* item : value_types.array_items()) {
            if (std::optional<std::string_view> type = field_value(*item, kTypeNamespace, "type")) {
                known.insert(xmp_type_key(*type));
            }
        }
    }
    return known;
}

void inspect_schema_field(const Node& item, const KnownTypes& known, std::string_view xml_text,
                          TestSet& tests) {
    if (has_undefined_fields(item, kFieldNamespace, kFieldFields)) {
        tests.insert(1);
    }
    check_required(tests, 17, item, kFieldNamespace, "name", "pdfaField", xml_text);
    check_value_type(tests, 18, item, kFieldNamespace, "pdfaField", known, xml_text);
    check_required(tests, 19, item, kFieldNamespace, "description", "pdfaField", xml_text);
}

void inspect_schema_value_type(const Node& item, const KnownTypes& known, std::string_view xml_text,
                               TestSet& tests) {
    if (has_undefined_fields(item, kTypeNamespace, kTypeFields)) {
        tests.insert(1);
    }
    check_required(tests, 12, item, kTypeNamespace, "type", "pdfaType", xml_text);
    check_required(tests, 13, item, kTypeNamespace, "namespaceURI", "pdfaType", xml_text);
    check_required(tests, 14, item, kTypeNamespace, "prefix", "pdfaType", xml_text);
    check_required(tests, 15, item, kTypeNamespace, "description", "pdfaType", xml_text);
    // Test 16 judges only the first field entry. The loop below still inspects the items of every
    // array-valued field entry.
    if (!optional_sequence_is_valid(first_field(item, kTypeNamespace, "field"), "pdfaType",
                                    xml_text, field_item_is_valid)) {
        tests.insert(16);
    }
    for (const XmpProperty& field_array : fields(item, kTypeNamespace, "field")) {
        if (!field_array.array_kind()) {
            continue;
        }
        for (const Node* field : field_array.array_items()) {
            inspect_schema_field(*field, known, xml_text, tests);
        }
    }
}

void inspect_schema_property(const Node& item, const KnownTypes& known, std::string_view xml_text,
                             TestSet& tests) {
    if (has_undefined_fields(item, kPropertyNamespace, kPropertyFields)) {
        tests.insert(1);
    }
    check_required(tests, 8, item, kPropertyNamespace, "name", "pdfaProperty", xml_text);
    check_value_type(tests, 9, item, kPropertyNamespace, "pdfaProperty", known, xml_text);
    std::optional<std::string_view> category = field_value(item, kPropertyNamespace, "category");
    // The category must be exactly "internal" or "external", and case counts, so "Internal" fails
    // test 10.
    if (!required_simple_field_has_prefix(item, kPropertyNamespace, "category", "pdfaProperty",
                                          xml_text) ||
        !category || (*category != "internal" && *category != "external")) {
        tests.insert(10);
    }
    check_required(tests, 11, item, kPropertyNamespace, "description", "pdfaProperty", xml_text);
}

void inspect_schema_definition(const Node& definition, std::string_view xml_text, TestSet& tests) {
    if (has_undefined_fields(definition, kSchemaNamespace, kSchemaFields)) {
        tests.insert(1);
    }
    check_required(tests, 3, definition, kSchemaNamespace, "schema", "pdfaSchema", xml_text);
    check_required(tests, 4, definition, kSchemaNamespace, "namespaceURI", "pdfaSchema", xml_text);
    check_required(tests, 5, definition, kSchemaNamespace, "prefix", "pdfaSchema", xml_text);
    // Computed once per definition and passed down, so the property and field checks resolve type
    // names against the same set.
    const KnownTypes known = known_types(definition);
    // Tests 6 and 7 look only at the first property and valueType fields. The loops below inspect
    // the items of every occurrence that is an array of any kind and skip occurrences that are not
    // arrays.
    if (!optional_sequence_is_valid(first_field(definition, kSchemaNamespace, "property"),
                                    "pdfaSchema", xml_text, property_item_is_valid)) {
        tests.insert(6);
    }
    if (!optional_sequence_is_valid(first_field(definition, kSchemaNamespace, "valueType"),
                                    "pdfaSchema", xml_text, value_type_item_is_valid)) {
        tests.insert(7);
    }
    for (const XmpProperty& properties : fields(definition, kSchemaNamespace, "property")) {
        if (!properties.array_kind()) {
            continue;
        }
        for (const Node* item : properties.array_items()) {
            inspect_schema_property(*item, known, xml_text, tests);
        }
    }
    for (const XmpProperty& value_types : fields(definition, kSchemaNamespace, "valueType")) {
        if (!value_types.array_kind()) {
            continue;
        }
        for (const Node* item : value_types.array_items()) {
            inspect_schema_value_type(*item, known, xml_text, tests);
        }
    }
}

std::set<std::uint8_t> inspect_extension_schemas(const Node& rdf_root, std::string_view xml_text) {
    // Extracts the top-level properties from the parsed tree and delegates to the span overload.
    return inspect_extension_schemas(top_level_properties(rdf_root, xml_text), xml_text);
}

std::set<std::uint8_t> inspect_extension_schemas(std::span<const XmpProperty> top_level,
                                                 std::string_view xml_text) {
    TestSet tests;
    for (const XmpProperty& container : top_level) {
        // The container is matched by namespace and local name, not prefix. The prefix and the Bag
        // kind are then checked together under test 2.
        if (container.namespace_uri() != kPdfaExtensionNamespace || container.name() != "schemas") {
            continue;
        }
        if (container.array_kind() != ArrayKind::Bag ||
            container.prefix(xml_text) != "pdfaExtension") {
            tests.insert(2);
        }
        // The definitions are inspected even when test 2 has failed for their container.
        for (const Node* definition : container.array_items()) {
            inspect_schema_definition(*definition, xml_text, tests);
        }
    }
    return tests;
}

// ---- Collecting the declarations ----

ExtensionSchemaDefinitions extension_schema_property_definitions(const Node& rdf_root) {
    ExtensionSchemaDefinitions result;
    // A definition with no namespaceURI, or with no array-valued property field, is skipped
    // entirely, its value types included.
    for (const Node* container : property_nodes(rdf_root, kPdfaExtensionNamespace, "schemas")) {
        for (const Node* definition : XmpProperty::element(*container).array_items()) {
            std::optional<std::string_view> ns =
                field_value(*definition, kSchemaNamespace, "namespaceURI");
            if (!ns) {
                continue;
            }
            std::optional<XmpProperty> property_array =
                last_array_field(*definition, kSchemaNamespace, "property");
            if (!property_array) {
                continue;
            }
            DeclaredTypes types;
            if (std::optional<XmpProperty> type_array =
                    last_array_field(*definition, kSchemaNamespace, "valueType")) {
                for (const Node* v : type_array->array_items()) {
                    // A value type with no type name cannot be keyed, so it is dropped.
                    std::optional<std::string_view> name = field_value(*v, kTypeNamespace, "type");
                    if (!name) {
                        continue;
                    }
                    ExtensionTypeDefinition type;
                    if (std::optional<XmpProperty> field_array =
                            last_array_field(*v, kTypeNamespace, "field")) {
                        ExtensionTypeDefinition::Structured structured;
                        for (const Node* g : field_array->array_items()) {
                            std::optional<std::string_view> field_name =
                                field_value(*g, kFieldNamespace, "name");
                            std::optional<std::string_view> field_type =
                                field_value(*g, kFieldNamespace, "valueType");
                            if (field_name && field_type) {
                                // Only fields with both a name and a valueType are recorded. A
                                // repeated field name keeps the last valueType.
                                structured.fields.insert_or_assign(std::string(*field_name),
                                                                   std::string(*field_type));
                            }
                        }
                        std::optional<std::string_view> type_ns =
                            field_value(*v, kTypeNamespace, "namespaceURI");
                        // A structured type with no namespaceURI is dropped completely, because
                        // continue skips the insertion below. A type without a field array keeps
                        // its default kind.
                        if (!type_ns) {
                            continue;
                        }
                        structured.namespace_uri = std::string(*type_ns);
                        type.kind = std::move(structured);
                    }
                    // A later type with the same key replaces an earlier one within this
                    // definition.
                    types.insert_or_assign(xmp_type_key(*name), std::move(type));
                }
            }
            // Unlike known_types, this set holds only the types from the last valueType array.
            KnownTypes known(base_xmp_types().begin(), base_xmp_types().end());
            for (const auto& entry : types) {
                known.insert(entry.first);
            }
            std::map<std::pair<std::string, std::string>, std::string> declared;
            for (const Node* q : property_array->array_items()) {
                std::optional<std::string_view> value_type =
                    field_value(*q, kPropertyNamespace, "valueType");
                std::optional<std::string_view> name = field_value(*q, kPropertyNamespace, "name");
                // A property whose value type is unknown is not declared, so later checks report
                // it as undefined.
                if (!value_type || !name || !xmp_type_is_known(*value_type, known)) {
                    continue;
                }
                // try_emplace keeps the first declaration of a name within one definition.
                declared.try_emplace({std::string(*ns), std::string(*name)},
                                     std::string(*value_type));
            }
            // A later definition with the same namespaceURI replaces the earlier one's properties
            // and types entirely. For example, if one definition for N declares a and b and a
            // later one declares only c, only c remains.
            std::erase_if(result.properties,
                          [&](const auto& entry) { return entry.first.first == *ns; });
            result.properties.merge(declared);
            result.types.insert_or_assign(std::string(*ns), std::move(types));
        }
    }
    return result;
}

// ---- Extension properties ----

std::set<std::string> inspect_undefined_extension_xmp_properties(
    const Node& rdf_root, std::string_view xml_text, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3) {
    return inspect_undefined_extension_xmp_properties(xmp_properties(rdf_root, xml_text),
                                                      definitions, pdfa_2_or_3);
}

std::set<std::string> inspect_undefined_extension_xmp_properties(
    std::span<const XmpProperty> properties, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3) {
    std::set<std::string> findings;
    for (const XmpProperty& p : properties) {
        std::optional<std::string_view> ns = p.namespace_uri();
        // Properties without a namespace, or in a predefined namespace, need no declaration.
        // pdfa_2_or_3 selects which set of namespaces counts as predefined.
        if (!ns || predefined_xmp2004_namespace(*ns, pdfa_2_or_3)) {
            continue;
        }
        // Findings are keys in a set, so a property that repeats is reported once.
        if (!definitions.properties.contains({std::string(*ns), std::string(p.name())})) {
            findings.insert(property_key(*ns, p.name()));
        }
    }
    return findings;
}

std::set<std::string> inspect_extension_xmp_value_types(
    const Node& rdf_root, std::string_view xml_text, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3) {
    return inspect_extension_xmp_value_types(xmp_properties(rdf_root, xml_text), definitions,
                                             pdfa_2_or_3);
}

std::set<std::string> inspect_extension_xmp_value_types(
    std::span<const XmpProperty> properties, const ExtensionSchemaDefinitions& definitions,
    bool pdfa_2_or_3) {
    std::set<std::string> findings;
    for (const XmpProperty& p : properties) {
        std::optional<std::string_view> ns = p.namespace_uri();
        if (!ns || predefined_xmp2004_namespace(*ns, pdfa_2_or_3)) {
            continue;
        }
        auto declared = definitions.properties.find({std::string(*ns), std::string(p.name())});
        if (declared == definitions.properties.end()) {
            // An undeclared property gets its own suffix and is not type-checked.
            findings.insert(property_key(*ns, p.name()) + " (undefined)");
            continue;
        }
        auto types = definitions.types.find(std::string(*ns));
        // The namespace may have no type table, and in that case null is passed to
        // value_type_matches.
        const DeclaredTypes* declared_types =
            types == definitions.types.end() ? nullptr : &types->second;
        if (!value_type_matches(p, declared->second, declared_types)) {
            // The finding names the declared type, e.g. "{urn:a}b (Integer)".
            findings.insert(property_key(*ns, p.name()) + " (" + declared->second + ")");
        }
    }
    return findings;
}

}  // namespace dorv::metadata
