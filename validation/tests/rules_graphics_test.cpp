// Output-intent, colour, graphics-state and XObject rules.
#include <gtest/gtest.h>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;

// Builds a dictionary-based output intent whose DestOutputProfile is a stream with the given ICC
// header. Leaving profile_id unset models a direct profile, which failure messages name "direct
// profile" instead of an object number and generation.
model::OutputIntentSummary intent(std::string subtype, std::optional<icc_header::IccHeader> header,
                                  std::optional<PdfObjectId> profile_id = std::nullopt) {
    model::OutputIntentSummary entry;
    entry.is_dictionary_based = true;
    entry.subtype = std::move(subtype);
    entry.dest_output_profile_is_stream = true;
    entry.dest_output_profile_id = profile_id;
    entry.dest_output_profile_header = std::move(header);
    return entry;
}

// An ICC header with device class, colour space, major version and a minor version of 0.
// Colour-space values are four-byte ICC signatures, hence the trailing space in "RGB " and "LAB ".
icc_header::IccHeader header(std::string color_space, uint8_t major = 2,
                             std::string device_class = "prtr") {
    return icc_header::IccHeader{std::move(device_class), std::move(color_space), major, 0};
}

// Wraps the entries in an otherwise default PdfDocument, so pdfa_output_color_space sees nothing
// but the intents.
std::optional<std::string> output_space(std::vector<model::OutputIntentSummary> entries) {
    model::PdfDocument document;
    document.output_intents_summary.entries = std::move(entries);
    return validation::pdfa_output_color_space(document);
}

// Only the subtypes GTS_PDFA1, GTS_PDFA2 and GTS_PDFA3 qualify, matched exactly. Each qualifying
// entry overwrites the previous result, so the last one decides.
TEST(OutputColorSpaceTest, LastQualifyingPdfaIntentDecides) {
    // No intents give no colour space.
    EXPECT_EQ(output_space({}), std::nullopt);
    // RGB then CMYK: the later CMYK entry wins.
    EXPECT_EQ(
        output_space({intent("GTS_PDFA1", header("RGB ")), intent("GTS_PDFA1", header("CMYK"))}),
        "CMYK");
    EXPECT_EQ(output_space({intent("GTS_PDFA2", header("GRAY"))}), "GRAY");
    EXPECT_EQ(output_space({intent("GTS_PDFA3", header("RGB "))}), "RGB ");
    // A bare GTS_PDFA, a later part number, a two-digit suffix and a PDF/X intent all leave the
    // result unset.
    EXPECT_EQ(output_space({intent("GTS_PDFA", header("RGB "))}), std::nullopt);
    EXPECT_EQ(output_space({intent("GTS_PDFA4", header("RGB "))}), std::nullopt);
    EXPECT_EQ(output_space({intent("GTS_PDFA10", header("RGB "))}), std::nullopt);
    EXPECT_EQ(output_space({intent("GTS_PDFX", header("RGB "))}), std::nullopt);
    // A later PDF/A intent without a readable header clears the earlier result.
    EXPECT_EQ(
        output_space({intent("GTS_PDFA1", header("RGB ")), intent("GTS_PDFA1", std::nullopt)}),
        std::nullopt);
    // A readable header is not enough: a DestOutputProfile that is not a stream disqualifies the
    // intent.
    model::OutputIntentSummary not_stream = intent("GTS_PDFA1", header("RGB "));
    not_stream.dest_output_profile_is_stream = false;
    EXPECT_EQ(output_space({not_stream}), std::nullopt);
}

// Output-intent cases. The version limit on the ICC header depends on the part, and problems found
// on several intents are merged into one failure.
const std::vector<RuleCase>& output_intent_cases() {
    static const std::vector<RuleCase> kCases = {
        {"version 4 profile fails under 1b",
         P::PdfA1b,
         [](Summaries& s) {
             // Major version 4 exceeds the part 1 limit. The message prefixes the profile object
             // as "30 0" and prints the version as major.minor.
             s.document.output_intents_summary.entries = {
                 intent("GTS_PDFA1", header("RGB ", 4), id(30))};
         },
         {{"PDFA1B-OUTPUTINTENT-001",
           "30 0: ICC output profile has class \"prtr\", colour space \"RGB \", and version 4.0",
           id(30)}}},
        {"version 4 profile passes under 2b",
         P::PdfA2b,
         [](Summaries& s) {
             // The same version 4 profile is accepted under part 2.
             s.document.output_intents_summary.entries = {
                 intent("GTS_PDFA1", header("RGB ", 4), id(30))};
         },
         {}},
        {"version 5 fails under 2b; a direct profile is named so",
         P::PdfA2b,
         [](Summaries& s) {
             // Version 5 exceeds the part 2 limit; with no profile_id the message says "direct
             // profile".
             s.document.output_intents_summary.entries = {intent("GTS_PDFA1", header("RGB ", 5))};
         },
         {{"PDFA2B-OUTPUTINTENT-001",
           "direct profile: ICC output profile has class \"prtr\", colour space \"RGB \", and "
           "version 5.0"}}},
        {"two bad profiles of any subtype: one failure, no identity, one check",
         P::PdfA1b,
         [](Summaries& s) {
             // A PDF/X intent still has its profile checked, and its decode error text appears
             // verbatim in the merged message.
             model::OutputIntentSummary unread = intent("GTS_PDFX", std::nullopt, id(31));
             unread.dest_output_profile_decode_error = "the profile stream cannot be decoded";
             // Three problems: an "scnr" class LAB profile, an undecodable stream and a missing
             // header. They are joined with "; " in entry order into one failure that carries no
             // object id, even though all three point at 31 0.
             s.document.output_intents_summary.entries = {
                 intent("GTS_PDFA1", header("LAB ", 2, "scnr"), id(31)), unread,
                 intent("GTS_PDFA1", std::nullopt, id(31))};
         },
         {{"PDFA1B-OUTPUTINTENT-001",
           "31 0: ICC output profile has class \"scnr\", colour space \"LAB \", and version 2.0; "
           "31 0: the profile stream cannot be decoded; 31 0: ICC output profile is shorter than "
           "the 20-byte header prefix required by this check"}}},
        {"profiles A, A, B: one identity failure naming A and B",
         P::PdfA3b,
         [](Summaries& s) {
             // Four intents reference 30 0, 30 0, 32 1 and 33 0. The identity failure names only
             // the first two distinct profiles, 30 0 and 32 1, and is attached to id(1).
             s.document.output_intents_summary.entries = {
                 intent("GTS_PDFA1", header("RGB "), id(30)),
                 intent("GTS_PDFA1", header("RGB "), id(30)),
                 intent("GTS_PDFA1", header("RGB "), id(32, 1)),
                 intent("GTS_PDFA1", header("RGB "), id(33))};
         },
         {{"PDFA3B-OUTPUTINTENT-IDENTITY-001",
           "output intents reference different indirect destination profiles: 30 0 and 32 1",
           id(1)}}},
        {"PDF/X profile reference: parts 2/3 only, first one",
         P::PdfA2u,
         [](Summaries& s) {
             // A default summary with only the subtype and the DestOutputProfileRef flag set; two
             // such entries still give a single failure.
             model::OutputIntentSummary x;
             x.subtype = "GTS_PDFX";
             x.dest_output_profile_ref_present = true;
             s.document.output_intents_summary.entries = {x, x};
         },
         {{"PDFA2U-OUTPUTINTENT-PROFILE-REF-001",
           "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry", id(1)}}},
        {"PDF/X profile reference ignored under 1b",
         P::PdfA1b,
         [](Summaries& s) {
             // Part 1 reports nothing for this flag, so the same entry passes.
             model::OutputIntentSummary x;
             x.subtype = "GTS_PDFX";
             x.dest_output_profile_ref_present = true;
             s.document.output_intents_summary.entries = {x};
         },
         {}},
    };
    return kCases;
}

// Colour cases: which ICC and DeviceN lists each part reads, how findings without an object get a
// location prefix, and device colour spaces checked against the output colour space.
const std::vector<RuleCase>& colour_cases() {
    static const std::vector<RuleCase> kCases = {
        {"ICC and DeviceN lists by part with their locations (1b)",
         P::PdfA1b,
         [](Summaries& s) {
             // Under 1b, failures_pdfa2, colorants and separations produce nothing. Findings
             // without an id gain a "direct profile: " or "direct DeviceN space: " prefix, while
             // the id(7) component finding keeps its plain text and identity.
             auto& c = s.in.icc_based;
             c.failures = {finding("bad input profile")};
             c.failures_pdfa2 = {finding("other")};
             c.component_failures = {finding("components", id(7))};
             c.invalid_devicen_components = {finding("nine colourants")};
             c.invalid_devicen_colorants = {finding("colorants")};
             c.inconsistent_separations = {finding("separation")};
         },
         {{"PDFA1B-DEVICEN-COMPONENTS-001", "direct DeviceN space: nine colourants"},
          {"PDFA1B-ICCBASED-001", "direct profile: bad input profile"},
          {"PDFA1B-ICCBASED-COMPONENTS-001", "components", id(7)}}},
        {"ICC and DeviceN lists by part with their locations (2b)",
         P::PdfA2b,
         [](Summaries& s) {
             // Under 2b the part 2 lists replace the part 1 ones: failures and
             // invalid_devicen_components give nothing, and the id(3) finding shows no prefix.
             // Colorants and separation consistency become rules here.
             auto& c = s.in.icc_based;
             c.failures = {finding("bad input profile")};
             c.failures_pdfa2 = {finding("v5 profile", id(3))};
             c.invalid_devicen_components = {finding("nine colourants")};
             c.invalid_devicen_components_pdfa2 = {finding("33 colourants")};
             c.invalid_devicen_colorants = {finding("colorants")};
             c.inconsistent_separations = {finding("separation")};
         },
         {{"PDFA2B-DEVICEN-COLORANTS-001", "direct DeviceN space: colorants"},
          {"PDFA2B-DEVICEN-COMPONENTS-001", "direct DeviceN space: 33 colourants"},
          {"PDFA2B-ICCBASED-001", "v5 profile", id(3)},
          {"PDFA2B-SEPARATION-CONSISTENCY-001", "separation"}}},
        {"device colour without output intent",
         P::PdfA1b,
         [](Summaries& s) {
             // No output intent exists here, so each device space fails. The messages differ by
             // space, and the RGB and CMYK ones print the absent colour space as None.
             s.in.icc_based.device_rgb_context = "page 1 content";
             s.in.icc_based.device_cmyk_context = "form 4 0";
             s.in.icc_based.device_gray_context = "page 2";
         },
         {{"PDFA1B-DEVICE-CMYK-001",
           "DeviceCMYK is selected in form 4 0, but the PDF/A-1 output colour space is None"},
          {"PDFA1B-DEVICE-GRAY-001",
           "DeviceGray is selected in page 2, but no PDF/A-1 output colour space is defined"},
          {"PDFA1B-DEVICE-RGB-001",
           "DeviceRGB is selected in page 1 content, but the PDF/A-1 output colour space is "
           "None"}}},
        {"RGB then CMYK intents: CMYK decides",
         P::PdfA2b,
         [](Summaries& s) {
             // Following the last-intent rule, the output colour space is CMYK. DeviceCMYK and
             // DeviceGray pass, and only the DeviceRGB use fails, with the value shown as
             // Some("CMYK").
             s.document.output_intents_summary.entries = {intent("GTS_PDFA1", header("RGB ")),
                                                          intent("GTS_PDFA1", header("CMYK"))};
             s.in.icc_based.device_rgb_context = "page 1";
             s.in.icc_based.device_cmyk_context = "page 1";
             s.in.icc_based.device_gray_context = "page 1";
         },
         {{"PDFA2B-DEVICE-RGB-001",
           "DeviceRGB is selected in page 1, but the PDF/A-1 output colour space is "
           "Some(\"CMYK\")"}}},
    };
    return kCases;
}

// Graphics-state, transparency and content cases, covering both the part-dependent lists and the
// content-level checks that build their own messages.
const std::vector<RuleCase>& graphics_cases() {
    static const std::vector<RuleCase> kCases = {
        {"graphics lists under 1b",
         P::PdfA1b,
         [](Summaries& s) {
             // Every list is set, yet part 1 reports only nine of them. Halftones, HTP, missing
             // group colour spaces, the part 2 blend modes, overprint and inherited resources give
             // nothing.
             auto& g = s.in.graphics;
             g.transfer_functions = {finding("TR")};
             g.transfer_functions_2 = {finding("TR2")};
             g.rendering_intents = {finding("RI")};
             g.extgstate_soft_masks = {finding("SMask")};
             g.xobject_soft_masks = {finding("xSMask")};
             g.transparency_groups = {finding("group")};
             g.transparency_groups_missing_cs = {finding("group cs")};
             g.pages_with_transparency_missing_cs = {finding("page cs")};
             g.blend_modes = {finding("BM1")};
             g.blend_modes_pdfa2 = {finding("BM2")};
             g.stroke_alpha = {finding("CA")};
             g.fill_alpha = {finding("ca")};
             g.extgstate_htp = {finding("HTP")};
             g.halftone_types = {finding("HT")};
             g.halftone_names = {finding("HN")};
             g.halftone_transfer_functions = {finding("HTF")};
             s.in.content.icc_cmyk_overprint = {finding("OP")};
             s.in.content.inherited_resources = {finding("inherited")};
         },
         {{"PDFA1B-EXTGSTATE-BLEND-MODE-001", "BM1"},
          {"PDFA1B-EXTGSTATE-FILL-ALPHA-001", "ca"},
          {"PDFA1B-EXTGSTATE-SMASK-001", "SMask"},
          {"PDFA1B-EXTGSTATE-STROKE-ALPHA-001", "CA"},
          {"PDFA1B-EXTGSTATE-TR-001", "TR"},
          {"PDFA1B-EXTGSTATE-TR2-001", "TR2"},
          {"PDFA1B-RENDERING-INTENT-001", "RI"},
          {"PDFA1B-TRANSPARENCY-GROUP-001", "group"},
          {"PDFA1B-XOBJECT-SMASK-001", "xSMask"}}},
        {"graphics lists under 3a without output intent",
         P::PdfA3a,
         [](Summaries& s) {
             // Under 3a the blend-mode rule reads blend_modes_pdfa2, while soft masks and stroke
             // alpha give nothing. The group and page missing-colour-space lists both fail one
             // rule, because no output intent is present.
             auto& g = s.in.graphics;
             g.extgstate_soft_masks = {finding("SMask")};
             g.transparency_groups_missing_cs = {finding("group cs")};
             g.pages_with_transparency_missing_cs = {finding("page cs")};
             g.blend_modes = {finding("BM1")};
             g.blend_modes_pdfa2 = {finding("BM2")};
             g.stroke_alpha = {finding("CA")};
             g.extgstate_htp = {finding("HTP")};
             g.halftone_types = {finding("HT")};
             g.halftone_names = {finding("HN")};
             g.halftone_transfer_functions = {finding("HTF")};
             s.in.content.icc_cmyk_overprint = {finding("OP")};
             s.in.content.inherited_resources = {finding("inherited")};
         },
         {{"PDFA3A-CONTENT-RESOURCES-001", "inherited"},
          {"PDFA3A-EXTGSTATE-BLEND-MODE-001", "BM2"},
          {"PDFA3A-EXTGSTATE-HTP-001", "HTP"},
          {"PDFA3A-HALFTONE-NAME-001", "HN"},
          {"PDFA3A-HALFTONE-TRANSFER-FUNCTION-001", "HTF"},
          {"PDFA3A-HALFTONE-TYPE-001", "HT"},
          {"PDFA3A-ICCBased-CMYK-OVERPRINT-001", "OP"},
          {"PDFA3A-TRANSPARENCY-GROUP-CS-001", "group cs"},
          {"PDFA3A-TRANSPARENCY-GROUP-CS-001", "page cs"}}},
        {"transparency colour-space lists ignored with an output intent",
         P::PdfA2b,
         [](Summaries& s) {
             // Adding a PDF/A output intent removes both missing-colour-space failures.
             s.document.output_intents_summary.entries = {intent("GTS_PDFA1", header("RGB "))};
             s.in.graphics.transparency_groups_missing_cs = {finding("group cs")};
             s.in.graphics.pages_with_transparency_missing_cs = {finding("page cs")};
         },
         {}},
        {"content-level direct rules: operators in byte order",
         P::PdfA1b,
         [](Summaries& s) {
             // Each operator is paired with a context. The message sorts the pairs by operator
             // bytes and joins "op: context" items with "; ", so Ab comes before BX.
             s.in.content.undefined_operators = {{"BX", "page 1"}, {"Ab", "page 2"}};
             // These direct contexts are placed into fixed sentences rather than reported as
             // findings.
             s.in.content.inline_image_lzw_context = "inline image 1";
             s.in.content.inline_image_interpolate_context = "inline image 2";
         },
         {{"PDFA1B-CONTENT-OPERATOR-001",
           "content uses operators not defined by PDF 1.4: Ab: page 2; BX: page 1"},
          {"PDFA1B-IMAGE-INTERPOLATE-001",
           "inline image 2 sets the forbidden true inline-image interpolation flag"},
          {"PDFA1B-INLINE-IMAGE-LZW-001",
           "inline image 1 declares the forbidden LZW inline-image filter"}}},
        {"operator bytes compare unsigned: a non-ASCII operator sorts after z",
         P::PdfA2b,
         [](Summaries& s) {
             // The first byte, 0xC3, is above 'z' (0x7A) only when bytes compare unsigned; a
             // signed char comparison would put this operator first.
             s.in.content.undefined_operators = {{"\xC3\xA9", "page 2"}, {"z", "page 1"}};
         },
         {{"PDFA2B-CONTENT-OPERATOR-001",
           "content uses operators not defined by PDF 1.4: z: page 1; \xC3\xA9: page 2"}}},
    };
    return kCases;
}

// XObject cases: how OPI and PostScript forms split or merge by part, which image lists each part
// reads, and the fixed JPEG 2000 failure slots.
const std::vector<RuleCase>& xobject_cases() {
    static const std::vector<RuleCase> kCases = {
        {"OPI and PostScript forms under 1b: two rules",
         P::PdfA1b,
         [](Summaries& s) {
             // Part 1 gives each list its own rule and keeps each finding's identity.
             s.in.xobjects.form_opi = {finding("form OPI", id(3))};
             s.in.xobjects.form_postscript = {finding("form PS", id(4))};
         },
         {{"PDFA1B-FORM-POSTSCRIPT-001", "form PS", id(4)},
          {"PDFA1B-XOBJECT-OPI-001", "form OPI", id(3)}}},
        {"under 1b the form OPI failure precedes the image OPI failure",
         P::PdfA1b,
         [](Summaries& s) {
             // Both OPI lists feed the same rule, and the form failure is expected before the
             // image one.
             s.in.xobjects.image_opi = {finding("image OPI", id(5))};
             s.in.xobjects.form_opi = {finding("form OPI", id(3))};
         },
         {{"PDFA1B-XOBJECT-OPI-001", "form OPI", id(3)},
          {"PDFA1B-XOBJECT-OPI-001", "image OPI", id(5)}}},
        {"OPI and PostScript forms under 2b: one joined failure",
         P::PdfA2b,
         [](Summaries& s) {
             // Part 2 merges the two form lists into one FORM-POSTSCRIPT failure with the first
             // description, no identity and a count of 2.
             s.in.xobjects.form_opi = {finding("form OPI", id(3))};
             s.in.xobjects.form_postscript = {finding("form PS", id(4))};
         },
         {{"PDFA2B-FORM-POSTSCRIPT-001", "form OPI"}},
         2},
        {"image lists and JPEG 2000 under 3u",
         P::PdfA3u,
         [](Summaries& s) {
             // Under 3u the part 2 bit-depth list replaces the part 1 one, and the inline
             // interpolation context joins the image interpolation rule as a second failure.
             auto& x = s.in.xobjects;
             x.image_alternates = {finding("alt")};
             x.image_opi = {finding("image OPI")};
             x.image_interpolate = {finding("interp")};
             x.image_bits_per_component = {finding("bpc1")};
             x.image_bits_per_component_pdfa2 = {finding("bpc2")};
             x.mask_bits_per_component = {finding("mask")};
             x.form_reference = {finding("ref")};
             x.postscript_xobject = {finding("ps")};
             // Fills every JPEG 2000 slot with its index. The expectations tie slot 0 to channels,
             // 1 to colour specs, 2 to colour method, 3 to colour space and 4 to bit depth.
             for (std::size_t i = 0; i < x.jpeg2000_failures.size(); ++i) {
                 x.jpeg2000_failures[i] = {finding("jp2 " + std::to_string(i))};
             }
             s.in.content.inline_image_interpolate_context = "inline image";
         },
         {{"PDFA3U-FORM-REFERENCE-001", "ref"},
          {"PDFA3U-IMAGE-ALTERNATES-001", "alt"},
          {"PDFA3U-IMAGE-BPC-001", "bpc2"},
          {"PDFA3U-IMAGE-INTERPOLATE-001", "interp"},
          {"PDFA3U-IMAGE-INTERPOLATE-001",
           "inline image sets the forbidden true inline-image interpolation flag"},
          {"PDFA3U-IMAGE-MASK-BPC-001", "mask"},
          {"PDFA3U-JPEG2000-BIT-DEPTH-001", "jp2 4"},
          {"PDFA3U-JPEG2000-CHANNELS-001", "jp2 0"},
          {"PDFA3U-JPEG2000-COLOR-METHOD-001", "jp2 2"},
          {"PDFA3U-JPEG2000-COLOR-SPACE-001", "jp2 3"},
          {"PDFA3U-JPEG2000-COLOR-SPECS-001", "jp2 1"},
          {"PDFA3U-XOBJECT-OPI-001", "image OPI"},
          {"PDFA3U-XOBJECT-POSTSCRIPT-001", "ps"}}},
        {"JPEG 2000 and part 1 image depth under 1a",
         P::PdfA1a,
         [](Summaries& s) {
             // Under 1a the bit-depth failure is reported with the 1B rule id, and both the part 2
             // list and JPEG 2000 slot 0 give nothing.
             s.in.xobjects.image_bits_per_component = {finding("bpc1")};
             s.in.xobjects.image_bits_per_component_pdfa2 = {finding("bpc2")};
             s.in.xobjects.jpeg2000_failures[0] = {finding("jp2")};
         },
         {{"PDFA1B-IMAGE-BPC-001", "bpc1"}}},
    };
    return kCases;
}

// Each Table test hands its cases to expect_case one after another.
TEST(OutputIntentRulesTest, Table) {
    for (const RuleCase& c : output_intent_cases())
        expect_case(c);
}

TEST(ColourRulesTest, Table) {
    for (const RuleCase& c : colour_cases())
        expect_case(c);
}

TEST(GraphicsRulesTest, Table) {
    for (const RuleCase& c : graphics_cases())
        expect_case(c);
}

TEST(XObjectRulesTest, Table) {
    for (const RuleCase& c : xobject_cases())
        expect_case(c);
}

}  // namespace
}  // namespace dorv::testing
