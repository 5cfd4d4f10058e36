// The schema and extension findings as the packet reader records them.
#include <gtest/gtest.h>

#include <string>

#include "metadata.h"

namespace dorv::metadata {
namespace {

// Builds a complete XMP packet with one rdf:Description. pdfaid:part gets the part text verbatim,
// and extra is spliced in raw after pdfaid:conformance. The extension-schema block follows only
// when with_extension is true. Because part is pasted as text, a value such as "02" reaches the
// reader unchanged.
std::string packet(const std::string& part, const std::string& extra, bool with_extension) {
    // Declares the pdfuaid namespace with a single property, part, typed Integer with category
    // internal. Without this block pdfuaid:part has no definition, and the last test edits the
    // category text in it.
    std::string extension = R"(
   <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">
     <pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>
     <pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>
     <pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>
     <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
       <pdfaProperty:name>part</pdfaProperty:name>
       <pdfaProperty:valueType>Integer</pdfaProperty:valueType>
       <pdfaProperty:category>internal</pdfaProperty:category>
       <pdfaProperty:description>Indicates, which part of ISO 14289 standard is followed</pdfaProperty:description>
     </rdf:li></rdf:Seq></pdfaSchema:property>
   </rdf:li></rdf:Bag></pdfaExtension:schemas>)";
    // The conditional below yields a std::string in both branches, with an empty string when the
    // extension is left out.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" +
           std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 5.6">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:pdf="http://ns.adobe.com/pdf/1.3/"
    xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"
    xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"
    xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/"
    xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"
    xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"
    xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">
   <dc:format>application/pdf</dc:format>
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Report</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>Jane Doe</rdf:li></rdf:Seq></dc:creator>
   <xmp:CreateDate>2024-03-01T10:00:00+01:00</xmp:CreateDate>
   <xmp:ModifyDate>2024-03-02T11:30:00+01:00</xmp:ModifyDate>
   <xmp:CreatorTool>Writer</xmp:CreatorTool>
   <pdf:Producer>LibreOffice 7.6</pdf:Producer>
   <xmpMM:DocumentID>uuid:8a3e5c1e-0000-4000-8000-000000000001</xmpMM:DocumentID>
   <pdfaid:part>)") +
           part + R"(</pdfaid:part>
   <pdfaid:conformance>B</pdfaid:conformance>
   )" + extra + (with_extension ? extension : "") + R"(
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";
}

// Property keys in the findings are the namespace URI in braces plus the local name. Value-type
// findings add the expected type in parentheses, or "(undefined)" when there is none.
const std::string kPart = "{http://www.aiim.org/pdfua/ns/id/}part";

TEST(SchemaFacts, RealisticPacketsAndTheirDefects) {
    struct Case {
        const char* name;
        std::string bytes;
        std::set<std::string> predefined;
        std::set<std::string> predefined_types;
        std::set<std::string> undefined;
        std::set<std::string> extension_types;
    };
    // The expected sets, in order, are: predefined properties, predefined value types, undefined
    // extension properties and extension value types. Without the extension block, pdfuaid:part is
    // undefined and reported as "(undefined)". The value "one" fails the declared Integer, and the
    // type is reported as declared, not lower-cased. xmp:Rating is flagged under part 1 but not
    // part 2, and the part is compared as text, so "02" gets the part-1 result.
    const Case cases[] = {
        {"clean", packet("2", "<pdfuaid:part>1</pdfuaid:part>", true), {}, {}, {}, {}},
        {"no extension schema", packet("2", "<pdfuaid:part>1</pdfuaid:part>", false), {}, {},
         {kPart}, {kPart + " (undefined)"}},
        {"wrong declared value", packet("2", "<pdfuaid:part>one</pdfuaid:part>", true), {}, {}, {},
         {kPart + " (Integer)"}},
        {"part-2 property in a part-1 packet",
         packet("1", "<pdfuaid:part>1</pdfuaid:part><xmp:Rating>3</xmp:Rating>", true),
         {"{http://ns.adobe.com/xap/1.0/}Rating"},
         {"{http://ns.adobe.com/xap/1.0/}Rating (undefined)"},
         {},
         {}},
        {"part-2 property in a part-2 packet",
         packet("2", "<pdfuaid:part>1</pdfuaid:part><xmp:Rating>3</xmp:Rating>", true), {}, {}, {},
         {}},
        {"part 02 is not part 2",
         packet("02", "<pdfuaid:part>1</pdfuaid:part><xmp:Rating>3</xmp:Rating>", true),
         {"{http://ns.adobe.com/xap/1.0/}Rating"},
         {"{http://ns.adobe.com/xap/1.0/}Rating (undefined)"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        auto m = parse_xmp(c.bytes);
        // ASSERT stops the whole test at the first case that fails to parse, printing its name and
        // the parser's message.
        ASSERT_TRUE(m.has_value()) << c.name << ": " << m.error();
        // None of these packets breaks an extension-schema rule, so this set stays empty even when
        // a property is undefined.
        EXPECT_TRUE(m->extension_schema_failed_tests.empty()) << c.name;
        EXPECT_EQ(m->invalid_predefined_xmp_properties, c.predefined) << c.name;
        EXPECT_EQ(m->invalid_predefined_xmp_value_types, c.predefined_types) << c.name;
        EXPECT_EQ(m->undefined_extension_xmp_properties, c.undefined) << c.name;
        EXPECT_EQ(m->invalid_extension_xmp_value_types, c.extension_types) << c.name;
    }
}

TEST(SchemaFacts, GrammarErrorsEndTheReading) {
    // The packet already holds dc:title, so the extra one repeats the property in the same
    // rdf:Description, and the reading ends with an error instead of a record.
    auto m = parse_xmp(packet("2", "<dc:title>again</dc:title>", true));
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(),
              "XMP property {http://purl.org/dc/elements/1.1/}title is declared more than once");
    auto cdata = parse_xmp(packet("2", "<xmp:Label><![CDATA[x]]></xmp:Label>", true));
    ASSERT_FALSE(cdata.has_value());
    EXPECT_EQ(cdata.error(), "CDATA nodes are not accepted by the XMP 2004 RDF parser");
}

TEST(SchemaFacts, ExtensionTestsReachTheRecord) {
    std::string bytes = packet("2", "<pdfuaid:part>1</pdfuaid:part>", true);
    // The search text is always present because the packet is built with the extension block, so
    // pos is a valid offset. Capitalizing the category breaks only the schema test numbered 10,
    // and the property still counts as defined.
    std::size_t pos = bytes.find("<pdfaProperty:category>internal");
    bytes.replace(pos, std::string("<pdfaProperty:category>internal").size(),
                  "<pdfaProperty:category>Internal");
    auto m = parse_xmp(bytes);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->extension_schema_failed_tests, (std::set<std::uint8_t>{10}));
    EXPECT_TRUE(m->undefined_extension_xmp_properties.empty());
}

}  // namespace
}  // namespace dorv::metadata
