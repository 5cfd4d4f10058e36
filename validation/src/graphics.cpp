/*
 * Turns what content execution recorded into graphics-state rule failures in a GraphicsSummary.
 * inspect first rewords the rendering-intent names that content execution already judged. It then
 * inspects each distinct used ExtGState once, and for each invoked XObject checks its /SMask, its
 * transparency group and its image rendering intent. Next it checks each page's /Group, and for
 * pages marked as using transparency, its /CS. A final pass over every indirect dictionary reports
 * /HTP keys and halftone types and names, whether or not they are used. Inspection holds the
 * summary being filled and the reference-depth bound every resolution uses, and failures are
 * appended in walk order.
 */
#include "graphics.h"

#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>
#include <system_error>

#include "object_resolution.h"
#include "platform/unicode/unicode.h"

namespace dorv::graphics {

namespace {

// Shared by the used-halftone check and the document-wide scan, so a /HalftoneName failure reads
// the same whichever pass found it.
constexpr std::string_view kHalftoneName = "a halftone dictionary contains /HalftoneName";

using object_resolution::contains_key;
using object_resolution::dictionary_based;
using object_resolution::resolve_optional;
using object_resolution::resolved_name;

// Blend modes accepted by the PDF/A-2 list beyond Normal and Compatible. A mode outside PDF/A-1's
// set but in this list lands only in blend_modes; a mode outside both lands in both lists.
constexpr std::array<std::string_view, 15> kPdfa2ExtraBlendModes = {
    "Multiply",   "Screen",    "Overlay",    "Darken",    "Lighten",
    "ColorDodge", "ColorBurn", "HardLight",  "SoftLight", "Difference",
    "Exclusion",  "Hue",       "Saturation", "Color",     "Luminosity",
};

// Components of a type 5 halftone named here must not carry a /TransferFunction, and any other
// named component must carry one (see inspect_halftone_transfer_function).
constexpr std::array<std::string_view, 4> kPrimaryColorants = {"Cyan", "Magenta", "Yellow",
                                                               "Black"};

// Only these four names pass. An absent /RI or /Intent yields no name and is not reported by the
// caller.
bool is_standard_rendering_intent(std::string_view name) {
    return name == "AbsoluteColorimetric" || name == "RelativeColorimetric" ||
           name == "Saturation" || name == "Perceptual";
}

// Linear search over a short fixed list.
template <size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view candidate : names) {
        if (candidate == name)
            return true;
    }
    return false;
}

// Name bytes go through to_valid_utf8 before entering a description, so every description is valid
// UTF-8.
std::string name_text(std::string_view bytes) {
    return unicode::to_valid_utf8(bytes);
}

// Fewest digits that read back to the same single-precision value, plain decimal
// notation, whole numbers without a point.
std::string format_alpha(float value) {
    // 128 characters hold any float in fixed notation: FLT_MAX has 39 integer digits, and the
    // smallest subnormal needs under 50 characters. With shortest round-trip output, 0.5f gives
    // "0.5" and 2.0f gives "2".
    std::array<char, 128> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    // Reached only if to_chars reports an error; std::to_string then gives its six-decimal form,
    // such as "0.500000".
    if (result.ec != std::errc())
        return std::to_string(value);
    return std::string(buffer.data(), result.ptr);
}

// Per-document checker. Its public methods are the per-object checks that inspect calls; each
// appends to the matching summary list and returns only errors from resolving references.
class Inspection {
  public:
    // Every resolution below uses this one bound, so a too-deep reference anywhere fails the whole
    // inspection with the same error.
    Inspection(const pdf::Document& document, const SafetyLimits& limits)
        : document_(document), depth_(limits.max_reference_depth) {}

    GraphicsSummary summary;

    // Checks one used ExtGState. /HTP and /TR are reported on mere presence, whatever their value.
    // /TR2, /SMask and /BM are resolved to a name first, so only their value decides.
    Expected<void, PdfError> inspect_extgstate(const pdf::Dictionary& dictionary,
                                               std::optional<PdfObjectId> id) {
        if (contains_key(dictionary, "HTP"))
            add(summary.extgstate_htp, "a used ExtGState dictionary contains /HTP", id);
        if (contains_key(dictionary, "TR"))
            add(summary.transfer_functions, "used ExtGState dictionary contains /TR", id);
        if (contains_key(dictionary, "TR2")) {
            auto name = resolved_name(document_, dictionary, "TR2", depth_);
            DORV_TRY(name);
            // A value that yields no name compares unequal to Default, so a non-name /TR2 is
            // reported as well.
            if (*name != std::optional<std::string_view>("Default")) {
                add(summary.transfer_functions_2,
                    "used ExtGState dictionary has /TR2 other than /Default", id);
            }
        }
        if (contains_key(dictionary, "SMask")) {
            auto name = resolved_name(document_, dictionary, "SMask", depth_);
            DORV_TRY(name);
            // As with /TR2, an /SMask that yields no name is reported.
            if (*name != std::optional<std::string_view>("None")) {
                add(summary.extgstate_soft_masks,
                    "used ExtGState dictionary has /SMask other than /None", id);
            }
        }
        if (contains_key(dictionary, "BM")) {
            auto name = resolved_name(document_, dictionary, "BM", depth_);
            DORV_TRY(name);
            // Unlike /TR2 and /SMask, a /BM that yields no name is not reported.
            if (*name && **name != "Normal" && **name != "Compatible") {
                const std::string text = name_text(**name);
                add(summary.blend_modes,
                    "used ExtGState dictionary has /BM /" + text + " outside PDF/A-1's allowed set",
                    id);
                // Each mode outside PDF/A-1's set is checked again against the wider PDF/A-2 list;
                // for example /Multiply stays out of blend_modes_pdfa2.
                if (!one_of(kPdfa2ExtraBlendModes, **name)) {
                    add(summary.blend_modes_pdfa2,
                        "used ExtGState dictionary has unsupported blend mode /" + text, id);
                }
            }
        }
        // The first resolution error stops the remaining checks of this dictionary and ends the
        // whole inspection.
        DORV_TRY(inspect_alpha(dictionary, "CA", "stroke", summary.stroke_alpha, id));
        DORV_TRY(inspect_alpha(dictionary, "ca", "fill", summary.fill_alpha, id));
        DORV_TRY(inspect_rendering_intent(dictionary, id, "used ExtGState"));
        return inspect_extgstate_halftone(dictionary, id);
    }

    // Checks the rendering intent of an ExtGState (/RI) or an image (/Intent). The text parameter
    // starts the description, for example "invoked image uses rendering intent /Foo".
    Expected<void, PdfError> inspect_rendering_intent(const pdf::Dictionary& dictionary,
                                                      std::optional<PdfObjectId> id,
                                                      std::string_view text) {
        // /RI wins when present, so one dictionary is judged under one key only, even if it has
        // both.
        const std::string_view key = dictionary.contains("RI") ? "RI" : "Intent";
        auto name = resolved_name(document_, dictionary, key, depth_);
        DORV_TRY(name);
        if (*name && !is_standard_rendering_intent(**name)) {
            add(summary.rendering_intents,
                std::string(text) + " uses rendering intent /" + name_text(**name), id);
        }
        return {};
    }

    // Reports any dictionary whose /Group is a transparency group; used for invoked forms and for
    // pages.
    Expected<void, PdfError> inspect_group(const pdf::Dictionary& dictionary,
                                           std::optional<PdfObjectId> id, std::string_view text) {
        auto transparency = is_transparency_group(dictionary);
        DORV_TRY(transparency);
        if (*transparency != nullptr) {
            add(summary.transparency_groups, std::string(text) + " contains a transparency group",
                id);
        }
        return {};
    }

    // The page's /Group when it is a transparency group dictionary with /CS.
    Expected<bool, PdfError> page_has_group_cs(const pdf::Dictionary& page) {
        auto group = is_transparency_group(page);
        DORV_TRY(group);
        // A page with no transparency group counts as lacking /CS.
        return *group != nullptr && contains_key(**group, "CS");
    }

    // Document-wide scan that does not depend on use. It looks only at objects whose kind is
    // dictionary, and resolves nothing, so it cannot fail.
    void inspect_all_halftones_and_extgstates() {
        for (const auto& [ref, object] : document_.objects()) {
            if (!object.is_dict())
                continue;
            const pdf::Dictionary& dictionary = object.as_dict();
            const PdfObjectId id = to_object_id(ref);
            // A used ExtGState with /HTP is reported here again with different wording, so
            // extgstate_htp can hold two entries for it.
            if (contains_key(dictionary, "HTP"))
                add(summary.extgstate_htp, "an ExtGState dictionary contains /HTP", id);
            const pdf::Object* type = dictionary.find("HalftoneType");
            // Only a direct integer /HalftoneType makes a dictionary count as a halftone here; an
            // indirect or non-integer type skips the type and name checks.
            if (type == nullptr || !type->is_int())
                continue;
            add_halftone_type(type->as_int(), id);
            if (contains_key(dictionary, "HalftoneName"))
                add(summary.halftone_names, std::string(kHalftoneName), id);
        }
    }

  private:
    static void add(std::vector<RuleFailure>& list, std::string description,
                    std::optional<PdfObjectId> id) {
        list.push_back(RuleFailure{std::move(description), id});
    }

    // Types 1 and 5 pass. /HalftoneType 6 gives "a halftone dictionary has /HalftoneType 6 instead
    // of 1 or 5".
    void add_halftone_type(int64_t type, std::optional<PdfObjectId> id) {
        if (type != 1 && type != 5) {
            add(summary.halftone_types,
                "a halftone dictionary has /HalftoneType " + std::to_string(type) +
                    " instead of 1 or 5",
                id);
        }
    }

    // The /Group of `dictionary` when it resolves to a dictionary whose /S is
    // Transparency; nullptr otherwise.
    Expected<const pdf::Dictionary*, PdfError> is_transparency_group(
        const pdf::Dictionary& dictionary) {
        const pdf::Object* value = dictionary.find("Group");
        if (value == nullptr)
            return static_cast<const pdf::Dictionary*>(nullptr);
        auto group = resolve_optional(document_, *value, depth_);
        DORV_TRY(group);
        // A /Group that resolves to nothing, or to something other than a dictionary, is not a
        // group.
        if (*group == nullptr || !(*group)->is_dict())
            return static_cast<const pdf::Dictionary*>(nullptr);
        const pdf::Dictionary& group_dictionary = (*group)->as_dict();
        auto subtype = resolved_name(document_, group_dictionary, "S", depth_);
        DORV_TRY(subtype);
        // /S must resolve to the name Transparency; an absent /S yields no name and fails this
        // test.
        if (*subtype != std::optional<std::string_view>("Transparency"))
            return static_cast<const pdf::Dictionary*>(nullptr);
        return &group_dictionary;
    }

    // Reports /CA or /ca when it resolves to a number that is not within 1e-6 of 1. Absent values,
    // non-numbers and NaN pass. /CA 0 gives "stroke alpha 0 instead of 1", and /ca 0.5 gives "fill
    // alpha 0.5 instead of 1".
    Expected<void, PdfError> inspect_alpha(const pdf::Dictionary& dictionary, std::string_view key,
                                           std::string_view word, std::vector<RuleFailure>& list,
                                           std::optional<PdfObjectId> id) {
        const pdf::Object* value = dictionary.find(key);
        if (value == nullptr)
            return {};
        auto resolved = resolve_optional(document_, *value, depth_);
        DORV_TRY(resolved);
        const pdf::Object* object = *resolved;
        if (object == nullptr || !object->is_number())
            return {};
        // An integer is converted to float, so /CA 1 and /CA 1.0 are treated the same.
        const float alpha =
            object->is_real() ? object->as_real() : static_cast<float>(object->as_int());
        if (std::isnan(alpha))
            return {};
        // Single precision throughout: the tolerance is the float nearest to 1e-6.
        if (std::fabs(alpha - 1.0f) >= 1e-6f) {
            add(list,
                "used ExtGState dictionary has " + std::string(word) + " alpha " +
                    format_alpha(alpha) + " instead of 1",
                id);
        }
        return {};
    }

    // Follows /HT to a halftone. A value that resolves to nothing, or for which dictionary_based
    // gives no dictionary, is skipped.
    Expected<void, PdfError> inspect_extgstate_halftone(const pdf::Dictionary& dictionary,
                                                        std::optional<PdfObjectId> id) {
        const pdf::Object* value = dictionary.find("HT");
        if (value == nullptr)
            return {};
        auto halftone = resolve_optional(document_, *value, depth_);
        DORV_TRY(halftone);
        if (*halftone == nullptr)
            return {};
        const pdf::Dictionary* halftone_dictionary = dictionary_based(**halftone);
        if (halftone_dictionary == nullptr)
            return {};
        return inspect_halftone_dictionary(*halftone_dictionary, id);
    }

    // Runs the type and name checks of the document scan, then the root /TransferFunction check.
    // For a type 5 halftone it then treats every entry whose value gives a dictionary as a
    // component halftone, checked under its key name.
    Expected<void, PdfError> inspect_halftone_dictionary(const pdf::Dictionary& halftone,
                                                         std::optional<PdfObjectId> id) {
        const pdf::Object* type = halftone.find("HalftoneType");
        const bool direct_integer = type != nullptr && type->is_int();
        if (direct_integer)
            add_halftone_type(type->as_int(), id);
        if (contains_key(halftone, "HalftoneName"))
            add(summary.halftone_names, std::string(kHalftoneName), id);
        DORV_TRY(inspect_halftone_transfer_function(halftone, std::nullopt, id));
        // A type given indirectly or as a non-integer never starts the component walk.
        if (!direct_integer || type->as_int() != 5)
            return {};
        // Entries whose values give no dictionary, such as /HalftoneType itself, are skipped
        // below.
        for (const auto& [name, entry] : halftone) {
            auto component = resolve_optional(document_, entry, depth_);
            DORV_TRY(component);
            if (*component == nullptr)
                continue;
            const pdf::Dictionary* component_dictionary = dictionary_based(**component);
            if (component_dictionary == nullptr)
                continue;
            DORV_TRY(inspect_halftone_transfer_function(*component_dictionary, name, id));
        }
        return {};
    }

    // The root and the four primary colorants must lack /TransferFunction, any other component
    // must have one, and the Default component is exempt. A function that resolves to null or to
    // nothing counts as absent. A failure is recorded when presence equals the wanted absence.
    Expected<void, PdfError> inspect_halftone_transfer_function(
        const pdf::Dictionary& halftone, std::optional<std::string_view> component,
        std::optional<PdfObjectId> id) {
        // For the root, component is empty and compares unequal to "Default", so the root is
        // always checked.
        if (component == "Default")
            return {};
        bool has_function = false;
        if (const pdf::Object* value = halftone.find("TransferFunction")) {
            auto function = resolve_optional(document_, *value, depth_);
            DORV_TRY(function);
            has_function = *function != nullptr && !(*function)->is_null();
        }
        // Examples: a /Cyan component with a function fails, and a /Spot component without one
        // fails.
        const bool wanted_absent = !component || one_of(kPrimaryColorants, *component);
        if (has_function == wanted_absent) {
            // The root gives "a root halftone has …"; a component /Spot gives "a /Spot halftone
            // has …".
            const std::string which = component ? " /" + name_text(*component) : " root";
            add(summary.halftone_transfer_functions,
                "a" + which + " halftone has an invalid /TransferFunction entry", id);
        }
        return {};
    }

    const pdf::Document& document_;
    uint64_t depth_;
};

}  // namespace

// Fails only when resolving a reference fails; every rule failure goes into the returned summary.
Expected<GraphicsSummary, PdfError> inspect(const pdf::Document& document,
                                            const ContentExecutionSummary& content,
                                            std::span<const PageEntry> pages,
                                            const SafetyLimits& limits) {
    Inspection inspection(document, limits);
    GraphicsSummary& summary = inspection.summary;

    // These carry no object id, only the context text from content execution.
    for (const auto& [name, context] : content.invalid_rendering_intents) {
        summary.rendering_intents.push_back(RuleFailure{
            "content in " + context + " uses rendering intent /" + name_text(name), std::nullopt});
    }

    // ExtGStates are deduplicated by ResourceKey, so one used many times is inspected once and its
    // failures appear once.
    std::set<ResourceKey> inspected;
    for (const content_support::ExtGStateUse& use : content.extgstates) {
        if (!inspected.insert(use.key).second)
            continue;
        DORV_TRY(inspection.inspect_extgstate(use.dictionary, use.key.object_id()));
    }

    for (const auto& [key, use] : content.xobjects) {
        const pdf::Dictionary* dictionary = dictionary_based(use.object);
        if (dictionary == nullptr)
            continue;
        const std::optional<PdfObjectId> id = key.object_id();
        // /SMask on an XObject is reported on presence, whatever its value.
        if (contains_key(*dictionary, "SMask")) {
            summary.xobject_soft_masks.push_back(
                RuleFailure{"invoked XObject dictionary contains /SMask", id});
        }
        auto subtype = resolved_name(document, *dictionary, "Subtype", limits.max_reference_depth);
        DORV_TRY(subtype);
        const bool is_form = *subtype == std::optional<std::string_view>("Form");
        const bool is_image = *subtype == std::optional<std::string_view>("Image");
        // A form is checked only in a declared XObject role, while an appearance use is checked
        // whatever its subtype.
        if ((is_form && use.has_declared_xobject_role()) || use.appearance) {
            DORV_TRY(inspection.inspect_group(*dictionary, id, "invoked Form"));
        }
        if (is_image && use.is_ordinary_image()) {
            DORV_TRY(inspection.inspect_rendering_intent(*dictionary, id, "invoked image"));
        }
    }

    // Pages that do not resolve are skipped; their numbers still advance with the index.
    for (size_t index = 0; index < pages.size(); ++index) {
        const pdf::Dictionary* page = pages[index].resolve(document);
        if (page == nullptr)
            continue;
        const std::optional<PdfObjectId> id = pages[index].object_id();
        DORV_TRY(inspection.inspect_group(*page, id, "page"));
        // Page numbers are one-based: the entry at index 0 is page 1 in pages_with_transparency.
        const uint64_t number = index + 1;
        // That set holds uint32_t numbers, so a larger number cannot be in it and the lookup is
        // skipped rather than truncated.
        if (number <= UINT32_MAX &&
            content.pages_with_transparency.contains(static_cast<uint32_t>(number))) {
            auto has_cs = inspection.page_has_group_cs(*page);
            DORV_TRY(has_cs);
            if (!*has_cs) {
                summary.pages_with_transparency_missing_cs.push_back(RuleFailure{
                    "page contains transparency without a /Group /CS blending colour space", id});
            }
        }
    }

    // Runs last, so its failures follow those of used objects in each list.
    inspection.inspect_all_halftones_and_extgstates();
    return std::move(inspection.summary);
}

}  // namespace dorv::graphics
