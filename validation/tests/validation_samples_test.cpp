// The validation driver over the shared sample files, and the decode-once guarantee.
#include "validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "rules_support.h"
#include "testing/samples.h"
#include "validation_fixtures.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;
using validation_fixtures::with_metadata;
using validation_fixtures::with_profile;
using validation_fixtures::xmp_packet;

// Every sample file, under its declared profile and under each of the nine profiles (one
// test each, so that the shards share the work), ends in a report, an answer or an error,
// never a crash; both modes end alike: where neither raises, the early-exit answer is
// exactly the report's compliance, and where one raises, the other raises an error of the
// same kind; the same bytes give the same report twice.
class SampleFilesTest : public ::testing::TestWithParam<std::optional<ValidationProfile>> {};

TEST_P(SampleFilesTest, EndCleanlyAndBothModesAgree) {
    namespace fs = std::filesystem;
    DORV_SAMPLES_DIR_OR_SKIP(samples);
    const fs::path root = samples;
    const std::optional<ValidationProfile> profile = GetParam();
    ValidationOptions options;
    options.profile = profile;
    if (profile == ValidationProfile::PdfUa1)
        options.limits = SafetyLimits::unlimited();
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pdf")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ++files;
        SCOPED_TRACE(entry.path().string());
        auto report = validation::validate_pdf_bytes(bytes, options);
        auto answer = validation::is_pdf_compliant_bytes(bytes, options);
        ASSERT_EQ(report.has_value(), answer.has_value())
            << (report ? answer.error() : report.error()).message();
        if (!report) {
            EXPECT_FALSE(report.error().message().empty());
            EXPECT_EQ(answer.error().kind(), report.error().kind())
                << answer.error().message() << " / " << report.error().message();
            continue;
        }
        EXPECT_EQ(*answer, report->is_compliant);
        if (profile == ValidationProfile::PdfA2b) {
            auto again = validation::validate_pdf_bytes(bytes, options);
            ASSERT_TRUE(again);
            EXPECT_EQ(json::write_report(*again), json::write_report(*report));
        }
    }
    EXPECT_GT(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SampleFilesTest,
    ::testing::Values(std::nullopt, ValidationProfile::PdfA1b, ValidationProfile::PdfA1a,
                      ValidationProfile::PdfA2b, ValidationProfile::PdfA2a,
                      ValidationProfile::PdfA2u, ValidationProfile::PdfA3b,
                      ValidationProfile::PdfA3a, ValidationProfile::PdfA3u,
                      ValidationProfile::PdfUa1),
    [](const ::testing::TestParamInfo<std::optional<ValidationProfile>>& info) {
        return info.param ? "profile_" + std::string(as_str(*info.param)) : std::string("declared");
    });

// ---------------------------------------------------------------------------
// Each stream is decoded once per validation

// Counts Document::decode() calls per stream content while alive.
class DecodeCounter {
  public:
    DecodeCounter() { pdf::set_decode_observer(&DecodeCounter::record, this); }
    DecodeCounter(const DecodeCounter&) = delete;
    DecodeCounter& operator=(const DecodeCounter&) = delete;
    ~DecodeCounter() { pdf::set_decode_observer(nullptr, nullptr); }
    const std::map<std::string, int>& counts() const { return counts_; }

  private:
    static void record(const pdf::Stream& stream, void* context) {
        ++static_cast<DecodeCounter*>(context)->counts_[std::string(stream.data())];
    }
    std::map<std::string, int> counts_;
};

TEST(DecodeOnceTest, MetadataProfilesAndSharedContentAreDecodedOnce) {
    // Two pages share one content stream; the second page adds one more. The XMP packet
    // and the output profile are read by preparation and by the inspections.
    const std::string packet =
        xmp_packet("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>");
    PdfBuilder fixture = with_metadata(packet, "0 0 m 10 10 l S");
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [6 0 R] >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>")
        .add(6, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>")
        .add(7, stream_body("/N 3", "output profile bytes"))
        .add(8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 9 0 R] >>")
        .add(9, stream_body("", "1 0 0 RG"));
    const std::string bytes = fixture.build();
    const std::map<std::string, int> once = {
        {packet, 1}, {"output profile bytes", 1}, {"0 0 m 10 10 l S", 1}, {"1 0 0 RG", 1}};

    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"full 2b",
         [&] {
             return validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfA2b))
                 .has_value();
         }},
        {"full declared",
         [&] {
             auto report = validation::validate_pdf_bytes(bytes, ValidationOptions{});
             if (!report)
                 ADD_FAILURE() << report.error().message();
             return report.has_value();
         }},
        {"full ua1",
         [&] {
             return validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfUa1))
                 .has_value();
         }},
        {"early exit 2b",
         [&] {
             return validation::is_pdf_compliant_bytes(bytes,
                                                       with_profile(ValidationProfile::PdfA2b))
                 .has_value();
         }},
    };
    for (const Case& c : cases) {
        const DecodeCounter counter;
        ASSERT_TRUE(c.run()) << c.name;
        for (const auto& [data, count] : counter.counts()) {
            EXPECT_EQ(count, 1) << c.name << ": " << data;
        }
        if (std::string_view(c.name).starts_with("full")) {
            EXPECT_EQ(counter.counts(), once) << c.name;
        }
    }
}

// One profile stream that is both the output intent's profile and a colour space's:
// the document summary decodes it, and the ICC stage reads the same result.
TEST(DecodeOnceTest, AnOutputProfileThatIsAlsoAColourSpaceProfileIsDecodedOnce) {
    const std::string packet =
        xmp_packet("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>");
    PdfBuilder fixture = with_metadata(packet, "/CS0 cs 0 0 0 sc 0 0 10 10 re f");
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [6 0 R] >>")
        .add(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
             "/Resources << /ColorSpace << /CS0 [/ICCBased 7 0 R] >> >> >>")
        .add(6, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>")
        .add(7, stream_body("/N 3", "short profile"));
    const std::string bytes = fixture.build();
    const DecodeCounter counter;
    auto report = validation::validate_pdf_bytes(bytes, with_profile(ValidationProfile::PdfA2b));
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(counter.counts().at("short profile"), 1);
    // Both stages judged the profile.
    const std::string json = json::write_report(*report);
    EXPECT_NE(json.find("ICC output profile is shorter"), std::string::npos);
    EXPECT_NE(json.find("ICCBased profile is too short"), std::string::npos) << json;
}

// One page that shows "AB" in the font /F1, object 10, which the caller adds.
PdfBuilder one_page_showing_font_10() {
    PdfBuilder fixture = validation_fixtures::one_page("BT /F1 12 Tf (AB) Tj ET");
    fixture.add(3,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 10 0 R >> >> >>");
    return fixture;
}

// A font program is read by the embedding check, the cmap checks and the glyph checks:
// all of them share one decode.
TEST(DecodeOnceTest, AnEmbeddedFontProgramIsDecodedOnce) {
    PdfBuilder fixture = one_page_showing_font_10();
    fixture
        .add(10,
             "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 65 /LastChar 66 "
             "/Widths [500 500] /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>")
        .add(11,
             "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontBBox [0 0 1 1] "
             "/ItalicAngle 0 /Ascent 1 /Descent 0 /CapHeight 1 /StemV 1 /FontFile2 12 0 R >>")
        .add(12, stream_body("/Length1 18", "font program bytes"));
    const std::string bytes = fixture.build();
    for (const ValidationProfile profile :
         {ValidationProfile::PdfA1b, ValidationProfile::PdfA2u, ValidationProfile::PdfUa1}) {
        const DecodeCounter counter;
        ASSERT_TRUE(validation::validate_pdf_bytes(bytes, with_profile(profile)).has_value());
        EXPECT_EQ(counter.counts().at("font program bytes"), 1) << to_string(profile);
    }
}

// A Type 3 glyph procedure is run by content execution and its declared width read by
// the font width check: both use one decode.
TEST(DecodeOnceTest, AShownType3GlyphProcedureIsDecodedOnce) {
    PdfBuilder fixture = one_page_showing_font_10();
    fixture
        .add(10,
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
             "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 66 /Widths [500 600] "
             "/Encoding << /Differences [65 /a /b] >> /CharProcs << /a 11 0 R /b 12 0 R >> >>")
        .add(11, stream_body("", "750 0 d0 0 0 10 10 re f"))
        .add(12, stream_body("", "600 0 0 0 10 10 d1 0 0 10 10 re f"));
    const std::string bytes = fixture.build();
    for (const ValidationProfile profile :
         {ValidationProfile::PdfA1b, ValidationProfile::PdfA2u, ValidationProfile::PdfUa1}) {
        const DecodeCounter counter;
        auto report = validation::validate_pdf_bytes(bytes, with_profile(profile));
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(counter.counts().at("750 0 d0 0 0 10 10 re f"), 1) << to_string(profile);
        EXPECT_EQ(counter.counts().at("600 0 0 0 10 10 d1 0 0 10 10 re f"), 1)
            << to_string(profile);
        // The width check still read both procedures' widths: only the first differs.
        const std::string json = json::write_report(*report);
        EXPECT_NE(
            json.find("has rendered Type3 byte 65 width 750.000 in its /CharProc but 500.000"),
            std::string::npos)
            << to_string(profile) << json;
        EXPECT_EQ(json.find("has rendered Type3 byte 66"), std::string::npos) << to_string(profile);
    }
}

}  // namespace
}  // namespace dorv
