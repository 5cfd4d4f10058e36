/*
 * Exercises the metadata reader's internal tables and string helpers directly. Predefined property
 * and namespace lookups take a part23 flag that adds or overrides entries. Declared value-type
 * names are normalized to lower-case keys, and those keys are checked against a KnownTypes set
 * after container words are removed. Structured types expose a field namespace and per-field
 * types, and two shape checks cover GPS coordinates and MIME types.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata_internal.h"

namespace dorv::metadata {
namespace {

constexpr const char* kExif = "http://ns.adobe.com/exif/1.0/";
constexpr const char* kExifAux = "http://ns.adobe.com/exif/1.0/aux/";
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr const char* kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kDynamicMedia = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// Lookups match namespace and name exactly, case included, and return the type as a lower-case
// key. With part23 set, some properties appear only then (Rating, corr, beatSpliceParams) and some
// change type: GPSMeasureMode goes from integer to text, and SupplementalCategories from text to
// bag text.
TEST(PredefinedTables, TypeLookupPicksTheConsultedTables) {
    struct Case {
        const char* ns;
        const char* name;
        bool part23;
        // nullopt means the property has no predefined entry for that part setting.
        std::optional<std::string_view> type;
    };
    const Case cases[] = {
        {kDc, "title", false, "lang alt"},
        {kDc, "creator", true, "seq propername"},
        {kDc, "Title", false, std::nullopt},  // case-sensitive
        {kXmp, "Rating", false, std::nullopt},
        {kXmp, "Rating", true, "real"},
        {kExif, "GPSMeasureMode", false, "integer"},
        {kExif, "GPSMeasureMode", true, "text"},  // the part-2/3 line wins
        {kPhotoshop, "SupplementalCategories", false, "text"},
        {kPhotoshop, "SupplementalCategories", true, "bag text"},
        {kPdfaId, "corr", false, std::nullopt},
        {kPdfaId, "corr", true, "text"},
        {kPdfaId, "part", false, "integer"},
        {kExif, "WhiteBalance", false, "integer"},  // last base exif line
        {kExif, "ApertureValue", false, "rational"},
        {"http://ns.adobe.com/xap/1.0/mm/", "History", false, "seq resourceevent"},
        {kDynamicMedia, "beatSpliceParams", true, "beatsplicestretch"},
        {kDynamicMedia, "beatSpliceParams", false, std::nullopt},
        {"http://ns.adobe.com/camera-raw-settings/1.0/", "ToneCurve", true, "seq text"},
        {"http://purl.org/dc/1.1/", "title", true, std::nullopt},  // callers normalize first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(predefined_xmp2004_type(c.ns, c.name, c.part23), c.type)
            << c.ns << c.name << " part23=" << c.part23;
    }
}

// Namespaces must match exactly, trailing slash included. The exif aux and DynamicMedia namespaces
// count only with part23 set, and neither the pdfuaid namespace nor the empty string is
// predefined.
TEST(PredefinedTables, NamespaceLookupIsExact) {
    EXPECT_TRUE(predefined_xmp2004_namespace(kExif, false));
    EXPECT_TRUE(predefined_xmp2004_namespace(kExif, true));
    EXPECT_FALSE(predefined_xmp2004_namespace(kExifAux, false));
    EXPECT_TRUE(predefined_xmp2004_namespace(kExifAux, true));
    EXPECT_FALSE(predefined_xmp2004_namespace("http://ns.adobe.com/exif/1.0", true));
    EXPECT_FALSE(predefined_xmp2004_namespace(kDynamicMedia, false));
    EXPECT_TRUE(predefined_xmp2004_namespace(kDynamicMedia, true));
    EXPECT_TRUE(predefined_xmp2004_namespace(kPdfaId, false));
    EXPECT_FALSE(predefined_xmp2004_namespace("http://www.aiim.org/pdfua/ns/id/", true));
    EXPECT_FALSE(predefined_xmp2004_namespace("", true));
}

// Keys are trimmed, lower-cased and stripped of any number of choice phrases in any letter case.
// An empty name or a bare choice becomes "text", and a bare Bag, Alt or Seq gains " text". For
// example, "Seq Closed Choice of ProperName" keeps "seq" and drops "closed choice of", giving "seq
// propername".
TEST(TypeKeys, DeclaredNamesNormalize) {
    const std::pair<const char*, const char*> cases[] = {
        {"Closed Choice of Integer", "integer"},
        {"Open Choice of Text", "text"},
        {"Seq Closed Choice of ProperName", "seq propername"},
        {"bag Choice of Text", "bag text"},
        {"Open Choice", "text"},
        {"Closed Choice", "text"},
        {"Choice", "text"},
        {"Lang Alt", "lang alt"},
        {" MIMEType ", "mimetype"},
        {"", "text"},
        {"Bag", "bag text"},
        {"Alt", "alt text"},
        {"Seq", "seq text"},
        {"Integer", "integer"},
        {"\tinteger\n", "integer"},
        {"\xC2\xA0integer", "\xC2\xA0integer"},  // only bytes up to U+0020 are trimmed
        {"Bag Lang Alt", "bag lang alt"},
        {"Cobalt", "cobalt text"},  // the container test looks at three characters only
        {"choice of choice of Real", "real"},
        {"Choice Of Text", "text"},
        {"İnteger", "i\xCC\x87nteger"},  // full lower-case mapping grows the text
    };
    for (const auto& [declared, key] : cases) {
        EXPECT_EQ(xmp_type_key(declared), key) << declared;
    }
}

// The list holds 28 sorted lower-case keys. The test pins the size, both ends and index 12, so
// adding a base type changes these expectations.
TEST(TypeKeys, BaseTypesAreTheFixedList) {
    const std::vector<std::string>& types = base_xmp_types();
    ASSERT_EQ(types.size(), 28u);
    EXPECT_EQ(types.front(), "agentname");
    EXPECT_EQ(types[12], "lang alt");
    EXPECT_EQ(types.back(), "xpath");
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
}

// Container words are peeled off before the lookup, repeatedly as in "seq seq Integer", and a bare
// Bag is read as bag text. "set" is not a container, so "set integer" is unknown. Custom types
// must be inserted in key form, as "my type" is here.
TEST(TypeKeys, KnownTypesSeeThroughContainers) {
    KnownTypes base(base_xmp_types().begin(), base_xmp_types().end());
    KnownTypes with_mine = base;
    with_mine.insert("my type");
    struct Case {
        const char* name;
        const KnownTypes* known;
        bool expected;
    };
    const Case cases[] = {
        {"Integer", &base, true},
        {"seq seq Integer", &base, true},
        {"Bag", &base, true},
        {"Lang Alt", &base, true},
        {"Bag Lang Alt", &base, true},
        {"Bag My Type", &base, false},
        {"Bag My Type", &with_mine, true},
        {"My Type", &with_mine, true},
        {"set integer", &base, false},
        {"Font", &base, false},
        {"Closed Choice of Text", &base, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmp_type_is_known(c.name, *c.known), c.expected) << c.name;
    }
    // "lang alt" is looked up as one key: a set holding only "alt" does not make it known, so the
    // alt inside lang alt is not treated as a container.
    KnownTypes only_lang_alt = {"lang alt"};
    EXPECT_TRUE(xmp_type_is_known("lang alt", only_lang_alt));
    KnownTypes only_alt = {"alt"};
    EXPECT_FALSE(xmp_type_is_known("lang alt", only_alt));
}

// Field types are looked up by exact, case-sensitive field name. "text" is not a structured type,
// and "Flash" finds nothing.
TEST(StructuredTypes, FieldsAndNamespaces) {
    auto history = structured_xmp_type("resourceevent");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->field_namespace, "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#");
    EXPECT_EQ(history->field_type("when"), "date");
    EXPECT_EQ(history->field_type("When"), std::nullopt);
    auto marker = structured_xmp_type("marker");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->field_type("startTime"), "any");
    // These lookups dereference without checking, so they rely on the colorant and
    // timescalestretch entries existing.
    EXPECT_EQ(structured_xmp_type("colorant")->field_type("B"), "integer");
    EXPECT_EQ(structured_xmp_type("timescalestretch")->field_type("quality"), "text");
    EXPECT_FALSE(structured_xmp_type("text"));
    EXPECT_FALSE(structured_xmp_type("Flash"));
}

// Accepted shapes are one to three degree digits, a comma and two minute digits. These are
// followed by either a comma and two second digits or a decimal fraction of minutes, ending in
// exactly one upper-case N, S, E or W. "52,3,15N" fails on the single minute digit, and
// "52,30,155N" on three second digits.
TEST(ScalarShapes, GpsCoordinates) {
    const std::pair<const char*, bool> cases[] = {
        {"52,30,15N", true},  {"52,30.25N", true},  {"152,30,15W", true}, {"2,30,15E", true},
        {"52,3,15N", false},  {"52,30,15n", false}, {"1522,30,15N", false}, {",30,15N", false},
        {"52;30,15N", false}, {"52,30,15", false},  {"52,30,155N", false},  {"", false},
        {"52,30,15NN", false}, {"52,30:15S", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(gps_coordinate(value), expected) << value;
    }
}

// Exactly one slash with a non-empty part on each side is required. Parameters, spaces and
// non-ASCII bytes are refused, while dots, hyphens, underscores and plus signs are allowed.
TEST(ScalarShapes, MimeTypes) {
    const std::pair<const char*, bool> cases[] = {
        {"application/pdf", true},     {"image/svg+xml", true}, {"a.b-c_d/x", true},
        {"application/", false},       {"/pdf", false},         {"text/plain/x", false},
        {"text/plain; charset=x", false}, {"text", false},      {"", false},
        {"te xt/plain", false},        {"text/pl\xC3\xA4in", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(mime_type(value), expected) << value;
    }
}

}  // namespace
}  // namespace dorv::metadata
