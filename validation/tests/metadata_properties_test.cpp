/*
 * Unit tests for the property view and query helpers, each fed a small body that wrap turns into a
 * parsed Packet. FirstProperty puts a body inside one rdf:Description and returns its first
 * element child as an XmpProperty, so each table row tests one property. Other tests read several
 * properties at once through top_level_properties, property_nodes and property_values. Failing
 * rows print their body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata_internal.h"
#include "metadata_test_support.h"

namespace dorv::metadata {
namespace {

using test::Packet;
using test::wrap;

// Namespace URIs the helpers report. An odc-prefixed element also reports kDc, as
// NamespaceAndPrefix checks.
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";

// The first top-level property element of the packet body.
struct FirstProperty {
    // Wrapping the body in one rdf:Description makes its first element the first top-level
    // property, reached through index 0 of top_level_descriptions.
    explicit FirstProperty(const std::string& body)
        : packet(wrap("<rdf:Description>" + body + "</rdf:Description>")) {}
    // Skips text, comment and whitespace children. A body with no element records a failure and
    // then aborts the whole test binary, since there is no property to return.
    XmpProperty get() const {
        EXPECT_TRUE(packet.ok()) << packet.error();
        for (const Node& c : children_of(*top_level_descriptions(packet.root()).at(0))) {
            if (is_element(c)) {
                return XmpProperty::element(c);
            }
        }
        ADD_FAILURE() << "no property element";
        std::abort();
    }
    Packet packet;
};

// Keeps empty and absent apart: "" shows as '' while std::nullopt shows as none, matching the
// value column of ValueSimpleAndArrayKind.
std::string show(const std::optional<std::string>& v) {
    return v ? "'" + std::string(*v) + "'" : "none";
}

// value() reads the text before the first non-text child, so a leading comment gives '' and a<!--
// c -->b gives 'a'. Whitespace before an array is a value, yet the property is not simple.
// array_kind comes from the first rdf array child, passing over elements such as x:Other. An
// rdf:value is seen through whether it is an attribute, a child or inside a nested
// rdf:Description. A sibling beside that description, or a struct without rdf:value, leaves no
// value.
TEST(XmpPropertyTest, ValueSimpleAndArrayKind) {
    struct Case {
        const char* body;
        const char* value;
        bool simple;
        std::optional<ArrayKind> kind;
    };
    const Case cases[] = {
        {"<dc:format>application/pdf</dc:format>", "'application/pdf'", true, std::nullopt},
        {"<dc:format/>", "''", true, std::nullopt},
        {"<dc:format></dc:format>", "''", true, std::nullopt},
        {R"(<xmp:BaseURL rdf:resource="http://x"/>)", "'http://x'", true, std::nullopt},
        {"<dc:format><!-- c -->text</dc:format>", "''", true, std::nullopt},
        {"<dc:format>a<!-- c -->b</dc:format>", "'a'", true, std::nullopt},
        {"<dc:creator>\n  <rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:creator>", "'\n  '", false,
         ArrayKind::Seq},
        {"<dc:creator><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:creator>", "none", false,
         ArrayKind::Seq},
        {"<dc:subject><x:Other/><rdf:Bag/></dc:subject>", "none", false, ArrayKind::Bag},
        {"<dc:title><rdf:Alt/></dc:title>", "none", false, ArrayKind::Alt},
        // Qualified values: the rdf:value is seen through.
        {"<dc:source><rdf:value>v</rdf:value><xmp:q>1</xmp:q></dc:source>", "'v'", true,
         std::nullopt},
        {R"(<dc:source rdf:parseType="Resource"><rdf:value>v</rdf:value></dc:source>)", "'v'", true,
         std::nullopt},
        {"<dc:source><rdf:Description><rdf:value>v</rdf:value><xmp:q>1</xmp:q>"
         "</rdf:Description></dc:source>",
         "'v'", true, std::nullopt},
        {"<dc:source><rdf:Description><rdf:value>v</rdf:value></rdf:Description><xmp:x/>"
         "</dc:source>",
         "none", false, std::nullopt},
        {"<dc:subject><rdf:Description><rdf:value><rdf:Bag/></rdf:value></rdf:Description>"
         "</dc:subject>",
         "none", false, ArrayKind::Bag},
        {R"(<dc:source rdf:parseType="Resource"><xmp:a>1</xmp:a></dc:source>)", "none", false,
         std::nullopt},
        {R"(<dc:source rdf:parseType="Resource"/>)", "''", false, std::nullopt},
        {R"(<dc:source rdf:value="v" xml:lang="en"/>)", "'v'", true, std::nullopt},
    };
    for (const Case& c : cases) {
        FirstProperty fp(c.body);
        XmpProperty p = fp.get();
        EXPECT_EQ(show(p.value()), c.value) << c.body;
        EXPECT_EQ(p.is_simple(), c.simple) << c.body;
        EXPECT_EQ(p.array_kind(), c.kind) << c.body;
    }
}

// array_items reads only the first array container and yields only its rdf:li children. The stray
// x:y and the item c of the second rdf:Seq are left out, giving a then b.
TEST(XmpPropertyTest, ArrayItemsAreOnlyRdfLi) {
    FirstProperty fp("<dc:subject><rdf:Bag><rdf:li>a</rdf:li> <x:y/><rdf:li>b</rdf:li>"
                     "</rdf:Bag><rdf:Seq><rdf:li>c</rdf:li></rdf:Seq></dc:subject>");
    XmpProperty p = fp.get();
    EXPECT_EQ(p.array_kind(), ArrayKind::Bag);
    std::vector<std::string> values;
    for (const Node* item : p.array_items()) {
        values.emplace_back(*XmpProperty::element(*item).value());
    }
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
}

// prefix is read back from the source text, so it needs the text the packet was parsed from.
// namespace_uri comes from the resolved name instead: odc:title reports kDc, and an element in a
// default namespace reports kXmp with no prefix.
TEST(XmpPropertyTest, NamespaceAndPrefix) {
    Packet packet(wrap(R"(<rdf:Description pdfaid:part="2" rdf:about="" about="" xml:lang="en" plain="1">
        <odc:title>t</odc:title><dc:format>f</dc:format>
        <format xmlns="http://ns.adobe.com/xap/1.0/">x</format></rdf:Description>)"));
    ASSERT_TRUE(packet.ok()) << packet.error();
    std::vector<XmpProperty> props = top_level_properties(packet.root(), packet.text());
    // rdf:about and the unqualified about are identity attributes and are dropped, leaving six.
    // These are the attributes part, lang and plain in source order, then the elements title,
    // format and format.
    ASSERT_EQ(props.size(), 6u);
    // Identity attributes are skipped; xml:lang and unqualified ones are properties.
    EXPECT_EQ(props[0].name(), "part");
    EXPECT_EQ(props[0].namespace_uri(), kPdfaId);
    EXPECT_EQ(props[0].prefix(packet.text()), "pdfaid");
    EXPECT_EQ(props[1].name(), "lang");
    EXPECT_EQ(props[2].name(), "plain");
    EXPECT_EQ(props[2].namespace_uri(), std::nullopt);
    EXPECT_EQ(props[2].prefix(packet.text()), std::nullopt);
    EXPECT_EQ(props[3].name(), "title");
    EXPECT_EQ(props[3].namespace_uri(), kDc);
    EXPECT_EQ(props[3].prefix(packet.text()), "odc");
    EXPECT_EQ(props[4].prefix(packet.text()), "dc");
    EXPECT_EQ(props[5].namespace_uri(), kXmp);
    EXPECT_EQ(props[5].prefix(packet.text()), std::nullopt);
    // A text that is not the parsed one gives no prefix.
    EXPECT_EQ(props[4].prefix("<"), std::nullopt);
    EXPECT_EQ(source_element_qname(props[4].node(), packet.text()), "dc:format");
}

// property_values reads attribute and element forms alike: part comes from an attribute,
// conformance from an element. amd sits under x:NotADescription rather than an rdf:Description, so
// it is not found. CreatorTool holds an array, so it gives no value.
TEST(PropertyQueries, IdentificationAndDublinCore) {
    Packet packet(wrap(R"(<rdf:Description rdf:about="" pdfaid:part="2"><pdfaid:conformance>B</pdfaid:conformance>
        <odc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></odc:title>
        <xmp:CreatorTool><rdf:Seq/></xmp:CreatorTool></rdf:Description>
        <rdf:Description><pdfaExtension:schemas><rdf:Bag/></pdfaExtension:schemas>
        <dc:creator><rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq></dc:creator></rdf:Description>
        <x:NotADescription><pdfaid:amd>1</pdfaid:amd></x:NotADescription>)"));
    ASSERT_TRUE(packet.ok()) << packet.error();
    const Node& root = packet.root();
    std::string_view text = packet.text();
    EXPECT_EQ(property_values(root, text, kPdfaId, "part"), std::vector<std::string>{"2"});
    EXPECT_EQ(property_values(root, text, kPdfaId, "conformance"), std::vector<std::string>{"B"});
    EXPECT_TRUE(property_values(root, text, kPdfaId, "amd").empty());
    EXPECT_TRUE(property_values(root, text, kXmp, "CreatorTool").empty());
    EXPECT_TRUE(contains_namespace_property(root, text, kPdfaId));
    EXPECT_FALSE(contains_namespace_property(root, text, "http://www.aiim.org/pdfa/ns/extension/"));
    EXPECT_EQ(property_nodes(root, kDc, "title").size(), 1u);
    EXPECT_TRUE(property_nodes(root, kPdfaId, "part").empty());  // attribute form
    // The six are part, conformance, title, CreatorTool, schemas and creator. xmp_properties
    // reports one fewer. pdfaExtension:schemas is the only property here in the extension
    // namespace, and contains_namespace_property does not report it either.
    EXPECT_EQ(top_level_properties(root, text).size(), 6u);
    EXPECT_EQ(xmp_properties(root, text).size(), 5u);
    const Node* creator = property_nodes(root, kDc, "creator").at(0);
    EXPECT_EQ(ordered_array_values(XmpProperty::element(*creator)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(localized_text_value(XmpProperty::element(*property_nodes(root, kDc, "title").at(0))), "T");
}

// localized_text_value picks the x-default item, matched regardless of case, or else the first
// item when every item has xml:lang. Any unlabelled item, a struct item, an empty Alt, a Bag or a
// Seq gives nothing. lang_alt_without_x_default is set for two or more items that all carry
// xml:lang with none spelled exactly x-default, whatever the container. So the X-Default row gives
// X and still sets the flag, while a lone en item does not set it.
TEST(PropertyQueries, LocalizedTextAndLanguageAlternatives) {
    struct Case {
        const char* body;
        std::optional<std::string> x_default;
        bool without_x_default;
    };
    const Case cases[] = {
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="fr">F</rdf:li><rdf:li xml:lang="X-Default">X</rdf:li><rdf:li xml:lang="en">E</rdf:li></rdf:Alt></dc:title>)",
         "X", true},
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="fr">F</rdf:li><rdf:li xml:lang="en">E</rdf:li></rdf:Alt></dc:title>)",
         "F", true},
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="fr">F</rdf:li><rdf:li xml:lang="x-default">D</rdf:li></rdf:Alt></dc:title>)",
         "D", false},
        {R"(<dc:title><rdf:Alt><rdf:li>F</rdf:li></rdf:Alt></dc:title>)", std::nullopt, false},
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="en">E</rdf:li></rdf:Alt></dc:title>)", "E", false},
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="en">E</rdf:li><rdf:li>G</rdf:li></rdf:Alt></dc:title>)",
         std::nullopt, false},
        {R"(<dc:title><rdf:Bag><rdf:li xml:lang="en">E</rdf:li><rdf:li xml:lang="de">G</rdf:li></rdf:Bag></dc:title>)",
         std::nullopt, true},
        {R"(<dc:title><rdf:Seq><rdf:li xml:lang="en">E</rdf:li><rdf:li xml:lang="de">G</rdf:li></rdf:Seq></dc:title>)",
         std::nullopt, true},
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="en" rdf:parseType="Resource"/></rdf:Alt></dc:title>)",
         std::nullopt, false},
        {"<dc:title><rdf:Alt/></dc:title>", std::nullopt, false},
    };
    for (const Case& c : cases) {
        FirstProperty fp(c.body);
        XmpProperty p = fp.get();
        EXPECT_EQ(localized_text_value(p), c.x_default) << c.body;
        EXPECT_EQ(lang_alt_without_x_default(p), c.without_x_default) << c.body;
    }
}

// Every item's text or nothing: one struct item empties the whole result and a property without an
// array gives nothing. An empty rdf:li counts as "", and an rdf:Bag is read like an rdf:Seq.
TEST(PropertyQueries, OrderedArrayValuesAllOrNothing) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"<dc:creator><rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq></dc:creator>",
         {"a", "b"}},
        {"<dc:creator><rdf:Bag><rdf:li>a</rdf:li><rdf:li/></rdf:Bag></dc:creator>", {"a", ""}},
        {R"(<dc:creator><rdf:Seq><rdf:li>a</rdf:li><rdf:li rdf:parseType="Resource"><xmp:x>1</xmp:x></rdf:li></rdf:Seq></dc:creator>)",
         {}},
        {"<dc:creator>a</dc:creator>", {}},
    };
    for (const auto& [body, expected] : cases) {
        FirstProperty fp(body);
        EXPECT_EQ(ordered_array_values(fp.get()), expected) << body;
    }
}

// Field names come from attributes and child elements, leaving out rdf:parseType, rdf:ID, xml:lang
// and an unqualified about. Two node elements, a typed node such as stRef:Thing, or plain text
// give std::nullopt. An rdf:value around an rdf:Description yields that description's fields.
TEST(PropertyQueries, StructuredFieldsAndChildProperties) {
    struct Case {
        const char* body;
        std::optional<std::vector<std::string>> fields;
    };
    const Case cases[] = {
        {R"(<xmpMM:DerivedFrom rdf:parseType="Resource" stRef:a="1" rdf:ID="i" xml:lang="en"><stRef:b>2</stRef:b></xmpMM:DerivedFrom>)",
         std::vector<std::string>{"a", "b"}},
        {R"(<xmpMM:DerivedFrom><rdf:Description stRef:a="1" about="x"><stRef:b>2</stRef:b></rdf:Description></xmpMM:DerivedFrom>)",
         std::vector<std::string>{"a", "b"}},
        {"<xmpMM:DerivedFrom><rdf:Description/><rdf:Description/></xmpMM:DerivedFrom>",
         std::nullopt},
        {"<xmpMM:DerivedFrom><stRef:Thing/></xmpMM:DerivedFrom>", std::nullopt},
        {"<xmpMM:DerivedFrom>text</xmpMM:DerivedFrom>", std::nullopt},
        {"<xmpMM:DerivedFrom><rdf:value><rdf:Description><stRef:c/></rdf:Description></rdf:value>"
         "</xmpMM:DerivedFrom>",
         std::vector<std::string>{"c"}},
    };
    for (const Case& c : cases) {
        FirstProperty fp(c.body);
        std::optional<std::vector<XmpProperty>> fields = structured_xmp_fields(fp.get());
        std::optional<std::vector<std::string>> names;
        // Keeps std::nullopt apart from a struct whose field list is empty.
        if (fields) {
            names.emplace();
            for (const XmpProperty& f : *fields) {
                names->emplace_back(f.name());
            }
        }
        EXPECT_EQ(names, c.fields) << c.body;
    }
}

// iX:changes is skipped only when three things hold: its prefix is written exactly iX, it has no
// attribute besides xml:lang, and its content is not plain text, such as CDATA, an array or a
// processing instruction. Plain text, an empty element, another attribute or the prefix ix keep
// it, and xmp_properties drops exactly the skipped one.
TEST(PropertyQueries, IgnoredIxChanges) {
    const std::pair<const char*, bool> cases[] = {
        {"<iX:changes><![CDATA[x]]></iX:changes>", true},
        {"<iX:changes>plain</iX:changes>", false},
        {"<iX:changes/>", false},
        {R"(<iX:changes xml:lang="en"><rdf:Seq/></iX:changes>)", true},
        {R"(<iX:changes xmp:a="1"><rdf:Seq/></iX:changes>)", false},
        {"<ix:changes><rdf:Seq/></ix:changes>", false},
        {"<iX:changes><?pi?></iX:changes>", true},
    };
    for (const auto& [body, ignored] : cases) {
        FirstProperty fp(body);
        XmpProperty p = fp.get();
        EXPECT_EQ(is_ignored_ix_changes_property(p.node(), fp.packet.text()), ignored) << body;
        EXPECT_EQ(xmp_properties(fp.packet.root(), fp.packet.text()).size(), ignored ? 0u : 1u)
            << body;
    }
}

// Surrounding spaces are trimmed and underscores become hyphens, so en_us gives en-US and
// EN-us-Latn gives en-US-latn. Case mapping reaches non-ASCII letters, turning Ä-ä into ä-Ä. Sharp
// s stays as is because its upper case is two letters. An empty tag stays empty and an inner tab
// is kept.
TEST(Languages, Normalization) {
    const std::pair<const char*, const char*> cases[] = {
        {"x-default", "x-default"}, {"en_us", "en-US"},         {"EN-us-Latn", "en-US-latn"},
        {"X-Default", "x-DEFAULT"}, {" de ", "de"},              {"", ""},
        {"de\tat", "de\tat"},       {"en-\xC3\x9F", "en-\xC3\x9F"},  // upper of sharp s is two letters
        {"\xC3\x84-\xC3\xA4", "\xC3\xA4-\xC3\x84"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normalize_xmp_language(in), out) << in;
    }
}

}  // namespace
}  // namespace dorv::metadata
