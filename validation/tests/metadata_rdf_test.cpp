/*
 * Tests for the XMP RDF grammar check. check wraps a body in a packet, runs validate_rdf_package
 * and reduces the outcome to one string. That lets the parameterised RdfGrammar suite compare
 * every accepted and rejected body, with its exact message, through a single EXPECT_EQ. Separate
 * tests call the pieces directly: validate_resource_property with its RdfNodeState and
 * AboutRecord, rdf_term classification, and RdfNodeState's child and qualifier bookkeeping.
 * Several rejected rows differ only in attribute order, because the attribute seen first decides
 * which message is reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "metadata_internal.h"
#include "metadata_test_support.h"

namespace dorv::metadata {
namespace {

using test::Packet;
using test::wrap;

// The result of the grammar check for a packet body: "" for acceptance,
// otherwise the error text.
std::string check(const std::string& body) {
    // A body that fails XML parsing is prefixed with PARSE:, so it can never equal the empty
    // acceptance string or any grammar message.
    Packet packet(wrap(body));
    if (!packet.ok()) {
        return "PARSE: " + packet.error();
    }
    // Acceptance maps to "" and a rejection to its error text, the two kinds of value the expected
    // column holds.
    auto result = validate_rdf_package(packet.root(), packet.text());
    return result ? "" : result.error();
}

// No name generator is passed to INSTANTIATE_TEST_SUITE_P, so name only labels rows for the reader
// and generated test names are indices.
struct Case {
    const char* name;
    const char* body;
    const char* expected;
};

class RdfGrammar : public ::testing::TestWithParam<Case> {};

// The body is streamed on failure because rows are named only by index.
TEST_P(RdfGrammar, Check) {
    const Case& c = GetParam();
    EXPECT_EQ(check(c.body), c.expected) << c.body;
}

// Comments and whitespace may sit between property elements, two descriptions may share an
// rdf:about, and an empty about does not clash with a non-empty one. rdf:value and rdf:nodeID go
// together in either order, and an unqualified about is accepted at top level. An iX:changes with
// only xml:lang is exempt, so its CDATA and parseType Literal are never checked. dc:title next to
// xmp:title is no duplicate because the namespaces differ. An empty body is accepted.
const Case kAccepted[] = {
    {"simple", R"(<rdf:Description rdf:about=""><dc:format>application/pdf</dc:format>
        <!-- comment --> <xmp:CreatorTool>x</xmp:CreatorTool></rdf:Description>)",
     ""},
    {"attributes", R"(<rdf:Description rdf:about="" pdfaid:part="2" pdfaid:conformance="B"/>)", ""},
    {"two descriptions, same about",
     R"(<rdf:Description rdf:about="a" pdfaid:part="2"/><rdf:Description rdf:about="a" pdfaid:conformance="B"/>)",
     ""},
    {"empty about ignored",
     R"(<rdf:Description rdf:about="a" pdfaid:part="2"/><rdf:Description rdf:about="" pdfaid:conformance="B"/>)",
     ""},
    {"array items repeat",
     R"(<rdf:Description><dc:creator><rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq></dc:creator></rdf:Description>)",
     ""},
    {"lang alt",
     R"(<rdf:Description><dc:title><rdf:Alt><rdf:li xml:lang="x-default">t</rdf:li><rdf:li xml:lang="de">t</rdf:li></rdf:Alt></dc:title></rdf:Description>)",
     ""},
    {"parseType Resource",
     R"(<rdf:Description><xmpMM:DerivedFrom rdf:parseType="Resource"><stRef:instanceID>u</stRef:instanceID></xmpMM:DerivedFrom></rdf:Description>)",
     ""},
    {"nested description struct",
     R"(<rdf:Description><xmpMM:DerivedFrom><rdf:Description stRef:documentID="d"><stRef:instanceID>u</stRef:instanceID></rdf:Description></xmpMM:DerivedFrom></rdf:Description>)",
     ""},
    {"rdf:value in struct",
     R"(<rdf:Description><dc:source rdf:parseType="Resource"><rdf:value>v</rdf:value><xmp:Label>q</xmp:Label></dc:source></rdf:Description>)",
     ""},
    {"empty resource", R"(<rdf:Description><xmp:BaseURL rdf:resource="http://x"/></rdf:Description>)",
     ""},
    {"literal with whitespace",
     "<rdf:Description><dc:format> \n </dc:format></rdf:Description>", ""},
    {"value and nodeID", R"(<rdf:Description><xmp:Label rdf:value="v" rdf:nodeID="n"/></rdf:Description>)",
     ""},
    {"nodeID and value", R"(<rdf:Description><xmp:Label rdf:nodeID="n" rdf:value="v"/></rdf:Description>)",
     ""},
    {"empty struct from attributes",
     R"(<rdf:Description><xmpMM:DerivedFrom stRef:instanceID="i" stRef:documentID="d" xml:lang="en"/></rdf:Description>)",
     ""},
    {"unqualified about", R"(<rdf:Description about="x" xmp:Label="l"/>)", ""},
    {"literal with datatype",
     R"(<rdf:Description><xmp:Label rdf:datatype="http://x">1</xmp:Label></rdf:Description>)", ""},
    {"ignored iX:changes with CDATA",
     R"(<rdf:Description><iX:changes xml:lang="en"><![CDATA[<anything>]]></iX:changes></rdf:Description>)",
     ""},
    {"ignored iX:changes not checked",
     R"(<rdf:Description><iX:changes><rdf:Seq><rdf:li rdf:parseType="Literal"/></rdf:Seq></iX:changes></rdf:Description>)",
     ""},
    {"empty rdf:RDF", "", ""},
    {"old and new DC differ from other namespaces",
     R"(<rdf:Description><dc:title>a</dc:title><xmp:title>b</xmp:title></rdf:Description>)", ""},
};
// Rows run as Accepted/RdfGrammar.Check/0, /1 and so on, in table order.
INSTANTIATE_TEST_SUITE_P(Accepted, RdfGrammar, ::testing::ValuesIn(kAccepted));

// Each row holds the exact first error. Attribute order and count pick the branch: rdf:resource
// then rdf:nodeID gives a different message from the reverse order. rdf:parseType Literal with two
// more attributes is still reported as Literal, while three more fall to the empty-property check,
// and rdf:about before parseType Resource counts as an unrecognized empty-property attribute. A
// no-break space counts as text, not whitespace. Duplicates are named under the current Dublin
// Core URI even when written with odc. Two rows expect "" to pin acceptance beside rejected
// neighbours.
const Case kRejected[] = {
    {"CDATA", R"(<rdf:Description><dc:format><![CDATA[a]]></dc:format></rdf:Description>)",
     "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
    {"CDATA in plain-text iX:changes",
     R"(<rdf:Description><iX:changes>a<![CDATA[b]]></iX:changes><iX:other><![CDATA[b]]></iX:other></rdf:Description>)",
     "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
    {"text in rdf:RDF", "hello", "expected RDF element"},
    {"text in description", "<rdf:Description>hello</rdf:Description>", "expected RDF element"},
    {"PI in description", "<rdf:Description><?pi x?></rdf:Description>", "expected RDF element"},
    {"nbsp is not breaking space", "<rdf:Description>\xC2\xA0</rdf:Description>",
     "expected RDF element"},
    {"top-level Bag", "<rdf:Bag/>", "top-level typed RDF node is not allowed"},
    {"top-level typed node", "<dc:Thing/>", "top-level typed RDF node is not allowed"},
    {"li as node element", "<rdf:li/>", "node element must be rdf:Description or a typed node"},
    {"RDF as nested node element",
     "<rdf:Description><dc:source><rdf:RDF/></dc:source></rdf:Description>",
     "node element must be rdf:Description or a typed node"},
    {"about and ID", R"(<rdf:Description rdf:about="" rdf:ID="x"/>)",
     "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
    {"mismatched about", R"(<rdf:Description rdf:about="a"/><rdf:Description rdf:about="b"/>)",
     "mismatched top-level rdf:about values"},
    {"mismatched unqualified about", R"(<rdf:Description about="a"/><rdf:Description rdf:about="b"/>)",
     "mismatched top-level rdf:about values"},
    {"parseType on node element", R"(<rdf:Description rdf:parseType="Resource"/>)",
     "invalid RDF node-element attribute"},
    {"property named rdf:about", "<rdf:Description><rdf:about>x</rdf:about></rdf:Description>",
     "invalid RDF property-element name"},
    {"property named rdf:Description",
     "<rdf:Description><rdf:Description>x</rdf:Description></rdf:Description>",
     "invalid RDF property-element name"},
    {"property without namespace", "<rdf:Description><format>x</format></rdf:Description>",
     "property \"format\" has no XML namespace"},
    {"attribute without namespace", R"(<rdf:Description format="x"/>)",
     "property \"format\" has no XML namespace"},
    {"parseType Literal", R"(<rdf:Description><dc:format rdf:parseType="Literal">x</dc:format></rdf:Description>)",
     "rdf:parseType Literal is not allowed in XMP"},
    {"parseType Literal with three attributes",
     R"(<rdf:Description><dc:source rdf:parseType="Literal" xmp:a="1" xmp:b="2"/></rdf:Description>)",
     "rdf:parseType Literal is not allowed in XMP"},
    {"four attributes make an empty property",
     R"(<rdf:Description><dc:source rdf:parseType="Literal" xmp:a="1" xmp:b="2" xmp:c="3"/></rdf:Description>)",
     "unrecognized empty-property attribute"},
    {"parseType after xml:lang",
     R"(<rdf:Description><dc:source xml:lang="en" rdf:parseType="Collection"/></rdf:Description>)",
     "rdf:parseType Collection is not allowed in XMP"},
    {"parseType Collection",
     R"(<rdf:Description><dc:format rdf:parseType="Collection"/></rdf:Description>)",
     "rdf:parseType Collection is not allowed in XMP"},
    {"parseType other", R"(<rdf:Description><dc:format rdf:parseType="resource"/></rdf:Description>)",
     "unsupported rdf:parseType value"},
    {"parseType Resource then about",
     R"(<rdf:Description><dc:source rdf:parseType="Resource" rdf:about="x"/></rdf:Description>)",
     "invalid rdf:parseType Resource attribute"},
    {"about then parseType Resource",
     R"(<rdf:Description><dc:source rdf:about="x" rdf:parseType="Resource"/></rdf:Description>)",
     "unrecognized empty-property attribute"},
    {"literal with other attribute",
     R"(<rdf:Description><dc:format rdf:datatype="d" xmp:x="1">x</dc:format></rdf:Description>)",
     "invalid literal-property attribute"},
    {"literal with unqualified datatype",
     R"(<rdf:Description><dc:format rdf:datatype="d" datatype="d">x</dc:format></rdf:Description>)",
     "invalid literal-property attribute"},
    {"literal with element child",
     R"(<rdf:Description><dc:format rdf:datatype="d"><a:b/></dc:format></rdf:Description>)",
     "invalid child of literal RDF property"},
    {"resource property with xml:lang",
     R"(<rdf:Description><dc:subject xml:lang="en"><rdf:Bag/></dc:subject></rdf:Description>)", ""},
    {"li in description", "<rdf:Description><rdf:li>x</rdf:li></rdf:Description>",
     "misplaced rdf:li element"},
    {"li in struct",
     R"(<rdf:Description><dc:source rdf:parseType="Resource"><rdf:li>x</rdf:li></dc:source></rdf:Description>)",
     "misplaced rdf:li element"},
    {"value in Bag",
     "<rdf:Description><dc:subject><rdf:Bag><rdf:value>x</rdf:value></rdf:Bag></dc:subject></rdf:Description>",
     "misplaced rdf:value element"},
    {"value at top level", "<rdf:Description><rdf:value>x</rdf:value></rdf:Description>",
     "misplaced rdf:value element"},
    {"resource with nested whitespace",
     "<rdf:Description><xmp:BaseURL rdf:resource=\"u\"> </xmp:BaseURL></rdf:Description>",
     "nested content is not allowed on an empty RDF property"},
    {"resource then nodeID",
     R"(<rdf:Description><xmp:BaseURL rdf:resource="u" rdf:nodeID="n"/></rdf:Description>)",
     "conflicting rdf:resource and rdf:nodeID"},
    {"nodeID then resource",
     R"(<rdf:Description><xmp:BaseURL rdf:nodeID="n" rdf:resource="u"/></rdf:Description>)",
     "conflicting rdf:resource, rdf:nodeID, or rdf:value"},
    {"value then resource",
     R"(<rdf:Description><xmp:BaseURL rdf:value="v" rdf:resource="u"/></rdf:Description>)",
     "conflicting rdf:resource, rdf:nodeID, or rdf:value"},
    {"resource then value",
     R"(<rdf:Description><xmp:BaseURL rdf:resource="u" rdf:value="v"/></rdf:Description>)",
     "conflicting rdf:value and rdf:resource"},
    {"unrecognized empty attribute",
     R"(<rdf:Description><xmp:BaseURL rdf:resource="u" rdf:bagID="b"/></rdf:Description>)",
     "unrecognized empty-property attribute"},
    {"value with unqualified qualifier",
     R"(<rdf:Description><xmp:BaseURL rdf:value="v" q="1"/></rdf:Description>)",
     "qualifier has no XML namespace"},
    {"unqualified field of an empty struct",
     R"(<rdf:Description><xmp:BaseURL rdf:ID="i" q="1"/></rdf:Description>)",
     "property \"q\" has no XML namespace"},
    {"duplicate top-level property",
     "<rdf:Description><dc:title>a</dc:title></rdf:Description>"
     "<rdf:Description><dc:title>b</dc:title></rdf:Description>",
     "XMP property {http://purl.org/dc/elements/1.1/}title is declared more than once"},
    {"duplicate across old Dublin Core URI",
     "<rdf:Description><dc:title>a</dc:title></rdf:Description>"
     "<rdf:Description><odc:title>b</odc:title></rdf:Description>",
     "XMP property {http://purl.org/dc/elements/1.1/}title is declared more than once"},
    {"duplicate attribute and element", R"(<rdf:Description pdfaid:part="1"><pdfaid:part>2</pdfaid:part></rdf:Description>)",
     "XMP property {http://www.aiim.org/pdfa/ns/id/}part is declared more than once"},
    {"duplicate struct field",
     R"(<rdf:Description><dc:source rdf:parseType="Resource"><xmp:a>1</xmp:a><xmp:a>2</xmp:a></dc:source></rdf:Description>)",
     "XMP property {http://ns.adobe.com/xap/1.0/}a is declared more than once"},
    {"value with qualifiers",
     R"(<rdf:Description><dc:source rdf:value="v" xml:lang="en" xmp:q="1"/></rdf:Description>)",
     ""},
    {"duplicate qualifier on rdf:value",
     R"(<rdf:Description><dc:source xml:lang="en"><rdf:Description><rdf:value xml:lang="de">v</rdf:value></rdf:Description></dc:source></rdf:Description>)",
     "duplicate qualifier on rdf:value property"},
    {"duplicate field and qualifier",
     R"(<rdf:Description><dc:source><xmp:Thing><rdf:value>v</rdf:value><rdf:type>t</rdf:type></xmp:Thing></dc:source></rdf:Description>)",
     "duplicate field and qualifier on rdf:value property"},
    {"two node elements",
     "<rdf:Description><dc:source><rdf:Description/><rdf:Description/></dc:source></rdf:Description>",
     "resource property must contain exactly one RDF node element"},
    {"text next to node element",
     "<rdf:Description><dc:source>x<rdf:Description/></dc:source></rdf:Description>",
     "resource property must contain exactly one RDF node element"},
    {"resource property with rdf:about attribute",
     R"(<rdf:Description><dc:source xml:lang="en" rdf:about="x"><rdf:Description/></dc:source></rdf:Description>)",
     "nested content is not allowed on an empty RDF property"},
    {"resource property with ID and other",
     R"(<rdf:Description><dc:source rdf:ID="i"><rdf:Description/></dc:source></rdf:Description>)",
     "nested content is not allowed on an empty RDF property"},
    {"iX:changes with other attribute not ignored",
     R"(<rdf:Description><iX:changes xmp:a="1"><![CDATA[x]]></iX:changes></rdf:Description>)",
     "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
    {"iX:changes under another prefix not ignored",
     R"(<rdf:Description><ix:changes><![CDATA[x]]></ix:changes></rdf:Description>)",
     "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
};
INSTANTIATE_TEST_SUITE_P(Rejected, RdfGrammar, ::testing::ValuesIn(kRejected));

// Resource properties are reached only when every attribute is xml:lang, so
// their attribute test is exercised directly.
TEST(RdfGrammarParts, ResourcePropertyAttributes) {
    // The first property pairs xmp:a with xml:lang and must be refused. The second carries only
    // rdf:ID and must pass.
    Packet packet(wrap(R"(<rdf:Description><dc:source xmp:a="1" xml:lang="en"><rdf:Description/></dc:source>
        <dc:relation rdf:ID="i"><rdf:Bag/></dc:relation></rdf:Description>)"));
    ASSERT_TRUE(packet.ok()) << packet.error();
    const Node& description = *top_level_descriptions(packet.root()).at(0);
    std::vector<const Node*> props;
    // Only element children are kept, so the whitespace between the two properties does not count
    // toward the expected two.
    for (const Node& c : children_of(description)) {
        if (is_element(c)) {
            props.push_back(&c);
        }
    }
    ASSERT_EQ(props.size(), 2u);
    // Both calls share one Schema-kind state and one empty AboutRecord, as properties directly
    // under a top-level description would.
    RdfNodeState state(RdfCompoundKind::Schema);
    AboutRecord about;
    // The failure comes from xmp:a, so the message is the attribute one, not a nested-content one.
    auto bad = validate_resource_property(*props[0], state, about, packet.text());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "invalid resource-property attribute");
    // rdf:ID alone passes here. Through the full check, the rejected row with rdf:ID stops earlier
    // with the nested-content message on an empty property.
    auto good = validate_resource_property(*props[1], state, about, packet.text());
    EXPECT_TRUE(good.has_value());
}

// Only names in the RDF namespace are classified, and case must match exactly: Li, and li under
// another namespace or none, are Other. RDF and li have their own terms, aboutEachPrefix is an Old
// term, and names without a term of their own, such as Bag, are Other.
TEST(RdfTerms, Classification) {
    const std::string rdf(kRdfNamespace);
    EXPECT_EQ(rdf_term(rdf, "RDF"), RdfTerm::Rdf);
    EXPECT_EQ(rdf_term(rdf, "li"), RdfTerm::Li);
    EXPECT_EQ(rdf_term(rdf, "aboutEachPrefix"), RdfTerm::Old);
    EXPECT_EQ(rdf_term(rdf, "Bag"), RdfTerm::Other);
    EXPECT_EQ(rdf_term(rdf, "Li"), RdfTerm::Other);
    EXPECT_EQ(rdf_term(std::nullopt, "li"), RdfTerm::Other);
    EXPECT_EQ(rdf_term(std::string("http://other/"), "about"), RdfTerm::Other);
}

TEST(RdfNodeStateTest, ValueChildAndQualifiers) {
    RdfNodeState array(RdfCompoundKind::Array);
    // Repeated rdf:li in an Array state both succeed, and no children are recorded, so array items
    // never count as duplicate names.
    EXPECT_TRUE(array.add_child(kRdfNamespace, "li").has_value());
    EXPECT_TRUE(array.add_child(kRdfNamespace, "li").has_value());
    EXPECT_TRUE(array.children.empty());
    RdfNodeState st(RdfCompoundKind::Struct);
    // In a Struct state, adding rdf:value succeeds and yields true.
    auto added = st.add_child(kRdfNamespace, "value");
    ASSERT_TRUE(added.has_value());
    EXPECT_TRUE(*added);
    // The first {n}q qualifier is accepted. The same namespace and name again fails with a message
    // in {namespace}name form.
    auto dup = st.add_qualifier("n", "q");
    EXPECT_TRUE(dup.has_value());
    auto again = st.add_qualifier("n", "q");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "duplicate qualifier {n}q");
    // A child without a namespace is refused, and its name is quoted in the message with the inner
    // quote and the newline backslash-escaped.
    auto unnamed = st.add_child(std::nullopt, "a\"b\n");
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error(), "property \"a\\\"b\\n\" has no XML namespace");
}

}  // namespace
}  // namespace dorv::metadata
