// Colour-space selection: every colour space a stream selects or a painted object
// declares, resolved to the value actually used (named spaces, the document's default
// spaces, the base and alternate spaces inside Indexed, Separation and DeviceN and the
// underlying space of a Pattern space), and the transparency facts of groups and
// graphics states.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content_executor.h"
#include "content_internal.h"
#include "platform/unicode/unicode.h"

namespace dorv::content_support {

using detail::join_context;
using detail::reference_depth;

namespace {

// A device colour family: canonical is the full device name, and default_name is the ColorSpace
// resource that replaces it when that resource is present.
struct DeviceFamily {
    std::string_view canonical;
    std::string_view default_name;
};

// Maps both the full device names and their abbreviations (G, RGB, CMYK) to one family, so either
// spelling resolves alike; any other name gives nullopt. Example: "RGB" gives DeviceRGB with
// DefaultRGB.
std::optional<DeviceFamily> device_family(std::string_view name) {
    if (name == "DeviceGray" || name == "G")
        return DeviceFamily{"DeviceGray", "DefaultGray"};
    if (name == "DeviceRGB" || name == "RGB")
        return DeviceFamily{"DeviceRGB", "DefaultRGB"};
    if (name == "DeviceCMYK" || name == "CMYK")
        return DeviceFamily{"DeviceCMYK", "DefaultCMYK"};
    return std::nullopt;
}

// As deep as the object parser nests arrays and dictionaries.
constexpr size_t kMaxResolvedNesting = 500;

}  // namespace

// Finds the position of the space nested inside a family array. It is 1 for Indexed and Pattern
// (the base or underlying space) and 2 for Separation and DeviceN, after the colorant name or
// names. Example: [/Separation /Spot /DeviceCMYK fn] gives 2.
std::optional<size_t> nested_color_space_index(const pdf::Array& array) {
    if (array.empty() || !array[0].is_name())
        return std::nullopt;
    const std::string_view first = array[0].as_name();
    size_t index = 0;
    if (first == "Indexed" || first == "Pattern") {
        index = 1;
    } else if (first == "Separation" || first == "DeviceN") {
        index = 2;
    } else {
        return std::nullopt;
    }
    // An array too short to hold that position, such as a bare [/Pattern], has nothing nested and
    // ends resolution as it is.
    if (index >= array.size())
        return std::nullopt;
    return index;
}

// True only when the object, after reference resolution, is a device name or abbreviation; a
// missing target or any array gives false.
Expected<bool, PdfError> resolves_to_device_color_space(const pdf::Document& document,
                                                        uint64_t max_reference_depth,
                                                        const pdf::Object& object) {
    DORV_TRY_ASSIGN(value,
                    object_resolution::resolve_optional(document, object, max_reference_depth));
    return value != nullptr && value->is_name() && device_family(value->as_name()).has_value();
}

// Recognises an ICCBased array whose profile stream declares N 4. Every other shape, a missing
// profile or a profile that is not a stream gives false; only resolution errors propagate.
Expected<bool, PdfError> is_icc_cmyk(const pdf::Document& document, const pdf::Object& value,
                                     const SafetyLimits& limits) {
    const uint64_t max_depth = limits.max_reference_depth;
    DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, value, max_depth));
    if (resolved == nullptr || !resolved->is_array())
        return false;
    const pdf::Array& array = resolved->as_array();
    if (array.size() < 2 || !array[0].is_name() || array[0].as_name() != "ICCBased")
        return false;
    DORV_TRY_ASSIGN(profile, object_resolution::resolve_optional(document, array[1], max_depth));
    if (profile == nullptr || !profile->is_stream())
        return false;
    DORV_TRY_ASSIGN(components, object_resolution::resolved_integer(
                                    document, profile->as_stream().dict, "N", max_depth));
    return components.has_value() && *components == 4;
}

// Resolves the space, classifies it and records it once under context. The pattern test and
// is_icc_cmyk must read resolved before it is moved into add_color_space.
Expected<ColorSpaceSelection, PdfError> ContentExecutor::record_color_space(
    pdf::Object value, const pdf::Dictionary* resources, const pdf::Dictionary* page_resources,
    bool resources_are_inherited, std::string context, InheritedNames& inherited,
    InheritedNames* undefined) {
    DORV_TRY_ASSIGN(resolved,
                    resolve_color_space(std::move(value), resources, page_resources,
                                        resources_are_inherited, inherited, 0, undefined));
    ColorSpaceSelection selection;
    if (resolved.is_name()) {
        // A bare /Pattern name and a [/Pattern base] array both count as pattern selections.
        selection.is_pattern = resolved.as_name() == "Pattern";
    } else if (resolved.is_array()) {
        const pdf::Array& array = resolved.as_array();
        selection.is_pattern =
            !array.empty() && array[0].is_name() && array[0].as_name() == "Pattern";
    }
    DORV_TRY_ASSIGN(icc_cmyk, is_icc_cmyk(document, resolved, limits));
    selection.is_icc_cmyk = icc_cmyk;
    add_color_space(std::move(resolved), std::move(context), 1);
    return selection;
}

// The resolution is a loop over the chain of names, references and array components
// rather than a recursion, so that a chain as long as the document cannot exhaust the
// stack. A state met a second time (the same name or the same indirect array, with the
// same default spaces being expanded) can only repeat forever, which ends, as a chain
// beyond the depth would, in ReferenceDepth.
Expected<pdf::Object, PdfError> ContentExecutor::resolve_color_space(
    pdf::Object value, const pdf::Dictionary* resources, const pdf::Dictionary* page_resources,
    bool resources_are_inherited, InheritedNames& inherited, uint64_t depth,
    InheritedNames* undefined) {
    const uint64_t max_depth = limits.max_reference_depth;
    // Each frame holds a copy of an enclosing family array and the slot being resolved; the slot
    // is filled in on the way back out.
    struct Frame {
        pdf::Array array;
        size_t index;
    };
    std::vector<Frame> frames;
    // Device families whose default space is being expanded: a default space that leads
    // back to its own family is that family's device space, not an endless chain.
    std::set<std::string_view> expanding_families;
    // Keys pair a name or array identity with the number of families being expanded. The same name
    // met again while a further default space is expanded is therefore a new state, not a repeat.
    std::set<std::pair<std::string, size_t>> seen_names;
    std::set<std::pair<PdfObjectId, size_t>> seen_arrays;
    pdf::Object current = std::move(value);
    pdf::Object result;
    // Every step of the chain, whether a reference, a name or a nested component, spends one unit
    // of depth, counted from the caller's depth.
    for (;; ++depth) {
        if (depth > max_depth)
            return Unexpected(reference_depth(max_depth));
        if (current.is_ref()) {
            const PdfObjectId id = to_object_id(current.as_ref());
            DORV_TRY_ASSIGN(target,
                            object_resolution::resolve_optional(document, current, max_depth));
            if (target == nullptr) {
                result = std::move(current);  // a missing target leaves the reference
                break;
            }
            // Only arrays are tracked by identity: a reference that leads to a name goes on to the
            // name check below, which catches its repeats.
            if (target->is_array() && !seen_arrays.insert({id, expanding_families.size()}).second) {
                return Unexpected(reference_depth(max_depth));
            }
            current = *target;
        }
        if (current.is_name()) {
            const std::string_view name = current.as_name();
            if (const auto family = device_family(name)) {
                // Example: DefaultRGB defined as /DeviceRGB is met a second time inside its own
                // expansion and resolves to DeviceRGB itself.
                if (expanding_families.contains(family->canonical)) {
                    result = pdf::Object::name(std::string(family->canonical));
                    break;
                }
                // The default space is looked up without an inherited-names set, unlike the named
                // resource lookup below.
                DORV_TRY_ASSIGN(entry, resource(document, max_depth, resources, page_resources,
                                                resources_are_inherited, "ColorSpace",
                                                family->default_name, nullptr));
                // With no default entry, the device space stands as itself.
                if (entry == nullptr) {
                    result = pdf::Object::name(std::string(family->canonical));
                    break;
                }
                expanding_families.insert(family->canonical);
                current = *entry;
                continue;
            }
            if (!seen_names.insert({std::string(name), expanding_families.size()}).second) {
                return Unexpected(reference_depth(max_depth));
            }
            DORV_TRY_ASSIGN(entry,
                            resource(document, max_depth, resources, page_resources,
                                     resources_are_inherited, "ColorSpace", name, &inherited));
            // An undefined name is left unresolved as the result; its valid UTF-8 form is recorded
            // when the caller asked for undefined names.
            if (entry == nullptr) {
                // /Pattern names a family of its own, not a resource.
                if (undefined != nullptr && name != "Pattern")
                    undefined->insert(unicode::to_valid_utf8(name));
                result = std::move(current);
                break;
            }
            // A name that leads to a device space is taken out of the inherited names.
            DORV_TRY_ASSIGN(device, resolves_to_device_color_space(document, max_depth, *entry));
            if (device)
                inherited.erase(unicode::to_valid_utf8(name));
            current = *entry;
            continue;
        }
        if (current.is_array()) {
            if (const auto index = nested_color_space_index(current.as_array())) {
                // The resolved space nests one array per component followed, and every
                // reader of objects (and their destruction) recurses over nesting: it is
                // held to the nesting the object parser allows (the default depth limit
                // ends a chain well before it).
                if (frames.size() >= kMaxResolvedNesting)
                    return Unexpected(reference_depth(max_depth));
                // The frame copies the array, and current takes its nested component, so the outer
                // array is rebuilt later with the resolved part.
                Frame frame{current.as_array(), *index};
                current = frame.array[*index];
                frames.push_back(std::move(frame));
                continue;
            }
        }
        // Any other object, such as an ICCBased array, a number or a dictionary, ends the chain
        // unchanged.
        result = std::move(current);
        break;
    }
    // Rebuilds the nesting inside out: the result goes into the innermost frame's slot, and that
    // array becomes the result for the frame outside it. Example: [/Indexed /CS1 255 lut] with CS1
    // naming /DeviceRGB becomes [/Indexed /DeviceRGB 255 lut].
    while (!frames.empty()) {
        Frame& frame = frames.back();
        frame.array[frame.index] = std::move(result);
        result = pdf::Object::array(std::move(frame.array));
        frames.pop_back();
    }
    return result;
}

Expected<void, PdfError> ContentExecutor::record_default_color_space(
    std::string_view default_name, std::string_view device_name, const pdf::Dictionary* resources,
    const pdf::Dictionary* page_resources, std::string_view context) {
    const uint64_t max_depth = limits.max_reference_depth;
    // The stream's own resources are searched first and the page's only when they lack the entry;
    // each lookup is made once, without inheritance.
    DORV_TRY_ASSIGN(own, resource_once(document, max_depth, resources, "ColorSpace", default_name));
    const pdf::Object* entry = own;
    if (entry == nullptr) {
        DORV_TRY_ASSIGN(fallback, resource_once(document, max_depth, page_resources, "ColorSpace",
                                                default_name));
        entry = fallback;
    }
    // With no default space defined, the device name itself is recorded, so the selection is still
    // counted.
    pdf::Object value = entry != nullptr ? *entry : pdf::Object::name(std::string(device_name));
    InheritedNames dropped;
    // Inheritance is off and the inherited names are discarded; the record goes under context
    // joined with the default name.
    DORV_TRY(record_color_space(std::move(value), resources, page_resources, false,
                                join_context(context, default_name), dropped));
    return {};
}

// Reads the owner's /Group. S /Transparency marks the current page whether or not CS is present,
// and a CS is recorded with inheritance off. A missing group, or one that is not a dictionary,
// records nothing.
Expected<void, PdfError> ContentExecutor::record_group_color_space(
    const pdf::Dictionary& owner, const pdf::Dictionary* resources,
    const pdf::Dictionary* page_resources, std::string context) {
    const uint64_t max_depth = limits.max_reference_depth;
    const pdf::Object* group_entry = owner.find("Group");
    if (group_entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(group, object_resolution::resolve_optional(document, *group_entry, max_depth));
    if (group == nullptr || !group->is_dict())
        return {};
    DORV_TRY_ASSIGN(kind,
                    object_resolution::resolved_name(document, group->as_dict(), "S", max_depth));
    if (kind && *kind == "Transparency")
        summary.pages_with_transparency.insert(current_page);
    const pdf::Object* color_space = group->as_dict().find("CS");
    if (color_space == nullptr)
        return {};
    InheritedNames dropped;
    DORV_TRY(record_color_space(*color_space, resources, page_resources, false, std::move(context),
                                dropped));
    return {};
}

// The same group test as record_group_color_space, without recording anything.
Expected<bool, PdfError> ContentExecutor::transparency_group_present(const pdf::Dictionary& owner) {
    const uint64_t max_depth = limits.max_reference_depth;
    const pdf::Object* group_entry = owner.find("Group");
    if (group_entry == nullptr)
        return false;
    DORV_TRY_ASSIGN(group, object_resolution::resolve_optional(document, *group_entry, max_depth));
    if (group == nullptr || !group->is_dict())
        return false;
    DORV_TRY_ASSIGN(kind,
                    object_resolution::resolved_name(document, group->as_dict(), "S", max_depth));
    return kind.has_value() && *kind == "Transparency";
}

// Transparency is any stroke or fill alpha below 1, an SMask other than null or /None, or a blend
// mode other than Normal or Compatible. Example: CA 1 with BM /Multiply returns true through the
// blend test.
Expected<bool, PdfError> ContentExecutor::extgstate_has_transparency(
    const pdf::Dictionary& extgstate) {
    const uint64_t max_depth = limits.max_reference_depth;
    for (std::string_view key : {"CA", "ca"}) {
        const pdf::Object* entry = extgstate.find(key);
        if (entry == nullptr)
            continue;
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
        if (value == nullptr)
            continue;
        // Integers are compared as floats, so 0 counts as transparent while 1 and above do not.
        if (value->is_int() && static_cast<float>(value->as_int()) < 1.0f)
            return true;
        if (value->is_real() && value->as_real() < 1.0f)
            return true;
    }
    // An SMask whose reference has no target resolves to nullptr and counts as no mask.
    if (const pdf::Object* entry = extgstate.find("SMask")) {
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *entry, max_depth));
        if (value != nullptr && !value->is_null() &&
            !(value->is_name() && value->as_name() == "None")) {
            return true;
        }
    }
    DORV_TRY_ASSIGN(blend, object_resolution::resolved_name(document, extgstate, "BM", max_depth));
    // An empty blend, like Normal or Compatible, gives false.
    return blend.has_value() && *blend != "Normal" && *blend != "Compatible";
}

}  // namespace dorv::content_support
