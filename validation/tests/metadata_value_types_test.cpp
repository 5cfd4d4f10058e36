/*
 * Checks the predefined-property inspections on small packets. Each case wraps its body in one
 * rdf:Description and requires the package to pass validate_rdf_package. It then runs the property
 * and value-type inspections over the same rdf:RDF element and packet text with the given part23
 * flag. The first set lists properties with no predefined entry, and the second lists values whose
 * shape does not fit the expected type, keyed with that type in parentheses. Scalar matching and a
 * deeply nested xpath are tested separately.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "metadata_internal.h"
#include "metadata_test_support.h"

namespace dorv::metadata {
namespace {

using test::Packet;
using test::wrap;

// The two finding sets from one packet: properties with no predefined entry, and properties whose
// value does not fit their type.
struct Findings {
    std::set<std::string> properties;
    std::set<std::string> value_types;
};

Findings inspect(const std::string& body, bool part23) {
    // Both inspections receive the same root and packet text, with part23 selecting which
    // predefined tables apply.
    Packet packet(wrap("<rdf:Description rdf:about=\"\">" + body + "</rdf:Description>"));
    EXPECT_TRUE(packet.ok()) << packet.error();
    EXPECT_TRUE(validate_rdf_package(packet.root(), packet.text()).has_value()) << body;
    return {inspect_predefined_xmp_properties(packet.root(), packet.text(), part23),
            inspect_predefined_xmp_value_types(packet.root(), packet.text(), part23)};
}

struct Case {
    const char* body;
    bool part23;
    std::set<std::string> properties;
    std::set<std::string> value_types;
};

const std::string kXmpNs = "{http://ns.adobe.com/xap/1.0/}";
const std::string kExifNs = "{http://ns.adobe.com/exif/1.0/}";
const std::string kDcNs = "{http://purl.org/dc/elements/1.1/}";

// Undefined properties appear in both sets, with the value-type entry marked "(undefined)". A lang
// alt must be an rdf:Alt that is empty or has at least one item carrying xml:lang. Plain text, an
// Alt with no language and a Bag of languages all fail. odc properties are reported under the dc
// namespace.
TEST(PredefinedChecks, DefinitionsAndShapes) {
    // The container kind must match, so a Bag fails "seq integer", and a nested Bag item fails bag
    // text. Integers and dates are checked by shape, so "-12" passes integer. Structure fields
    // must be in the field namespace and fit their type, so xmp:when, a "never" date or a plain
    // item fails resourceevent. Fields written as attributes pass inside an rdf:Description but
    // fail on the property element itself.
    const Case cases[] = {
        {"<xmp:Rating>3</xmp:Rating>", false, {kXmpNs + "Rating"}, {kXmpNs + "Rating (undefined)"}},
        {"<xmp:Rating>3</xmp:Rating>", true, {}, {}},
        {"<xmp:Rating>three</xmp:Rating>", true, {}, {kXmpNs + "Rating (real)"}},
        {"<exif:GPSMeasureMode>2D</exif:GPSMeasureMode>", false, {},
         {kExifNs + "GPSMeasureMode (integer)"}},
        {"<exif:GPSMeasureMode>2D</exif:GPSMeasureMode>", true, {}, {}},
        {"<photoshop:SupplementalCategories>a</photoshop:SupplementalCategories>", false, {}, {}},
        {"<photoshop:SupplementalCategories>a</photoshop:SupplementalCategories>", true, {},
         {"{http://ns.adobe.com/photoshop/1.0/}SupplementalCategories (bag text)"}},
        {"<pdfaid:corr>1</pdfaid:corr>", false, {"{http://www.aiim.org/pdfa/ns/id/}corr"},
         {"{http://www.aiim.org/pdfa/ns/id/}corr (undefined)"}},
        {"<pdfaid:part>x</pdfaid:part>", false, {}, {"{http://www.aiim.org/pdfa/ns/id/}part (integer)"}},
        {"<dc:title>t</dc:title>", false, {}, {kDcNs + "title (lang alt)"}},
        {"<dc:title><rdf:Alt><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Alt></dc:title>", false, {},
         {kDcNs + "title (lang alt)"}},
        {R"(<dc:title><rdf:Alt><rdf:li>a</rdf:li><rdf:li xml:lang="en">b</rdf:li></rdf:Alt></dc:title>)",
         false, {}, {}},
        {"<dc:title><rdf:Alt/></dc:title>", false, {}, {}},
        {R"(<dc:title><rdf:Bag><rdf:li xml:lang="en">b</rdf:li></rdf:Bag></dc:title>)", false, {},
         {kDcNs + "title (lang alt)"}},
        {"<odc:title>t</odc:title>", false, {}, {kDcNs + "title (lang alt)"}},
        {"<odc:Title>t</odc:Title>", false, {kDcNs + "Title"}, {kDcNs + "Title (undefined)"}},
        {R"(<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>)", false, {}, {}},
        {R"(<dc:subject><rdf:Bag><rdf:li><rdf:Bag/></rdf:li></rdf:Bag></dc:subject>)", false, {},
         {kDcNs + "subject (bag text)"}},
        {"<xmpRights:Marked>True</xmpRights:Marked><xmpRights:Owner><rdf:Bag/></xmpRights:Owner>",
         false, {}, {}},
        {"<exif:GPSLatitude>52,30,15N</exif:GPSLatitude><exif:GPSLongitude>152,30.25W</exif:GPSLongitude>",
         false, {}, {}},
        {"<exif:GPSLatitude>52,3,15N</exif:GPSLatitude>", false, {},
         {kExifNs + "GPSLatitude (gpscoordinate)"}},
        {"<dc:format>application/pdf</dc:format>", false, {}, {}},
        {"<dc:format>application/pdf; x=y</dc:format>", false, {}, {kDcNs + "format (mimetype)"}},
        {"<xmp:CreateDate>2024-05-01T10:00:00+02:00</xmp:CreateDate>", false, {}, {}},
        {"<xmp:CreateDate>2024-05-01T10:00:00Zx</xmp:CreateDate>", false, {},
         {kXmpNs + "CreateDate (date)"}},
        {"<tiff:ImageWidth>-12</tiff:ImageWidth><tiff:XResolution>72/1</tiff:XResolution>", false,
         {}, {}},
        {"<tiff:ImageWidth>1.5</tiff:ImageWidth>", false, {},
         {"{http://ns.adobe.com/tiff/1.0/}ImageWidth (integer)"}},
        {"<exif:ISOSpeedRatings><rdf:Seq><rdf:li>100</rdf:li><rdf:li>2OO</rdf:li></rdf:Seq></exif:ISOSpeedRatings>",
         false, {}, {kExifNs + "ISOSpeedRatings (seq integer)"}},
        {"<exif:ISOSpeedRatings><rdf:Bag><rdf:li>100</rdf:li></rdf:Bag></exif:ISOSpeedRatings>",
         false, {}, {kExifNs + "ISOSpeedRatings (seq integer)"}},
        {"<other:Thing>x</other:Thing>", false, {}, {}},
        // Structures.
        {R"(<xmpMM:History><rdf:Seq><rdf:li rdf:parseType="Resource"><stEvt:action>saved</stEvt:action>
            <stEvt:when>2024-01-01</stEvt:when></rdf:li></rdf:Seq></xmpMM:History>)",
         false, {}, {}},
        {R"(<xmpMM:History><rdf:Seq><rdf:li rdf:parseType="Resource"><stEvt:action>saved</stEvt:action>
            <xmp:when>2024-01-01</xmp:when></rdf:li></rdf:Seq></xmpMM:History>)",
         false, {}, {"{http://ns.adobe.com/xap/1.0/mm/}History (seq resourceevent)"}},
        {R"(<xmpMM:History><rdf:Seq><rdf:li rdf:parseType="Resource"><stEvt:when>never</stEvt:when>
            </rdf:li></rdf:Seq></xmpMM:History>)",
         false, {}, {"{http://ns.adobe.com/xap/1.0/mm/}History (seq resourceevent)"}},
        {R"(<xmpMM:History><rdf:Seq><rdf:li>plain</rdf:li></rdf:Seq></xmpMM:History>)", false, {},
         {"{http://ns.adobe.com/xap/1.0/mm/}History (seq resourceevent)"}},
        {R"(<xmpMM:DerivedFrom><rdf:Description stRef:instanceID="i"><stRef:documentID>d</stRef:documentID></rdf:Description></xmpMM:DerivedFrom>)",
         false, {}, {}},
        {R"(<xmpMM:DerivedFrom stRef:instanceID="i"/>)", false, {},
         {"{http://ns.adobe.com/xap/1.0/mm/}DerivedFrom (resourceref)"}},
        {R"(<xmpDM:markers><rdf:Seq><rdf:li rdf:parseType="Resource"><xmpDM:startTime rdf:parseType="Resource">
            <xmpDM:value>1</xmpDM:value></xmpDM:startTime><xmpDM:name>n</xmpDM:name></rdf:li></rdf:Seq></xmpDM:markers>)",
         true, {}, {}},
        {R"(<xmpDM:duration rdf:parseType="Resource"><xmpDM:value>x</xmpDM:value></xmpDM:duration>)",
         true, {}, {"{http://ns.adobe.com/xmp/1.0/DynamicMedia/}duration (time)"}},
    };
    // The findings are compared as whole sets, so an extra or missing entry fails the case.
    for (const Case& c : cases) {
        Findings f = inspect(c.body, c.part23);
        EXPECT_EQ(f.properties, c.properties) << c.body << " part23=" << c.part23;
        EXPECT_EQ(f.value_types, c.value_types) << c.body << " part23=" << c.part23;
    }
}

// In attribute form a value is plain text: dc:subject="a" cannot be the required Bag, and "true"
// fails boolean, which accepts only "True" or "False".
TEST(PredefinedChecks, AttributeFormHasNoContainer) {
    // A Description with no properties yields no value-type findings.
    Findings f = inspect("", false);
    EXPECT_TRUE(f.value_types.empty());
    Packet packet(wrap(R"(<rdf:Description dc:subject="a" xmpRights:Marked="true"/>)"));
    ASSERT_TRUE(packet.ok());
    EXPECT_EQ(inspect_predefined_xmp_value_types(packet.root(), packet.text(), false),
              (std::set<std::string>{kDcNs + "subject (bag text)",
                                     "{http://ns.adobe.com/xap/1.0/rights/}Marked (boolean)"}));
}

// Scalar checks look at shape only: "2024-13-40" passes date, and an empty date or uri is
// accepted. Reals need a digit after any point, and xpath must be non-empty with balanced
// brackets. An unknown key never matches.
TEST(ScalarShapes, KeysAndValues) {
    struct Case {
        const char* key;
        const char* value;
        bool matches;
    };
    const Case cases[] = {
        {"boolean", "True", true},      {"boolean", "False", true},   {"boolean", "true", false},
        {"boolean", "TRUE", false},     {"boolean", "1", false},      {"integer", "+0", true},
        {"integer", "1.5", false},      {"real", ".5", true},         {"real", "1.", false},
        {"date", "", true},             {"date", "2024-13-40", true}, {"date", "x", false},
        {"xpath", "/a/b[1]", true},     {"xpath", "/a/b[", false},    {"xpath", "", false},
        {"text", "\x01", true},         {"uri", "", true},            {"renditionclass", "x", true},
        {"cfapattern", "x", false},     {"unknown", "x", false},      {"mimetype", "a/b", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scalar_xmp_value_matches(c.key, c.value), c.matches) << c.key << " " << c.value;
    }
}

// Neither 200000 unmatched opening parentheses nor the same depth balanced around "1" is accepted,
// so nesting depth alone leads to refusal.
TEST(HostileValues, DeeplyNestedXPathIsRefusedQuickly) {
    std::string value(200000, '(');
    EXPECT_FALSE(scalar_xmp_value_matches("xpath", value));
    value += "1";
    value.append(200000, ')');
    EXPECT_FALSE(scalar_xmp_value_matches("xpath", value));
}

}  // namespace
}  // namespace dorv::metadata
