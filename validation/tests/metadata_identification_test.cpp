/*
 * Checks which PDF/A and PDF/UA identification properties are written with a prefix other than the
 * expected one. packet() binds both the expected prefixes (pdfaid, pdfuaid) and the alternative
 * ones (pdfa, pdfua) to the same namespace URIs. inspect() parses the wrapped text and hands the
 * rdf:RDF element, together with the full text, to the PDF/A and PDF/UA inspections. The table
 * then compares the returned sets of numbers per case, so neither order nor duplicates matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "metadata.h"

namespace dorv::metadata {
namespace {

// Wraps descriptions in an rdf:RDF element with the usual declarations, plus
// the extra prefixes that the cases bind to the identification namespaces.
std::string packet(const std::string& descriptions) {
    return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'"
           " xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'"
           " xmlns:pdfa='http://www.aiim.org/pdfa/ns/id/'"
           " xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'"
           " xmlns:pdfua='http://www.aiim.org/pdfua/ns/id/'>" +
           descriptions + "</rdf:RDF>";
}

// Holds the two answers side by side: pdfa from inspect_identification_prefixes and pdfua from
// inspect_pdfua_identification_prefixes.
struct Result {
    std::set<std::uint8_t> pdfa, pdfua;
};

Result inspect(const std::string& descriptions) {
    const std::string text = packet(descriptions);
    auto tree = xml::parse(text);
    EXPECT_TRUE(tree) << tree.error().message;
    // A parse failure has already been recorded by EXPECT_TRUE. Returning empty sets avoids
    // dereferencing a missing tree and still fails any case that expects findings.
    if (!tree) {
        return {};
    }
    // The tree root's first child is the rdf:RDF element written by packet(), so the inspections
    // start at the RDF level rather than at the document node.
    const xml::Node& root = *tree->root().children.front();
    return {inspect_identification_prefixes(root, text),
            inspect_pdfua_identification_prefixes(root, text)};
}

// The cases pin these rules. Only the first occurrence of a property decides, whether it is an
// element or an attribute. The default namespace, which has no prefix, is never reported. Prefixes
// are compared case-sensitively, so PDFAID counts as wrong. Properties in other namespaces or
// inside iX:changes are ignored. As an example, pdfa:part alone yields {4}.
TEST(IdentificationPrefixes, Cases) {
    struct Case {
        const char* name;
        std::string descriptions;
        std::set<std::uint8_t> pdfa, pdfua;
    } cases[] = {
        {"correct prefixes",
         "<rdf:Description rdf:about=''><pdfaid:part>2</pdfaid:part>"
         "<pdfaid:conformance>B</pdfaid:conformance><pdfuaid:part>1</pdfuaid:part>"
         "</rdf:Description>",
         {}, {}},
        {"element with other prefix",
         "<rdf:Description rdf:about=''><pdfa:part>2</pdfa:part></rdf:Description>", {4}, {}},
        {"attribute form",
         "<rdf:Description rdf:about='' pdfa:part='2' pdfaid:conformance='B'/>", {4}, {}},
        {"only the first occurrence counts",
         "<rdf:Description rdf:about='' pdfaid:part='2'/>"
         "<rdf:Description rdf:about=''><pdfa:part>2</pdfa:part></rdf:Description>",
         {}, {}},
        {"first occurrence wrong, later right",
         "<rdf:Description rdf:about=''><pdfa:part>2</pdfa:part></rdf:Description>"
         "<rdf:Description rdf:about='' pdfaid:part='2'/>",
         {4}, {}},
        {"default namespace has no prefix",
         "<rdf:Description rdf:about=''>"
         "<part xmlns='http://www.aiim.org/pdfa/ns/id/'>2</part></rdf:Description>",
         {}, {}},
        {"conformance and corr",
         "<rdf:Description rdf:about='' pdfa:conformance='B' pdfa:corr='1' pdfaid:part='2'/>",
         {5, 7}, {}},
        {"all four",
         "<rdf:Description rdf:about='' pdfa:part='2' pdfa:conformance='B' pdfa:amd='1'"
         " pdfa:corr='1'/>",
         {4, 5, 6, 7}, {}},
        {"pdf/ua",
         "<rdf:Description rdf:about='' pdfua:part='1' pdfua:amd='1' pdfua:corr='1'"
         " pdfaid:part='2'/>",
         {}, {3, 4, 5}},
        {"prefix compared exactly",
         "<rdf:Description rdf:about='' xmlns:PDFAID='http://www.aiim.org/pdfa/ns/id/'"
         " PDFAID:part='2'/>",
         {4}, {}},
        {"other namespace ignored",
         "<rdf:Description rdf:about='' xmlns:x='urn:x' x:part='2'/>", {}, {}},
        {"ignored iX:changes property",
         "<rdf:Description rdf:about='' xmlns:iX='http://ns.adobe.com/iX/1.0/'>"
         "<iX:changes><pdfa:part>2</pdfa:part></iX:changes></rdf:Description>",
         {}, {}},
    };
    // Each case is run through both inspections, and its name is streamed so that a failing row
    // can be located.
    for (const auto& c : cases) {
        Result r = inspect(c.descriptions);
        EXPECT_EQ(r.pdfa, c.pdfa) << c.name;
        EXPECT_EQ(r.pdfua, c.pdfua) << c.name;
    }
}

}  // namespace
}  // namespace dorv::metadata
