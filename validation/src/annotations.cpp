/*
 * Walks the annotations of the given pages and checks PDF/A and tagged-PDF rules on each,
 * collecting every violation into one AnnotationSummary. inspect builds a single Inspector and
 * first checks each page's /Tabs. It then passes each dictionary annotation from
 * for_each_page_annotation to inspect_annotation, which runs ten numbered checks in order and ends
 * with inspect_appearance. The Inspector keeps its page-box, structure and inherited /FT lookups
 * for the whole walk, and each failure text is the annotation's context followed by a fixed
 * detail. Any PdfError from resolving an object stops the walk and is returned instead of a
 * summary.
 */
#include "annotations.h"

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "object_resolution.h"
#include "page_annotations.h"

namespace dorv::annotations {
namespace {

// Names accepted under PDF/A-1; in_list compares them exactly, so case matters.
constexpr std::array<std::string_view, 16> kPdfa1Subtypes = {
    "Text",     "Link",      "FreeText", "Line", "Square", "Circle", "Highlight",   "Underline",
    "Squiggly", "StrikeOut", "Stamp",    "Ink",  "Popup",  "Widget", "PrinterMark", "TrapNet"};
// Accepted in addition to kPdfa1Subtypes, so the PDF/A-2 and -3 allow-list is the union of both
// arrays.
constexpr std::array<std::string_view, 6> kPdfa2ExtraSubtypes = {
    "Polygon", "PolyLine", "Caret", "FileAttachment", "Watermark", "Redact"};

// An /F with this bit set makes the annotation count as hidden, which skips steps 2 to 4 of
// inspect_annotation.
constexpr int64_t kFlagHidden = 2;
constexpr int64_t kPrintAndVisibilityMask = 0x27;  // Invisible, Hidden, Print, NoView
// PDF/A-2 and PDF/A-3 also forbid ToggleNoView (bit 9): an annotation a viewer may hide is not
// reliably rendered.
constexpr int64_t kPrintAndVisibilityMaskPdfa2 = 0x127;
// The masked flags must equal exactly this value. For example, /F 4 gives 4 & 0x27 = 4 and passes.
// /F 6 gives 6 and fails because the hidden bit is set. /F 0 gives 0 and fails because the print
// bit is unset.
constexpr int64_t kPrintOnly = 4;
// Shared by the bad-/F and missing-/F branches of step 8, so both read the same.
constexpr std::string_view kInvalidFlags =
    "is not printable or is hidden, invisible, or not viewable";
constexpr std::string_view kInvalidSubtype = "has a missing or forbidden /Subtype";

bool in_list(std::span<const std::string_view> list, std::string_view name) {
    for (std::string_view entry : list) {
        if (entry == name) {
            return true;
        }
    }
    return false;
}

// A missing /Subtype (nullopt) fails this list and the PDF/A-2 one alike.
bool allowed_pdfa1(const std::optional<std::string_view>& subtype) {
    return subtype && in_list(kPdfa1Subtypes, *subtype);
}

bool allowed_pdfa2(const std::optional<std::string_view>& subtype) {
    return subtype && (in_list(kPdfa1Subtypes, *subtype) || in_list(kPdfa2ExtraSubtypes, *subtype));
}

// Joins context and detail with one space. For example, "annotation 2 on page 3" with
// kInvalidSubtype gives "annotation 2 on page 3 has a missing or forbidden /Subtype".
RuleFailure annotation_failure(std::optional<PdfObjectId> object_id, const std::string& context,
                               std::string_view detail) {
    std::string description = context;
    description += ' ';
    description += detail;
    return RuleFailure{std::move(description), object_id};
}

// The numeric value as a 32-bit float, as annotation opacities and rectangles are
// compared.
std::optional<float> float_value(const pdf::Object& value) {
    // Integers are widened first, so /CA 1 and /CA 1.0 compare the same. Any other type gives
    // nullopt, and callers then treat the value as not a number.
    if (value.is_int()) {
        return static_cast<float>(value.as_int());
    }
    if (value.is_real()) {
        return value.as_real();
    }
    return std::nullopt;
}

// /Rect of four direct numbers whose width and height are both within the 32-bit float
// epsilon of zero.
Expected<bool, PdfError> zero_annotation_rect(const pdf::Document& document,
                                              const pdf::Dictionary& annotation,
                                              const SafetyLimits& limits) {
    // A missing /Rect does not count as zero-sized, so the annotation still needs /AP.
    const pdf::Object* value = annotation.find("Rect");
    if (value == nullptr) {
        return false;
    }
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, *value,
                                                                  limits.max_reference_depth));
    if (resolved == nullptr || !resolved->is_array() || resolved->as_array().size() != 4) {
        // Anything other than a four-element array gives false rather than an error.
        return false;
    }
    std::array<float, 4> numbers{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto number = float_value(resolved->as_array()[i]);
        if (!number) {
            return false;
        }
        numbers[i] = *number;
    }
    constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
    // Compares x1 with x2 and y1 with y2. For example, [10 20 10 20] gives differences of 0 and 0
    // and counts as zero, while [10 20 10.5 20] does not.
    return std::fabs(numbers[0] - numbers[2]) <= kEpsilon &&
           std::fabs(numbers[1] - numbers[3]) <= kEpsilon;
}

// True only when the key is present and resolves to an array; null or any other type counts as
// absent.
Expected<bool, PdfError> contains_array(const pdf::Document& document,
                                        const pdf::Dictionary& dictionary, std::string_view key,
                                        const SafetyLimits& limits) {
    const pdf::Object* value = dictionary.find(key);
    if (value == nullptr) {
        return false;
    }
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, *value,
                                                                  limits.max_reference_depth));
    return resolved != nullptr && resolved->is_array();
}

// Some state of an appearance subdictionary is a stream.
Expected<bool, PdfError> contains_appearance_stream(const pdf::Document& document,
                                                    const pdf::Dictionary& states,
                                                    const SafetyLimits& limits) {
    // Stops at the first state that resolves to a stream. An empty subdictionary gives false, as
    // do states that are all dictionaries or null.
    for (const auto& [key, value] : states) {
        DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, value,
                                                                      limits.max_reference_depth));
        if (resolved != nullptr && resolved->is_stream()) {
            return true;
        }
    }
    return false;
}

// The annotation's structure element has /Lang with a value that is not null.
Expected<bool, PdfError> annotation_has_language(const pdf::Document& document,
                                                 const pdf::Dictionary* element,
                                                 const SafetyLimits& limits) {
    // With no structure element there is no structure language, and the caller falls back to the
    // catalog flag.
    if (element == nullptr) {
        return false;
    }
    return object_resolution::has_non_null_entry(document, *element, "Lang",
                                                 limits.max_reference_depth);
}

// Holds the lookups shared by all annotations and the summary being filled. document_ and limits_
// are borrowed references, so the document and limits must outlive the inspector.
class Inspector {
  public:
    Inspector(const pdf::Document& document, std::span<const PageEntry> pages,
              const SafetyLimits& limits, bool catalog_contains_lang)
        : document_(document),
          limits_(limits),
          catalog_contains_lang_(catalog_contains_lang),
          boxes_(document, limits, pages),
          structure_(document, limits),
          field_types_(document, limits, "FT") {}

    // Public so inspect can move it out once every annotation has been checked.
    AnnotationSummary summary;

    Expected<void, PdfError> inspect_page_tabs(std::span<const PageEntry> pages);
    Expected<void, PdfError> inspect_annotation(std::size_t page_number,
                                                const pdf::Dictionary& page,
                                                const pdf::Dictionary& annotation,
                                                std::optional<PdfObjectId> object_id,
                                                const std::string& context);

  private:
    Expected<void, PdfError> inspect_appearance(const pdf::Dictionary& annotation,
                                                const std::optional<std::string_view>& subtype,
                                                std::optional<PdfObjectId> object_id,
                                                const std::string& context);

    const pdf::Document& document_;
    const SafetyLimits& limits_;
    bool catalog_contains_lang_;
    PageBoxes boxes_;
    StructureLookup structure_;
    InheritedValues field_types_;
};

// Skips pages that do not resolve and pages whose /Annots is missing, not an array, or empty. Page
// numbers in the messages are 1-based positions in pages.
Expected<void, PdfError> Inspector::inspect_page_tabs(std::span<const PageEntry> pages) {
    const uint64_t depth = limits_.max_reference_depth;
    for (std::size_t position = 0; position < pages.size(); ++position) {
        const pdf::Dictionary* page = pages[position].resolve(document_);
        if (page == nullptr) {
            continue;
        }
        const pdf::Object* annots_value = page->find("Annots");
        if (annots_value == nullptr) {
            continue;
        }
        DORV_TRY_ASSIGN(annots,
                        object_resolution::resolve_optional(document_, *annots_value, depth));
        if (annots == nullptr || !annots->is_array() || annots->as_array().empty()) {
            continue;
        }
        DORV_TRY_ASSIGN(tabs, object_resolution::resolved_name(document_, *page, "Tabs", depth));
        // Every /Tabs value other than the name S is reported.
        if (tabs != "S") {
            summary.pages_missing_tabs.push_back(RuleFailure{
                "page " + std::to_string(position + 1) + " has annotations but no /Tabs /S",
                pages[position].object_id()});
        }
    }
    return {};
}

Expected<void, PdfError> Inspector::inspect_annotation(std::size_t page_number,
                                                       const pdf::Dictionary& page,
                                                       const pdf::Dictionary& annotation,
                                                       std::optional<PdfObjectId> object_id,
                                                       const std::string& context) {
    const uint64_t depth = limits_.max_reference_depth;
    // Every failure for this annotation carries the same object id and context.
    const auto push = [&](std::vector<RuleFailure>& list, std::string_view detail) {
        list.push_back(annotation_failure(object_id, context, detail));
    };

    DORV_TRY_ASSIGN(subtype_view,
                    object_resolution::resolved_name(document_, annotation, "Subtype", depth));
    const std::optional<std::string_view> subtype = subtype_view;
    // These three subtypes skip step 4, and links get their own checks in step 3.
    const bool special = subtype == "Link" || subtype == "PrinterMark" || subtype == "Widget";
    DORV_TRY_ASSIGN(flags, object_resolution::resolved_integer(document_, annotation, "F", depth));
    // With no /F the annotation is not hidden, though step 8 still reports the missing flags.
    const bool hidden = flags && (*flags & kFlagHidden) != 0;
    // An annotation outside its page box is treated like a hidden one and skips steps 2 to 4.
    DORV_TRY_ASSIGN(outside,
                    boxes_.annotation_is_outside(page_number, page, annotation, object_id));
    const bool visible = !hidden && !outside;

    // 1. The PDF/A-1 subtypes.
    if (!allowed_pdfa1(subtype)) {
        push(summary.invalid_subtypes, kInvalidSubtype);
    }
    // 2. A printer's mark belongs outside the logical structure.
    if (visible && subtype == "PrinterMark") {
        // A structure element of any type is enough to report a visible printer's mark.
        DORV_TRY_ASSIGN(element, structure_.structure_element(annotation));
        if (element != nullptr) {
            push(summary.printer_mark_annotations,
                 "is a visible, in-crop-box PrinterMark annotation included in logical "
                 "structure");
        }
    }
    // 3. Links.
    if (visible && subtype == "Link") {
        DORV_TRY_ASSIGN(element, structure_.structure_element(annotation));
        DORV_TRY_ASSIGN(type, structure_.standard_type(element));
        if (type != "Link") {
            push(summary.links_not_nested_in_link, "is not nested within a Link structure element");
        }
        DORV_TRY_ASSIGN(contents, object_resolution::has_non_empty_string_entry(
                                      document_, annotation, "Contents", depth));
        // Checked even when the structure check above failed, so one link can appear in both
        // lists.
        if (!contents) {
            push(summary.links_missing_contents,
                 "does not include a non-empty /Contents alternate description");
        }
    }
    // 4. The other visible annotations.
    if (visible && !special) {
        // A TrapNet is reported but still goes through the structure and description checks below.
        if (subtype == "TrapNet") {
            push(summary.trapnet_annotations, "is a visible, in-crop-box TrapNet annotation");
        }
        DORV_TRY_ASSIGN(element, structure_.structure_element(annotation));
        DORV_TRY_ASSIGN(type, structure_.standard_type(element));
        if (type != "Annot") {
            push(summary.annotations_not_nested_in_annot,
                 "is not nested within an Annot structure element");
        }
        // /Alt on the structure element is tried first, and /Contents on the annotation is read
        // only when that fails, so either one satisfies the rule.
        bool described = false;
        if (element != nullptr) {
            DORV_TRY_ASSIGN(alt, object_resolution::has_non_empty_string_entry(document_, *element,
                                                                               "Alt", depth));
            described = alt;
        }
        if (!described) {
            DORV_TRY_ASSIGN(contents, object_resolution::has_non_empty_string_entry(
                                          document_, annotation, "Contents", depth));
            described = contents;
        }
        if (!described) {
            push(summary.annotations_missing_contents_or_alt,
                 "has neither a non-empty /Contents entry nor a non-empty /Alt entry in its "
                 "enclosing structure element");
        }
    }
    // 5. The PDF/A-2 and PDF/A-3 subtypes.
    if (!allowed_pdfa2(subtype)) {
        push(summary.invalid_subtypes_pdfa2, kInvalidSubtype);
    }
    // 6. /Contents needs a language from the structure or the catalog.
    DORV_TRY_ASSIGN(has_contents, object_resolution::has_non_null_entry(document_, annotation,
                                                                        "Contents", depth));
    // Any /Contents value that is not null triggers the check.
    if (has_contents) {
        DORV_TRY_ASSIGN(element, structure_.structure_element(annotation));
        DORV_TRY_ASSIGN(language, annotation_has_language(document_, element, limits_));
        // The catalog flag is the fallback, so one catalog /Lang covers every annotation whose
        // structure element has no language.
        if (!language && !catalog_contains_lang_) {
            push(summary.contents_language_failures,
                 "has /Contents without a tagged-structure or catalog /Lang");
        }
    }
    // 7. Opacity.
    if (const pdf::Object* ca = annotation.find("CA")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document_, *ca, depth));
        if (value != nullptr) {
            // Values within float epsilon of 1 pass, and a non-numeric /CA is ignored. For
            // example, 0.5 differs from 1 by 0.5 and is reported.
            if (const auto opacity = float_value(*value);
                opacity && std::fabs(*opacity - 1.0f) > std::numeric_limits<float>::epsilon()) {
                push(summary.invalid_opacities, "has /CA other than 1");
            }
        }
    }
    // 8. Flags.
    if (flags) {
        if ((*flags & kPrintAndVisibilityMask) != kPrintOnly) {
            push(summary.invalid_flags, kInvalidFlags);
        }
        // The wider mask also catches bit 9. For example, /F 260 (0x104) gives 4 under 0x27 but
        // 0x104 under 0x127, so it fails only the PDF/A-2 rule.
        if ((*flags & kPrintAndVisibilityMaskPdfa2) != kPrintOnly) {
            push(summary.invalid_flags_pdfa2, "has invalid PDF/A-2/3 annotation flags");
        }
    } else if (subtype == "Popup") {
        push(summary.invalid_flags, kInvalidFlags);
    } else {
        push(summary.missing_flags_pdfa2, "has no required /F annotation flags");
        push(summary.invalid_flags, kInvalidFlags);
    }
    // 9. Colours.
    DORV_TRY_ASSIGN(colour, contains_array(document_, annotation, "C", limits_));
    // /IC is resolved only when /C is not an array, and one entry is recorded whichever of the two
    // is found.
    bool colour_used = colour;
    if (!colour_used) {
        DORV_TRY_ASSIGN(interior, contains_array(document_, annotation, "IC", limits_));
        colour_used = interior;
    }
    if (colour_used) {
        push(summary.color_uses, "contains /C or /IC");
    }
    // 10. Appearances.
    return inspect_appearance(annotation, subtype, object_id, context);
}

Expected<void, PdfError> Inspector::inspect_appearance(
    const pdf::Dictionary& annotation, const std::optional<std::string_view>& subtype,
    std::optional<PdfObjectId> object_id, const std::string& context) {
    const uint64_t depth = limits_.max_reference_depth;
    const auto push = [&](std::vector<RuleFailure>& list, std::string_view detail) {
        list.push_back(annotation_failure(object_id, context, detail));
    };
    const pdf::Object* ap_value = annotation.find("AP");
    if (ap_value == nullptr) {
        // Links and popups may omit /AP; other annotations may omit it only when their /Rect is
        // zero-sized.
        if (subtype == "Link" || subtype == "Popup") {
            return {};
        }
        DORV_TRY_ASSIGN(zero, zero_annotation_rect(document_, annotation, limits_));
        if (!zero) {
            push(summary.missing_appearances_pdfa2, "has no required /AP appearance dictionary");
        }
        return {};
    }
    DORV_TRY_ASSIGN(ap, object_resolution::resolve_optional(document_, *ap_value, depth));
    // An /AP that is null or not a dictionary is not reported here.
    if (ap == nullptr || !ap->is_dict()) {
        return {};
    }
    const pdf::Dictionary& appearances = ap->as_dict();
    // Exactly one key, N, is allowed. For example, /AP << /N ... /D ... >> is reported, and its
    // normal appearance is not examined.
    if (appearances.size() != 1 || appearances.begin()->first != "N") {
        push(summary.invalid_appearance_entries,
             "has an /AP dictionary with entries other than only /N");
        return {};
    }
    DORV_TRY_ASSIGN(
        normal, object_resolution::resolve_optional(document_, appearances.begin()->second, depth));
    // The field type, /FT along the /Parent chain, when it resolves to a name.
    DORV_TRY_ASSIGN(field_type, field_types_.find(annotation));
    // A Widget whose /FT resolves to Btn must have a state subdictionary containing a stream.
    // Every other annotation must have /N resolve to a stream itself.
    const bool button =
        field_type != nullptr && field_type->is_name() && field_type->as_name() == "Btn";
    if (subtype == "Widget" && button) {
        bool ok = false;
        if (normal != nullptr && normal->is_dict()) {
            DORV_TRY_ASSIGN(has_stream,
                            contains_appearance_stream(document_, normal->as_dict(), limits_));
            ok = has_stream;
        }
        if (!ok) {
            push(summary.invalid_button_appearances,
                 "is a button Widget whose normal appearance is not a nonempty subdictionary");
        }
    } else if (normal == nullptr || !normal->is_stream()) {
        push(summary.invalid_other_appearances, "has a normal appearance that is not a stream");
    }
    return {};
}

}  // namespace

Expected<AnnotationSummary, PdfError> inspect(const pdf::Document& document,
                                              std::span<const PageEntry> pages,
                                              bool catalog_contains_lang,
                                              const SafetyLimits& limits,
                                              model::InspectionNeed need) {
    // Returns before the Inspector is built, so no page, structure or field lookups run.
    if (need == model::InspectionNeed::NotApplicable) {
        return AnnotationSummary{};
    }
    Inspector inspector(document, pages, limits, catalog_contains_lang);
    DORV_TRY(inspector.inspect_page_tabs(pages));
    std::set<PdfObjectId> inspected;
    DORV_TRY(content_support::for_each_page_annotation(
        document, pages, limits, inspected,
        [&](std::size_t index, std::size_t page_number, const pdf::Dictionary& page,
            const pdf::Object& annotation,
            std::optional<PdfObjectId> object_id) -> Expected<void, PdfError> {
            // Entries of /Annots that are not dictionaries are skipped without a failure.
            if (!annotation.is_dict()) {
                return {};
            }
            // Built once per annotation and put in front of every detail reported for it.
            const std::string context =
                "annotation " + std::to_string(index) + " on page " + std::to_string(page_number);
            return inspector.inspect_annotation(page_number, page, annotation.as_dict(), object_id,
                                                context);
        }));
    // Moved out because the inspector is discarded when this call returns.
    return std::move(inspector.summary);
}

}  // namespace dorv::annotations
