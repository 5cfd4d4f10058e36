/*
 * Exercises document_features::inspect, which takes a loaded document, its page list, safety
 * limits, a FeatureDemand bit set and a callback that validates embedded PDF bytes. It returns
 * either a DocumentFeatureSummary of catalog facts and finding lists or a PdfError. Fixtures are
 * built with PdfBuilder and loaded strictly, their pages are collected through the catalog and
 * page tree, and then they are inspected. Any limit that trips, such as reference depth, object
 * count or decoded size, fails the whole stage. The name-tree walk is also driven alone to compare
 * replaying shared parts with walking them again, and a global decode observer counts how often
 * embedded PDFs are validated.
 */
#include "document_features.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog.h"
#include "optional_content.h"
#include "page_tree.h"
#include "testing/pdf_files.h"
#include "validation.h"

namespace dorv {
namespace {

using testing::PdfBuilder;
using testing::stream_body;
using FD = model::FeatureDemand;
using P = ValidationProfile;

// Keeps only the description of each finding, in order, so lists can be compared as text without
// their object ids.
std::vector<std::string> descriptions(const std::vector<RuleFailure>& findings) {
    std::vector<std::string> out;
    for (const RuleFailure& finding : findings)
        out.push_back(finding.description);
    return out;
}

// Embedded PDF files are checked by the driver, as in a validation.
Expected<ComplianceResult, ValidationError> driver_check(std::string_view bytes,
                                                         ValidationProfile profile,
                                                         const SafetyLimits& limits) {
    // Passed to inspect as the validator of embedded PDF bytes, so a nested document goes through
    // the same lazy validation as a top-level one.
    return validation::validate_bytes_lazy(bytes, profile, limits);
}

// Runs the stage over a fixture with the page list of its page tree.
Expected<DocumentFeatureSummary, PdfError> inspect_fixture(const PdfBuilder& fixture, FD demand,
                                                           const SafetyLimits& limits = {}) {
    // A fixture that fails to load becomes an UnexpectedObject error labelled "fixture". A missing
    // catalog or page tree only leaves the page list empty, and the stage still runs.
    auto document = testing::load_strict(fixture.build());
    if (!document)
        return Unexpected(PdfError(PdfError::UnexpectedObject{"fixture"}));
    std::vector<PageEntry> pages;
    auto catalog = catalog::resolve_catalog(*document, limits);
    // Both the result and the catalog it may hold must be present before the catalog's dictionary
    // is used.
    if (catalog && *catalog) {
        auto collected = page_tree::collect_pages(*document, *(*catalog)->dictionary, limits);
        if (collected)
            pages = std::move(*collected);
    }
    return document_features::inspect(*document, pages, limits, demand, driver_check);
}

DocumentFeatureSummary summary_of(const PdfBuilder& fixture, FD demand,
                                  const SafetyLimits& limits = {}) {
    // On an error the failure is recorded with its message and a default summary is returned, so
    // the test's later expectations still run.
    auto summary = inspect_fixture(fixture, demand, limits);
    EXPECT_TRUE(summary) << (summary ? "" : summary.error().message());
    return summary ? *summary : DocumentFeatureSummary{};
}

// Catalog 1, pages node 2, page 3; `catalog`, `pages` and `page` are extra entries.
PdfBuilder one_page(const std::string& catalog, const std::string& pages = "",
                    const std::string& page = "/MediaBox [0 0 612 792]") {
    PdfBuilder fixture;
    // The page's default /MediaBox has a valid size, so the box checks stay quiet unless a test
    // passes its own `page` entries.
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages + " >>")
        .add(3, "<< /Type /Page /Parent 2 0 R " + page + " >>");
    return fixture;
}

// ---------------------------------------------------------------------------
// Catalog facts

TEST(DocumentFeaturesTest, CatalogFacts) {
    // /MarkInfo reached through a reference records object 9, while the direct /ViewerPreferences
    // leaves its id empty. /Suspects 1 is not a boolean, so it reads as unknown. An empty
    // /Requirements array is still reported.
    PdfBuilder fixture = one_page(
        "/MarkInfo 9 0 R /ViewerPreferences << /DisplayDocTitle true >> /Lang null "
        "/AcroForm << /Fields [] >> /Requirements [] /NeedsRendering true");
    fixture.add(9, "<< /Marked true /Suspects 1 >>");
    const DocumentFeatureSummary summary = summary_of(fixture, FD{});
    EXPECT_EQ(summary.catalog_id, (PdfObjectId{1, 0}));
    EXPECT_EQ(summary.mark_info_object_id, (PdfObjectId{9, 0}));
    EXPECT_TRUE(summary.mark_info_is_dictionary);
    EXPECT_EQ(summary.marked, true);
    EXPECT_EQ(summary.suspects, std::nullopt);  // not a boolean
    EXPECT_EQ(summary.viewer_preferences_object_id, std::nullopt);
    EXPECT_TRUE(summary.viewer_preferences_is_dictionary);
    EXPECT_EQ(summary.display_doc_title, true);
    EXPECT_FALSE(summary.catalog_contains_lang);  // null reads as absent
    EXPECT_TRUE(summary.catalog_has_acro_form);
    EXPECT_TRUE(summary.catalog_has_action_candidates);
    EXPECT_EQ(descriptions(summary.catalog_with_requirements),
              std::vector<std::string>{"document catalog contains /Requirements"});
    EXPECT_EQ(
        descriptions(summary.catalog_with_needs_rendering),
        std::vector<std::string>{"document catalog contains a non-false /NeedsRendering value"});
}

// A stream is not a dictionary even if its dictionary holds /Marked, so the id is kept but /Marked
// is not read.
TEST(DocumentFeaturesTest, MarkInfoStreamIsNoDictionary) {
    PdfBuilder fixture = one_page("/MarkInfo 9 0 R");
    fixture.add(9, stream_body("/Marked true", ""));
    const DocumentFeatureSummary summary = summary_of(fixture, FD{});
    EXPECT_EQ(summary.mark_info_object_id, (PdfObjectId{9, 0}));
    EXPECT_FALSE(summary.mark_info_is_dictionary);
    EXPECT_EQ(summary.marked, std::nullopt);
}

// Object 1 is a /Pages node, not a catalog. Even with demand bits 0xFFFF, nothing but catalog_id
// is filled in, and its /NeedsRendering is not reported.
TEST(DocumentFeaturesTest, NoUsableCatalogGivesTheDefaultSummary) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Pages /Kids [] /Count 0 /NeedsRendering true >>");
    DocumentFeatureSummary expected;
    expected.catalog_id = PdfObjectId{1, 0};
    EXPECT_EQ(summary_of(fixture, FD{0xFFFF}), expected);
}

// Any value other than false or null is reported, the integer 0 included. "9 0 R" is reported
// although object 9 holds false, so the reference is not followed.
TEST(DocumentFeaturesTest, NeedsRenderingValues) {
    const struct {
        const char* value;
        bool finding;
    } cases[] = {{"false", false}, {"null", false}, {"true", true}, {"0", true}, {"9 0 R", true}};
    for (const auto& c : cases) {
        PdfBuilder fixture = one_page(std::string("/NeedsRendering ") + c.value);
        fixture.add(9, "false");
        EXPECT_EQ(summary_of(fixture, FD{}).catalog_with_needs_rendering.size(),
                  c.finding ? 1u : 0u)
            << c.value;
    }
}

// Each of the three entries leads into the cycle from 9 to 10 and back, and the stage returns
// ReferenceDepth instead of a summary.
TEST(DocumentFeaturesTest, ReferenceCyclesEndTheStage) {
    for (const char* entry : {"/MarkInfo 9 0 R", "/Names 9 0 R", "/OCProperties 9 0 R"}) {
        PdfBuilder fixture = one_page(entry);
        fixture.add(9, "10 0 R").add(10, "9 0 R");
        auto summary = inspect_fixture(fixture, FD::for_profile(P::PdfA2b));
        ASSERT_FALSE(summary) << entry;
        EXPECT_TRUE(summary.error().is<PdfError::ReferenceDepth>()) << entry;
    }
}

// ---------------------------------------------------------------------------
// Page boxes and presentation steps

TEST(DocumentFeaturesTest, PageBoxSizes) {
    // A box is reported when its width or height, taken as the absolute difference of its corners,
    // is out of range: 2 fails, 3 passes, 14400 passes and 14400.5 fails. A wrong number of
    // entries or a non-array fails, but a non-number entry such as "(x)" gives no finding. Boxes
    // are inherited from the /Pages node, and findings come in MediaBox, CropBox, BleedBox, ArtBox
    // order whatever the dictionary order.
    const struct {
        const char* pages;  // entries of the /Pages node
        const char* page;   // entries of the page
        std::vector<std::string> findings;
    } cases[] = {
        {"", "/MediaBox [0 0 2 800]", {"page 1 has an invalid /MediaBox size"}},
        {"", "/MediaBox [0 0 14400 14400]", {}},
        {"", "/MediaBox [0 0 3 3.0]", {}},
        {"", "/MediaBox [0 0 14400.5 100]", {"page 1 has an invalid /MediaBox size"}},
        {"", "/MediaBox [100 100 0 0]", {}},  // absolute differences
        {"", "/MediaBox [0 0 612]", {"page 1 has an invalid /MediaBox size"}},
        {"", "/MediaBox 5", {"page 1 has an invalid /MediaBox size"}},
        {"", "/MediaBox [0 0 612 (x)]", {}},
        {"/MediaBox [0 0 2 2]", "", {"page 1 has an invalid /MediaBox size"}},
        {"/TrimBox [0 0 1 1]", "/MediaBox [0 0 612 792]", {"page 1 has an invalid /TrimBox size"}},
        // A null box is an absent one: the inherited box applies, or none.
        {"/MediaBox [0 0 612 792]", "/MediaBox null", {}},
        {"/MediaBox [0 0 2 2]", "/MediaBox null", {"page 1 has an invalid /MediaBox size"}},
        {"", "/MediaBox null /CropBox 7 0 R", {}},  // a missing object is null
        {"", "/MediaBox [0 0 612 792] /CropBox 8 0 R", {}},
        // 2^24 + 1 is held as 2^24 in single precision.
        {"", "/MediaBox [16777217 0 16791616 3]", {}},
        {"",
         "/CropBox [0 0 1 1] /BleedBox [0 0 1 1] /ArtBox [0 0 1 1] /MediaBox [0 0 1 1]",
         {"page 1 has an invalid /MediaBox size", "page 1 has an invalid /CropBox size",
          "page 1 has an invalid /BleedBox size", "page 1 has an invalid /ArtBox size"}},
        {"", "/MediaBox [0 0 612 792] /PresSteps << >>", {}},
    };
    // Object 8 is null and object 7 is absent, and each leaves the /CropBox as no box. In the
    // single-precision case the width is 16791616 - 16777216 = 14400 and the height is 3, both on
    // the edges of the range.
    for (const auto& c : cases) {
        PdfBuilder fixture = one_page("", c.pages, c.page);
        fixture.add(8, "null").add(9, "[0 0 1 1]");
        EXPECT_EQ(descriptions(summary_of(fixture, FD{}).invalid_page_boundaries), c.findings)
            << c.pages << " | " << c.page;
    }
}

// The page list is given by hand, and object 4 does not exist, yet pages are numbered by list
// position, so the findings name pages 1 and 3. Page 1's /PresSteps points at the missing object 9
// and is still reported, as is the empty dictionary on page 3. Both pages also inherit the /Pages
// node's undersized box.
TEST(DocumentFeaturesTest, PagesAreNumberedByPosition) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 1 1] >>")
        .add(3, "<< /Type /Page /Parent 2 0 R /PresSteps 9 0 R >>")
        .add(5, "<< /Type /Page /Parent 2 0 R /PresSteps << >> >>");
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    const std::vector<PageEntry> pages = {PageEntry::indirect({3, 0}), PageEntry::indirect({4, 0}),
                                          PageEntry::indirect({5, 0})};
    auto summary = document_features::inspect(*document, pages, SafetyLimits{}, FD{}, driver_check);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->pages_with_pres_steps,
              (std::vector<RuleFailure>{{"page 1 contains /PresSteps", PdfObjectId{3, 0}},
                                        {"page 3 contains /PresSteps", PdfObjectId{5, 0}}}));
    EXPECT_EQ(descriptions(summary->invalid_page_boundaries),
              (std::vector<std::string>{"page 1 has an invalid /MediaBox size",
                                        "page 3 has an invalid /MediaBox size"}));
}

// page_boundary_size climbs /Parent to find an inherited box. Objects 2 and 3 name each other and
// neither holds a box, so the climb stops with ReferenceDepth.
TEST(DocumentFeaturesTest, PageBoxParentCycleIsAnError) {
    PdfBuilder fixture;
    fixture.add(1, "<< /Type /Catalog >>")
        .add(2, "<< /Parent 3 0 R >>")
        .add(3, "<< /Parent 2 0 R >>");
    auto document = testing::load_strict(fixture.build());
    ASSERT_TRUE(document);
    const pdf::Dictionary& page = document->find({2, 0})->as_dict();
    auto size = document_features::page_boundary_size(*document, page, SafetyLimits{}, "MediaBox");
    ASSERT_FALSE(size);
    EXPECT_TRUE(size.error().is<PdfError::ReferenceDepth>());
}

// ---------------------------------------------------------------------------
// MIME types

TEST(DocumentFeaturesTest, MimeTypeGrammar) {
    // A valid value is a type, "/" and a subtype, both nonempty and made of ASCII letters, digits,
    // ".", "+", "_" or "-". A second slash, a space, parameters after ";" or a non-ASCII byte
    // makes the value invalid.
    const struct {
        const char* value;
        bool valid;
    } cases[] = {
        {"application/pdf", true},
        {"text/plain", true},
        {"x/y", true},
        {"A.B/c+d", true},
        {"a_b/c-d", true},
        {"application/", false},
        {"/pdf", false},
        {"application/pdf/x", false},
        {"application/pd f", false},
        {"text/plain;charset=utf-8", false},
        {"pdf", false},
        {"", false},
        {"/", false},
        {"t\xC3\xA9xt/plain", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(document_features::is_mime_type(c.value), c.valid) << c.value;
    }
}

// ---------------------------------------------------------------------------
// Optional content

TEST(DocumentFeaturesTest, OptionalContentFindings) {
    // names_only turns on the name checks alone, and all adds the /Order check; /AS entries are
    // reported under either. A missing /Name, an empty string or a name object in its place counts
    // as missing. Configurations are numbered among those read, with /D as 0 when present, so a
    // /Configs entry pointing at the missing object 99 takes no number.
    const FD names_only{FD::kOptionalContentNames};
    const FD all{FD::kOptionalContentNames | FD::kOptionalContentOrders};
    using Lists = std::vector<std::vector<std::string>>;  // missing, duplicate, order, /AS
    const struct {
        const char* properties;
        FD demand;
        Lists expected;
    } cases[] = {
        {"<< /D << /Name (Default) >> /Configs [<< /Name (Default) >>] >>",
         all,
         {{}, {"optional-content configuration 1 duplicates /Name Default"}, {}, {}}},
        {"<< /D << /Name (Default) >> /Configs [<< /Name (Default) >>] >>",
         names_only,
         {{}, {}, {}, {}}},
        {"<< /D << >> >>",
         all,
         {{"optional-content configuration 0 has no nonempty /Name"}, {}, {}, {}}},
        {"<< /D << /Name () >> >>",
         all,
         {{"optional-content configuration 0 has no nonempty /Name"}, {}, {}, {}}},
        {"<< /D << /Name /Default >> >>",
         all,
         {{"optional-content configuration 0 has no nonempty /Name"}, {}, {}, {}}},
        {"<< /Configs [99 0 R << /Name (B) /AS [] >>] >>",
         all,
         {{}, {}, {}, {"optional-content configuration 0 contains /AS"}}},
        {"<< /OCGs [5 0 R 6 0 R] /D << /Name (A) /Order [5 0 R [(Label) 6 0 R]] >> >>",
         all,
         {{}, {}, {}, {}}},
        {"<< /OCGs [5 0 R 6 0 R] /D << /Name (A) /Order [] >> >>",
         all,
         {{}, {}, {"optional-content configuration 0 /Order omits an OCG"}, {}}},
        {"<< /OCGs [5 0 R 6 0 R] /D << /Name (A) /Order [] >> >>", names_only, {{}, {}, {}, {}}},
        // One /Order shared by configurations, or one configuration listed twice: each
        // reading of it gives its finding.
        {"<< /OCGs [5 0 R 6 0 R] /D << /Name (A) /Order 7 0 R >> /Configs [<< /Name (B) /Order "
         "7 0 R >> << /Name (C) /Order 8 0 R >> << /Name (D) /Order 7 0 R >>] >>",
         all,
         {{},
          {},
          {"optional-content configuration 0 /Order omits an OCG",
           "optional-content configuration 1 /Order omits an OCG",
           "optional-content configuration 3 /Order omits an OCG"},
          {}}},
        {"<< /OCGs [5 0 R 6 0 R] /D << /Name (A) /Order 8 0 R >> /Configs [9 0 R 9 0 R] >>",
         all,
         {{},
          {"optional-content configuration 2 duplicates /Name E"},
          {"optional-content configuration 1 /Order omits an OCG",
           "optional-content configuration 2 /Order omits an OCG"},
          {}}},
        {"<< /OCGs [5 0 R 6 0 R] /D << /Name (A) >> >>", all, {{}, {}, {}, {}}},
        {"<< /OCGs [<< /Type /OCG >>] /D << /Name (A) /Order [] >> >>", all, {{}, {}, {}, {}}},
        {"<< /D << /Name (A) /AS [] >> >>",
         names_only,
         {{}, {}, {}, {"optional-content configuration 0 contains /AS"}}},
        {"<< /D << /Name (A) /AS null >> >>", all, {{}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        // Objects 5 and 6 are the groups, 7 is an /Order holding only 5, and 8 holds 6 and,
        // nested, 5. Object 9 is a configuration named E whose /Order lacks 5. Traced: every
        // configuration that uses 7 omits 6 and is reported each time it is read, while 8 covers
        // both groups. Object 9 listed twice gives two /Order findings and a duplicate of E. A
        // direct group in /OCGs is not required in /Order.
        PdfBuilder fixture = one_page(std::string("/OCProperties ") + c.properties);
        fixture.add(5, "<< /Type /OCG /Name (a) >>")
            .add(6, "<< /Type /OCG /Name (b) >>")
            .add(7, "[5 0 R]")
            .add(8, "[6 0 R [5 0 R]]")
            .add(9, "<< /Name (E) /Order [6 0 R] >>");
        const DocumentFeatureSummary summary = summary_of(fixture, c.demand);
        const Lists got = {descriptions(summary.optional_content_missing_names),
                           descriptions(summary.optional_content_duplicate_names),
                           descriptions(summary.optional_content_invalid_orders),
                           descriptions(summary.optional_content_as_entries)};
        EXPECT_EQ(got, c.expected) << c.properties << " demand " << c.demand.bits;
        // /OCProperties is present in every case, so contains_optional_content is set whatever
        // else is found.
        EXPECT_TRUE(summary.contains_optional_content);
    }
}

// ---------------------------------------------------------------------------
// Permissions and signature references

TEST(DocumentFeaturesTest, PermissionsAndDocMdp) {
    // Object 7: a signature whose /Reference holds two reference dictionaries.
    const char* signature =
        "<< /Type /Sig /Reference [<< /DigestMethod /MD5 >> << /TransformMethod /DocMDP "
        "/DigestValue (x) >>] >>";
    // Object 7's two reference dictionaries each hold a digest key, which gives two findings
    // against object 7 whenever /Perms holds /DocMDP, even when its value is null; /UR3 alone
    // gives none. A key other than /UR3 or /DocMDP is reported against the dictionary that holds
    // it: the catalog, 1 0, when /Perms is direct, and object 9 when it is referenced.
    const struct {
        const char* perms;
        std::vector<RuleFailure> invalid_keys;
        size_t digest_findings;
    } cases[] = {
        {"/Perms << /DocMDP 7 0 R /UR3 8 0 R >>", {}, 2},
        {"/Perms << /UR 8 0 R >>",
         {{"permissions dictionary contains a key other than /UR3 or /DocMDP", PdfObjectId{1, 0}}},
         0},
        {"/Perms 9 0 R",
         {{"permissions dictionary contains a key other than /UR3 or /DocMDP", PdfObjectId{9, 0}}},
         2},
        {"/Perms << /UR3 8 0 R >>", {}, 0},
        {"/Perms << /DocMDP null >>", {}, 2},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        PdfBuilder fixture = one_page(c.perms);
        fixture.add(7, signature)
            .add(8, "<< /Type /Sig >>")
            .add(9, "<< /DocMDP 7 0 R /UR 8 0 R /X 1 >>");
        const DocumentFeatureSummary summary = summary_of(fixture, FD{});
        EXPECT_EQ(summary.permissions_with_invalid_keys, c.invalid_keys) << c.perms;
        ASSERT_EQ(summary.signature_refs_with_digest_keys.size(), c.digest_findings) << c.perms;
        for (const RuleFailure& finding : summary.signature_refs_with_digest_keys) {
            EXPECT_EQ(finding, (RuleFailure{"signature reference contains a forbidden digest key "
                                            "in the presence of DocMDP",
                                            PdfObjectId{7, 0}}));
        }
    }
}

// The finding names the catalog, 1 0, not the referenced form object 9.
TEST(DocumentFeaturesTest, AcroFormWithXfa) {
    PdfBuilder fixture = one_page("/AcroForm 9 0 R");
    fixture.add(9, "<< /Fields [] /XFA 10 0 R >>").add(10, "[]");
    EXPECT_EQ(
        summary_of(fixture, FD{}).acro_forms_with_xfa,
        (std::vector<RuleFailure>{{"the catalog AcroForm contains /XFA", PdfObjectId{1, 0}}}));
}

// ---------------------------------------------------------------------------
// Name tree

TEST(DocumentFeaturesTest, NameTreeFileSpecifications) {
    // A direct specification with /EF and an empty /UF, a referenced one with /EF, and a
    // kid that holds a third; /Limits is never read.
    PdfBuilder fixture = one_page(
        "/Names << /EmbeddedFiles << /Names [(a) << /EF << /F 12 0 R >> /F (a) /UF () >> (b) 10 0 "
        "R] /Kids [11 0 R] >> >>");
    // Traced for PDF/A-1: /EF is reported without ids for (a) and for kid 11's (c), which are
    // direct, and with its id for object 10. The unpaired "(odd)" and /Limits 5 add nothing. For
    // PDF/UA-1, (a)'s empty /UF and (c)'s missing names come from the tree, and object 10's empty
    // /F comes last.
    fixture.add(10, "<< /EF << /F 12 0 R >> /F () >>")
        .add(11, "<< /Limits 5 /Names [(c) << /EF << >> >> (odd)] >>")
        .add(12, stream_body("/Type /EmbeddedFile", "x"));
    const std::string context =
        "file specification in the EmbeddedFiles name tree contains an EF entry";

    const DocumentFeatureSummary pdfa1 = summary_of(fixture, FD::for_profile(P::PdfA1b));
    EXPECT_TRUE(pdfa1.contains_embedded_files_name);
    EXPECT_EQ(
        pdfa1.file_specs_with_embedded_files,
        (std::vector<RuleFailure>{
            {context, std::nullopt}, {context, PdfObjectId{10, 0}}, {context, std::nullopt}}));
    EXPECT_TRUE(pdfa1.file_specs_missing_or_empty_f_or_uf.empty());

    // PDF/UA-1: the direct specifications of the tree (without identity), then the
    // object scan's referenced one.
    const DocumentFeatureSummary ua = summary_of(fixture, FD::for_profile(P::PdfUa1));
    EXPECT_TRUE(ua.file_specs_with_embedded_files.empty());
    const std::string empty = "embedded-file specification is missing or has an empty /F or /UF";
    EXPECT_EQ(ua.file_specs_missing_or_empty_f_or_uf,
              (std::vector<RuleFailure>{
                  {empty, std::nullopt}, {empty, std::nullopt}, {empty, PdfObjectId{10, 0}}}));
}

TEST(DocumentFeaturesTest, NameTreeLimits) {
    // Only the embedded-files name-tree check is demanded.
    const FD demand{FD::kNoEmbeddedFilesInNameTree};
    {  // kids referring back to the root
        PdfBuilder fixture = one_page("/Names << /EmbeddedFiles 10 0 R >>");
        fixture.add(10, "<< /Kids [11 0 R] >>").add(11, "<< /Kids [10 0 R] >>");
        // Nodes 10 and 11 list each other, so the walk ends with ReferenceDepth at the default
        // depth limit instead of giving a summary.
        auto summary = inspect_fixture(fixture, demand);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(),
                  PdfError(PdfError::ReferenceDepth{SafetyLimits{}.max_reference_depth}));
    }
    {  // one node reached along two branches is walked twice
        PdfBuilder fixture = one_page("/Names << /EmbeddedFiles << /Kids [10 0 R 10 0 R] >> >>");
        fixture.add(10, "<< /Names [(a) << /EF << >> >>] >>");
        // Node 10 is reached twice and walked twice, so its single /EF entry is reported twice.
        EXPECT_EQ(summary_of(fixture, demand).file_specs_with_embedded_files.size(), 2u);
    }
    // A chain of 40 nodes: too deep for 39 levels, too many for 40 objects.
    PdfBuilder chain = one_page("/Names << /EmbeddedFiles 10 0 R >>");
    // Nodes 10 to 49 each list the next, and node 49 holds the leaf. That is 39 steps below the
    // root and 40 node objects: depth 38 fails, 39 passes, and an object limit of 39 fails with 40
    // counted.
    for (uint32_t n = 10; n < 50; ++n) {
        chain.add(n, n + 1 < 50 ? "<< /Kids [" + std::to_string(n + 1) + " 0 R] >>"
                                : std::string("<< /Names [(z) << /EF << >> >>] >>"));
    }
    SafetyLimits limits;
    limits.max_reference_depth = 38;
    auto deep = inspect_fixture(chain, demand, limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(PdfError::ReferenceDepth{38}));
    limits.max_reference_depth = 39;
    EXPECT_TRUE(inspect_fixture(chain, demand, limits));
    limits.max_object_count = 39;
    auto many = inspect_fixture(chain, demand, limits);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), PdfError(PdfError::TooManyObjects{40, 39}));
}

TEST(DocumentFeaturesTest, DeepNameTreeUnderUnlimitedLimits) {
    // Far deeper than any call stack would take, walked on the heap.
    constexpr uint32_t kDepth = 200'000;
    PdfBuilder fixture = one_page("/Names << /EmbeddedFiles 10 0 R >>");
    // Node n lists n + 1 and only the last node holds an /EF entry, so exactly one finding comes
    // back despite the 200000 levels.
    for (uint32_t n = 10; n < 10 + kDepth; ++n) {
        fixture.add(n, n + 1 < 10 + kDepth ? "<< /Kids [" + std::to_string(n + 1) + " 0 R] >>"
                                           : std::string("<< /Names [(z) << /EF << >> >>] >>"));
    }
    const DocumentFeatureSummary summary =
        summary_of(fixture, FD{FD::kNoEmbeddedFilesInNameTree}, SafetyLimits::unlimited());
    EXPECT_EQ(summary.file_specs_with_embedded_files.size(), 1u);
}

// The name tree walk alone, from the catalog's /Names /EmbeddedFiles, with both checks
// on: the error or the two lists, with shared parts replayed or walked again.
struct NameTreeOutcome {
    // Set when the walk fails. The defaulted equality compares it together with both lists, so a
    // replay must match the walk's errors as well as its findings.
    std::optional<PdfError> error;
    std::vector<RuleFailure> failures;
    std::vector<RuleFailure> missing_or_empty;
    friend bool operator==(const NameTreeOutcome&, const NameTreeOutcome&) = default;
};

// The catalog is resolved with default limits, so only the walk sees the limits under test, and
// /Names must be a direct dictionary here. Both checks are on, and `replay` chooses between
// replaying shared parts and walking them again.
NameTreeOutcome walk_name_tree(const PdfBuilder& fixture, const SafetyLimits& limits, bool replay) {
    NameTreeOutcome outcome;
    auto document = testing::load_strict(fixture.build());
    EXPECT_TRUE(document);
    if (!document)
        return outcome;
    auto catalog = catalog::resolve_catalog(*document, SafetyLimits{});
    const pdf::Dictionary& names = (*catalog)->dictionary->find("Names")->as_dict();
    auto walked = document_features::inspect_name_tree(*document, *names.find("EmbeddedFiles"),
                                                       limits, true, true, outcome.failures,
                                                       outcome.missing_or_empty, replay);
    if (!walked)
        outcome.error = walked.error();
    return outcome;
}

// Nodes 10 (the root) to 10 + levels, each listing the next twice; the last holds
// `leaf`'s /Names. 2^levels paths reach it.
PdfBuilder doubled_name_tree(int levels, const std::string& leaf) {
    // With levels 2, node 10 lists 11 twice, 11 lists 12 twice, and 12 holds the leaf: four paths
    // in all.
    PdfBuilder fixture = one_page("/Names << /EmbeddedFiles 10 0 R >>");
    for (int level = 0; level < levels; ++level) {
        const std::string next = std::to_string(11 + level) + " 0 R";
        fixture.add(10 + level, "<< /Kids [" + next + " " + next + "] >>");
    }
    fixture.add(10 + levels, "<< /Names " + leaf + " >>");
    return fixture;
}

TEST(DocumentFeaturesTest, NameTreePartsReachedBySeveralPaths) {
    const SafetyLimits unlimited = SafetyLimits::unlimited();
    const std::string clean = "[(a) << /F (a) /UF (a) >>]";
    const std::string with_findings = "[(a) 9 0 R (b) << /EF << >> /F (b) /UF () >>]";
    {
        // 2^40 paths to a leaf without findings: replayed, with the walk's own limits.
        const PdfBuilder fixture = doubled_name_tree(40, clean);
        EXPECT_EQ(walk_name_tree(fixture, unlimited, true), NameTreeOutcome{});
        // Forty levels give 1 + 2 + ... + 2^40 = 2^41 - 1 node visits, and the replay is counted
        // as if each were made. One fewer allowed fails with that count, the exact count passes,
        // and the default limit fails at 1000001 against 1000000. The depth limit counts the 40
        // steps down to the leaf.
        const uint64_t nodes = (uint64_t{1} << 41) - 1;
        SafetyLimits exact = unlimited;
        exact.max_object_count = nodes - 1;
        EXPECT_EQ(walk_name_tree(fixture, exact, true).error,
                  PdfError(PdfError::TooManyObjects{nodes, nodes - 1}));
        exact.max_object_count = nodes;
        EXPECT_EQ(walk_name_tree(fixture, exact, true), NameTreeOutcome{});
        EXPECT_EQ(walk_name_tree(fixture, SafetyLimits{}, true).error,
                  PdfError(PdfError::TooManyObjects{1000001, 1000000}));
        exact = unlimited;
        exact.max_reference_depth = 39;
        EXPECT_EQ(walk_name_tree(fixture, exact, true).error,
                  PdfError(PdfError::ReferenceDepth{39}));
        exact.max_reference_depth = 40;
        EXPECT_EQ(walk_name_tree(fixture, exact, true), NameTreeOutcome{});
    }
    {
        // With findings: one copy per path, as the walk itself gives them, up to a bound.
        PdfBuilder fixture = doubled_name_tree(10, with_findings);
        fixture.add(9, "<< /EF << >> /F (a) >>");
        const NameTreeOutcome replayed = walk_name_tree(fixture, unlimited, true);
        // The leaf's two /EF entries over 2^10 = 1024 paths give 2048 failures, and it adds one
        // missing-or-empty finding per path. The replayed result must equal the walk's own.
        EXPECT_EQ(replayed.failures.size(), 2048u);
        EXPECT_EQ(replayed.missing_or_empty.size(), 1024u);
        EXPECT_EQ(replayed, walk_name_tree(fixture, unlimited, false));
        PdfBuilder deep = doubled_name_tree(40, with_findings);
        deep.add(9, "<< /EF << >> /F (a) >>");
        // At 40 levels the copies would pass a bound of 2^20 even under unlimited limits, so the
        // walk stops with TooManyObjects of 2^20 + 1 against 2^20.
        EXPECT_EQ(walk_name_tree(deep, unlimited, true).error,
                  PdfError(PdfError::TooManyObjects{(1u << 20) + 1, 1u << 20}));
    }
    {
        // A shared indirect /Kids array whose nodes are direct: replayed as well.
        PdfBuilder fixture = one_page("/Names << /EmbeddedFiles << /Kids 10 0 R >> >>");
        // Arrays 10 to 49 each hold two direct nodes whose /Kids is the next array, and array 50
        // holds the clean leaf. Some 2^40 paths run through them, yet the replay finishes with no
        // error and no finding.
        for (int level = 0; level < 40; ++level) {
            const std::string node = "<< /Kids " + std::to_string(11 + level) + " 0 R >>";
            fixture.add(10 + level, "[" + node + " " + node + "]");
        }
        fixture.add(50, "[<< /Names " + clean + " >>]");
        EXPECT_EQ(walk_name_tree(fixture, unlimited, true), NameTreeOutcome{});
    }
}

// Random small name trees (shared nodes and /Kids arrays, direct nodes, cycles, file
// specifications with and without findings) under random limits: replaying shared parts
// gives exactly what walking them again gives, errors included.
TEST(DocumentFeaturesTest, NameTreeReplayEqualsTheWalk) {
    // The fixed seed makes each of the 2000 rounds repeat from run to run, so a failing round
    // number can be rerun; pick(n) gives a value from 0 to n - 1.
    std::mt19937 random(20261215);
    const auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // Object 60 has /EF and both names, and 61 has only /F. (c) has /EF and an empty /UF, (d)
    // lacks /UF, (e) has /EF and no names, and (f) is a number where a specification belongs.
    const std::string values[] = {
        "(a) 60 0 R",       "(b) 61 0 R",          "(c) << /EF << >> /F (c) /UF () >>",
        "(d) << /F (d) >>", "(e) << /EF << >> >>", "(f) 5"};
    for (int round = 0; round < 2000; ++round) {
        PdfBuilder fixture = one_page("/Names << /EmbeddedFiles 10 0 R >>");
        fixture.add(60, "<< /EF << >> /F (x) /UF (x) >>").add(61, "<< /F (y) >>");
        const uint32_t nodes = 2 + pick(6);
        // A reference to a later node (or, now and then, to any node, or a direct node
        // whose /Kids is the array that holds it: a cycle), a direct node with an indirect
        // array of kids (40 + n), or null.
        const auto kid = [&](uint32_t from) -> std::string {
            // Of 14 choices, 0 names any node and can close a cycle. Choice 1 gives a direct node
            // whose /Kids is this node's own array, 40 + from, which holds that direct node
            // itself. Choices 2 and 3 give an array object where a node belongs, 4 to 6 a direct
            // node over a later node's array, and the rest a reference to a later node. The last
            // node gets null from choices 4 and up.
            const uint32_t choice = pick(14);
            if (choice == 0)
                return std::to_string(10 + pick(nodes)) + " 0 R";
            if (choice == 1)
                return "<< /Kids " + std::to_string(40 + from) + " 0 R >>";
            if (choice < 4)  // an array where a node belongs: no node at all
                return std::to_string(40 + pick(nodes)) + " 0 R";
            if (from + 1 >= nodes)
                return "null";
            const uint32_t to = from + 1 + pick(nodes - from - 1);
            if (choice < 7)
                return "<< /Kids " + std::to_string(40 + to) + " 0 R >>";
            return std::to_string(10 + to) + " 0 R";
        };
        // Node n is written as object 10 + n, and its kid list again as array 40 + n, which the
        // direct nodes and the array-for-node choices point at.
        for (uint32_t n = 0; n < nodes; ++n) {
            std::string names;
            for (uint32_t v = pick(3); v > 0; --v)
                names += values[pick(std::size(values))] + " ";
            std::string kids;
            for (uint32_t k = pick(3); k > 0; --k)
                kids += kid(n) + " ";
            fixture.add(10 + n, "<< /Names [" + names + "] /Kids [" + kids + "] >>");
            fixture.add(40 + n, "[" + kids + "]");
        }
        // About a third of the rounds cap the object count at 1 to 40, and about a third cap the
        // depth at 0 to 7.
        SafetyLimits limits = SafetyLimits::unlimited();
        if (pick(3) == 0)
            limits.max_object_count = 1 + pick(40);
        if (pick(3) == 0)
            limits.max_reference_depth = pick(8);
        const NameTreeOutcome replayed = walk_name_tree(fixture, limits, true);
        EXPECT_EQ(replayed, walk_name_tree(fixture, limits, false)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------
// Embedded files: which checks each profile runs

TEST(DocumentFeaturesTest, EmbeddedFileChecksPerProfile) {
    // Object 10: a specification with /EF (a text file, no valid MIME type), without /UF
    // and /AFRelationship; object 11: one that the catalog's /AF names, with a
    // PDF MIME type but no PDF inside.
    PdfBuilder fixture =
        one_page("/AF [11 0 R] /Names << /EmbeddedFiles << /Names [(a) 10 0 R (b) 11 0 R] >> >>");
    // Traced per profile. PDF/A-1b reports both /EF entries in the name tree. PDF/A-2b reports
    // 10's missing /UF and three streams that are not PDF/A. PDF/A-3b reports, for 10 alone, the
    // missing /UF, the missing /AFRelationship, the lack of an /AF association and the subtype
    // "pdf", which has no slash. PDF/UA-1 reports only the missing /UF, in its own list.
    fixture.add(10, "<< /Type /Filespec /F (a.txt) /EF << /F 12 0 R >> >>")
        .add(11,
             "<< /Type /Filespec /F (b.pdf) /UF (b.pdf) /AFRelationship /Data /EF << /F 13 0 R /UF "
             "13 0 R >> >>")
        .add(12, stream_body("/Type /EmbeddedFile /Subtype /pdf", "text"))
        .add(13, stream_body("/Type /EmbeddedFile /Subtype /application#2Fpdf", "%PDF-1.4 broken"));
    const struct {
        P profile;
        size_t name_tree, missing_f_or_uf, missing_or_empty, relationship, not_associated, mime,
            not_pdfa;
    } cases[] = {
        {P::PdfA1b, 2, 0, 0, 0, 0, 0, 0},
        {P::PdfA2b, 0, 1, 0, 0, 0, 0, 3},
        {P::PdfA3b, 0, 1, 0, 1, 1, 1, 0},
        {P::PdfUa1, 0, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DocumentFeatureSummary s = summary_of(fixture, FD::for_profile(c.profile));
        SCOPED_TRACE(to_string(c.profile));
        EXPECT_EQ(s.file_specs_with_embedded_files.size(), c.name_tree);
        EXPECT_EQ(s.file_specs_missing_f_or_uf.size(), c.missing_f_or_uf);
        EXPECT_EQ(s.file_specs_missing_or_empty_f_or_uf.size(), c.missing_or_empty);
        EXPECT_EQ(s.file_specs_missing_af_relationship.size(), c.relationship);
        EXPECT_EQ(s.file_specs_not_associated.size(), c.not_associated);
        EXPECT_EQ(s.embedded_files_with_invalid_mime.size(), c.mime);
        EXPECT_EQ(s.embedded_files_not_pdfa.size(), c.not_pdfa);
    }
    // Stream 13 is named by both /F and /UF of object 11, so it is reported once for each key.
    const DocumentFeatureSummary pdfa2 = summary_of(fixture, FD::for_profile(P::PdfA2b));
    EXPECT_EQ(pdfa2.embedded_files_not_pdfa,
              (std::vector<RuleFailure>{
                  {"embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document",
                   PdfObjectId{10, 0}},
                  {"embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document",
                   PdfObjectId{11, 0}},
                  {"embedded-file stream /UF is not a valid PDF/A-1 or PDF/A-2 document",
                   PdfObjectId{11, 0}}}));
    const DocumentFeatureSummary pdfa3 = summary_of(fixture, FD::for_profile(P::PdfA3b));
    EXPECT_EQ(pdfa3.embedded_files_with_invalid_mime,
              (std::vector<RuleFailure>{
                  {"embedded-file stream /F has no valid MIME /Subtype", PdfObjectId{10, 0}}}));
    EXPECT_EQ(pdfa3.file_specs_not_associated,
              (std::vector<RuleFailure>{
                  {"embedded-file specification is not referenced by an /AF association",
                   PdfObjectId{10, 0}}}));
}

// /AF may be a single reference rather than an array, and it still associates object 10.
TEST(DocumentFeaturesTest, SingleAfReferenceAssociates) {
    PdfBuilder fixture = one_page("/AF 10 0 R");
    fixture.add(10, "<< /F (a) /UF (a) /AFRelationship /Data /EF << >> >>");
    EXPECT_TRUE(summary_of(fixture, FD::for_profile(P::PdfA3b)).file_specs_not_associated.empty());
}

// Object 10 is referenced from nowhere, yet its stream is decoded. Its 5000 bytes exceed the
// 4096-byte limit, and the whole stage fails with ContentDecodeLimit.
TEST(DocumentFeaturesTest, EmbeddedStreamOverTheDecodeLimit) {
    PdfBuilder fixture = one_page("");
    fixture.add(10, "<< /F (a) /UF (a) /EF << /F 11 0 R >> >>")
        .add(11, stream_body("/Type /EmbeddedFile", std::string(5000, 'x')));
    SafetyLimits limits;
    limits.max_decoded_stream_size = 4096;
    auto summary = inspect_fixture(fixture, FD::for_profile(P::PdfA2b), limits);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), PdfError(PdfError::ContentDecodeLimit{4096}));
}

TEST(DocumentFeaturesTest, NestedSafetyLimitEndsTheOuterStage) {
    // The embedded document has more objects than the limit allows; the outer one not.
    PdfBuilder inner;
    // The embedded document holds objects 1 to 39, over the limit of 20, while the outer one holds
    // six. The nested validation's TooManyObjects ends the outer stage.
    inner.add(1, "<< /Type /Catalog >>");
    for (uint32_t n = 2; n < 40; ++n)
        inner.add(n, "null");
    PdfBuilder outer = one_page("");
    outer.add(10, "<< /F (a) /UF (a) /EF << /F 11 0 R /UF 12 0 R >> >>")
        .add(11, stream_body("/Type /EmbeddedFile", inner.build()))
        .add(12, "13 0 R");  // a missing object: the key is skipped
    SafetyLimits limits;
    limits.max_object_count = 20;
    auto summary = inspect_fixture(outer, FD::for_profile(P::PdfA2b), limits);
    ASSERT_FALSE(summary);
    EXPECT_TRUE(summary.error().is<PdfError::TooManyObjects>()) << summary.error().message();

    // With room for it the embedded document is validated, fails as PDF/A and gives one finding
    // for /F. /UF goes through object 12 to the missing object 13 and is skipped.
    limits.max_object_count = 100;  // within the limit: not PDF/A, a finding for /F alone
    EXPECT_EQ(
        descriptions(summary_of(outer, FD::for_profile(P::PdfA2b), limits).embedded_files_not_pdfa),
        std::vector<std::string>{
            "embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document"});
}

// ---------------------------------------------------------------------------
// Nested validations of embedded PDF files

// A PDF/A document whose metadata stream carries /DorvProbe, so that every validation
// of it shows up once in the decode observer.
std::string probed_pdfa(const std::string& part) {
    // The XMP packet names the given PDF/A part and conformance B, and the header and trailer /ID
    // are set so that the part-1 document passes as PDF/A-1b, which the test below checks.
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>" +
        part +
        "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description></rdf:RDF></"
        "x:xmpmeta>\n<?xpacket end=\"w\"?>";
    PdfBuilder f;
    f.header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    f.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>")
        .add(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        .add(3, stream_body("/Type /Metadata /Subtype /XML /DorvProbe true", xmp))
        .add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    f.trailer = "/Root 1 0 R /ID [<0102030405060708> <0102030405060708>]";
    return f.build();
}

struct DecodeCounts {
    int probes = 0;          // validations of the embedded document
    int embedded_files = 0;  // decodes of the outer document's embedded-file streams
};

// Installed as the global decode observer; the context pointer is the DecodeCounts given at
// installation.
void count_decode(const pdf::Stream& stream, void* context) {
    auto* counts = static_cast<DecodeCounts*>(context);
    if (stream.dict.contains("DorvProbe"))
        ++counts->probes;
    if (stream.dict.type_name() == "EmbeddedFile")
        ++counts->embedded_files;
}

// 1,000 file specifications over ten embedded-file streams with the same bytes.
PdfBuilder thousand_specifications(const std::string& embedded) {
    // The ten streams 100 to 109 hold the same bytes. Specification 1000 + k names stream 100 + k
    // % 10 under both /F and /UF, so each stream is named 200 times.
    PdfBuilder fixture = one_page("");
    for (uint32_t k = 0; k < 10; ++k) {
        fixture.add(100 + k, stream_body("/Type /EmbeddedFile", embedded));
    }
    for (uint32_t k = 0; k < 1000; ++k) {
        const std::string stream = std::to_string(100 + k % 10) + " 0 R";
        fixture.add(1000 + k, "<< /Type /Filespec /F (e.pdf) /UF (e.pdf) /EF << /F " + stream +
                                  " /UF " + stream + " >> >>");
    }
    return fixture;
}

TEST(DocumentFeaturesTest, EmbeddedPdfIsValidatedOncePerProfile) {
    const struct {
        const char* name;
        std::string embedded;
        int probes;  // PDF/A-1b attempt only, or both attempts
    } cases[] = {
        {"PDF/A-1b", probed_pdfa("1"), 1},
        {"PDF/A-3b", probed_pdfa("3"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer of unmemoised checks, one per profile.
        auto as_1b = validation::validate_bytes_lazy(c.embedded, P::PdfA1b, SafetyLimits{});
        auto as_2b = validation::validate_bytes_lazy(c.embedded, P::PdfA2b, SafetyLimits{});
        ASSERT_TRUE(as_1b && as_2b);
        const bool compliant = as_1b->is_compliant || as_2b->is_compliant;
        EXPECT_EQ(compliant, c.probes == 1);

        const PdfBuilder fixture = thousand_specifications(c.embedded);
        DecodeCounts counts;
        // The observer is global. It is cleared right after the stage, before any expectation is
        // checked, so later tests do not count into these locals.
        pdf::set_decode_observer(count_decode, &counts);
        const DocumentFeatureSummary summary = summary_of(fixture, FD::for_profile(P::PdfA2b));
        pdf::set_decode_observer(nullptr, nullptr);
        // Ten embedded-file decodes show that each stream is decoded once despite 2000 references.
        // One or two probes show that the identical bytes are validated once per profile across
        // all ten streams. A failing document gets 2000 findings, one per key of each
        // specification.
        EXPECT_EQ(counts.probes, c.probes);
        EXPECT_EQ(counts.embedded_files, 10);
        EXPECT_EQ(summary.embedded_files_not_pdfa.size(), compliant ? 0u : 2000u);
    }
}

}  // namespace
}  // namespace dorv
