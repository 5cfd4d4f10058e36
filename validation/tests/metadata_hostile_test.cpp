// Hostile packets for the RDF check, the queries and the value-shape checks:
// each must be answered quickly and without exhausting the stack.
#include <gtest/gtest.h>

#include <string>

#include "metadata_internal.h"
#include "metadata_test_support.h"

namespace dorv::metadata {
namespace {

using test::Packet;
using test::wrap;

// An extension schema for http://example.com/my/ declaring `property` of
// `type`, plus the declared value types given as pdfaType items.
std::string schema(const std::string& property, const std::string& type,
                   const std::string& value_types) {
    // Builds one rdf:Description holding a pdfaExtension:schemas bag with a single schema for the
    // my prefix. That schema declares exactly one property, `property` of `type`. `value_types` is
    // spliced raw into the valueType Seq, so an empty string gives an empty Seq, and callers pass
    // concatenated structured_type() items.
    return R"(<rdf:Description><pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">
        <pdfaSchema:schema>s</pdfaSchema:schema>
        <pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>
        <pdfaSchema:prefix>my</pdfaSchema:prefix>
        <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
          <pdfaProperty:name>)" +
           property + "</pdfaProperty:name><pdfaProperty:valueType>" + type +
           R"(</pdfaProperty:valueType>
          <pdfaProperty:category>internal</pdfaProperty:category>
          <pdfaProperty:description>d</pdfaProperty:description></rdf:li></rdf:Seq></pdfaSchema:property>
        <pdfaSchema:valueType><rdf:Seq>)" +
           value_types + R"(</rdf:Seq></pdfaSchema:valueType>
        </rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>)";
}

std::string structured_type(const std::string& name, const std::string& field,
                            const std::string& field_type) {
    // Returns one rdf:li resource that declares the structured type `name` in the same namespace
    // as schema(), with a single field. Passing another declared type, or `name` itself, as
    // field_type is how the recursive and mutually referring declarations below are built.
    return R"(<rdf:li rdf:parseType="Resource"><pdfaType:type>)" + name +
           R"(</pdfaType:type><pdfaType:namespaceURI>http://example.com/my/</pdfaType:namespaceURI>
        <pdfaType:prefix>my</pdfaType:prefix><pdfaType:description>d</pdfaType:description>
        <pdfaType:field><rdf:Seq><rdf:li rdf:parseType="Resource"><pdfaField:name>)" +
           field + "</pdfaField:name><pdfaField:valueType>" + field_type +
           R"(</pdfaField:valueType><pdfaField:description>d</pdfaField:description></rdf:li>
        </rdf:Seq></pdfaType:field></rdf:li>)";
}

// The stages run in the order they depend on each other. The RDF check must accept the packet, but
// a failure there is only recorded, so the later calls still run. Next, the extension definitions
// are read from the same root. Finally they are fed to the value-type inspection, whose findings
// take the form "{namespace}name (Type)", as the expectations below show.
std::set<std::string> extension_value_findings(const Packet& packet) {
    EXPECT_TRUE(validate_rdf_package(packet.root(), packet.text()).has_value());
    ExtensionSchemaDefinitions d = extension_schema_property_definitions(packet.root());
    return inspect_extension_xmp_value_types(packet.root(), packet.text(), d, false);
}

// 200,000 unclosed opening parentheses make an invalid XPath value. The XPath shape check must
// work through this depth without exhausting the stack and must report the property once as not
// matching its type.
TEST(HostilePackets, XPathValueWithDeepBrackets) {
    std::string deep(200000, '(');
    Packet packet(wrap(schema("path", "XPath", "") + "<rdf:Description><my:path>" + deep +
                       "</my:path></rdf:Description>"));
    ASSERT_TRUE(packet.ok()) << packet.error();
    EXPECT_EQ(extension_value_findings(packet),
              (std::set<std::string>{"{http://example.com/my/}path (XPath)"}));
}

TEST(HostilePackets, SelfReferentialDeclaredTypesFollowTheTree) {
    // A type whose field has the type itself, and a pair naming each other:
    // the shape test descends only as deep as the value is written.
    const std::string types = structured_type("Node", "next", "Node") +
                              structured_type("Ping", "pong", "Pong") +
                              structured_type("Pong", "ping", "Ping");
    // The openers and closers are built separately so that the bad packet can place an extra
    // element at the innermost level, 60 resources deep, before the value is closed.
    std::string value;
    std::string close;
    for (int i = 0; i < 60; ++i) {
        value += R"(<my:next rdf:parseType="Resource">)";
        close += "</my:next>";
    }
    Packet packet(wrap(schema("node", "Node", types) +
                       R"(<rdf:Description><my:node rdf:parseType="Resource">)" + value + close +
                       "</my:node></rdf:Description>"));
    ASSERT_TRUE(packet.ok()) << packet.error();
    // Every level uses only the declared field next, so the value fits Node. Ping and Pong are
    // declared but never used, which shows that a cycle among the declarations alone yields no
    // finding and no endless descent.
    EXPECT_TRUE(extension_value_findings(packet).empty());

    // The nesting is the same, but the innermost resource also carries my:other, a field that Node
    // does not declare. The single finding names the top-level property, not the depth where the
    // stray field sits.
    Packet bad(wrap(schema("node", "Node", types) +
                    R"(<rdf:Description><my:node rdf:parseType="Resource">)" + value +
                    "<my:other>1</my:other>" + close + "</my:node></rdf:Description>"));
    ASSERT_TRUE(bad.ok()) << bad.error();
    EXPECT_EQ(extension_value_findings(bad),
              (std::set<std::string>{"{http://example.com/my/}node (Node)"}));
}

TEST(HostilePackets, ManyAttributes) {
    std::string attributes;
    std::string fields;
    // The 9000 my: attributes on the Description and the one my:s element give 9001 properties.
    // The 9000 pt: attributes sit on my:s itself, so they add no properties.
    for (int i = 0; i < 9000; ++i) {
        attributes += " my:a" + std::to_string(i) + "=\"v\"";
        fields += " pt:f" + std::to_string(i) + "=\"v\"";
    }
    Packet packet(wrap("<rdf:Description" + attributes + "><my:s" + fields +
                       "/></rdf:Description>"));
    ASSERT_TRUE(packet.ok()) << packet.error();
    EXPECT_TRUE(validate_rdf_package(packet.root(), packet.text()).has_value());
    EXPECT_EQ(xmp_properties(packet.root(), packet.text()).size(), 9001u);
    // No extension definitions are passed ({}), so every one of the 9001 my: properties is
    // reported as undefined.
    EXPECT_EQ(inspect_undefined_extension_xmp_properties(packet.root(), packet.text(), {}, false)
                  .size(),
              9001u);
    // at(0) throws if my:s was not found, which turns a failed lookup into a test error instead of
    // undefined behaviour.
    auto fields_of_s = structured_xmp_fields(
        XmpProperty::element(*property_nodes(packet.root(), "http://example.com/my/", "s").at(0)));
    EXPECT_FALSE(fields_of_s.has_value());  // an empty-element structure has no element child

    // The same attribute twice after normalization of the old Dublin Core URI.
    Packet dup(wrap(R"(<rdf:Description dc:a="1" odc:a="2"/>)"));
    ASSERT_TRUE(dup.ok()) << dup.error();
    auto r = validate_rdf_package(dup.root(), dup.text());
    // ASSERT rather than EXPECT, so that r.error() is never read from a successful result.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "XMP property {http://purl.org/dc/elements/1.1/}a is declared more than once");
}

TEST(HostilePackets, DeepNestingAndManyCdataExemptions) {
    // 120 nested structures: within the XML depth limit, checked recursively.
    std::string open;
    std::string close;
    for (int i = 0; i < 120; ++i) {
        open += R"(<my:n rdf:parseType="Resource">)";
        close += "</my:n>";
    }
    // The structures are empty. The check only has to finish its recursion through 120 levels and
    // accept the packet.
    Packet nested(wrap("<rdf:Description>" + open + close + "</rdf:Description>"));
    ASSERT_TRUE(nested.ok()) << nested.error();
    EXPECT_TRUE(validate_rdf_package(nested.root(), nested.text()).has_value());

    // Thousands of ignored iX:changes elements with CDATA, then one CDATA
    // section outside them.
    std::string body = "<rdf:Description>";
    // 20,000 iX:changes elements, each holding a CDATA section. The RDF check must let all of them
    // pass, and none of them may be listed as a property.
    for (int i = 0; i < 20000; ++i) {
        body += "<iX:changes><![CDATA[x]]></iX:changes>";
    }
    Packet exempt(wrap(body + "</rdf:Description>"));
    ASSERT_TRUE(exempt.ok()) << exempt.error();
    EXPECT_TRUE(validate_rdf_package(exempt.root(), exempt.text()).has_value());
    EXPECT_TRUE(xmp_properties(exempt.root(), exempt.text()).empty());
    // One dc:format with CDATA after the exempt run must still be refused. This shows that the
    // exemption does not extend beyond the iX:changes elements and that the scan reaches the end
    // of a long packet.
    Packet caught(wrap(body + "<dc:format><![CDATA[x]]></dc:format></rdf:Description>"));
    ASSERT_TRUE(caught.ok()) << caught.error();
    auto r = validate_rdf_package(caught.root(), caught.text());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "CDATA nodes are not accepted by the XMP 2004 RDF parser");
}

}  // namespace
}  // namespace dorv::metadata
