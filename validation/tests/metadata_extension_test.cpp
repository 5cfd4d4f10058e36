/*
 * Tests the PDF/A extension-schema checks on XMP packets built from text. kSchema is a valid
 * extension container, and kUses sets each property it declares. Each test edits that text with
 * replace. run then parses the packet and checks its RDF grammar, and runs the numbered schema
 * tests. It then collects the declared properties and types and checks every property in the
 * packet against them. Results are compared as sets: failed test numbers, undefined property
 * names, and property names tagged with the type their value fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "metadata_internal.h"
#include "metadata_test_support.h"

namespace dorv::metadata {
namespace {

using test::Packet;
using test::wrap;

// One valid extension schema declaring my:count (Integer), my:point (Point, a
// structure with an Integer field pt:x) and my:tags (Bag Text).
const std::string kSchema = R"(<rdf:Description rdf:about="">
 <pdfaExtension:schemas>
  <rdf:Bag>
   <rdf:li rdf:parseType="Resource">
    <pdfaSchema:schema>My schema</pdfaSchema:schema>
    <pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>
    <pdfaSchema:prefix>my</pdfaSchema:prefix>
    <pdfaSchema:property>
     <rdf:Seq>
      <rdf:li rdf:parseType="Resource">
       <pdfaProperty:name>count</pdfaProperty:name>
       <pdfaProperty:valueType>Integer</pdfaProperty:valueType>
       <pdfaProperty:category>internal</pdfaProperty:category>
       <pdfaProperty:description>A count</pdfaProperty:description>
      </rdf:li>
      <rdf:li rdf:parseType="Resource">
       <pdfaProperty:name>point</pdfaProperty:name>
       <pdfaProperty:valueType>Point</pdfaProperty:valueType>
       <pdfaProperty:category>external</pdfaProperty:category>
       <pdfaProperty:description>A point</pdfaProperty:description>
      </rdf:li>
      <rdf:li rdf:parseType="Resource">
       <pdfaProperty:name>tags</pdfaProperty:name>
       <pdfaProperty:valueType>Bag Text</pdfaProperty:valueType>
       <pdfaProperty:category>external</pdfaProperty:category>
       <pdfaProperty:description>Tags</pdfaProperty:description>
      </rdf:li>
     </rdf:Seq>
    </pdfaSchema:property>
    <pdfaSchema:valueType>
     <rdf:Seq>
      <rdf:li rdf:parseType="Resource">
       <pdfaType:type>Point</pdfaType:type>
       <pdfaType:namespaceURI>http://example.com/point/</pdfaType:namespaceURI>
       <pdfaType:prefix>pt</pdfaType:prefix>
       <pdfaType:description>A point</pdfaType:description>
       <pdfaType:field>
        <rdf:Seq>
         <rdf:li rdf:parseType="Resource">
          <pdfaField:name>x</pdfaField:name>
          <pdfaField:valueType>Integer</pdfaField:valueType>
          <pdfaField:description>X</pdfaField:description>
         </rdf:li>
        </rdf:Seq>
       </pdfaType:field>
      </rdf:li>
     </rdf:Seq>
    </pdfaSchema:valueType>
   </rdf:li>
  </rdf:Bag>
 </pdfaExtension:schemas>
</rdf:Description>)";

// Values that fit the declarations: an Integer, a Point structure whose one field uses the type's
// own prefix, and a Bag of Text.
const std::string kUses = R"(<rdf:Description rdf:about=""><my:count>5</my:count>
 <my:point rdf:parseType="Resource"><pt:x>1</pt:x></my:point>
 <my:tags><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></my:tags></rdf:Description>)";

// Replaces only the first occurrence. A pattern that is not found fails the test and leaves the
// text unchanged, so a stale edit cannot pass unnoticed.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    std::size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// tests holds the numbers of the failed extension-schema tests. The string sets hold expanded
// names of the form "{namespace}name"; value_types adds, in parentheses, the expected type or
// "undefined".
struct Result {
    std::set<std::uint8_t> tests;
    ExtensionSchemaDefinitions definitions;
    std::set<std::string> undefined;
    std::set<std::string> value_types;
};

// The grammar check uses EXPECT, so the later checks still run. Definitions must be collected
// before the two property checks, which both take them. A packet that fails to parse gives an
// empty Result.
Result run(const std::string& body) {
    Packet packet(wrap(body));
    Result r;
    EXPECT_TRUE(packet.ok()) << packet.error();
    if (!packet.ok()) {
        return r;
    }
    auto grammar = validate_rdf_package(packet.root(), packet.text());
    EXPECT_TRUE(grammar.has_value()) << grammar.error();
    r.tests = inspect_extension_schemas(packet.root(), packet.text());
    r.definitions = extension_schema_property_definitions(packet.root());
    r.undefined = inspect_undefined_extension_xmp_properties(packet.root(), packet.text(),
                                                             r.definitions, false);
    r.value_types = inspect_extension_xmp_value_types(packet.root(), packet.text(), r.definitions,
                                                      false);
    return r;
}

// The braced namespace that begins the expanded name of every my: property.
const std::string kMy = "{http://example.com/my/}";

// Properties are keyed by namespace and name and store the value type as written. Types are keyed
// by schema namespace and then by "point", though the type is declared "Point". The structured
// entry keeps the field namespace and each field's type.
TEST(ExtensionSchemas, ValidSchemaDeclaresItsProperties) {
    Result r = run(kSchema + kUses);
    EXPECT_TRUE(r.tests.empty());
    EXPECT_TRUE(r.undefined.empty());
    EXPECT_TRUE(r.value_types.empty());
    using Key = std::pair<std::string, std::string>;
    EXPECT_EQ(r.definitions.properties,
              (std::map<Key, std::string>{{{"http://example.com/my/", "count"}, "Integer"},
                                          {{"http://example.com/my/", "point"}, "Point"},
                                          {{"http://example.com/my/", "tags"}, "Bag Text"}}));
    const auto& types = r.definitions.types.at("http://example.com/my/");
    ASSERT_EQ(types.size(), 1u);
    const auto* point = std::get_if<ExtensionTypeDefinition::Structured>(&types.at("point").kind);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->namespace_uri, "http://example.com/point/");
    EXPECT_EQ(point->fields, (std::map<std::string, std::string>{{"x", "Integer"}}));
}

// edits are applied in order to a fresh copy of kSchema, and tests is the exact set of test
// numbers expected.
struct TestCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    std::set<std::uint8_t> tests;
};

// Each of the nineteen tests, and the combinations in which defects record
// more than one test.
TEST(ExtensionSchemas, EachTest) {
    // A stray field in a property, type or field item records test 1 plus the test of the array
    // holding it (6, 7 or 16); a stray schema field records test 1 alone. A field under the wrong
    // prefix fails that field's test, and a missing name or type namespace also fails the
    // enclosing array's test. The category must match exactly, so "Internal" and " internal" fail
    // 10. An empty prefix passes 5. Choice wording and a lower-case reference to the declared
    // Point type count as known types. Wrapping a definition in rdf:Description fails 1, 3, 4 and
    // 5.
    const TestCase cases[] = {
        {"1 schema field", {{"<pdfaSchema:prefix>", "<pdfaSchema:extra>x</pdfaSchema:extra><pdfaSchema:prefix>"}}, {1}},
        {"1 property field",
         {{"<pdfaProperty:name>count", "<pdfaProperty:extra>e</pdfaProperty:extra><pdfaProperty:name>count"}},
         {1, 6}},
        {"1 type field", {{"<pdfaType:prefix>", "<pdfaField:prefix>p</pdfaField:prefix><pdfaType:prefix>"}},
         {1, 7}},
        {"1 field field", {{"<pdfaField:name>", "<pdfaType:name>n</pdfaType:name><pdfaField:name>"}},
         {1, 16}},
        {"2 Seq container", {{"<rdf:Bag>\n   <rdf:li", "<rdf:Seq>\n   <rdf:li"}, {"</rdf:Bag>\n </pdfaExtension", "</rdf:Seq>\n </pdfaExtension"}}, {2}},
        {"2 other prefix", {{"<pdfaExtension:schemas>", "<xExt:schemas>"}, {"</pdfaExtension:schemas>", "</xExt:schemas>"}}, {2}},
        {"3 lower-case prefix", {{"<pdfaSchema:schema>My schema</pdfaSchema:schema>", "<pdfaschema:schema>My schema</pdfaschema:schema>"}}, {3}},
        {"3 missing", {{"<pdfaSchema:schema>My schema</pdfaSchema:schema>", ""}}, {3}},
        {"4 wrong prefix", {{"<pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>", "<xSchema:namespaceURI>http://example.com/my/</xSchema:namespaceURI>"}}, {4}},
        {"5 not simple", {{"<pdfaSchema:prefix>my</pdfaSchema:prefix>", "<pdfaSchema:prefix><rdf:Bag/></pdfaSchema:prefix>"}}, {5}},
        {"5 empty value passes", {{"<pdfaSchema:prefix>my</pdfaSchema:prefix>", "<pdfaSchema:prefix/>"}}, {}},
        {"6 Bag of properties", {{"<pdfaSchema:property>\n     <rdf:Seq>", "<pdfaSchema:property>\n     <rdf:Bag>"}, {"</rdf:Seq>\n    </pdfaSchema:property>", "</rdf:Bag>\n    </pdfaSchema:property>"}}, {6}},
        {"6 wrong prefix", {{"<pdfaSchema:property>", "<xSchema:property>"}, {"</pdfaSchema:property>", "</xSchema:property>"}}, {6}},
        {"7 Bag of value types", {{"<pdfaSchema:valueType>\n     <rdf:Seq>", "<pdfaSchema:valueType>\n     <rdf:Bag>"}, {"</rdf:Seq>\n    </pdfaSchema:valueType>", "</rdf:Bag>\n    </pdfaSchema:valueType>"}}, {7}},
        {"8 wrong prefix", {{"<pdfaProperty:name>count</pdfaProperty:name>", "<xProperty:name>count</xProperty:name>"}}, {8}},
        {"8 missing", {{"<pdfaProperty:name>count</pdfaProperty:name>", ""}}, {6, 8}},
        {"9 unknown type", {{"<pdfaProperty:valueType>Integer", "<pdfaProperty:valueType>Number"}}, {9}},
        {"9 choice wording is known", {{"<pdfaProperty:valueType>Integer", "<pdfaProperty:valueType>Closed Choice of Text"}}, {}},
        {"9 wrong prefix", {{"<pdfaProperty:valueType>Integer</pdfaProperty:valueType>", "<xProperty:valueType>Integer</xProperty:valueType>"}}, {9}},
        {"9 undeclared structured base", {{"<pdfaProperty:valueType>Integer", "<pdfaProperty:valueType>Font"}}, {9}},
        {"10 Internal", {{"<pdfaProperty:category>internal", "<pdfaProperty:category>Internal"}}, {10}},
        {"10 padded", {{"<pdfaProperty:category>internal", "<pdfaProperty:category> internal"}}, {10}},
        {"11 wrong prefix", {{"<pdfaProperty:description>A count</pdfaProperty:description>", "<xProperty:description>A count</xProperty:description>"}}, {11}},
        {"12 wrong prefix", {{"<pdfaType:type>Point</pdfaType:type>", "<xType:type>Point</xType:type>"}}, {12}},
        {"13 wrong prefix", {{"<pdfaType:namespaceURI>http://example.com/point/</pdfaType:namespaceURI>", "<xType:namespaceURI>http://example.com/point/</xType:namespaceURI>"}}, {13}},
        {"13 missing", {{"<pdfaType:namespaceURI>http://example.com/point/</pdfaType:namespaceURI>", ""}}, {7, 13}},
        {"14 wrong prefix", {{"<pdfaType:prefix>pt</pdfaType:prefix>", "<xType:prefix>pt</xType:prefix>"}}, {14}},
        {"15 wrong prefix", {{"<pdfaType:description>A point</pdfaType:description>", "<xType:description>A point</xType:description>"}}, {15}},
        {"16 Bag of fields", {{"<pdfaType:field>\n        <rdf:Seq>", "<pdfaType:field>\n        <rdf:Bag>"}, {"</rdf:Seq>\n       </pdfaType:field>", "</rdf:Bag>\n       </pdfaType:field>"}}, {16}},
        {"17 wrong prefix", {{"<pdfaField:name>x</pdfaField:name>", "<xField:name>x</xField:name>"}}, {17}},
        {"18 unknown type", {{"<pdfaField:valueType>Integer", "<pdfaField:valueType>Nope"}}, {18}},
        {"18 declared type is known", {{"<pdfaField:valueType>Integer", "<pdfaField:valueType>seq point"}}, {}},
        {"19 wrong prefix", {{"<pdfaField:description>X</pdfaField:description>", "<xField:description>X</xField:description>"}}, {19}},
        {"definition holding a Description",
         {{"<rdf:li rdf:parseType=\"Resource\">\n    <pdfaSchema:schema>", "<rdf:li><rdf:Description>\n    <pdfaSchema:schema>"},
          {"</pdfaSchema:valueType>\n   </rdf:li>", "</pdfaSchema:valueType>\n   </rdf:Description></rdf:li>"}},
         {1, 3, 4, 5}},
    };
    // Edits compose: each one rewrites the output of the one before.
    for (const TestCase& c : cases) {
        std::string body = kSchema;
        for (const auto& [from, to] : c.edits) {
            body = replace(body, from, to);
        }
        EXPECT_EQ(run(body).tests, c.tests) << c.name;
    }
}

// A Seq container fails test 2, but its definitions still count, so nothing is undefined. A
// definition wrapped in rdf:Description contributes nothing, so every my: property in kUses is
// undefined.
TEST(ExtensionSchemas, ContainerVariantsStillCollect) {
    Result seq = run(replace(replace(kSchema, "<rdf:Bag>\n   <rdf:li", "<rdf:Seq>\n   <rdf:li"),
                             "</rdf:Bag>\n </pdfaExtension", "</rdf:Seq>\n </pdfaExtension") +
                     kUses);
    EXPECT_EQ(seq.tests, (std::set<std::uint8_t>{2}));
    EXPECT_TRUE(seq.undefined.empty());
    Result wrapped =
        run(replace(replace(kSchema, "<rdf:li rdf:parseType=\"Resource\">\n    <pdfaSchema:schema>",
                            "<rdf:li><rdf:Description>\n    <pdfaSchema:schema>"),
                    "</pdfaSchema:valueType>\n   </rdf:li>",
                    "</pdfaSchema:valueType>\n   </rdf:Description></rdf:li>") +
            kUses);
    EXPECT_TRUE(wrapped.definitions.properties.empty());
    EXPECT_EQ(wrapped.undefined, (std::set<std::string>{kMy + "count", kMy + "point", kMy + "tags"}));
    // Another prefix bound to the extension namespace: test 2 only, and the
    // definitions are collected as usual.
    Result prefixed = run(replace(replace(kSchema, "<pdfaExtension:schemas>", "<xExt:schemas>"),
                                  "</pdfaExtension:schemas>", "</xExt:schemas>") +
                          kUses);
    EXPECT_EQ(prefixed.tests, (std::set<std::uint8_t>{2}));
    EXPECT_EQ(prefixed.definitions.properties.size(), 3u);
    EXPECT_TRUE(prefixed.undefined.empty());
    EXPECT_TRUE(prefixed.value_types.empty());
}

// A property array written as a Bag fails test 6, but its items are still
// checked one by one and collected.
TEST(ExtensionSchemas, PropertyBagIsCheckedAndCollected) {
    const std::string bag =
        replace(replace(kSchema, "<pdfaSchema:property>\n     <rdf:Seq>",
                        "<pdfaSchema:property>\n     <rdf:Bag>"),
                "</rdf:Seq>\n    </pdfaSchema:property>", "</rdf:Bag>\n    </pdfaSchema:property>");
    // An item without a name is not collected, so its property turns up undefined. An item with a
    // bad category is still collected.
    struct Case {
        const char* name;
        std::string body;
        std::set<std::uint8_t> tests;
        std::set<std::string> undefined;
    } cases[] = {
        {"valid items", bag, {6}, {}},
        {"item without a name",
         replace(bag, "<pdfaProperty:name>count</pdfaProperty:name>", ""),
         {6, 8},
         {kMy + "count"}},
        {"item with a bad category",
         replace(bag, "<pdfaProperty:category>internal", "<pdfaProperty:category>Internal"),
         {6, 10},
         {}},
    };
    for (const Case& c : cases) {
        Result r = run(c.body + kUses);
        EXPECT_EQ(r.tests, c.tests) << c.name;
        EXPECT_EQ(r.undefined, c.undefined) << c.name;
    }
}

// Two array-valued property fields in one definition (a shape the RDF grammar
// refuses, so the checks are called directly): both arrays are checked, test 6
// judges the first, and only the second is collected.
TEST(ExtensionSchemas, TwoPropertyArraysInOneDefinition) {
    // A second property array, inserted just before the value-type array, whose one item carries
    // an extra field.
    const std::string second = R"(<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
       <pdfaProperty:name>late</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>
       <pdfaProperty:category>internal</pdfaProperty:category>
       <pdfaProperty:description>d</pdfaProperty:description><pdfaProperty:extra>e</pdfaProperty:extra>
      </rdf:li></rdf:Seq></pdfaSchema:property>
    <pdfaSchema:valueType>)";
    // The first array is a Bag (test 6); the second holds an item with an
    // extra field (test 1, which test 6 does not see).
    std::string body =
        replace(replace(kSchema, "<pdfaSchema:property>\n     <rdf:Seq>",
                        "<pdfaSchema:property>\n     <rdf:Bag>"),
                "</rdf:Seq>\n    </pdfaSchema:property>", "</rdf:Bag>\n    </pdfaSchema:property>");
    body = replace(body, "<pdfaSchema:valueType>", second);
    Packet packet(wrap(body));
    ASSERT_TRUE(packet.ok()) << packet.error();
    EXPECT_FALSE(validate_rdf_package(packet.root(), packet.text()).has_value());
    EXPECT_EQ(inspect_extension_schemas(packet.root(), packet.text()),
              (std::set<std::uint8_t>{1, 6}));
    ExtensionSchemaDefinitions d = extension_schema_property_definitions(packet.root());
    using Key = std::pair<std::string, std::string>;
    // Only the second array's property is collected, while the Point type is still present once.
    EXPECT_EQ(d.properties,
              (std::map<Key, std::string>{{{"http://example.com/my/", "late"}, "Text"}}));
    EXPECT_EQ(d.types.at("http://example.com/my/").size(), 1u);
}

// With no extension container, every property is undefined except the title in the other
// Description, which appears in neither set. Each undefined property is also listed with
// "(undefined)" in value_types. A value fails its type in these cases: text for an Integer, a
// structure with an undeclared field or one outside the type's namespace, or a simple value for a
// Bag or a structure. An empty structure matches.
TEST(ExtensionSchemas, PropertyChecks) {
    struct Case {
        const char* name;
        std::string body;
        std::set<std::string> undefined;
        std::set<std::string> value_types;
    };
    const std::string other_ns = R"(<rdf:Description><other:a>1</other:a><xmpDM:artist>x</xmpDM:artist>
        <odc:title><rdf:Alt/></odc:title></rdf:Description>)";
    const Case cases[] = {
        {"no container", kUses + other_ns,
         {kMy + "count", kMy + "point", kMy + "tags", "{http://example.com/other/}a",
          "{http://ns.adobe.com/xmp/1.0/DynamicMedia/}artist"},
         {kMy + "count (undefined)", kMy + "point (undefined)", kMy + "tags (undefined)",
          "{http://example.com/other/}a (undefined)",
          "{http://ns.adobe.com/xmp/1.0/DynamicMedia/}artist (undefined)"}},
        {"wrong values",
         kSchema + R"(<rdf:Description><my:count>abc</my:count>
            <my:point rdf:parseType="Resource"><pt:y>1</pt:y></my:point><my:tags>t</my:tags></rdf:Description>)",
         {},
         {kMy + "count (Integer)", kMy + "point (Point)", kMy + "tags (Bag Text)"}},
        {"field outside the type namespace",
         kSchema + R"(<rdf:Description><my:point rdf:parseType="Resource"><my:x>1</my:x></my:point></rdf:Description>)",
         {},
         {kMy + "point (Point)"}},
        {"empty structure matches",
         kSchema + R"(<rdf:Description><my:point rdf:parseType="Resource"></my:point></rdf:Description>)",
         {}, {}},
        {"simple value for a structure",
         kSchema + R"(<rdf:Description><my:point>1</my:point></rdf:Description>)", {},
         {kMy + "point (Point)"}},
        {"undeclared property in a declared namespace",
         kSchema + R"(<rdf:Description><my:other>1</my:other></rdf:Description>)",
         {kMy + "other"}, {kMy + "other (undefined)"}},
    };
    for (const Case& c : cases) {
        Result r = run(c.body);
        EXPECT_EQ(r.undefined, c.undefined) << c.name;
        EXPECT_EQ(r.value_types, c.value_types) << c.name;
    }
}

TEST(ExtensionSchemas, SimpleDeclaredTypes) {
    // Without a field array the declared type is simple.
    std::string body = replace(kSchema, R"(<pdfaType:field>
        <rdf:Seq>
         <rdf:li rdf:parseType="Resource">
          <pdfaField:name>x</pdfaField:name>
          <pdfaField:valueType>Integer</pdfaField:valueType>
          <pdfaField:description>X</pdfaField:description>
         </rdf:li>
        </rdf:Seq>
       </pdfaType:field>)",
                               "");
    // With the type simple, any text matches, while a structured value given for it fails.
    Result simple = run(body + R"(<rdf:Description><my:point>anything</my:point></rdf:Description>)");
    EXPECT_TRUE(simple.value_types.empty());
    EXPECT_TRUE(std::holds_alternative<ExtensionTypeDefinition::Simple>(
        simple.definitions.types.at("http://example.com/my/").at("point").kind));
    Result structured = run(
        body + R"(<rdf:Description><my:point rdf:parseType="Resource"><pt:x>1</pt:x></my:point></rdf:Description>)");
    EXPECT_EQ(structured.value_types, (std::set<std::string>{kMy + "point (Point)"}));
}

// Without its namespace URI, the Point type fails tests 7 and 13 and is not collected. The point
// property that uses it is not collected either and is reported undefined, while count is kept.
TEST(ExtensionSchemas, StructuredTypeWithoutNamespaceIsNotCollected) {
    std::string body = replace(
        kSchema, "<pdfaType:namespaceURI>http://example.com/point/</pdfaType:namespaceURI>", "");
    Result r = run(body + kUses);
    EXPECT_EQ(r.tests, (std::set<std::uint8_t>{7, 13}));
    EXPECT_FALSE(r.definitions.properties.contains({"http://example.com/my/", "point"}));
    EXPECT_TRUE(r.definitions.properties.contains({"http://example.com/my/", "count"}));
    EXPECT_EQ(r.undefined, (std::set<std::string>{kMy + "point"}));
}

// The second definition for the namespace replaces the first as a whole, so point and the Point
// type disappear. Within its property array the first of the two count entries is kept, so count
// is Text and "abc" passes. The empty my:point is undefined in both sets.
TEST(ExtensionSchemas, LaterDefinitionOfANamespaceWins) {
    const std::string second = R"(<rdf:Description><pdfaExtension:schemas><rdf:Bag>
        <rdf:li rdf:parseType="Resource">
         <pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>
         <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
          <pdfaProperty:name>count</pdfaProperty:name><pdfaProperty:valueType>Text</pdfaProperty:valueType>
          </rdf:li><rdf:li rdf:parseType="Resource">
          <pdfaProperty:name>count</pdfaProperty:name><pdfaProperty:valueType>Integer</pdfaProperty:valueType>
         </rdf:li></rdf:Seq></pdfaSchema:property>
        </rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>)";
    // Two containers cannot both be top-level properties (the grammar forbids
    // duplicates), so the second definition sits in the same container.
    std::string body = replace(kSchema, "</rdf:li>\n  </rdf:Bag>",
                               "</rdf:li>\n" + second.substr(second.find("<rdf:li")));
    // Cuts the snippet's tail back to its </rdf:Bag>, which replaces the Bag end tag consumed
    // above, so the original container end tags follow it.
    body = replace(body, "</rdf:Bag></pdfaExtension:schemas></rdf:Description>", "</rdf:Bag>");
    Result r = run(body + R"(<rdf:Description><my:count>abc</my:count><my:point/></rdf:Description>)");
    using Key = std::pair<std::string, std::string>;
    EXPECT_EQ(r.definitions.properties,
              (std::map<Key, std::string>{{{"http://example.com/my/", "count"}, "Text"}}));
    EXPECT_TRUE(r.definitions.types.at("http://example.com/my/").empty());
    EXPECT_EQ(r.undefined, (std::set<std::string>{kMy + "point"}));
    EXPECT_EQ(r.value_types, (std::set<std::string>{kMy + "point (undefined)"}));
}

// A later definition for the same namespace whose property field is plain text does not replace
// the first, so all three properties stay defined.
TEST(ExtensionSchemas, DefinitionWithoutPropertyArrayIsIgnored) {
    std::string body = replace(kSchema, "</rdf:li>\n  </rdf:Bag>", R"(</rdf:li>
        <rdf:li rdf:parseType="Resource">
         <pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>
         <pdfaSchema:property>none</pdfaSchema:property>
        </rdf:li>
  </rdf:Bag>)");
    Result r = run(body + kUses);
    EXPECT_EQ(r.definitions.properties.size(), 3u);
    EXPECT_TRUE(r.undefined.empty());
    // The definition's own defects are still recorded: missing schema and
    // prefix, and a property field that is no sequence.
    EXPECT_EQ(r.tests, (std::set<std::uint8_t>{3, 5, 6}));
}

// The second schema's property uses Point, a type declared only in the first definition. It fails
// test 9 and is not collected.
TEST(ExtensionSchemas, KnownTypesAreLocalToTheirDefinition) {
    std::string body = replace(kSchema, "</rdf:li>\n  </rdf:Bag>", R"(</rdf:li>
        <rdf:li rdf:parseType="Resource">
         <pdfaSchema:schema>s</pdfaSchema:schema>
         <pdfaSchema:namespaceURI>http://example.com/b/</pdfaSchema:namespaceURI>
         <pdfaSchema:prefix>b</pdfaSchema:prefix>
         <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
          <pdfaProperty:name>p</pdfaProperty:name><pdfaProperty:valueType>Point</pdfaProperty:valueType>
          <pdfaProperty:category>internal</pdfaProperty:category><pdfaProperty:description>d</pdfaProperty:description>
         </rdf:li></rdf:Seq></pdfaSchema:property>
        </rdf:li>
  </rdf:Bag>)");
    Result r = run(body);
    EXPECT_EQ(r.tests, (std::set<std::uint8_t>{9}));
    EXPECT_FALSE(r.definitions.properties.contains({"http://example.com/b/", "p"}));
}

}  // namespace
}  // namespace dorv::metadata
