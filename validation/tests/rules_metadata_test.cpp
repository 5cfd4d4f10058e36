// Metadata-stream, XMP, identification and Info-consistency rules.
#include <gtest/gtest.h>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;
// Category that every expected metadata failure carries.
constexpr FailureCategory kMetadata = FailureCategory::Metadata;
// Object expected on XMP-level failures. No case sets xmp_object, so this must match the object
// the starting summaries hold.
constexpr PdfObjectId kXmp = id(9);
// Object expected on Info failures; set_info stores it as info_object.
constexpr PdfObjectId kInfo = id(20);

// Dereferences the optional XMP packet, so it needs summaries where xmp is present; the cases that
// reset xmp never call it.
XmpMetadata& xmp(Summaries& s) {
    return *s.document.xmp;
}

// Replaces the whole Info dictionary, so entries not listed are absent, and points info_object at
// kInfo.
void set_info(Summaries& s, std::map<std::string, std::string> values) {
    s.document.info.values = std::move(values);
    s.document.info_object = kInfo;
}

// Cases for the catalog metadata stream and the XMP packet: filter and encoding rules by part,
// property definitions, and the numbered extension-schema and identification-prefix tests.
// Unmapped numbers (0 and 20; 3 and 8) yield no failure, and prefix test 7 counts only under parts
// 2 and 3.
const std::vector<RuleCase>& stream_and_packet_cases() {
    static const std::vector<RuleCase> kCases = {
        {"no metadata stream: structure and schema fail, no part or conformance",
         P::PdfA1b,
         [](Summaries& s) {
             // Without a metadata stream or XMP, the failures carry no object, and part and
             // conformance are not reported as separate failures.
             s.document.catalog_metadata = {};
             s.document.xmp.reset();
             s.document.xmp_object.reset();
         },
         {{"PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema",
           std::nullopt, kMetadata},
          {"PDFA1B-METADATA-STRUCTURE-001",
           "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
           std::nullopt, kMetadata}}},
        {"filtered stream and parse error carry the XMP object",
         P::PdfA1b,
         [](Summaries& s) {
             // Under 1b a filtered stream and an unparseable packet give three failures, all on
             // kXmp. They include the identification-schema failure, since no packet was read.
             s.document.catalog_metadata.has_filter = true;
             s.document.xmp.reset();
             s.document.xmp_parse_error = "unexpected end of packet";
         },
         {{"PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema", kXmp,
           kMetadata},
          {"PDFA1B-METADATA-FILTER-001",
           "the catalog metadata stream dictionary contains a Filter key", kXmp, kMetadata},
          {"PDFA1B-XMP-001", "XMP metadata cannot be parsed: unexpected end of packet", kXmp,
           kMetadata}}},
        {"filtered stream under 2b: only the parse error",
         P::PdfA2b,
         [](Summaries& s) {
             // The same inputs under 2b drop the filter rule.
             s.document.catalog_metadata.has_filter = true;
             s.document.xmp.reset();
             s.document.xmp_parse_error = "unexpected end of packet";
         },
         {{"PDFA2B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema", kXmp,
           kMetadata},
          {"PDFA2B-XMP-001", "XMP metadata cannot be parsed: unexpected end of packet", kXmp,
           kMetadata}}},
        {"filtered stream with a good packet under 3u: no failure",
         P::PdfA3u,
         [](Summaries& s) { s.document.catalog_metadata.has_filter = true; },
         {}},
        {"packet header bytes then encoding; UTF-16 passes under 1b",
         P::PdfA1b,
         [](Summaries& s) {
             // Each forbidden header attribute has its own rule; the non-UTF-8 encoding is not a
             // part 1 failure.
             xmp(s).packet_header_has_bytes = true;
             xmp(s).packet_header_has_encoding = true;
             xmp(s).actual_encoding_is_utf8 = false;
         },
         {{"PDFA1B-XMP-PACKET-BYTES-001",
           "the XMP packet header contains the forbidden bytes attribute", kXmp, kMetadata},
          {"PDFA1B-XMP-PACKET-ENCODING-001",
           "the XMP packet header contains the forbidden encoding attribute", kXmp, kMetadata}}},
        {"UTF-16 packet fails under 2b",
         P::PdfA2b,
         [](Summaries& s) { xmp(s).actual_encoding_is_utf8 = false; },
         {{"PDFA2B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8", kXmp,
           kMetadata}}},
        {"undefined predefined property under 1b: one rule",
         P::PdfA1b,
         [](Summaries& s) {
             // Offending property names are joined with ", " in the message.
             xmp(s).invalid_predefined_xmp_properties = {"dc:foo", "pdf:bar"};
         },
         {{"PDFA1B-XMP-PREDEFINED-PROPERTY-001",
           "XMP uses undefined predefined-schema properties: dc:foo, pdf:bar", kXmp, kMetadata}}},
        {"undefined predefined property under 2b: also the definition rule",
         P::PdfA2b,
         [](Summaries& s) { xmp(s).invalid_predefined_xmp_properties = {"dc:foo"}; },
         {{"PDFA2B-XMP-PREDEFINED-PROPERTY-001",
           "XMP uses undefined predefined-schema properties: dc:foo", kXmp, kMetadata},
          {"PDFA2B-XMP-PROPERTY-DEFINITION-001",
           "XMP contains a property not defined by a predefined or declared extension schema", kXmp,
           kMetadata}}},
        {"value shapes and extension definitions",
         P::PdfA3a,
         [](Summaries& s) {
             // The value-type list is reported sorted, so x:w (Text) comes before x:z (Integer).
             // These lists also raise the generic property-definition rule.
             xmp(s).invalid_predefined_xmp_value_types = {"a (date)"};
             xmp(s).undefined_extension_xmp_properties = {"x:y"};
             xmp(s).invalid_extension_xmp_value_types = {"x:z (Integer)", "x:w (Text)"};
         },
         {{"PDFA3A-XMP-EXTENSION-PROPERTY-DEFINITION-001",
           "XMP extension properties are absent from the current extension schemas: x:y", kXmp,
           kMetadata},
          {"PDFA3A-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
           "XMP extension properties use incompatible declared value shapes: x:w (Text), x:z "
           "(Integer)",
           kXmp, kMetadata},
          {"PDFA3A-XMP-PREDEFINED-VALUE-TYPE-001",
           "XMP predefined-schema properties use incompatible value shapes: a (date)", kXmp,
           kMetadata},
          {"PDFA3A-XMP-PROPERTY-DEFINITION-001",
           "XMP contains a property not defined by a predefined or declared extension schema", kXmp,
           kMetadata}}},
        {"extension tests 2, 9 and 20: two failures",
         P::PdfA1b,
         [](Summaries& s) {
             // Only tests 2 and 9 have rules, so four failed numbers give two failures; 0 and 20
             // fall outside the rule table.
             xmp(s).extension_schema_failed_tests = {0, 2, 9, 20};
         },
         {{"PDFA1B-XMP-EXTENSION-CONTAINER-001",
           "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag", kXmp,
           kMetadata},
          {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
           "an extension-schema property has an invalid or undefined value type", kXmp,
           kMetadata}}},
        {"identification prefixes under 1b: test 7 and others ignored",
         P::PdfA1b,
         [](Summaries& s) { xmp(s).identification_prefix_failed_tests = {3, 4, 5, 6, 7, 8}; },
         {{"PDFA1B-ID-AMD-PREFIX-001",
           "the PDF/A identification amd property uses a lexical prefix other than pdfaid", kXmp,
           kMetadata},
          {"PDFA1B-ID-CONFORMANCE-PREFIX-001",
           "the PDF/A identification conformance property uses a lexical prefix other than "
           "pdfaid",
           kXmp, kMetadata},
          {"PDFA1B-ID-PART-PREFIX-001",
           "the PDF/A identification part property uses a lexical prefix other than pdfaid", kXmp,
           kMetadata}}},
        {"identification prefix test 7 under 2b",
         P::PdfA2b,
         [](Summaries& s) { xmp(s).identification_prefix_failed_tests = {7}; },
         {{"PDFA2B-ID-CORR-PREFIX-001",
           "the PDF/A identification corr property uses a lexical prefix other than pdfaid", kXmp,
           kMetadata}}},
    };
    return kCases;
}

// Identification cases. The part is read as an XMP integer, so "+02" counts as 2, and exactly one
// value is required. Conformance must be a single exact upper-case letter; part 1 level b also
// accepts A, but part 2 level b does not.
const std::vector<RuleCase>& identification_cases() {
    static const std::vector<RuleCase> kCases = {
        {"XMP without the PDF/A identification",
         P::PdfA2u,
         [](Summaries& s) { xmp(s).pdfa_identification_present = false; },
         {{"PDFA2U-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema", kXmp,
           kMetadata}}},
        {"part declared twice",
         P::PdfA1b,
         [](Summaries& s) {
             // A repeated valid part still fails, and the message lists every declared value.
             xmp(s).pdfa_parts = {"1", "1"};
         },
         {{"PDFA1B-ID-PART-001",
           "XMP declares PDF/A part values [\"1\", \"1\"], expected exactly one value 1", kXmp,
           kMetadata}}},
        {"part of another profile, read as an XMP integer",
         P::PdfA3b,
         [](Summaries& s) { xmp(s).pdfa_parts = {"2"}; },
         {{"PDFA3B-ID-PART-001",
           "XMP declares PDF/A part values [\"2\"], expected exactly one value 3", kXmp,
           kMetadata}}},
        {"part with a sign and leading zero passes",
         P::PdfA2b,
         [](Summaries& s) { xmp(s).pdfa_parts = {"+02"}; },
         {}},
        {"no part value at all",
         P::PdfA1a,
         [](Summaries& s) { xmp(s).pdfa_parts = {}; },
         {{"PDFA1B-ID-PART-001", "XMP declares PDF/A part values [], expected exactly one value 1",
           kXmp, kMetadata}}},
        {"conformance A passes under 1b",
         P::PdfA1b,
         [](Summaries& s) { xmp(s).pdfa_conformances = {"A"}; },
         {}},
        {"lower-case conformance fails under 1b",
         P::PdfA1b,
         [](Summaries& s) { xmp(s).pdfa_conformances = {"b"}; },
         {{"PDFA1B-ID-CONFORMANCE-001",
           "XMP declares PDF/A conformance values [\"b\"], expected exactly one B", kXmp,
           kMetadata}}},
        {"two-character conformance fails under 1a",
         P::PdfA1a,
         [](Summaries& s) { xmp(s).pdfa_conformances = {"AA"}; },
         {{"PDFA1A-ID-CONFORMANCE-001",
           "XMP declares PDF/A conformance values [\"AA\"], expected exactly one A", kXmp,
           kMetadata}}},
        {"B under 3a uses the level-a rule",
         P::PdfA3a,
         [](Summaries& s) { xmp(s).pdfa_conformances = {"B"}; },
         {{"PDFA3A-ID-CONFORMANCE-001",
           "XMP declares PDF/A conformance values [\"B\"], expected exactly one A", kXmp,
           kMetadata}}},
        {"B under 2u",
         P::PdfA2u,
         [](Summaries& s) { xmp(s).pdfa_conformances = {"B"}; },
         {{"PDFA2U-ID-CONFORMANCE-001",
           "XMP declares PDF/A conformance values [\"B\"], expected exactly one U", kXmp,
           kMetadata}}},
        {"A under 2b",
         P::PdfA2b,
         [](Summaries& s) { xmp(s).pdfa_conformances = {"A"}; },
         {{"PDFA2B-ID-CONFORMANCE-001",
           "XMP declares PDF/A conformance values [\"A\"], expected exactly one B", kXmp,
           kMetadata}}},
    };
    return kCases;
}

// Cases comparing Info entries with their XMP counterparts, by text and, for dates, by instant.
const std::vector<RuleCase>& info_cases() {
    static const std::vector<RuleCase> kCases = {
        {"matching text entries pass",
         P::PdfA1b,
         [](Summaries& s) {
             // Each text entry matches its XMP value. Author needs a single dc:creator container,
             // and Trapped, with no counterpart set, is not reported.
             set_info(s, {{"Title", "T"},
                          {"Subject", "S"},
                          {"Keywords", "K"},
                          {"Creator", "C"},
                          {"Producer", "P"},
                          {"Author", "A"},
                          {"Trapped", "x"}});
             xmp(s).title_x_default = {"T"};
             xmp(s).description_x_default = {"S"};
             xmp(s).keywords = {"K"};
             xmp(s).creator_tools = {"C"};
             xmp(s).producers = {"P"};
             xmp(s).creators = {"A"};
             xmp(s).creator_container_count = 1;
         },
         {}},
        {"title with two x-default entries lists both",
         P::PdfA1b,
         [](Summaries& s) {
             set_info(s, {{"Title", "T"}});
             // Two x-default entries fail although both equal T, and the message lists both.
             xmp(s).title_x_default = {"T", "T"};
         },
         {{"PDFA1B-INFO-TITLE-001",
           "Info Title \"T\" is not equivalent to dc:title['x-default'] [\"T\", \"T\"]", kInfo,
           kMetadata}}},
        {"quoted forms escape the Info text",
         P::PdfA1a,
         [](Summaries& s) {
             set_info(s, {{"Producer", "a\"b\\c\nd\x01"}});
             xmp(s).producers = {"x"};
         },
         {{"PDFA1B-INFO-PRODUCER-001",
           "Info Producer \"a\\\"b\\\\c\\nd\\u{1}\" is not equivalent to pdf:Producer [\"x\"]",
           kInfo, kMetadata}}},
        {"without XMP every text entry fails, author shows None, dates skipped",
         P::PdfA1b,
         [](Summaries& s) {
             s.document.xmp.reset();
             // Without XMP each text entry fails against nothing: Author shows None and Keywords
             // shows [], while CreationDate gives no failure.
             set_info(s, {{"Keywords", "k"}, {"Author", "a"}, {"CreationDate", "D:2020"}});
         },
         {{"PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema", kXmp,
           kMetadata},
          {"PDFA1B-INFO-AUTHOR-001",
           "Info Author \"a\" does not equal the sole dc:creator entry None", kInfo, kMetadata},
          {"PDFA1B-INFO-KEYWORDS-001", "Info Keywords \"k\" is not equivalent to pdf:Keywords []",
           kInfo, kMetadata}}},
        {"two dc:creator properties with the same item fail",
         P::PdfA1b,
         [](Summaries& s) {
             set_info(s, {{"Author", "A"}});
             xmp(s).creators = {"A"};
             // A container count of 2 fails even though the single item equals the Author.
             xmp(s).creator_container_count = 2;
         },
         {{"PDFA1B-INFO-AUTHOR-001",
           "Info Author \"A\" does not equal the sole dc:creator entry Some([\"A\"])", kInfo,
           kMetadata}}},
        {"dates: Info date without zone equals XMP midnight UTC",
         P::PdfA1b,
         [](Summaries& s) {
             // D:20200315 has no time or zone and equals 2020-03-15T00:00:00Z; 12:00 at +01'00'
             // equals 11:00Z.
             set_info(s, {{"CreationDate", "D:20200315"}, {"ModDate", "D:20200315120000+01'00'"}});
             xmp(s).create_dates = {"2020-03-15T00:00:00Z"};
             xmp(s).modify_dates = {"2020-03-15T11:00:00Z"};
         },
         {}},
        {"dates: two trailing apostrophes never match; other instant fails",
         P::PdfA1b,
         [](Summaries& s) {
             // The zone Z followed by two apostrophes never matches, and ModDate differs from the
             // XMP value by one second.
             set_info(s,
                      {{"CreationDate", "D:20200315000000Z''"}, {"ModDate", "D:20200315120000Z"}});
             xmp(s).create_dates = {"2020-03-15T00:00:00Z"};
             xmp(s).modify_dates = {"2020-03-15T12:00:01Z"};
         },
         {{"PDFA1B-INFO-CREATIONDATE-001",
           "Info CreationDate \"D:20200315000000Z''\" is not equivalent to xmp:CreateDate "
           "[\"2020-03-15T00:00:00Z\"]",
           kInfo, kMetadata},
          {"PDFA1B-INFO-MODDATE-001",
           "Info ModDate \"D:20200315120000Z\" is not equivalent to xmp:ModifyDate "
           "[\"2020-03-15T12:00:01Z\"]",
           kInfo, kMetadata}}},
        {"dates: no XMP date, or one already reported as a wrong shape, is not compared",
         P::PdfA1b,
         [](Summaries& s) {
             // No create date is set, and the only ModifyDate is already reported as a wrong
             // shape, so neither D:1999 date is compared.
             set_info(s, {{"CreationDate", "D:1999"}, {"ModDate", "D:1999"}});
             xmp(s).modify_dates = {"garbage"};
             xmp(s).invalid_predefined_xmp_value_types = {
                 "{http://ns.adobe.com/xap/1.0/}ModifyDate (date)"};
         },
         {{"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
           "XMP predefined-schema properties use incompatible value shapes: "
           "{http://ns.adobe.com/xap/1.0/}ModifyDate (date)",
           kXmp, kMetadata}}},
        {"Info consistency is a part 1 rule",
         P::PdfA2b,
         [](Summaries& s) {
             // Under part 2, Info entries without XMP counterparts give no failure.
             set_info(s, {{"Title", "T"}, {"Author", "A"}});
         },
         {}},
    };
    return kCases;
}

// The three metadata Table tests run their cases through expect_case, which compares object ids
// and categories as well as rule ids and messages.
TEST(MetadataRulesTest, StreamAndPacket) {
    for (const RuleCase& c : stream_and_packet_cases())
        expect_case(c);
}

TEST(MetadataRulesTest, Identification) {
    for (const RuleCase& c : identification_cases())
        expect_case(c);
}

TEST(MetadataRulesTest, InfoConsistency) {
    for (const RuleCase& c : info_cases())
        expect_case(c);
}

// The rule tables return an empty result outside their numbers: extension tests 0 and 20 and
// prefix tests 3 and 8 have no entry, while prefix test 7 is limited to kParts23.
TEST(MetadataRulesTest, RuleTablesCoverTheirTestNumbersOnly) {
    EXPECT_FALSE(validation::extension_schema_rule(0));
    EXPECT_FALSE(validation::extension_schema_rule(20));
    EXPECT_EQ(validation::extension_schema_rule(1)->rule_id, "PDFA1B-XMP-EXTENSION-FIELDS-001");
    EXPECT_EQ(validation::extension_schema_rule(19)->message,
              "an extension-schema field has an invalid description");
    EXPECT_FALSE(validation::identification_prefix_rule(3));
    EXPECT_FALSE(validation::identification_prefix_rule(8));
    EXPECT_EQ(validation::identification_prefix_rule(7)->profiles, validation::kParts23);
}

}  // namespace
}  // namespace dorv::testing
