// Damaged packets: random edits of a realistic packet must never crash the
// reader, whatever stage refuses them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "metadata.h"

namespace dorv::metadata {
namespace {

// A complete packet: the xpacket wrapper, identification attributes, an extension schema whose
// type T has a field f of type T, and a property my:p that nests an rdf:Description inside that
// field. This gives the random edits many kinds of markup to damage.
const char* const kPacket = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="2" pdfaid:conformance="B"
    xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"
    xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"
    xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#"
    xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#"
    xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#" xmlns:my="urn:my">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>
   <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">
     <pdfaSchema:schema>S</pdfaSchema:schema>
     <pdfaSchema:namespaceURI>urn:my</pdfaSchema:namespaceURI>
     <pdfaSchema:prefix>my</pdfaSchema:prefix>
     <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
       <pdfaProperty:name>p</pdfaProperty:name>
       <pdfaProperty:valueType>T</pdfaProperty:valueType>
       <pdfaProperty:category>internal</pdfaProperty:category>
       <pdfaProperty:description>d</pdfaProperty:description>
     </rdf:li></rdf:Seq></pdfaSchema:property>
     <pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType="Resource">
       <pdfaType:type>T</pdfaType:type>
       <pdfaType:namespaceURI>urn:my</pdfaType:namespaceURI>
       <pdfaType:prefix>my</pdfaType:prefix>
       <pdfaType:description>d</pdfaType:description>
       <pdfaType:field><rdf:Seq><rdf:li rdf:parseType="Resource">
         <pdfaField:name>f</pdfaField:name>
         <pdfaField:valueType>T</pdfaField:valueType>
         <pdfaField:description>d</pdfaField:description>
       </rdf:li></rdf:Seq></pdfaType:field>
     </rdf:li></rdf:Seq></pdfaSchema:valueType>
   </rdf:li></rdf:Bag></pdfaExtension:schemas>
   <my:p rdf:parseType="Resource"><my:f><rdf:Description><my:f>x</my:f></rdf:Description></my:f></my:p>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

TEST(ParseXmpMutations, NeverCrash) {
    // The unedited packet must parse, or else refusals of the edited copies would say nothing
    // about the edits.
    ASSERT_TRUE(parse_xmp(kPacket));
    // The fragments mix markup delimiters, entity and character references, namespace and RDF
    // attributes, and single raw high bytes. Inserting them produces unterminated constructs,
    // undeclared prefixes and invalid encodings.
    static const char* const kFragments[] = {
        "<", ">", "/>", "</", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "'", "\"",
        "&", "&#1;", "&amp;", "rdf:", "xmlns:z='urn:z'", "rdf:parseType='Resource'",
        "<rdf:li>", "</rdf:li>", "<rdf:Bag>", "<rdf:Description>", "rdf:resource='r'",
        "\xFF", "\x00", "\xC3", "\xEF\xBB\xBF", "\xFE\xFF", "xml:lang='x-default'",
    };
    // A fixed seed makes all 3000 rounds reproducible, so a crashing edit sequence recurs on every
    // run.
    std::mt19937 rng(20240501);
    const std::string base = kPacket;
    for (int round = 0; round < 3000; ++round) {
        std::string s = base;
        // Between 1 and 4 edits per round, each applied to the result of the previous edit.
        const int edits = 1 + static_cast<int>(rng() % 4);
        // The !s.empty() guard stops the edits once erasures have emptied the string, because
        // rng() % s.size() would then divide by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = rng() % s.size();
            // Four equally likely edits: overwrite a byte with a random value, erase up to 16
            // bytes, insert a fragment, or copy up to 63 bytes from elsewhere in the string. erase
            // and substr both clamp counts at the end of the string.
            switch (rng() % 4) {
                case 0:
                    s[at] = static_cast<char>(rng() & 0xFF);
                    break;
                case 1:
                    s.erase(at, 1 + rng() % 16);
                    break;
                case 2:
                    s.insert(at, kFragments[rng() % std::size(kFragments)]);
                    break;
                default: {
                    // from is below s.size(), so substr never throws. A count of zero inserts
                    // nothing.
                    const std::size_t from = rng() % s.size();
                    s.insert(at, s.substr(from, rng() % 64));
                    break;
                }
            }
        }
        // Acceptance is allowed. The only requirements are that parse_xmp returns and that a
        // refusal carries a non-empty message.
        auto r = parse_xmp(s);
        if (!r) {
            EXPECT_FALSE(r.error().empty());
        }
    }
}

}  // namespace
}  // namespace dorv::metadata
