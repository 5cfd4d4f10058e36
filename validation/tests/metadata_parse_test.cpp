// parse_xmp over realistic packets: every field of the facts record.
#include <gtest/gtest.h>

#include <string>

#include "metadata.h"

namespace dorv::metadata {
namespace {

using Texts = std::vector<std::string>;
using Tests = std::set<std::uint8_t>;
using Keys = std::set<std::string>;

const char* const kPdfa2b = R"(<?xpacket begin="﻿" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Test Core 1.0">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
   <dc:format>application/pdf</dc:format>
   <dc:title><rdf:Alt>
     <rdf:li xml:lang="x-default">Annual Report</rdf:li>
     <rdf:li xml:lang="de">Jahresbericht</rdf:li>
   </rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>Ann Author</rdf:li><rdf:li>Bob Writer</rdf:li></rdf:Seq></dc:creator>
   <dc:description><rdf:Alt><rdf:li xml:lang="x-default">Summary</rdf:li></rdf:Alt></dc:description>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/">
   <xmp:CreateDate>2024-05-01T10:30:15+02:00</xmp:CreateDate>
   <xmp:ModifyDate>2024-05-02T08:00:00+02:00</xmp:ModifyDate>
   <xmp:CreatorTool>Writer 7</xmp:CreatorTool>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/"
    pdf:Producer="dorv test" pdf:Keywords="alpha, beta"/>
  <rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">
   <pdfaid:part>2</pdfaid:part>
   <pdfaid:conformance>B</pdfaid:conformance>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

TEST(ParseXmp, PdfA2bPacketFillsTheRecord) {
    auto r = parse_xmp(kPdfa2b);
    ASSERT_TRUE(r) << r.error();
    const XmpMetadata& m = *r;
    EXPECT_TRUE(m.pdfa_identification_present);
    EXPECT_EQ(m.pdfa_parts, Texts{"2"});
    EXPECT_EQ(m.pdfa_conformances, Texts{"B"});
    EXPECT_FALSE(m.pdfua_identification_present);
    EXPECT_EQ(m.pdfua_parts, Texts{});
    EXPECT_TRUE(m.dc_title_present);
    EXPECT_EQ(m.title_x_default, Texts{"Annual Report"});
    EXPECT_EQ(m.creators, (Texts{"Ann Author", "Bob Writer"}));
    EXPECT_EQ(m.creator_container_count, 1u);
    EXPECT_EQ(m.description_x_default, Texts{"Summary"});
    EXPECT_EQ(m.keywords, Texts{"alpha, beta"});
    EXPECT_EQ(m.creator_tools, Texts{"Writer 7"});
    EXPECT_EQ(m.producers, Texts{"dorv test"});
    EXPECT_EQ(m.create_dates, Texts{"2024-05-01T10:30:15+02:00"});
    EXPECT_EQ(m.modify_dates, Texts{"2024-05-02T08:00:00+02:00"});
    EXPECT_FALSE(m.packet_header_has_bytes);
    EXPECT_FALSE(m.packet_header_has_encoding);
    EXPECT_TRUE(m.actual_encoding_is_utf8);
    EXPECT_EQ(m.extension_schema_failed_tests, Tests{});
    EXPECT_EQ(m.invalid_predefined_xmp_properties, Keys{});
    EXPECT_EQ(m.invalid_predefined_xmp_value_types, Keys{});
    EXPECT_EQ(m.undefined_extension_xmp_properties, Keys{});
    EXPECT_EQ(m.invalid_extension_xmp_value_types, Keys{});
    EXPECT_EQ(m.identification_prefix_failed_tests, Tests{});
    EXPECT_EQ(m.pdfua_identification_prefix_failed_tests, Tests{});
    EXPECT_FALSE(m.lang_alt_without_x_default);
}

// A PDF/UA-1 packet with its extension schema and a handful of defects, one
// for each finding set.
const char* const kPdfua1 = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d" bytes='2048' encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"
    xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"
    xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">
   <pdfaExtension:schemas>
    <rdf:Bag>
     <rdf:li rdf:parseType="Resource">
      <pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>
      <pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>
      <pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>
      <pdfaSchema:property>
       <rdf:Seq>
        <rdf:li rdf:parseType="Resource">
         <pdfaProperty:name>part</pdfaProperty:name>
         <pdfaProperty:valueType>Integer</pdfaProperty:valueType>
         <pdfaProperty:category>internal</pdfaProperty:category>
         <pdfaProperty:description>Part of ISO 14289 followed</pdfaProperty:description>
        </rdf:li>
       </rdf:Seq>
      </pdfaSchema:property>
     </rdf:li>
    </rdf:Bag>
   </pdfaExtension:schemas>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:pdfua="http://www.aiim.org/pdfua/ns/id/">
   <pdfua:part>1</pdfua:part>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/1.1/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:my="urn:my" my:thing="x">
   <dc:title><rdf:Alt><rdf:li xml:lang="en">Accessible</rdf:li></rdf:Alt></dc:title>
   <dc:rights><rdf:Alt>
     <rdf:li xml:lang="en">Mine</rdf:li>
     <rdf:li xml:lang="fr">A moi</rdf:li>
   </rdf:Alt></dc:rights>
   <xmp:CreateDate>yesterday</xmp:CreateDate>
   <xmp:Bogus>1</xmp:Bogus>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

TEST(ParseXmp, PdfUa1PacketFillsTheRecord) {
    auto r = parse_xmp(kPdfua1);
    ASSERT_TRUE(r) << r.error();
    const XmpMetadata& m = *r;
    EXPECT_FALSE(m.pdfa_identification_present);
    EXPECT_EQ(m.pdfa_parts, Texts{});
    EXPECT_EQ(m.pdfa_conformances, Texts{});
    EXPECT_TRUE(m.pdfua_identification_present);
    EXPECT_EQ(m.pdfua_parts, Texts{"1"});
    EXPECT_TRUE(m.dc_title_present);  // the old Dublin Core URI counts as the current one
    EXPECT_EQ(m.title_x_default, Texts{"Accessible"});  // no x-default: the first item
    EXPECT_EQ(m.creators, Texts{});
    EXPECT_EQ(m.creator_container_count, 0u);
    EXPECT_EQ(m.description_x_default, Texts{});
    EXPECT_EQ(m.keywords, Texts{});
    EXPECT_EQ(m.creator_tools, Texts{});
    EXPECT_EQ(m.producers, Texts{});
    EXPECT_EQ(m.create_dates, Texts{"yesterday"});
    EXPECT_EQ(m.modify_dates, Texts{});
    EXPECT_TRUE(m.packet_header_has_bytes);
    EXPECT_TRUE(m.packet_header_has_encoding);
    EXPECT_TRUE(m.actual_encoding_is_utf8);
    EXPECT_EQ(m.extension_schema_failed_tests, Tests{});
    EXPECT_EQ(m.invalid_predefined_xmp_properties, Keys{"{http://ns.adobe.com/xap/1.0/}Bogus"});
    EXPECT_EQ(m.invalid_predefined_xmp_value_types,
              (Keys{"{http://ns.adobe.com/xap/1.0/}Bogus (undefined)",
                    "{http://ns.adobe.com/xap/1.0/}CreateDate (date)"}));
    EXPECT_EQ(m.undefined_extension_xmp_properties, Keys{"{urn:my}thing"});
    EXPECT_EQ(m.invalid_extension_xmp_value_types, Keys{"{urn:my}thing (undefined)"});
    EXPECT_EQ(m.identification_prefix_failed_tests, Tests{});
    EXPECT_EQ(m.pdfua_identification_prefix_failed_tests, Tests{3});
    EXPECT_TRUE(m.lang_alt_without_x_default);
}

// Every Dublin Core fact is found under the old namespace URI as well, and
// the findings name the current URI.
TEST(ParseXmp, OldDublinCoreNamespaceFeedsEveryDublinCoreFact) {
    const std::string packet =
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'"
        " xmlns:dc='http://purl.org/dc/1.1/'><rdf:Description rdf:about=''>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li></rdf:Alt></dc:title>"
        "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='en'>D</rdf:li></rdf:Alt></dc:description>"
        "<dc:format>pdf</dc:format><dc:Title>x</dc:Title>"
        "</rdf:Description></rdf:RDF>";
    auto r = parse_xmp(packet);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->dc_title_present);
    EXPECT_EQ(r->title_x_default, Texts{"T"});
    EXPECT_EQ(r->creators, (Texts{"A", "B"}));
    EXPECT_EQ(r->creator_container_count, 1u);
    EXPECT_EQ(r->description_x_default, Texts{"D"});
    EXPECT_EQ(r->invalid_predefined_xmp_properties,
              Keys{"{http://purl.org/dc/elements/1.1/}Title"});
    EXPECT_EQ(r->invalid_predefined_xmp_value_types,
              (Keys{"{http://purl.org/dc/elements/1.1/}Title (undefined)",
                    "{http://purl.org/dc/elements/1.1/}format (mimetype)"}));
    EXPECT_EQ(r->undefined_extension_xmp_properties, Keys{});
}

// The PDF/A-2/3 additions count when some pdfaid:part value is exactly 2 or 3,
// whatever profile the caller validates against.
TEST(ParseXmp, PartTwoOrThreeFlagComesFromThePacket) {
    struct Case {
        const char* part;
        bool additions;
    } cases[] = {
        {"<pdfaid:part>2</pdfaid:part>", true},
        {"<pdfaid:part>3</pdfaid:part>", true},
        {"<pdfaid:part>1</pdfaid:part>", false},
        {"<pdfaid:part>02</pdfaid:part>", false},
        {"<pdfaid:part> 2</pdfaid:part>", false},
        {"<pdfaid:part>+3</pdfaid:part>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string packet =
            std::string(
                "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'"
                " xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'"
                " xmlns:xmp='http://ns.adobe.com/xap/1.0/'><rdf:Description>") +
            c.part + "<xmp:Rating>3</xmp:Rating></rdf:Description></rdf:RDF>";
        auto r = parse_xmp(packet);
        ASSERT_TRUE(r) << r.error();
        const Keys undefined = c.additions ? Keys{} : Keys{"{http://ns.adobe.com/xap/1.0/}Rating"};
        EXPECT_EQ(r->invalid_predefined_xmp_properties, undefined) << c.part;
    }
}

TEST(ParseXmp, RdfGrammarErrorEndsTheReading) {
    const std::string packet =
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:x='urn:x'><x:a><![CDATA[v]]></x:a>"
        "</rdf:Description></rdf:RDF>";
    auto r = parse_xmp(packet);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "CDATA nodes are not accepted by the XMP 2004 RDF parser");
}

}  // namespace
}  // namespace dorv::metadata
