/*
 * Records the fonts that the executed content used and runs the font rules over those records.
 * inspect passes each used font to Scanner::record_font, which builds one FontUse per font key and
 * follows a Type 0 font's first descendant so that it gets a record too. inspect then fills each
 * record's set of shown byte values and caches rendered CIDs, and only after that runs the rule
 * passes in a fixed order, sorting and deduplicating some finding lists between them. Last, Type 0
 * chains are settled and visible fonts without an embedded program are reported. When the profile
 * does not apply, only the sweep of embedded CMap CIDs runs.
 */
#include "font_embedding.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "font_accessors.h"
#include "font_cmap.h"
#include "font_programs.h"
#include "font_scanner.h"

namespace dorv::font_embedding {

namespace {

// A subtype outside this list gets a finding from record_font and no record, so no later rule sees
// that font.
bool is_accepted_subtype(std::string_view subtype) {
    return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" ||
           subtype == "Type3" || subtype == "Type0" || subtype == "CIDFontType0" ||
           subtype == "CIDFontType2";
}

void sort_and_deduplicate(std::vector<RuleFailure>& findings) {
    // std::unique drops only adjacent equal entries, so the sort must come first; the stable sort
    // keeps entries that rank equal in the order they were found.
    std::stable_sort(
        findings.begin(), findings.end(),
        [](const RuleFailure& a, const RuleFailure& b) { return compare_findings(a, b) < 0; });
    findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
}

void append_runs(FontUse& use, std::span<const content_support::FontTextRun> text_runs) {
    for (const auto& run : text_runs) {
        use.shown_text_actual_text.push_back(
            {run.shown_bytes, run.actual_text_present, run.page_object_id, run.marked_content_id});
    }
}

// A Type 0 font shows the glyphs of its descendant's program. Marks the Type 0 fonts
// whose chain of first descendants reaches no recorded font of another kind: there is
// none, it does not resolve to a font, or it leads back to a Type 0 font of the chain.
// Each record is settled once, so the work is linear in the records.
void mark_composites_without_descendant(std::map<ResourceKey, FontUse>& uses) {
    enum class Reach : uint8_t { Program, None };
    // Keyed by record address; the addresses stay valid because nothing is inserted into or erased
    // from `uses` here.
    std::map<const FontUse*, Reach> settled;
    std::vector<FontUse*> path;
    std::set<const FontUse*> on_path;
    for (auto& [key, start] : uses) {
        if (start.subtype != "Type0" || settled.contains(&start))
            continue;
        path.clear();
        on_path.clear();
        Reach reach = Reach::None;
        FontUse* current = &start;
        while (true) {
            path.push_back(current);
            on_path.insert(current);
            // A missing descendant and a key with no record both end the walk with reach None.
            const auto next = current->descendant ? uses.find(*current->descendant) : uses.end();
            if (next == uses.end())
                break;  // none, or not a font
            FontUse* descendant = &next->second;
            if (descendant->subtype != "Type0") {
                reach = Reach::Program;
                break;
            }
            // For A → B → A, B's descendant A is on the path, so the walk stops and both A and B
            // are marked as lacking a descendant.
            if (on_path.contains(descendant))
                break;  // back to a font of this chain
            // Reuses a chain already walked: after A → B → C with C a TrueType font, a later D → B
            // takes Program from B and stops there.
            if (const auto found = settled.find(descendant); found != settled.end()) {
                reach = found->second;
                break;
            }
            current = descendant;
        }
        // Every font on the path shares the result, which is why each record is walked at most
        // once.
        for (FontUse* use : path) {
            settled[use] = reach;
            use->lacks_descendant = reach == Reach::None;
        }
    }
}

}  // namespace

// A Type 0 font is recorded with its first descendant, which the input may make a Type 0
// font in turn: the chain is followed in a loop, not on the call stack.
Expected<void, PdfError> Scanner::record_font(
    const SelectedFont& first, int64_t rendering_mode, std::string_view first_shown_bytes,
    std::span<const content_support::FontTextRun> first_text_runs) {
    // The Type 0 keys this call added to active_descendant_fonts; they are removed after the walk
    // whether it succeeds or fails.
    std::vector<ResourceKey> entered;
    // A lambda, so that every return inside it, including the early error returns of DORV_TRY,
    // still reaches the cleanup below.
    auto record = [&]() -> Expected<void, PdfError> {
        SelectedFont font = first;
        std::string_view shown_bytes = first_shown_bytes;
        std::span<const content_support::FontTextRun> text_runs = first_text_runs;
        while (true) {
            // A key seen before is not inspected again; its record only gains the runs and, for
            // visible text, the bytes and the visible flag.
            if (auto found = uses.find(font.key); found != uses.end()) {
                append_runs(found->second, text_runs);
                // Rendering mode 3 draws neither fill nor stroke, so bytes shown that way do not
                // make the font visible.
                if (rendering_mode != 3) {
                    found->second.shown_bytes.append(shown_bytes);
                    found->second.visible = true;
                }
                return {};
            }
            DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(
                                          document, font.object, limits.max_reference_depth));
            // A font object that does not resolve to a dictionary gets no record and no finding.
            if (resolved == nullptr || !resolved->is_dict())
                return {};
            const pdf::Dictionary& dictionary = resolved->as_dict();
            const std::optional<PdfObjectId> object_id = font.key.object_id();
            DORV_TRY_ASSIGN(subtype_name, resolved_name(document, dictionary, "Subtype", limits));
            if (!subtype_name || !is_accepted_subtype(name_text(*subtype_name))) {
                // Such a font escapes every other font rule, embedding included, so it is
                // reported here, once per font object.
                if (unsupported_fonts.insert(font.key).second)
                    findings.invalid_subtypes.push_back(font_failure(
                        object_id, font.description, "has a missing or unsupported /Subtype"));
                return {};
            }
            const std::string subtype = name_text(*subtype_name);
            DORV_TRY(inspect_font_dictionary(dictionary, object_id, font.description, subtype));
            if (subtype == "Type0") {
                DORV_TRY(inspect_composite_font(dictionary, object_id, font.description,
                                                rendering_mode));
            } else if (subtype == "TrueType") {
                DORV_TRY(inspect_truetype_font(dictionary, object_id, font.description));
            } else if (subtype == "Type1" || subtype == "MMType1") {
                DORV_TRY(inspect_type1_subset_font(dictionary, object_id, font.description));
            }
            bool embedded = false;
            // Type 3 and Type 0 fonts carry no program of their own, so embedded stays false; the
            // final report excludes them on other grounds.
            if (subtype != "Type3" && subtype != "Type0") {
                DORV_TRY_ASSIGN(is_embedded, font_is_embedded(dictionary));
                embedded = is_embedded;
            }
            FontUse use;
            use.object = font.object;
            use.object_id = object_id;
            use.description = font.description;
            use.subtype = subtype;
            use.embedded = embedded;
            use.visible = rendering_mode != 3;
            use.shown_bytes = std::string(shown_bytes);
            append_runs(use, text_runs);
            // Emplaced only after every inspection has succeeded, so an error leaves no record for
            // this key.
            uses.emplace(font.key, std::move(use));

            if (subtype != "Type0")
                return {};
            // An insert that fails means the key is already active in this walk, so the walk stops
            // there.
            if (!active_descendant_fonts.insert(font.key).second)
                return {};
            entered.push_back(font.key);
            const pdf::Object* descendants = dictionary.find("DescendantFonts");
            if (descendants == nullptr)
                return {};
            DORV_TRY_ASSIGN(array, object_resolution::resolve_optional(document, *descendants,
                                                                       limits.max_reference_depth));
            if (array == nullptr || !array->is_array() || array->as_array().empty())
                return {};
            // Only the first entry of /DescendantFonts is followed.
            const pdf::Object& element = array->as_array().front();
            SelectedFont descendant{object_key(element, font.description + "/descendant 0"),
                                    element, describe_descendant(element, font.description)};
            // The link that mark_composites_without_descendant follows later.
            uses.at(font.key).descendant = descendant.key;
            font = std::move(descendant);
            // The descendant is recorded with this use's visibility but with no shown bytes or
            // runs of its own.
            shown_bytes = {};
            text_runs = {};
        }
    };
    auto recorded = record();
    for (const ResourceKey& key : entered)
        active_descendant_fonts.erase(key);
    return recorded;
}

Expected<FontEmbeddingSummary, PdfError> inspect(const pdf::Document& document,
                                                 const ContentExecutionSummary& execution,
                                                 const SafetyLimits& limits,
                                                 model::InspectionNeed need) {
    const FontStreamDecodes decodes;
    if (need == model::InspectionNeed::NotApplicable) {
        FontEmbeddingSummary summary;
        summary.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
        CmapMaximalCids maximal_cids;
        DORV_TRY_ASSIGN(oversized, inspect_all_embedded_cmap_cids(document, limits, maximal_cids));
        summary.oversized_cmap_cids = std::move(oversized);
        return summary;
    }
    Scanner scanner(document, limits, execution);
    scanner.findings.excessive_graphics_state_nesting = execution.excessive_graphics_state_nesting;
    for (const content_support::FontUse& use : execution.fonts) {
        SelectedFont font{use.key, use.object, use.description};
        DORV_TRY(scanner.record_font(font, use.rendering_mode, use.shown_bytes, use.text_runs));
    }
    for (auto& [key, use] : scanner.uses) {
        // Which byte values occur, then one ordered insert each: the shown bytes can be
        // long, the set holds at most 256.
        std::array<bool, 256> occurs{};
        for (const char c : use.shown_bytes)
            occurs[static_cast<uint8_t>(c)] = true;
        for (size_t b = 0; b < occurs.size(); ++b) {
            if (occurs[b])
                use.unique_shown_bytes.insert(use.unique_shown_bytes.end(),
                                              static_cast<unsigned char>(b));
        }
    }
    // Runs for every record before any of the rule passes below.
    for (auto& [key, use] : scanner.uses)
        DORV_TRY(scanner.cache_rendered_cids(use));
    // Goes through the scanner's own memo, so a CMap stream already measured for a font is not
    // measured again.
    DORV_TRY_ASSIGN(oversized,
                    inspect_all_embedded_cmap_cids(document, limits, scanner.cmap_maximal_cids));
    scanner.findings.oversized_cmap_cids = std::move(oversized);
    DORV_TRY(scanner.inspect_rendered_notdef_glyphs());
    DORV_TRY(scanner.inspect_pdfua1_notdef_glyphs());
    sort_and_deduplicate(scanner.findings.invalid_cmap_cids);
    DORV_TRY(scanner.inspect_rendered_truetype_glyphs());
    DORV_TRY(scanner.inspect_rendered_type1_glyphs());
    DORV_TRY(scanner.inspect_rendered_type3_glyphs());
    sort_and_deduplicate(scanner.findings.notdef_glyphs);
    sort_and_deduplicate(scanner.findings.notdef_glyphs_pdfua1);
    DORV_TRY(scanner.inspect_rendered_cff_type1_glyphs());
    DORV_TRY(scanner.inspect_rendered_cidfont_glyphs());
    DORV_TRY(scanner.inspect_rendered_unicode_mappings());
    DORV_TRY(scanner.inspect_unicode_values());
    DORV_TRY(scanner.inspect_unicode_pua_actual_text());
    DORV_TRY(scanner.inspect_rendered_type1_subset_charsets());
    DORV_TRY(scanner.inspect_rendered_cid_subset_sets());
    DORV_TRY(scanner.inspect_cid_subset_sets_pdfua1());
    // Not embedded: visible fonts with a program of their own but none embedded, and
    // visible Type 0 fonts without a descendant to hold one.
    mark_composites_without_descendant(scanner.uses);
    // Only the findings are moved; scanner.uses is still read below.
    FontEmbeddingSummary summary = std::move(scanner.findings);
    for (auto& [key, use] : scanner.uses) {
        // A visible TrueType font that is not embedded fails here, and so does a visible Type 0
        // font whose chain reaches no other font. A Type 0 font whose descendant is a TrueType
        // font does not fail here; that descendant has its own record and is judged on it.
        if (use.visible && !use.embedded && use.subtype != "Type3" &&
            (use.subtype != "Type0" || use.lacks_descendant))
            summary.failures.push_back(RuleFailure{std::move(use.description), use.object_id});
    }
    return summary;
}

}  // namespace dorv::font_embedding
