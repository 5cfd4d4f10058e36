// Font rules of the PDF/A profiles.
#include "rule_families.h"

namespace dorv::validation {

namespace {

using FE = FontEmbeddingSummary;
using FontList = const std::vector<RuleFailure> FE::*;

// One entry of the font table: the list for part 1 and for parts 2 and 3 (null: the
// entry holds an empty list for that part).
struct FontRule {
    std::string_view rule_id;
    // Member pointer used for part 1; nullptr skips the entry for that part, as with the CMap
    // embedding and reference rules.
    FontList part1;
    // Member pointer used for parts 2 and 3; some entries read a separate _pdfa2 list, most read
    // the same list as part 1.
    FontList parts23;
};

// Aggregated first by validate_font_dictionaries, in table order. The second table reuses two of
// these identifiers for part 1, so those identifiers can receive findings from two lists in two
// separate aggregations.
constexpr FontRule kFontRules[] = {
    {"PDFA1B-FONT-TYPE-001", &FE::invalid_types, &FE::invalid_types},
    {"PDFA1B-FONT-SUBTYPE-001", &FE::invalid_subtypes, &FE::invalid_subtypes},
    {"PDFA1B-FONT-BASEFONT-001", &FE::invalid_base_fonts, &FE::invalid_base_fonts},
    {"PDFA1B-FONT-FIRSTCHAR-001", &FE::invalid_first_chars, &FE::invalid_first_chars},
    {"PDFA1B-FONT-LASTCHAR-001", &FE::invalid_last_chars, &FE::invalid_last_chars},
    {"PDFA1B-FONT-WIDTHS-001", &FE::invalid_widths, &FE::invalid_widths},
    {"PDFA1B-FONT-FILE-SUBTYPE-001", &FE::invalid_font_file_subtypes,
     &FE::invalid_font_file_subtypes_pdfa2},
    {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", &FE::incompatible_type0_system_info,
     &FE::incompatible_type0_system_info_pdfa2},
    {"PDFA1B-CIDTOGIDMAP-001", &FE::invalid_cid_to_gid_maps, &FE::invalid_cid_to_gid_maps_pdfa2},
    {"PDFA1B-CMAP-EMBEDDING-001", nullptr, &FE::unembedded_cmaps},
    {"PDFA1B-CMAP-WMODE-001", &FE::invalid_cmap_wmodes, &FE::invalid_cmap_wmodes},
    {"PDFA1B-CMAP-CID-RANGE-001", &FE::invalid_cmap_cids, &FE::invalid_cmap_cids},
    {"PDFA1B-CMAP-REFERENCE-001", nullptr, &FE::invalid_cmap_references},
    {"PDFA1B-CMAP-MAX-CID-001", &FE::oversized_cmap_cids, &FE::oversized_cmap_cids},
    {"PDFA1B-TYPE1-SUBSET-CHARSET-001", &FE::invalid_type1_subset_charsets,
     &FE::invalid_type1_subset_charsets},
    {"PDFA1B-CID-SUBSET-CIDSET-001", &FE::invalid_cid_subset_cidsets,
     &FE::invalid_cid_subset_cidsets},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", &FE::invalid_nonsymbolic_truetype_encodings,
     &FE::invalid_nonsymbolic_truetype_encodings_pdfa2},
    {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", &FE::invalid_symbolic_truetype_encodings,
     &FE::invalid_symbolic_truetype_encodings},
    {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", &FE::invalid_symbolic_truetype_cmaps,
     &FE::invalid_symbolic_truetype_cmaps_pdfa2},
    {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", &FE::missing_truetype_glyphs,
     &FE::missing_truetype_glyphs},
    {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", &FE::missing_type1_glyphs, &FE::missing_type1_glyphs},
    {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", &FE::inconsistent_truetype_widths,
     &FE::inconsistent_truetype_widths},
};

// After the table: PDF/A-1 reports non-symbolic TrueType cmap findings under the
// encoding rule and reads the predefined-CMap list; parts 2 and 3 have a cmap rule.
constexpr FontRule kFontRulesAfterTable[] = {
    {"PDFA1B-CID-SUBSET-CIDSET-001", &FE::missing_cid_subset_cidsets, nullptr},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", &FE::invalid_nonsymbolic_truetype_cmaps, nullptr},
    {"PDFA1B-CMAP-EMBEDDING-001", &FE::unembedded_predefined_cmaps, nullptr},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", nullptr, &FE::invalid_nonsymbolic_truetype_cmaps},
};

// For each entry the list of the chosen part is aggregated under the entry's identifier; entries
// whose member for that part is null add nothing.
void aggregate_font_rules(std::span<const FontRule> table, bool parts23, const FE& fonts,
                          ValidationFailures& failures) {
    for (const FontRule& rule : table) {
        const FontList list = parts23 ? rule.parts23 : rule.part1;
        if (list != nullptr) {
            aggregate_failures(fonts.*list, rule.rule_id, failures);
        }
    }
}

}  // namespace

// The graphics-state nesting rule runs for every part between the two tables. Its failure
// therefore follows the main font rules and precedes the trailing ones, including the part-1 cmap
// and CIDSet findings.
void validate_font_dictionaries(ValidationProfile profile, const FontEmbeddingSummary& fonts,
                                ValidationFailures& failures) {
    const bool parts23 = is_pdfa_2_or_3(profile);
    aggregate_font_rules(kFontRules, parts23, fonts, failures);
    aggregate_failures(fonts.excessive_graphics_state_nesting, "PDFA1B-GRAPHICS-STATE-NESTING-001",
                       failures);
    aggregate_font_rules(kFontRulesAfterTable, parts23, fonts, failures);
}

// Empty input adds nothing. Otherwise all findings become one failure: the joined message follows
// the fixed prefix, the joined object id is used, and the number of findings is passed as the
// check count. For example, three unembedded fonts give one failure pushed with a count of 3.
void validate_font_embedding(Findings not_embedded, ValidationFailures& failures) {
    if (not_embedded.empty()) {
        return;
    }
    const auto joined = joined_failure(not_embedded);
    failures.push_with_check_count(
        failure("PDFA1B-FONT-EMBEDDING-001", "font program is not embedded for " + joined->message,
                joined->object_id, FailureCategory::Conformance),
        not_embedded.size());
}

}  // namespace dorv::validation
