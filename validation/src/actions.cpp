/*
 * Walks every place a document can hold an action (the catalog's /OpenAction and /AA, outline
 * items, page /AA, annotation /A and /AA, form-field /AA and the /Names /JavaScript tree) and
 * records rule failures in an ActionSummary. Each action found goes through inspect_action_value,
 * which follows its /Next chain on an explicit stack and hands each action to inspect_action for
 * the /S, named-action, file-specification and rendition checks. A ContextTrail builds the text of
 * each failure from the path that led to it. The Inspector's seen sets are shared across the whole
 * walk, so an object reached by reference from several places is inspected once, under the context
 * of its first visit. Any resolution error or depth overflow aborts the whole inspection with a
 * PdfError.
 */
#include "actions.h"

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "context_trail.h"
#include "document_features.h"
#include "file_spec.h"
#include "forms.h"
#include "object_resolution.h"

namespace dorv::actions {
namespace {

// Catalog /AA entries whose values are walked as actions; other keys of the /AA dictionary are
// ignored.
constexpr std::array<std::string_view, 5> kCatalogKeys = {"WC", "WS", "DS", "WP", "DP"};
constexpr std::array<std::string_view, 2> kPageKeys = {"O", "C"};
constexpr std::array<std::string_view, 10> kAnnotationKeys = {"E",  "X",  "D",  "U",  "Fo",
                                                              "Bl", "PO", "PC", "PV", "PI"};
constexpr std::array<std::string_view, 4> kFieldKeys = {"K", "F", "V", "C"};

// Action types accepted by the invalid_action_types check; the invalid_action_types_pdfa2 check
// accepts these plus GoToE.
constexpr std::array<std::string_view, 6> kPdfa1Types = {"GoTo", "GoToR", "Thread",
                                                         "URI",  "Named", "SubmitForm"};
// Values of /N accepted for a Named action.
constexpr std::array<std::string_view, 4> kNamedActions = {"NextPage", "PrevPage", "FirstPage",
                                                           "LastPage"};

// An absent name is never in the list, so a missing /S or /N is reported the same way as a
// forbidden one.
template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list,
             const std::optional<std::string_view>& name) {
    if (!name) {
        return false;
    }
    for (std::string_view entry : list) {
        if (entry == *name) {
            return true;
        }
    }
    return false;
}

// Only a direct reference has an id; inline objects get nullopt, which keeps them out of the seen
// sets, so an inline value is checked every time it is met.
std::optional<PdfObjectId> reference_id(const pdf::Object& value) {
    if (value.is_ref()) {
        return to_object_id(value.as_ref());
    }
    return std::nullopt;
}

class Inspector {
  public:
    Inspector(const pdf::Document& document, std::span<const PageEntry> pages,
              const SafetyLimits& limits)
        : document_(document), pages_(pages), limits_(limits) {}

    ActionSummary summary;

    Expected<void, PdfError> inspect_catalog(const Catalog& catalog);

  private:
    // The depth counted here is nesting of /Next chains, outline children and form fields, not
    // reference hops; with max_reference_depth 64, depth 64 passes and 65 fails the whole
    // inspection.
    Expected<void, PdfError> ensure_depth(uint64_t depth) const {
        if (depth > limits_.max_reference_depth) {
            return Unexpected(PdfError(PdfError::ReferenceDepth{limits_.max_reference_depth}));
        }
        return {};
    }
    // When the flag is set the shape test is left to object_resolution::dictionary_based;
    // otherwise only a plain dictionary qualifies. A null result means there is nothing to
    // inspect.
    const pdf::Dictionary* shaped(const pdf::Object& value, bool dictionary_based_source) const {
        if (dictionary_based_source) {
            return object_resolution::dictionary_based(value);
        }
        return value.is_dict() ? &value.as_dict() : nullptr;
    }
    // The failure text is the trail's text for this list and context, followed by the detail.
    void push(std::vector<RuleFailure>& list, ContextTrail::Id context, std::string_view detail,
              std::optional<PdfObjectId> id) {
        std::string text = trail_.text_for(list, context);
        text += detail;
        list.push_back(RuleFailure{std::move(text), id});
    }

    Expected<void, PdfError> inspect_document_javascript(const pdf::Dictionary& catalog);
    Expected<void, PdfError> inspect_outlines(const pdf::Object& value);
    Expected<void, PdfError> inspect_pages();
    Expected<void, PdfError> inspect_annotation(const pdf::Dictionary& annotation,
                                                std::optional<PdfObjectId> id,
                                                ContextTrail::Id context);
    Expected<void, PdfError> inspect_acro_form(const pdf::Object& value);
    template <std::size_t N>
    Expected<void, PdfError> inspect_additional_actions(
        const pdf::Object* value, const std::array<std::string_view, N>& action_keys,
        ContextTrail::Id context, uint64_t depth, bool dictionary_based_source);
    Expected<void, PdfError> inspect_action_value(const pdf::Object& value,
                                                  ContextTrail::Id context, uint64_t depth,
                                                  bool dictionary_based_source);
    Expected<void, PdfError> inspect_action(const pdf::Dictionary& action,
                                            std::optional<PdfObjectId> id,
                                            ContextTrail::Id context);
    Expected<void, PdfError> inspect_file_specification(const pdf::Dictionary& action,
                                                        std::optional<PdfObjectId> id,
                                                        ContextTrail::Id context);
    Expected<void, PdfError> inspect_rendition_media_clip(const pdf::Dictionary& action,
                                                          ContextTrail::Id context);
    Expected<bool, PdfError> has_correct_media_clip_alt(const pdf::Dictionary& clip) const;

    const pdf::Document& document_;
    // A view of the caller's page list; the caller must keep it alive for the Inspector's
    // lifetime.
    std::span<const PageEntry> pages_;
    const SafetyLimits& limits_;
    ContextTrail trail_;
    // Ids of referenced actions already inspected; this set is what ends /Next cycles such as 10 0
    // R -> 11 0 R -> 10 0 R.
    std::set<PdfObjectId> seen_actions_;
    std::set<PdfObjectId> seen_annotations_;
    std::set<PdfObjectId> seen_outlines_;
    std::set<PdfObjectId> seen_media_clips_;
};

// The order of the walks matters: because the seen sets are shared, an action reachable from both
// /OpenAction and an outline item is reported under /OpenAction, the earlier one.
Expected<void, PdfError> Inspector::inspect_catalog(const Catalog& catalog) {
    const pdf::Dictionary& dictionary = *catalog.dictionary;
    // Presence alone is reported, even if the /AA value is empty or cannot be resolved; walking
    // its actions is a separate step below.
    if (object_resolution::contains_key(dictionary, "AA")) {
        summary.catalog_with_additional_actions.push_back(
            RuleFailure{"document catalog contains /AA", catalog.object_id});
    }
    if (const pdf::Object* open_action = dictionary.find("OpenAction")) {
        DORV_TRY(inspect_action_value(*open_action, trail_.root("catalog /OpenAction"), 0, false));
    }
    DORV_TRY(inspect_additional_actions(dictionary.find("AA"), kCatalogKeys,
                                        trail_.root("catalog /AA"), 0, false));
    if (const pdf::Object* outlines = dictionary.find("Outlines")) {
        DORV_TRY(inspect_outlines(*outlines));
    }
    DORV_TRY(inspect_pages());
    if (const pdf::Object* acro_form = dictionary.find("AcroForm")) {
        DORV_TRY(inspect_acro_form(*acro_form));
    }
    return inspect_document_javascript(dictionary);
}

// A missing, null or wrongly shaped value means there are no additional actions and nothing is
// reported.
template <std::size_t N>
Expected<void, PdfError> Inspector::inspect_additional_actions(
    const pdf::Object* value, const std::array<std::string_view, N>& action_keys,
    ContextTrail::Id context, uint64_t depth, bool dictionary_based_source) {
    if (value == nullptr) {
        return {};
    }
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document_, *value,
                                                                  limits_.max_reference_depth));
    const pdf::Dictionary* actions =
        resolved == nullptr ? nullptr : shaped(*resolved, dictionary_based_source);
    if (actions == nullptr) {
        return {};
    }
    for (std::string_view key : action_keys) {
        if (const pdf::Object* action = actions->find(key)) {
            // Each listed key starts its action walk at the caller's depth, not one deeper.
            DORV_TRY(inspect_action_value(*action, trail_.append(context, "/" + std::string(key)),
                                          depth, false));
        }
    }
    return {};
}

// One action and its /Next chain, on an explicit stack in the order of a depth-first
// walk: an action, then its /Next actions in array order, each with its own chain.
Expected<void, PdfError> Inspector::inspect_action_value(const pdf::Object& value,
                                                         ContextTrail::Id context, uint64_t depth,
                                                         bool dictionary_based_source) {
    struct Work {
        const pdf::Object* value;
        ContextTrail::Id context;
        uint64_t depth;
        bool dictionary_based_source;
    };
    // Work items carry their own depth so that /Next nesting is limited independently of how the
    // walk reached the first action.
    std::vector<Work> stack{Work{&value, context, depth, dictionary_based_source}};
    while (!stack.empty()) {
        const Work work = stack.back();
        stack.pop_back();
        // Depth is checked before resolving, so an over-deep chain fails even if its item would
        // resolve to nothing.
        DORV_TRY(ensure_depth(work.depth));
        // The id comes from the unresolved value, so only a reference yields one.
        const std::optional<PdfObjectId> id = reference_id(*work.value);
        DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document_, *work.value,
                                                                      limits_.max_reference_depth));
        const pdf::Dictionary* action =
            resolved == nullptr ? nullptr : shaped(*resolved, work.dictionary_based_source);
        if (action == nullptr) {
            continue;
        }
        // Deduplication happens after the shape test, so a referenced object that is not an action
        // dictionary is never recorded as seen.
        if (id && !seen_actions_.insert(*id).second) {
            continue;
        }
        DORV_TRY(inspect_action(*action, id, work.context));

        // The action is already checked; /Next only decides what is pushed next.
        const pdf::Object* next_value = action->find("Next");
        if (next_value == nullptr) {
            continue;
        }
        DORV_TRY_ASSIGN(next, object_resolution::resolve_optional(document_, *next_value,
                                                                  limits_.max_reference_depth));
        if (next == nullptr) {
            continue;
        }
        if (next->is_dict()) {
            // The original /Next value is pushed rather than the resolved one so that reference_id
            // can take its id when the item is popped. Chained actions are always shaped as plain
            // dictionaries.
            stack.push_back(
                Work{next_value, trail_.append(work.context, "/Next"), work.depth + 1, false});
        } else if (next->is_array()) {
            const pdf::Array& chain = next->as_array();
            // Pushed in reverse so that element 0 is popped first: for [a b c] the stack gets c,
            // b, a, and a's own /Next chain is finished before b starts. Any /Next value other
            // than a dictionary or an array is ignored.
            for (std::size_t i = chain.size(); i-- > 0;) {
                stack.push_back(
                    Work{&chain[i], trail_.append(work.context, "/Next[" + std::to_string(i) + "]"),
                         work.depth + 1, false});
            }
        }
    }
    return {};
}

// Checks one resolved action dictionary; the Rendition check runs before the type checks, and
// Rendition is not in either accepted list, so a Rendition action is also reported as a forbidden
// type.
Expected<void, PdfError> Inspector::inspect_action(const pdf::Dictionary& action,
                                                   std::optional<PdfObjectId> id,
                                                   ContextTrail::Id context) {
    const uint64_t depth = limits_.max_reference_depth;
    DORV_TRY_ASSIGN(type, object_resolution::resolved_name(document_, action, "S", depth));
    if (type == "Rendition") {
        DORV_TRY(inspect_rendition_media_clip(action, context));
    }
    if (!in_list(kPdfa1Types, type)) {
        push(summary.invalid_action_types, context, " has a missing or forbidden /S", id);
    }
    if (!in_list(kPdfa1Types, type) && type != "GoToE") {
        push(summary.invalid_action_types_pdfa2, context, " has a missing or forbidden /S", id);
    }
    // Only a Named action has /N checked; a Named action with an unknown /N is accepted by the
    // type checks but reported here.
    if (type == "Named") {
        DORV_TRY_ASSIGN(name, object_resolution::resolved_name(document_, action, "N", depth));
        if (!in_list(kNamedActions, name)) {
            push(summary.invalid_named_actions, context,
                 " has a missing or forbidden named action /N", id);
        }
    }
    // Both GoToR and SubmitForm actions carry their target in /F, which is inspected as a file
    // specification.
    if (type == "GoToR" || type == "SubmitForm") {
        DORV_TRY(inspect_file_specification(action, id, context));
    }
    return {};
}

Expected<void, PdfError> Inspector::inspect_file_specification(const pdf::Dictionary& action,
                                                               std::optional<PdfObjectId> id,
                                                               ContextTrail::Id context) {
    const uint64_t depth = limits_.max_reference_depth;
    // An action without /F has no file specification and nothing is reported.
    const pdf::Object* value = action.find("F");
    if (value == nullptr) {
        return {};
    }
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document_, *value, depth));
    const pdf::Dictionary* spec =
        resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
    // Only a specification with /EF counts as embedded; the remaining checks here depend on it.
    const bool embedded = spec != nullptr && object_resolution::contains_key(*spec, "EF");
    // This check wants both /F and /UF keys present, whatever their values, and applies to inline
    // and referenced specifications alike.
    if (embedded && !(object_resolution::contains_key(*spec, "F") &&
                      object_resolution::contains_key(*spec, "UF"))) {
        push(summary.file_specs_missing_f_or_uf, context,
             " /F embedded-file specification is missing /F or /UF", id);
    }
    // An indirect file specification with /EF is reported by the object scan of the
    // embedded-file checks; only one written inline in the action is checked here.
    if (!value->is_ref() && embedded) {
        // /UF is only read if /F is a non-empty string, so a spec with an empty /F fails without
        // /UF being resolved.
        DORV_TRY_ASSIGN(
            has_f, object_resolution::has_non_empty_string_entry(document_, *spec, "F", depth));
        bool named = has_f;
        if (named) {
            DORV_TRY_ASSIGN(has_uf, object_resolution::has_non_empty_string_entry(document_, *spec,
                                                                                  "UF", depth));
            named = has_uf;
        }
        if (!named) {
            push(summary.file_specs_missing_or_empty_f_or_uf, context,
                 " /F embedded-file specification is missing or has an empty /F or /UF", id);
        }
    }
    // file_spec::inspect gets the unresolved /F value and the failure text prefix for this list,
    // and returns a finding only when it has one to report.
    auto& list = summary.file_specs_with_embedded_files;
    DORV_TRY_ASSIGN(finding,
                    file_spec::inspect(document_, *value, limits_,
                                       trail_.text_for(list, trail_.append(context, "/F"))));
    if (finding) {
        list.push_back(std::move(*finding));
    }
    return {};
}

// Follows /R to a rendition whose /S is MR and then to its /C media clip; any missing, null or
// non-dictionary link or another /S ends the check silently.
Expected<void, PdfError> Inspector::inspect_rendition_media_clip(const pdf::Dictionary& action,
                                                                 ContextTrail::Id context) {
    const uint64_t depth = limits_.max_reference_depth;
    const pdf::Object* rendition_value = action.find("R");
    if (rendition_value == nullptr) {
        return {};
    }
    DORV_TRY_ASSIGN(rendition_object,
                    object_resolution::resolve_optional(document_, *rendition_value, depth));
    const pdf::Dictionary* rendition = rendition_object == nullptr
                                           ? nullptr
                                           : object_resolution::dictionary_based(*rendition_object);
    if (rendition == nullptr) {
        return {};
    }
    DORV_TRY_ASSIGN(kind, object_resolution::resolved_name(document_, *rendition, "S", depth));
    if (kind != "MR") {
        return {};
    }
    const pdf::Object* clip_value = rendition->find("C");
    if (clip_value == nullptr) {
        return {};
    }
    const std::optional<PdfObjectId> clip_id = reference_id(*clip_value);
    DORV_TRY_ASSIGN(clip_object,
                    object_resolution::resolve_optional(document_, *clip_value, depth));
    const pdf::Dictionary* clip =
        clip_object == nullptr ? nullptr : object_resolution::dictionary_based(*clip_object);
    if (clip == nullptr) {
        return {};
    }
    // Both facts are resolved before the seen check, so a clip shared by several renditions is
    // reported once, while an inline clip has no id and is reported at each rendition.
    DORV_TRY_ASSIGN(has_ct, object_resolution::has_non_null_entry(document_, *clip, "CT", depth));
    DORV_TRY_ASSIGN(alt_correct, has_correct_media_clip_alt(*clip));
    if (clip_id && !seen_media_clips_.insert(*clip_id).second) {
        return {};
    }
    if (!has_ct) {
        push(summary.media_clips_missing_ct, context, " media clip is missing /CT", clip_id);
    }
    if (!alt_correct) {
        push(summary.media_clips_missing_alt, context,
             " media clip is missing /Alt or /Alt has an incorrect value", clip_id);
    }
    return {};
}

// /Alt must be an array of even length whose second entry in each pair resolves to a non-empty
// string: [(en) (caption)] passes, [(en) ()] and [(en)] fail, and an empty array passes because no
// pair fails.
Expected<bool, PdfError> Inspector::has_correct_media_clip_alt(const pdf::Dictionary& clip) const {
    const uint64_t depth = limits_.max_reference_depth;
    const pdf::Object* alt_value = clip.find("Alt");
    if (alt_value == nullptr) {
        return false;
    }
    DORV_TRY_ASSIGN(alt, object_resolution::resolve_optional(document_, *alt_value, depth));
    if (alt == nullptr || !alt->is_array() || alt->as_array().size() % 2 != 0) {
        return false;
    }
    const pdf::Array& entries = alt->as_array();
    for (std::size_t i = 1; i < entries.size(); i += 2) {
        DORV_TRY_ASSIGN(text, object_resolution::resolve_optional(document_, entries[i], depth));
        if (text == nullptr || !text->is_string() || text->as_string().empty()) {
            return false;
        }
    }
    return true;
}

// The outline tree on an explicit stack. An item's /First child is one level deeper;
// its /Next sibling is on the same level, so a long level costs no depth. Items are
// visited in the order of a depth-first walk (an item, its /A, its children, then its
// following siblings), each referenced item once: a sibling cycle ends at the first
// item met again.
// Document-level JavaScript: every value of the /Names /JavaScript tree is an action a
// viewer runs when the document opens.
Expected<void, PdfError> Inspector::inspect_document_javascript(const pdf::Dictionary& catalog) {
    // Walks every value of the /Names /JavaScript name tree; a missing /Names, a non-dictionary
    // /Names or a missing /JavaScript entry means nothing to check.
    const pdf::Object* names_value = catalog.find("Names");
    if (names_value == nullptr) {
        return {};
    }
    DORV_TRY_ASSIGN(names, object_resolution::resolve_optional(document_, *names_value,
                                                               limits_.max_reference_depth));
    if (names == nullptr || !names->is_dict()) {
        return {};
    }
    const pdf::Object* tree = names->as_dict().find("JavaScript");
    if (tree == nullptr) {
        return {};
    }
    // Counts values in the order the name tree is visited, so the contexts read /JavaScript[0],
    // [1], [2] and so on.
    uint64_t position = 0;
    return document_features::for_each_name_tree_value(
        document_, *tree, limits_, [&](const pdf::Object& value) -> Expected<void, PdfError> {
            // Each value starts its own action walk at depth 0.
            return inspect_action_value(
                value,
                trail_.root("catalog /Names /JavaScript[" + std::to_string(position++) + "]"), 0,
                false);
        });
}

// The outline tree on an explicit stack: a /First child is one level deeper, while a /Next sibling
// stays on the same level, so a long level costs no depth. Items are visited depth-first, each
// referenced item once, so a sibling cycle ends at the first item met again.
Expected<void, PdfError> Inspector::inspect_outlines(const pdf::Object& value) {
    const uint64_t max_depth = limits_.max_reference_depth;
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document_, value, max_depth));
    const pdf::Dictionary* outlines =
        resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
    if (outlines == nullptr) {
        return {};
    }
    const pdf::Object* first = outlines->find("First");
    if (first == nullptr) {
        return {};
    }
    struct Work {
        const pdf::Object* value;
        ContextTrail::Id context;
        uint64_t depth;
    };
    std::vector<Work> stack{Work{first, trail_.root("outline item"), 0}};
    while (!stack.empty()) {
        const Work work = stack.back();
        stack.pop_back();
        DORV_TRY(ensure_depth(work.depth));
        const std::optional<PdfObjectId> id = reference_id(*work.value);
        DORV_TRY_ASSIGN(item_object,
                        object_resolution::resolve_optional(document_, *work.value, max_depth));
        const pdf::Dictionary* item =
            item_object == nullptr ? nullptr : object_resolution::dictionary_based(*item_object);
        if (item == nullptr) {
            continue;
        }
        if (id && !seen_outlines_.insert(*id).second) {
            continue;
        }
        // Every resolved outline item is recorded in outline_entries, whether or not it has an
        // action.
        push(summary.outline_entries, work.context, " is an outline entry", id);
        const pdf::Object* action = item->find("A");
        const pdf::Object* child = item->find("First");
        const pdf::Object* sibling = item->find("Next");
        if (action != nullptr) {
            // The item's action starts at the item's own outline depth, so outline nesting counts
            // toward the depth limit of its /Next chain; outline actions are shaped with
            // dictionary_based.
            DORV_TRY(
                inspect_action_value(*action, trail_.append(work.context, "/A"), work.depth, true));
        }
        // The sibling is pushed before the child, so the child is popped first and its subtree
        // finishes before the walk moves on to the sibling.
        if (sibling != nullptr) {
            stack.push_back(Work{sibling, trail_.append(work.context, "sibling"), work.depth});
        }
        if (child != nullptr) {
            stack.push_back(Work{child, trail_.append(work.context, "child"), work.depth + 1});
        }
    }
    return {};
}

// Page numbers in the failure text count from 1; a page entry that does not resolve is skipped
// without error.
Expected<void, PdfError> Inspector::inspect_pages() {
    const uint64_t depth = limits_.max_reference_depth;
    for (std::size_t position = 0; position < pages_.size(); ++position) {
        const std::string page_number = std::to_string(position + 1);
        const pdf::Dictionary* page = pages_[position].resolve(document_);
        if (page == nullptr) {
            continue;
        }
        // Presence of /AA is reported even if its value cannot be walked.
        if (object_resolution::contains_key(*page, "AA")) {
            summary.pages_with_additional_actions.push_back(
                RuleFailure{"page " + page_number + " contains /AA", pages_[position].object_id()});
        }
        if (const pdf::Object* additional_actions = page->find("AA")) {
            DORV_TRY(inspect_additional_actions(additional_actions, kPageKeys,
                                                trail_.root("page " + page_number + " /AA"), 0,
                                                false));
        }
        const pdf::Object* annots_value = page->find("Annots");
        if (annots_value == nullptr) {
            continue;
        }
        DORV_TRY_ASSIGN(annots,
                        object_resolution::resolve_optional(document_, *annots_value, depth));
        // A /Annots value that is missing, null or not an array leaves the page with no
        // annotations to inspect.
        if (annots == nullptr || !annots->is_array()) {
            continue;
        }
        const pdf::Array& entries = annots->as_array();
        // The index in the context is the 0-based position in /Annots, including entries skipped
        // below.
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const std::optional<PdfObjectId> id = reference_id(entries[index]);
            DORV_TRY_ASSIGN(annotation,
                            object_resolution::resolve_optional(document_, entries[index], depth));
            if (annotation == nullptr || !annotation->is_dict()) {
                continue;
            }
            // The seen set spans all pages, so an annotation referenced from two pages is
            // inspected only on the first.
            if (id && !seen_annotations_.insert(*id).second) {
                continue;
            }
            DORV_TRY(inspect_annotation(
                annotation->as_dict(), id,
                trail_.root("annotation " + std::to_string(index) + " on page " + page_number)));
        }
    }
    return {};
}

// Widgets are reported for carrying /A or /AA at all; the /A and /AA actions of every annotation,
// Widget or not, are then walked as well.
Expected<void, PdfError> Inspector::inspect_annotation(const pdf::Dictionary& annotation,
                                                       std::optional<PdfObjectId> id,
                                                       ContextTrail::Id context) {
    DORV_TRY_ASSIGN(subtype, object_resolution::resolved_name(document_, annotation, "Subtype",
                                                              limits_.max_reference_depth));
    if (subtype == "Widget") {
        if (object_resolution::contains_key(annotation, "A")) {
            push(summary.widgets_with_actions, context, " is a Widget containing /A", id);
        }
        if (object_resolution::contains_key(annotation, "AA")) {
            push(summary.widgets_with_additional_actions, context, " is a Widget containing /AA",
                 id);
        }
    }
    if (const pdf::Object* action = annotation.find("A")) {
        DORV_TRY(inspect_action_value(*action, trail_.append(context, "/A"), 0, false));
    }
    return inspect_additional_actions(annotation.find("AA"), kAnnotationKeys,
                                      trail_.append(context, "/AA"), 0, false);
}

// for_each_form_field supplies each field with its own depth, which is passed on so that field
// nesting counts toward the depth limit of its /AA actions; field /AA dictionaries are shaped with
// dictionary_based.
Expected<void, PdfError> Inspector::inspect_acro_form(const pdf::Object& value) {
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document_, value,
                                                                  limits_.max_reference_depth));
    const pdf::Dictionary* acro_form =
        resolved == nullptr ? nullptr : object_resolution::dictionary_based(*resolved);
    if (acro_form == nullptr) {
        return {};
    }
    return forms::for_each_form_field(
        document_, *acro_form, limits_, trail_,
        [&](const pdf::Dictionary& field, std::optional<PdfObjectId> id, ContextTrail::Id context,
            uint64_t depth) -> Expected<void, PdfError> {
            // Presence of /AA on a field is a failure by itself, separate from walking its
            // actions.
            if (object_resolution::contains_key(field, "AA")) {
                push(summary.fields_with_additional_actions, context, " contains /AA", id);
            }
            return inspect_additional_actions(field.find("AA"), kFieldKeys,
                                              trail_.append(context, "/AA"), depth, true);
        });
}

}  // namespace

// NotApplicable returns an empty summary without reading the document, and so does a document
// whose catalog resolves to nothing; errors from resolving the catalog or from the walk are
// returned instead of a summary.
Expected<ActionSummary, PdfError> inspect(const pdf::Document& document,
                                          std::span<const PageEntry> pages,
                                          const SafetyLimits& limits, model::InspectionNeed need) {
    if (need == model::InspectionNeed::NotApplicable) {
        return ActionSummary{};
    }
    DORV_TRY_ASSIGN(catalog, catalog::resolve_catalog(document, limits));
    if (!catalog) {
        return ActionSummary{};
    }
    Inspector inspector(document, pages, limits);
    DORV_TRY(inspector.inspect_catalog(*catalog));
    // The summary is moved out, since the Inspector is discarded after this point.
    return std::move(inspector.summary);
}

}  // namespace dorv::actions
