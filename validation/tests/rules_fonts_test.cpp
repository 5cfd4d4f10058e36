// Font rules of the PDF/A profiles, and the Unicode rules the evaluator emits itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "rules_support.h"

namespace dorv::testing {
namespace {

using P = ValidationProfile;
using FE = FontEmbeddingSummary;

// Every font-table list with one finding named after the list.
void fill_font_table(FE& f) {
    // Pairs each pointer-to-member list of FontEmbeddingSummary with a distinct message, so an
    // expected (rule id, message) pair shows exactly which list fed which rule. The 1b and 2u
    // cases below expect some lists to produce nothing, such as "cmaps" under 1b or "filesub1"
    // under 2u.
    const std::pair<std::vector<RuleFailure> FE::*, const char*> lists[] = {
        {&FE::invalid_types, "types"},
        {&FE::invalid_subtypes, "subtypes"},
        {&FE::invalid_base_fonts, "basefonts"},
        {&FE::invalid_first_chars, "firstchars"},
        {&FE::invalid_last_chars, "lastchars"},
        {&FE::invalid_widths, "widths"},
        {&FE::invalid_font_file_subtypes, "filesub1"},
        {&FE::invalid_font_file_subtypes_pdfa2, "filesub2"},
        {&FE::incompatible_type0_system_info, "sysinfo1"},
        {&FE::incompatible_type0_system_info_pdfa2, "sysinfo2"},
        {&FE::incompatible_type0_system_info_pdfua1, "sysinfoua"},
        {&FE::invalid_cid_to_gid_maps, "cidtogid1"},
        {&FE::invalid_cid_to_gid_maps_pdfa2, "cidtogid2"},
        {&FE::unembedded_cmaps, "cmaps"},
        {&FE::unembedded_predefined_cmaps, "predefined"},
        {&FE::invalid_cmap_wmodes, "wmode"},
        {&FE::invalid_cmap_cids, "cids"},
        {&FE::invalid_cmap_references, "cmapref"},
        {&FE::oversized_cmap_cids, "maxcid"},
        {&FE::invalid_type1_subset_charsets, "charset"},
        {&FE::invalid_type1_charsets_pdfua1, "charsetua"},
        {&FE::invalid_cid_subset_cidsets, "cidset"},
        {&FE::invalid_cid_subset_cidsets_pdfua1, "cidsetua"},
        {&FE::missing_cid_subset_cidsets, "nocidset"},
        {&FE::invalid_nonsymbolic_truetype_encodings, "nsenc1"},
        {&FE::invalid_nonsymbolic_truetype_encodings_pdfa2, "nsenc2"},
        {&FE::invalid_nonsymbolic_truetype_encodings_pdfua1, "nsencua"},
        {&FE::invalid_nonsymbolic_truetype_cmaps, "nscmap"},
        {&FE::invalid_symbolic_truetype_encodings, "senc"},
        {&FE::invalid_symbolic_truetype_cmaps, "scmap1"},
        {&FE::invalid_symbolic_truetype_cmaps_pdfa2, "scmap2"},
        {&FE::missing_truetype_glyphs, "ttglyph"},
        {&FE::missing_type1_glyphs, "t1glyph"},
        {&FE::inconsistent_truetype_widths, "ttwidth"},
        {&FE::invalid_unicode_values_pdfua1, "valueua"},
        {&FE::notdef_glyphs_pdfua1, "notdefua"},
    };
    // Assigns through the member pointer, replacing whatever the list held with a single finding
    // whose description is the table name.
    for (const auto& [list, name] : lists) {
        f.*list = {finding(name)};
    }
    // Set outside the table; this list is reported under the GRAPHICS-STATE-NESTING rule in both
    // table cases below.
    f.excessive_graphics_state_nesting = {finding("nesting")};
}

// Built once in a function-local static and reused by the Table test. Each case gives a name, a
// profile, a setup lambda over Summaries, the expected failures listed by rule id, and in some
// cases a failed-check count.
const std::vector<RuleCase>& font_cases() {
    // The two table cases show several lists folding into one rule. Under 1b, "cidset" and
    // "nocidset" both become CID-SUBSET-CIDSET, and "nsenc1" and "nscmap" both become the
    // nonsymbolic encoding rule. Under 2u, "nscmap" gets its own CMAP rule and the part 2 variants
    // replace the part 1 lists.
    static const std::vector<RuleCase> kCases = {
        {"every table list under 1b",
         P::PdfA1b,
         [](Summaries& s) { fill_font_table(s.in.font_embedding); },
         {{"PDFA1B-CID-SUBSET-CIDSET-001", "cidset"},
          {"PDFA1B-CID-SUBSET-CIDSET-001", "nocidset"},
          {"PDFA1B-CIDTOGIDMAP-001", "cidtogid1"},
          {"PDFA1B-CMAP-CID-RANGE-001", "cids"},
          {"PDFA1B-CMAP-EMBEDDING-001", "predefined"},
          {"PDFA1B-CMAP-MAX-CID-001", "maxcid"},
          {"PDFA1B-CMAP-WMODE-001", "wmode"},
          {"PDFA1B-FONT-BASEFONT-001", "basefonts"},
          {"PDFA1B-FONT-FILE-SUBTYPE-001", "filesub1"},
          {"PDFA1B-FONT-FIRSTCHAR-001", "firstchars"},
          {"PDFA1B-FONT-LASTCHAR-001", "lastchars"},
          {"PDFA1B-FONT-SUBTYPE-001", "subtypes"},
          {"PDFA1B-FONT-TYPE-001", "types"},
          {"PDFA1B-FONT-WIDTHS-001", "widths"},
          {"PDFA1B-GRAPHICS-STATE-NESTING-001", "nesting"},
          {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", "ttglyph"},
          {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", "ttwidth"},
          {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", "nsenc1"},
          {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", "nscmap"},
          {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", "scmap1"},
          {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", "senc"},
          {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", "sysinfo1"},
          {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", "t1glyph"},
          {"PDFA1B-TYPE1-SUBSET-CHARSET-001", "charset"}}},
        {"every table list under 2u",
         P::PdfA2u,
         [](Summaries& s) { fill_font_table(s.in.font_embedding); },
         {{"PDFA2U-CID-SUBSET-CIDSET-001", "cidset"},
          {"PDFA2U-CIDTOGIDMAP-001", "cidtogid2"},
          {"PDFA2U-CMAP-CID-RANGE-001", "cids"},
          {"PDFA2U-CMAP-EMBEDDING-001", "cmaps"},
          {"PDFA2U-CMAP-MAX-CID-001", "maxcid"},
          {"PDFA2U-CMAP-REFERENCE-001", "cmapref"},
          {"PDFA2U-CMAP-WMODE-001", "wmode"},
          {"PDFA2U-FONT-BASEFONT-001", "basefonts"},
          {"PDFA2U-FONT-FILE-SUBTYPE-001", "filesub2"},
          {"PDFA2U-FONT-FIRSTCHAR-001", "firstchars"},
          {"PDFA2U-FONT-LASTCHAR-001", "lastchars"},
          {"PDFA2U-FONT-SUBTYPE-001", "subtypes"},
          {"PDFA2U-FONT-TYPE-001", "types"},
          {"PDFA2U-FONT-WIDTHS-001", "widths"},
          {"PDFA2U-GRAPHICS-STATE-NESTING-001", "nesting"},
          {"PDFA2U-TRUETYPE-GLYPH-PRESENCE-001", "ttglyph"},
          {"PDFA2U-TRUETYPE-GLYPH-WIDTH-001", "ttwidth"},
          {"PDFA2U-TRUETYPE-NONSYMBOLIC-CMAP-001", "nscmap"},
          {"PDFA2U-TRUETYPE-NONSYMBOLIC-ENCODING-001", "nsenc2"},
          {"PDFA2U-TRUETYPE-SYMBOLIC-CMAP-001", "scmap2"},
          {"PDFA2U-TRUETYPE-SYMBOLIC-ENCODING-001", "senc"},
          {"PDFA2U-TYPE0-CID-SYSTEM-INFO-001", "sysinfo2"},
          {"PDFA2U-TYPE1-GLYPH-PRESENCE-001", "t1glyph"},
          {"PDFA2U-TYPE1-SUBSET-CHARSET-001", "charset"}}},
        {"three unembedded fonts: one failure, count 3",
         P::PdfA3b,
         [](Summaries& s) {
             // Three unembedded fonts give one FONT-EMBEDDING failure with the first description,
             // no object identity and a failed-check count of 3. The next case shows that a lone
             // finding keeps its id(5).
             s.in.font_embedding.failures = {finding("Helvetica", id(5)), finding("Times", id(6)),
                                             finding("Courier")};
         },
         {{"PDFA3B-FONT-EMBEDDING-001", "font program is not embedded for Helvetica"}},
         3},
        {"one unembedded font keeps its identity",
         P::PdfA1b,
         [](Summaries& s) { s.in.font_embedding.failures = {finding("Helvetica", id(5))}; },
         {{"PDFA1B-FONT-EMBEDDING-001", "font program is not embedded for Helvetica", id(5)}}},
    };
    return kCases;
}

// The Unicode rules: a mapping finding, an exempted Type 3 finding, a value, a
// private-use and a notdef finding, under each PDF/A profile.
TEST(UnicodeRulesTest, GatesAndTheType3Exemption) {
    // One expectation per profile: the profile evaluated and the exact set of rule ids it must
    // report for the fixed findings below.
    struct Row {
        ValidationProfile profile;
        std::vector<std::string> ids;  // in PDF/A-1 form
    };
    // The rows encode the gating. 1b reports none of these lists and 1a only the mapping rule.
    // Part 2 and 3 level b report notdef and name, level u adds mapping and value, and level a
    // further adds the private-use rule. No row expects a rule for the structure-type finding set
    // below.
    const Row rows[] = {
        {P::PdfA1b, {}},
        {P::PdfA1a, {"PDFA1A-UNICODE-MAPPING-001"}},
        {P::PdfA2b, {"PDFA1B-NOTDEF-GLYPH-001", "PDFA1B-UNICODE-NAME-001"}},
        {P::PdfA2a,
         {"PDFA1A-UNICODE-MAPPING-001", "PDFA1A-UNICODE-PUA-ACTUALTEXT-001",
          "PDFA1B-NOTDEF-GLYPH-001", "PDFA1B-UNICODE-NAME-001", "PDFA1B-UNICODE-VALUE-001"}},
        {P::PdfA2u,
         {"PDFA1A-UNICODE-MAPPING-001", "PDFA1B-NOTDEF-GLYPH-001", "PDFA1B-UNICODE-NAME-001",
          "PDFA1B-UNICODE-VALUE-001"}},
        {P::PdfA3b, {"PDFA1B-NOTDEF-GLYPH-001", "PDFA1B-UNICODE-NAME-001"}},
        {P::PdfA3a,
         {"PDFA1A-UNICODE-MAPPING-001", "PDFA1A-UNICODE-PUA-ACTUALTEXT-001",
          "PDFA1B-NOTDEF-GLYPH-001", "PDFA1B-UNICODE-NAME-001", "PDFA1B-UNICODE-VALUE-001"}},
        {P::PdfA3u,
         {"PDFA1A-UNICODE-MAPPING-001", "PDFA1B-NOTDEF-GLYPH-001", "PDFA1B-UNICODE-NAME-001",
          "PDFA1B-UNICODE-VALUE-001"}},
    };
    for (const Row& row : rows) {
        // Tags every assertion failure in this iteration with the profile name, since one test
        // body covers eight profiles.
        SCOPED_TRACE(to_string(row.profile));
        // The equality below demands exactly the listed ids, so clean(row.profile) must itself
        // produce no failures for these profiles.
        Summaries s = clean(row.profile);
        FE& f = s.in.font_embedding;
        // The first mapping finding matches the exemption in both description and id(4); the
        // second has no exemption.
        f.invalid_unicode_mappings = {finding("T3 glyph", id(4)), finding("missing map", id(6))};
        f.unicode_mapping_type3_exemptions = {finding("T3 glyph", id(4))};
        f.invalid_unicode_values = {finding("value")};
        f.unicode_pua_without_actual_text = {finding("pua")};
        f.notdef_glyphs = {finding("notdef")};
        // The name finding and the structure-type finding both sit on id(3); the NAME checks
        // further down expect the reported failure to carry no object id.
        s.in.unicode_names.failures = {finding("name", id(3))};
        s.in.document_features.invalid_unicode_structure_types = {finding("type", id(3))};
        const Evaluated got = evaluate(s, row.profile);
        std::vector<std::string> want;
        for (const std::string& rule : row.ids) {
            // remap_local_rule_id turns each PDF/A-1 form id into the id this profile reports, so
            // one table of ids serves all eight rows.
            want.push_back(validation::remap_local_rule_id(row.profile, rule));
        }
        // Sorted because it is compared directly with rule_ids(got.failures), which the assertion
        // expects in sorted order.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(rule_ids(got.failures), want);
        for (const ValidationFailure& failure : got.failures) {
            // Matched by suffix, since the profile prefix of the id varies by row.
            if (failure.rule_id.ends_with("UNICODE-MAPPING-001")) {
                // 1a reads the whole list; the others skip the exempted Type 3 finding.
                const bool filtered = row.profile != P::PdfA1a;
                EXPECT_EQ(failure.message, filtered ? "missing map" : "T3 glyph");
                // With the Type 3 finding removed, one finding remains and its id(6) survives. The
                // unfiltered 1a list holds two findings, so its failure keeps the first
                // description but drops the identity.
                EXPECT_EQ(failure.object_id, filtered ? std::optional(id(6)) : std::nullopt);
            }
            if (failure.rule_id.ends_with("UNICODE-NAME-001")) {
                EXPECT_EQ(failure.message, "name");
                EXPECT_EQ(failure.object_id, std::nullopt);  // two texts on one object
            }
        }
    }
}

// Trace: a@4 is exempted by a@4. a@5 is not, because the only id(5) exemption reads b. b without
// an id is not exempted by b@5. The id-less a is exempted by the id-less a. Two findings remain,
// so failed_checks is 2 and the single failure shows the first one, a, without identity.
TEST(UnicodeRulesTest, ExemptionNeedsTheSameDescriptionAndIdentity) {
    Summaries s = clean(P::PdfA2u);
    FE& f = s.in.font_embedding;
    f.invalid_unicode_mappings = {finding("a", id(4)), finding("a", id(5)), finding("b"),
                                  finding("a")};
    f.unicode_mapping_type3_exemptions = {finding("a", id(4)), finding("b", id(5)), finding("a")};
    const Evaluated got = evaluate(s, P::PdfA2u);
    // ASSERT rather than EXPECT stops the test before failures[0] is read from a vector of the
    // wrong size.
    ASSERT_EQ(got.failures.size(), 1u);
    EXPECT_EQ(got.failures[0].message, "a");
    EXPECT_EQ(got.failures[0].object_id, std::nullopt);  // "a" on 5 0, then "b"
    EXPECT_EQ(got.failed_checks, 2u);
}

TEST(UnicodeRulesTest, EverythingExemptedYieldsNothing) {
    Summaries s = clean(P::PdfA3u);
    // Both duplicate findings disappear although there is only one exemption, so an exemption is
    // not used up when it matches.
    s.in.font_embedding.invalid_unicode_mappings = {finding("t3", id(4)), finding("t3", id(4))};
    s.in.font_embedding.unicode_mapping_type3_exemptions = {finding("t3", id(4))};
    // With every finding exempted, no mapping failure is reported at all.
    EXPECT_TRUE(evaluate(s, P::PdfA3u).failures.empty());
}

// Hands each font case to expect_case in table order.
TEST(FontRulesTest, Table) {
    for (const RuleCase& c : font_cases())
        expect_case(c);
}

}  // namespace
}  // namespace dorv::testing
