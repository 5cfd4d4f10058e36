/*
 * Checks colour spaces for ICC profile, DeviceN and Separation rules, in three passes. The
 * Inspector walks each colour space that content selected down its alternate and base chain. It
 * records the first context per device family, DeviceN component and colorant failures, and the
 * header and /N consistency of any ICCBased end. inspect_all_devicen_components then scans every
 * indirect object for DeviceN arrays. SeparationCheck walks each selection's whole object graph
 * and compares each Separation with the first one of the same name. Walks are memoised by
 * container payload, loops are bounded by max_reference_depth, and a cycle is reported as that
 * depth error.
 */
#include "icc_based.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "icc_header.h"
#include "object_resolution.h"
#include "quoted.h"
#include "text.h"

namespace dorv::icc_based {

namespace {

using object_resolution::resolve_optional;

// The three device colour families whose first use context is recorded.
enum class DeviceColorSpace : uint8_t { Gray, Rgb, Cmyk };

// Full names and their abbreviations map to the same family; any other name is not a device space.
std::optional<DeviceColorSpace> device_color_space(std::string_view name) {
    if (name == "DeviceGray" || name == "G")
        return DeviceColorSpace::Gray;
    if (name == "DeviceRGB" || name == "RGB")
        return DeviceColorSpace::Rgb;
    if (name == "DeviceCMYK" || name == "CMYK")
        return DeviceColorSpace::Cmyk;
    return std::nullopt;
}

// Only a direct name counts; a reference to a name is not a process colorant here.
bool is_process_colorant(const pdf::Object& object) {
    if (!object.is_name())
        return false;
    const std::string_view name = object.as_name();
    return name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black";
}

// Every depth and cycle error in this file is the same ReferenceDepth error carrying the
// configured maximum.
PdfError depth_error(uint64_t maximum_depth) {
    return PdfError(PdfError::ReferenceDepth{maximum_depth});
}

// The address of a container's shared payload: the same for every copy of one
// array, dictionary or stream. Nothing for other kinds.
const void* payload_of(const pdf::Object& object) {
    switch (object.kind()) {
        case pdf::ObjectKind::Array:
            return &object.as_array();
        case pdf::ObjectKind::Dictionary:
            return &object.as_dict();
        case pdf::ObjectKind::Stream:
            return &object.as_stream();
        default:
            return nullptr;
    }
}

// The children a walk descends into: array elements, dictionary values, the values of a
// stream's dictionary.
size_t child_count(const pdf::Object& object) {
    if (object.is_array())
        return object.as_array().size();
    if (const pdf::Dictionary* dictionary = object.dictionary_based())
        return dictionary->size();
    return 0;
}

// Callers keep index below child_count(object). Dictionary children are taken in the dictionary's
// iteration order, the same order child_count counts.
const pdf::Object& child_at(const pdf::Object& object, size_t index) {
    if (object.is_array())
        return object.as_array()[index];
    return (object.dictionary_based()->begin() + static_cast<std::ptrdiff_t>(index))->second;
}

// Counts element 1, the colorant-name array. The result is 0 when that element is missing or not
// an array, so such a DeviceN never exceeds the limits.
Expected<uint64_t, PdfError> devicen_component_count(const pdf::Document& document,
                                                     const pdf::Array& elements,
                                                     uint64_t maximum_depth) {
    if (elements.size() < 2)
        return uint64_t{0};
    auto names = resolve_optional(document, elements[1], maximum_depth);
    DORV_TRY(names);
    if (*names == nullptr || !(*names)->is_array())
        return uint64_t{0};
    return static_cast<uint64_t>((*names)->as_array().size());
}

// False when a colorant name other than Cyan, Magenta, Yellow and Black is missing from /Colorants
// in the attributes dictionary (element 4). A space with no names array passes. Without attributes
// or /Colorants, any spot name fails, so [/DeviceN [/Cyan /Spot] …] gives false, and gives true
// once /Colorants has /Spot. A non-name entry also fails.
Expected<bool, PdfError> devicen_colorants_present(const pdf::Document& document,
                                                   const pdf::Array& elements,
                                                   uint64_t maximum_depth) {
    if (elements.size() < 2)
        return true;
    auto names = resolve_optional(document, elements[1], maximum_depth);
    DORV_TRY(names);
    if (*names == nullptr || !(*names)->is_array())
        return true;
    const pdf::Dictionary* colorants = nullptr;
    if (elements.size() > 4) {
        auto attributes = resolve_optional(document, elements[4], maximum_depth);
        DORV_TRY(attributes);
        if (*attributes != nullptr && (*attributes)->is_dict()) {
            if (const pdf::Object* entry = (*attributes)->as_dict().find("Colorants")) {
                auto resolved = resolve_optional(document, *entry, maximum_depth);
                DORV_TRY(resolved);
                if (*resolved != nullptr && (*resolved)->is_dict())
                    colorants = &(*resolved)->as_dict();
            }
        }
    }
    for (const pdf::Object& name : (*names)->as_array()) {
        if (is_process_colorant(name))
            continue;
        if (colorants == nullptr || !name.is_name() || !colorants->contains(name.as_name()))
            return false;
    }
    return true;
}

// What walking one selected colour space down its base and alternate spaces finds,
// independent of the context it was selected in: the DeviceN spaces met (with their
// level below the selection) and the device space the chain ends in.
struct DeviceNEvent {
    // Number of alternate or base steps below the selected space; 0 is the selected space itself.
    uint64_t level = 0;
    uint64_t components = 0;
    bool colorants_present = true;
};

struct DeviceChain {
    std::vector<DeviceNEvent> devicen;
    std::optional<DeviceColorSpace> device;
    // Step count at which the device name was reached, used to build its context.
    uint64_t device_level = 0;
};

// The end of the ICC walk: the profile element of an ICCBased array and the context
// suffix of the path to it.
struct IccChain {
    // Points at element 1 of the final ICCBased array, or is null when the chain ends anywhere
    // else.
    const pdf::Object* profile = nullptr;
    // The path text, for example "/Indexed base/alternate".
    std::string suffix;
};

constexpr std::string_view kAlternateOrBase = "/alternate or base";

// Appends one "/alternate or base" per level, so with_levels("ctx", 2) gives "ctx/alternate or
// base/alternate or base".
std::string with_levels(const std::string& context, uint64_t levels) {
    std::string text = context;
    text.reserve(context.size() + levels * kAlternateOrBase.size());
    for (uint64_t level = 0; level < levels; ++level)
        text += kAlternateOrBase;
    return text;
}

// Per-selection colour-space checks. Chains are cached by container payload, so a space selected
// under many contexts is walked once, but context-bearing findings are rebuilt for each selection.
// Profile findings are keyed per profile in maps, and finish() must run after all inspections to
// move them into the summary.
class Inspector {
  public:
    Inspector(const pdf::Document& document, const SafetyLimits& limits,
              const icc_header::IccProfileDecodes* decoded)
        : document_(document),
          limits_(limits),
          depth_(limits.max_reference_depth),
          decoded_(decoded) {}

    IccBasedSummary summary;

    // The device walk runs first; an error there skips the ICC walk for this selection.
    Expected<void, PdfError> inspect_color_space(const pdf::Object& value,
                                                 const std::string& context) {
        DORV_TRY(inspect_device_color_space(value, context));
        return inspect_icc_color_space(value, context);
    }

    // Keeps only the first context for each family, so an earlier record wins.
    void record_device_color(DeviceColorSpace space, const std::string& context) {
        std::optional<std::string>& slot =
            space == DeviceColorSpace::Gray  ? summary.device_gray_context
            : space == DeviceColorSpace::Rgb ? summary.device_rgb_context
                                             : summary.device_cmyk_context;
        if (!slot)
            slot = context;
    }

    // Moves the keyed failures out, leaving moved-from values in the maps, so it must run once
    // after all inspections. Lists come out in ResourceKey order.
    void finish() {
        summary.failures = values(failures_);
        summary.failures_pdfa2 = values(failures_pdfa2_);
        summary.component_failures = values(component_failures_);
    }

  private:
    static std::vector<RuleFailure> values(std::map<ResourceKey, RuleFailure>& map) {
        std::vector<RuleFailure> list;
        list.reserve(map.size());
        for (auto& [key, failure] : map)
            list.push_back(std::move(failure));
        return list;
    }

    // The chain walked from `value`, memoised by the payload of the object it resolves
    // to; a value that resolves to nothing is walked into `scratch` every time.
    template <typename Chain, typename Walk>
    Expected<const Chain*, PdfError> cached_chain(std::unordered_map<const void*, Chain>& cache,
                                                  const pdf::Object& value, Chain& scratch,
                                                  Walk walk) {
        DORV_TRY_ASSIGN(start, resolve_optional(document_, value, depth_));
        // Names, numbers and other non-containers have no payload and are never cached.
        const void* key = start != nullptr ? payload_of(*start) : nullptr;
        if (key != nullptr) {
            if (auto found = cache.find(key); found != cache.end())
                return &found->second;
        }
        // The walk resolves value again itself, starting from the unresolved object.
        DORV_TRY_ASSIGN(walked, walk());
        if (key == nullptr) {
            // scratch belongs to the caller and lives until it has used the chain.
            scratch = std::move(walked);
            return &scratch;
        }
        // Pointers into an unordered_map stay valid across later insertions, so chains handed out
        // earlier remain usable.
        return &cache.emplace(key, std::move(walked)).first->second;
    }

    Expected<void, PdfError> inspect_device_color_space(const pdf::Object& value,
                                                        const std::string& context) {
        DeviceChain scratch;
        DORV_TRY_ASSIGN(chain, cached_chain(device_chains_, value, scratch,
                                            [&] { return walk_device_chain(value); }));
        for (const DeviceNEvent& event : chain->devicen) {
            const std::string at = with_levels(context, event.level);
            // More than 8 components fails PDF/A-1, and more than 32 also fails PDF/A-2: 9
            // components go into one list, 33 into both.
            if (event.components > 8) {
                const std::string text = at + " uses a DeviceN colour space with " +
                                         std::to_string(event.components) + " components";
                summary.invalid_devicen_components.push_back({text, std::nullopt});
                if (event.components > 32)
                    summary.invalid_devicen_components_pdfa2.push_back({text, std::nullopt});
            }
            if (!event.colorants_present) {
                summary.invalid_devicen_colorants.push_back(
                    {at + " uses a spot colour without a matching DeviceN /Colorants entry",
                     std::nullopt});
            }
        }
        // The family is tested here too, so the context string is built only when it would be
        // kept.
        if (chain->device) {
            const DeviceColorSpace space = *chain->device;
            const bool unset = space == DeviceColorSpace::Gray  ? !summary.device_gray_context
                               : space == DeviceColorSpace::Rgb ? !summary.device_rgb_context
                                                                : !summary.device_cmyk_context;
            if (unset)
                record_device_color(space, with_levels(context, chain->device_level));
        }
        return {};
    }

    // The device walk as a loop: each colour space names at most one nested space. A
    // chain that comes back to a space it already passed would nest until the depth
    // bound, so it is that error at once.
    Expected<DeviceChain, PdfError> walk_device_chain(const pdf::Object& value) {
        DeviceChain chain;
        std::unordered_set<const void*> on_chain;
        const pdf::Object* current = &value;
        for (uint64_t level = 0;; ++level) {
            // Levels 0 through depth_ are allowed; the next one is the depth error.
            if (level > depth_)
                return Unexpected(depth_error(depth_));
            auto resolved = resolve_optional(document_, *current, depth_);
            DORV_TRY(resolved);
            const pdf::Object* object = *resolved;
            // A reference to nothing ends the chain with no device family.
            if (object == nullptr)
                return chain;
            // A name always ends the chain, but only a device name records a family.
            if (object->is_name()) {
                if (auto space = device_color_space(object->as_name())) {
                    chain.device = space;
                    chain.device_level = level;
                }
                return chain;
            }
            if (!object->is_array())
                return chain;
            const pdf::Array& elements = object->as_array();
            if (elements.empty() || !elements[0].is_name())
                return chain;
            // Detected by array address after the kind check, so a looping chain fails at once
            // rather than after depth_ steps.
            if (!on_chain.insert(&elements).second)
                return Unexpected(depth_error(depth_));
            const std::string_view kind = elements[0].as_name();
            if (kind == "DeviceN") {
                auto count = devicen_component_count(document_, elements, depth_);
                DORV_TRY(count);
                auto present = devicen_colorants_present(document_, elements, depth_);
                DORV_TRY(present);
                // Only failing DeviceN spaces become events, so a clean chain caches an empty
                // list.
                if (*count > 8 || !*present)
                    chain.devicen.push_back({level, *count, *present});
            }
            // No further space to follow ends the chain here.
            const std::optional<size_t> nested =
                content_support::nested_color_space_index(elements);
            if (!nested)
                return chain;
            current = &elements[*nested];
        }
    }

    // Profile failures are keyed by the profile, not the context; the context only names a profile
    // written inline.
    Expected<void, PdfError> inspect_icc_color_space(const pdf::Object& value,
                                                     const std::string& context) {
        IccChain scratch;
        DORV_TRY_ASSIGN(chain, cached_chain(icc_chains_, value, scratch,
                                            [&] { return walk_icc_chain(value); }));
        if (chain->profile == nullptr)
            return {};
        return check_profile(*chain->profile, context + chain->suffix);
    }

    // Follows nested spaces like the device walk, but builds path text. Index 2 reads
    // "/alternate", and any other index reads "/<family> base". The first array with no nested
    // space ends the walk, and it gives a profile only when it is ICCBased with at least two
    // elements.
    Expected<IccChain, PdfError> walk_icc_chain(const pdf::Object& value) {
        IccChain chain;
        std::unordered_set<const void*> on_chain;
        const pdf::Object* current = &value;
        for (uint64_t level = 0;; ++level) {
            if (level > depth_)
                return Unexpected(depth_error(depth_));
            auto resolved = resolve_optional(document_, *current, depth_);
            DORV_TRY(resolved);
            const pdf::Object* object = *resolved;
            if (object == nullptr || !object->is_array())
                return chain;
            const pdf::Array& elements = object->as_array();
            const std::string_view kind =
                !elements.empty() && elements[0].is_name() ? elements[0].as_name() : "";
            if (const std::optional<size_t> nested =
                    content_support::nested_color_space_index(elements)) {
                chain.suffix +=
                    *nested == 2 ? std::string("/alternate") : "/" + std::string(kind) + " base";
                current = &elements[*nested];
            } else {
                if (kind == "ICCBased" && elements.size() >= 2)
                    chain.profile = &elements[1];
                return chain;
            }
            // An array met again would loop until the bound, so it is that error immediately.
            if (!on_chain.insert(&elements).second)
                return Unexpected(depth_error(depth_));
        }
    }

    // Each profile is checked once. A referenced profile is keyed by object id; an inline one is
    // keyed by its context text, so it is checked again under each new context, though decoded
    // only once. A decode failure or short header fails both the header and component lists;
    // otherwise the header is judged against both input-profile rules and /N against the data
    // colour space.
    Expected<void, PdfError> check_profile(const pdf::Object& element, const std::string& context) {
        const ResourceKey key = element.is_ref()
                                    ? ResourceKey::indirect(to_object_id(element.as_ref()))
                                    : ResourceKey::direct(context);
        // A profile key already seen produces no further findings, even under a new context.
        if (!inspected_profiles_.insert(key).second)
            return {};
        auto resolved = resolve_optional(document_, element, depth_);
        DORV_TRY(resolved);
        if (*resolved == nullptr || !(*resolved)->is_stream())
            return {};
        const pdf::Stream& stream = (*resolved)->as_stream();
        auto read = read_profile(stream);
        DORV_TRY(read);
        const icc_header::IccProfileDecode& profile = **read;
        // A stream that could not be decoded for a reason other than the cap is a recorded
        // failure, not an error.
        if (profile.error) {
            record(failures_, key, "could not decode ICCBased profile stream: " + *profile.error);
            record(component_failures_, key, "could not decode the ICCBased profile colour space");
            return {};
        }
        if (!profile.header) {
            record(failures_, key,
                   "ICCBased profile is shorter than the 20-byte header prefix required by this "
                   "check");
            record(component_failures_, key,
                   "ICCBased profile is too short to determine its data colour space");
            return {};
        }
        const icc_header::IccHeader& header = *profile.header;
        const std::string header_text =
            "ICCBased profile has class " + validation::quoted_text(header.device_class) +
            ", colour space " + validation::quoted_text(header.color_space) + ", and version " +
            std::to_string(header.version_major) + "." + std::to_string(header.version_minor);
        if (!header.conforms_to_pdfa_1_input_profile())
            record(failures_, key, header_text);
        if (!header.conforms_to_pdfa_2_input_profile())
            record(failures_pdfa2_, key, header_text);
        const pdf::Object* n_entry = stream.dict.find("N");
        // /N counts only as a direct integer; an indirect /N is treated as absent.
        const std::optional<int64_t> n = n_entry != nullptr && n_entry->is_int()
                                             ? std::optional<int64_t>(n_entry->as_int())
                                             : std::nullopt;
        const std::string& space = header.color_space;
        // Accepted pairs are 1 with GRAY, 3 with RGB or Lab, and 4 with CMYK. ICC colour-space
        // signatures are four bytes, hence the trailing spaces. /N 3 with a CMYK profile reports
        // "/N Some(3)"; a missing /N reports "None" and always fails.
        const bool matches = (n == 1 && space == "GRAY") ||
                             (n == 3 && (space == "RGB " || space == "Lab ")) ||
                             (n == 4 && space == "CMYK");
        if (!matches) {
            record(component_failures_, key,
                   "ICCBased profile has /N " +
                       (n ? "Some(" + std::to_string(*n) + ")" : std::string("None")) +
                       " and data colour space " + validation::quoted_text(space));
        }
        return {};
    }

    // Each profile stream is decoded once, also when inline copies of it are met under
    // several contexts or the document summary decoded it as an output profile.
    Expected<const icc_header::IccProfileDecode*, PdfError> read_profile(
        const pdf::Stream& stream) {
        // Decodes passed in by the caller are looked up first, by stream address, then this
        // inspector's own.
        if (decoded_ != nullptr) {
            if (auto found = decoded_->find(&stream); found != decoded_->end())
                return &found->second;
        }
        if (auto found = profiles_.find(&stream); found != profiles_.end())
            return &found->second;
        icc_header::IccProfileDecode profile;
        auto decoded = document_.decode(stream, limits_.max_decoded_stream_size);
        if (!decoded) {
            // Hitting the decode cap ends the whole inspection with IccDecodeLimit; any other
            // decode error is kept as text.
            if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
                return Unexpected(PdfError(
                    PdfError::IccDecodeLimit{"ICCBased profile: " + decoded.error().text}));
            }
            profile.error = decoded.error().text;
        } else {
            // A missing header is later reported as too short.
            profile.header = icc_header::IccHeader::parse(*decoded);
        }
        return &profiles_.emplace(&stream, std::move(profile)).first->second;
    }

    // try_emplace keeps the first description recorded for a key, so a later failure for the same
    // profile in the same map is dropped.
    static void record(std::map<ResourceKey, RuleFailure>& map, const ResourceKey& key,
                       std::string description) {
        map.try_emplace(key, RuleFailure{std::move(description), key.object_id()});
    }

    const pdf::Document& document_;
    // Held by reference, so the Inspector must not outlive the limits it was given.
    const SafetyLimits& limits_;
    uint64_t depth_;
    std::set<ResourceKey> inspected_profiles_;
    std::map<ResourceKey, RuleFailure> failures_;
    std::map<ResourceKey, RuleFailure> failures_pdfa2_;
    std::map<ResourceKey, RuleFailure> component_failures_;
    std::unordered_map<const void*, DeviceChain> device_chains_;
    std::unordered_map<const void*, IccChain> icc_chains_;
    // May be null, in which case only profiles_ is used.
    const icc_header::IccProfileDecodes* decoded_;
    // This inspector's own decodes, keyed by stream address.
    icc_header::IccProfileDecodes profiles_;
};

// The DeviceN scan of every object: each indirect object once, each DeviceN array
// found in it attributed to it. A work list instead of recursion.
Expected<void, PdfError> inspect_all_devicen_components(const pdf::Document& document,
                                                        uint64_t maximum_depth,
                                                        IccBasedSummary& lists) {
    // Visited objects by their place in the document's sorted object list; a
    // reference to no object leads nowhere.
    const pdf::Document::ObjectMap& objects = document.objects();
    // Indexed by position in the sorted object list, so a reference's target is found by binary
    // search.
    std::vector<bool> visited(objects.size());
    struct Item {
        const pdf::Object* object;
        PdfObjectId owner;
    };
    std::vector<Item> work;
    // Every indirect object is visited exactly once, either as a root or through the first
    // reference to it, and its contents are attributed to its own id.
    for (std::size_t root = 0; root < objects.size(); ++root) {
        if (visited[root])
            continue;
        visited[root] = true;
        work.push_back({&objects[root].second, to_object_id(objects[root].first)});
        while (!work.empty()) {
            const Item item = work.back();
            work.pop_back();
            const pdf::Object& object = *item.object;
            // A reference is followed only the first time its target is reached; a dangling
            // reference is dropped.
            if (object.is_ref()) {
                const pdf::ObjectRef ref = object.as_ref();
                const auto target = std::lower_bound(
                    objects.begin(), objects.end(), ref,
                    [](const auto& entry, pdf::ObjectRef r) { return entry.first < r; });
                if (target == objects.end() || target->first != ref)
                    continue;
                const auto index = static_cast<std::size_t>(target - objects.begin());
                if (visited[index])
                    continue;
                visited[index] = true;
                work.push_back({&target->second, to_object_id(ref)});
                continue;
            }
            if (object.is_array()) {
                const pdf::Array& elements = object.as_array();
                // Each DeviceN array is checked whether or not it is used. Its children are still
                // pushed below, so a DeviceN nested inside another is found as well.
                if (!elements.empty() && elements[0].is_name() &&
                    elements[0].as_name() == "DeviceN") {
                    auto count = devicen_component_count(document, elements, maximum_depth);
                    DORV_TRY(count);
                    // Same thresholds as the selection walk: over 8 components fails PDF/A-1, over
                    // 32 fails PDF/A-2 too.
                    if (*count > 8) {
                        const std::string text = "an object uses a DeviceN colour space with " +
                                                 std::to_string(*count) + " components";
                        lists.invalid_devicen_components.push_back({text, item.owner});
                        if (*count > 32)
                            lists.invalid_devicen_components_pdfa2.push_back({text, item.owner});
                    }
                    auto present = devicen_colorants_present(document, elements, maximum_depth);
                    DORV_TRY(present);
                    if (!*present) {
                        lists.invalid_devicen_colorants.push_back(
                            {"a DeviceN colour space has a spot colour without a matching "
                             "/Colorants entry",
                             item.owner});
                    }
                }
            }
            // Children last to first, so that they are walked in order; numbers, names
            // and the other leaves hold nothing to look at.
            const auto push = [&](const pdf::Object& child) {
                // Only references and containers can lead to a DeviceN array.
                switch (child.kind()) {
                    case pdf::ObjectKind::Reference:
                    case pdf::ObjectKind::Array:
                    case pdf::ObjectKind::Dictionary:
                    case pdf::ObjectKind::Stream:
                        work.push_back({&child, item.owner});
                        break;
                    default:
                        break;
                }
            };
            if (object.is_array()) {
                const pdf::Array& elements = object.as_array();
                for (auto child = elements.rbegin(); child != elements.rend(); ++child)
                    push(*child);
            } else if (const pdf::Dictionary* dictionary = object.dictionary_based()) {
                // Reverse iteration with decrement before use, so the first entry is popped first.
                for (auto entry = dictionary->end(); entry != dictionary->begin();)
                    push((--entry)->second);
            }
        }
    }
    return {};
}

// Separation consistency. Shared arrays are walked once: a later walk of the same
// object replays the findings of its first walk (each Separation inside it is then
// compared with what the name map holds, which no longer changes for its names), so
// the list is the one the plain repeated walk gives.
class SeparationCheck {
  public:
    SeparationCheck(const pdf::Document& document, const SafetyLimits& limits)
        : document_(document),
          max_stream_(limits.max_decoded_stream_size),
          depth_(limits.max_reference_depth) {}

    // Shared by every collect call, in walk order, and capped at kMaxFindings entries.
    std::vector<RuleFailure> findings;

    // The findings since `start` (one walk's), `times` times more: walking a space again
    // finds what its first walk found, since every name it meets is known by then.
    void repeat_since(size_t start, uint64_t times) {
        const size_t end = findings.size();
        // With findings [a, b] since start and times 2, this appends a, b, a, b. With times 0 (a
        // count of 1) it appends nothing. Copying stops at the cap.
        for (uint64_t time = 0; start < end && time < times && findings.size() < kMaxFindings;
             ++time) {
            for (size_t index = start; index < end && findings.size() < kMaxFindings; ++index)
                findings.push_back(findings[index]);
        }
    }

    // Depth-first walk of everything reachable from root, using an explicit frame stack. When a
    // frame finishes, its findings range and its height are memoised by payload, and it leaves
    // active_. Its reached level then passes to its parent, so a later replay of the parent
    // accounts for this depth.
    Expected<void, PdfError> collect(const pdf::Object& root) {
        std::vector<Frame> frames;
        DORV_TRY(enter(root, 0, frames));
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next_child < child_count(*frame.object)) {
                // Children are visited in order, so Separations are met in document order and the
                // first one seen for a name is the reference.
                const pdf::Object& child = child_at(*frame.object, frame.next_child++);
                DORV_TRY(enter(child, frame.depth + 1, frames));
                continue;
            }
            const Frame done = frame;
            frames.pop_back();
            memo_[done.payload] =
                Memo{done.findings_start, findings.size(), done.reached - done.depth};
            active_.erase(done.payload);
            raise(frames, done.reached);
        }
        return {};
    }

  private:
    using Pair = std::pair<const void*, const void*>;
    struct Frame {
        const pdf::Object* object;
        const void* payload;
        uint64_t depth;
        size_t next_child;
        size_t findings_start;
        uint64_t reached;  // the deepest level its walk has gone to so far
    };
    struct Memo {
        // [start, end) of the findings made by the container's first walk.
        size_t start;
        size_t end;
        // How many levels below the container its first walk went.
        uint64_t height;
    };

    // Starts the walk of one object at `depth`: replays a memo, or pushes a frame for a
    // container not yet walked. The deepest level reached is passed up to the walk
    // of the enclosing container, so that a replay at a deeper level fails exactly
    // where the repeated walk would exceed the depth bound.
    Expected<void, PdfError> enter(const pdf::Object& start, uint64_t depth,
                                   std::vector<Frame>& frames) {
        // depth counts containers and references from the root at 0.
        if (depth > depth_)
            return Unexpected(depth_error(depth_));
        const pdf::Object* object = &start;
        // Resolving a reference costs one level, as in the walk a memo replay stands for.
        if (object->is_ref()) {
            auto resolved = resolve_optional(document_, *object, depth_);
            DORV_TRY(resolved);
            if (*resolved == nullptr) {
                // An unresolvable reference reaches this level only and adds no findings.
                raise(frames, depth);
                return {};
            }
            object = *resolved;
            ++depth;
            if (depth > depth_)
                return Unexpected(depth_error(depth_));
        }
        const void* payload = payload_of(*object);
        // Leaves only report their level to the enclosing frame.
        if (payload == nullptr) {
            raise(frames, depth);
            return {};
        }
        if (auto found = memo_.find(payload); found != memo_.end()) {
            const Memo memo = found->second;
            // With depth_ 10 and a memo of height 4, a replay at depth 7 would need level 11, so
            // it fails as the repeated walk would. At depth 6 it appends the findings and raises
            // the parent to level 10.
            if (memo.height > depth_ - depth)
                return Unexpected(depth_error(depth_));
            append_range(memo.start, memo.end);
            raise(frames, depth + memo.height);
            return {};
        }
        // A payload still being walked that is met again is a cycle, reported as the depth error.
        if (!active_.insert(payload).second)
            return Unexpected(depth_error(depth_));
        // Taken before the Separation check, so a replay repeats this array's own finding too.
        const size_t first_finding = findings.size();
        if (object->is_array()) {
            DORV_TRY(check_separation(object->as_array()));
        }
        frames.push_back(Frame{object, payload, depth, 0, first_finding, depth});
        return {};
    }

    static void raise(std::vector<Frame>& frames, uint64_t level) {
        if (!frames.empty())
            frames.back().reached = std::max(frames.back().reached, level);
    }

    // Uses indices, since push_back may reallocate findings while copying from it.
    void append_range(size_t start, size_t end) {
        for (size_t index = start; index < end; ++index) {
            if (findings.size() >= kMaxFindings)
                return;
            findings.push_back(findings[index]);
        }
    }

    // Considers arrays with at least four elements whose name element is direct. The first
    // Separation seen for each decoded name stores its alternate and tint transform; each later
    // one must match both, or it adds one finding. The tint is compared only when the alternates
    // match.
    Expected<void, PdfError> check_separation(const pdf::Array& elements) {
        if (elements.size() < 4 || !elements[0].is_name() ||
            elements[0].as_name() != "Separation" || !elements[1].is_name())
            return {};
        // The map key and the description both use the decoded text of the name.
        std::string name = model::decode_text_string(elements[1].as_name());
        auto found = names_.find(name);
        if (found == names_.end()) {
            names_.emplace(std::move(name), std::make_pair(elements[2], elements[3]));
            return {};
        }
        auto alternate = equivalent(found->second.first, elements[2]);
        DORV_TRY(alternate);
        bool consistent = *alternate;
        if (consistent) {
            auto tint = equivalent(found->second.second, elements[3]);
            DORV_TRY(tint);
            consistent = *tint;
        }
        // Inconsistencies past the cap are dropped silently; the comparison still ran.
        if (!consistent && findings.size() < kMaxFindings) {
            findings.push_back(
                {"Separation /" + name + " has inconsistent alternate space or tint transform",
                 std::nullopt});
        }
        return {};
    }

    // Structural equivalence of two objects, references resolved, streams compared by
    // their dictionaries (without /Length, /Filter and /DecodeParms: a compressed and an
    // uncompressed copy of one function are the same) and decoded data. Evaluated
    // in order with a work list, stopping at the first difference. An object is
    // equivalent to itself, and a pair of containers found equivalent is not compared
    // again (shared sub-objects would otherwise be compared once per path).
    Expected<bool, PdfError> equivalent(const pdf::Object& left_root,
                                        const pdf::Object& right_root) {
        // Compare visits an object pair, Data compares the decoded bytes of a stream pair, and
        // Close marks a container pair as finished.
        enum class Step : uint8_t { Compare, Data, Close };
        struct Item {
            const pdf::Object* left;
            const pdf::Object* right;
            uint64_t depth;
            Step step;
        };
        struct Open {
            Pair pair;
            uint64_t depth;
            uint64_t reached;
        };
        std::vector<Item> work{{&left_root, &right_root, 0, Step::Compare}};
        std::vector<Open> open;
        std::set<Pair> on_path;
        auto reach = [&](uint64_t level) {
            if (!open.empty())
                open.back().reached = std::max(open.back().reached, level);
        };
        while (!work.empty()) {
            const Item item = work.back();
            work.pop_back();
            // Any mismatch returns false at once, so reaching Close means every child matched and
            // the pair can be recorded as equivalent with its height.
            if (item.step == Step::Close) {
                const Open done = open.back();
                open.pop_back();
                on_path.erase(done.pair);
                equal_pairs_.emplace(done.pair, done.reached - done.depth);
                reach(done.reached);
                continue;
            }
            if (item.step == Step::Data) {
                auto same = same_decoded_data(item.left->as_stream(), item.right->as_stream());
                DORV_TRY(same);
                if (!*same)
                    return false;
                continue;
            }
            if (item.depth > depth_)
                return Unexpected(depth_error(depth_));
            reach(item.depth);
            const pdf::Object* left = item.left;
            const pdf::Object* right = item.right;
            // A reference that resolves to nothing is kept as the reference object and compared as
            // such.
            auto resolved_left = resolve_optional(document_, *left, depth_);
            DORV_TRY(resolved_left);
            if (*resolved_left != nullptr)
                left = *resolved_left;
            auto resolved_right = resolve_optional(document_, *right, depth_);
            DORV_TRY(resolved_right);
            if (*resolved_right != nullptr)
                right = *resolved_right;
            const Pair pair{payload_of(*left), payload_of(*right)};
            // The same container on both sides is equivalent without looking inside.
            if (pair.first != nullptr && pair.first == pair.second)
                continue;
            const bool containers = pair.first != nullptr && pair.second != nullptr;
            if (containers) {
                if (auto known = equal_pairs_.find(pair); known != equal_pairs_.end()) {
                    // Uses the same height rule as a memo replay in enter, so reusing a known pair
                    // fails exactly where the full comparison would exceed the bound.
                    if (known->second > depth_ - item.depth)
                        return Unexpected(depth_error(depth_));
                    reach(item.depth + known->second);
                    continue;
                }
                // Met again inside itself: the comparison would nest until the bound.
                if (on_path.contains(pair))
                    return Unexpected(depth_error(depth_));
            }
            const uint64_t next = item.depth + 1;
            const size_t mark = work.size();
            if (left->is_array() && right->is_array()) {
                const pdf::Array& a = left->as_array();
                const pdf::Array& b = right->as_array();
                // Lengths differ: unequal before looking at any element.
                if (a.size() != b.size())
                    return false;
                for (size_t index = 0; index < a.size(); ++index)
                    work.push_back({&a[index], &b[index], next, Step::Compare});
            } else if (left->is_dict() && right->is_dict()) {
                const pdf::Dictionary& a = left->as_dict();
                const pdf::Dictionary& b = right->as_dict();
                if (a.size() != b.size())
                    return false;
                // Equal sizes plus every key of a found in b means the key sets are equal.
                for (const auto& [key, value] : a) {
                    const pdf::Object* other = b.find(key);
                    if (other == nullptr)
                        return false;
                    work.push_back({&value, other, next, Step::Compare});
                }
            } else if (left->is_stream() && right->is_stream()) {
                const pdf::Dictionary& a = left->as_stream().dict;
                const pdf::Dictionary& b = right->as_stream().dict;
                // These describe encoding only, so they are left out of both the count and the
                // comparison.
                auto encoding_key = [](std::string_view key) {
                    return key == "Length" || key == "Filter" || key == "DecodeParms";
                };
                auto counted = [&](const pdf::Dictionary& dictionary) {
                    size_t count = 0;
                    for (const auto& [key, value] : dictionary) {
                        if (!encoding_key(key))
                            ++count;
                    }
                    return count;
                };
                if (counted(a) != counted(b))
                    return false;
                for (const auto& [key, value] : a) {
                    if (encoding_key(key))
                        continue;
                    const pdf::Object* other = b.find(key);
                    if (other == nullptr)
                        return false;
                    work.push_back({&value, other, next, Step::Compare});
                }
                // After the reversal below, the dictionary entries are compared first, then the
                // data, then Close.
                work.push_back({left, right, next, Step::Data});
            } else {
                // Scalars, and pairs of mismatched kinds, are compared with ==.
                if (!(*left == *right))
                    return false;
                continue;
            }
            // Children run in order (the work list is last in, first out), then Close.
            std::reverse(work.begin() + static_cast<std::ptrdiff_t>(mark), work.end());
            // Close sits below the children on the stack, so it runs only after all of them
            // succeeded.
            work.insert(work.begin() + static_cast<std::ptrdiff_t>(mark),
                        Item{left, right, item.depth, Step::Close});
            open.push_back(Open{pair, item.depth, item.depth});
            on_path.insert(pair);
        }
        return true;
    }

    // Compares decoded data, each stream decoded once for the whole check. A tint
    // transform that cannot be decoded (or only beyond the cap) cannot be compared at
    // all, which ends the validation.
    Expected<bool, PdfError> same_decoded_data(const pdf::Stream& left, const pdf::Stream& right) {
        auto a = decoded(left);
        DORV_TRY(a);
        auto b = decoded(right);
        DORV_TRY(b);
        // Byte-for-byte comparison of the decoded data.
        return **a == **b;
    }

    Expected<const std::string*, PdfError> decoded(const pdf::Stream& stream) {
        if (auto found = decoded_.find(&stream); found != decoded_.end())
            return &found->second;
        // Any decode failure, including the size cap, becomes UnexpectedObject and ends the
        // validation.
        auto data = document_.decode(stream, max_stream_);
        if (!data) {
            return Unexpected(
                PdfError(PdfError::UnexpectedObject{"could not decode Separation stream"}));
        }
        // Cached by stream address for the lifetime of the check.
        auto& slot = decoded_.emplace(&stream, std::move(*data)).first->second;
        return &slot;
    }

    // A bound on the list however often shared objects repeat their findings.
    static constexpr size_t kMaxFindings = 1'000'000;

    const pdf::Document& document_;
    uint64_t max_stream_;
    uint64_t depth_;
    // The first alternate and tint seen for each decoded name, kept across every collect call, so
    // a Separation in a later selection is compared with one from an earlier selection.
    std::map<std::string, std::pair<pdf::Object, pdf::Object>> names_;
    // Kept across collect calls, so a container walked for one selection is replayed for the next.
    std::unordered_map<const void*, Memo> memo_;
    std::unordered_set<const void*> active_;
    std::map<Pair, uint64_t> equal_pairs_;  // pairs found equivalent -> depth of their comparison
    // Cache of decoded stream data, keyed by stream address; each stream is decoded at most once.
    std::unordered_map<const pdf::Stream*, std::string> decoded_;
};

// Findings without an object id sort first, then by id, then by description.
bool finding_less(const RuleFailure& a, const RuleFailure& b) {
    if (a.object_id != b.object_id) {
        if (!a.object_id)
            return true;
        if (!b.object_id)
            return false;
        return *a.object_id < *b.object_id;
    }
    return a.description < b.description;
}

// Sorting makes findings with the same id and text adjacent, so unique collapses identical
// findings from both DeviceN passes into one.
void sort_unique(std::vector<RuleFailure>& list) {
    std::stable_sort(list.begin(), list.end(), finding_less);
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void append(std::vector<RuleFailure>& to, std::vector<RuleFailure>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// Runs the three passes. The first error from any of them ends the inspection and no summary is
// returned.
Expected<IccBasedSummary, PdfError> inspect(const pdf::Document& document,
                                            const ContentExecutionSummary& content,
                                            const SafetyLimits& limits,
                                            const icc_header::IccProfileDecodes* decoded) {
    Inspector inspector(document, limits, decoded);
    // Recorded before any selection, so it wins the gray context over any selected DeviceGray.
    if (content.uses_default_gray)
        inspector.record_device_color(DeviceColorSpace::Gray, "content default DeviceGray");
    for (const content_support::SelectedColorSpace& selected : content.selected_color_spaces) {
        DORV_TRY(inspector.inspect_color_space(selected.value, selected.context));
    }

    // Collected separately and merged only after finish(), which would otherwise overwrite nothing
    // but would leave ordering to the merge below.
    IccBasedSummary scanned;
    DORV_TRY(inspect_all_devicen_components(document, limits.max_reference_depth, scanned));
    SeparationCheck separations(document, limits);
    // Each selection is walked: a space selected n times in one context (kept once with
    // its count) repeats its findings n times.
    for (const content_support::SelectedColorSpace& selected : content.selected_color_spaces) {
        const size_t start = separations.findings.size();
        DORV_TRY(separations.collect(selected.value));
        // A selection kept once with count n repeats its findings n - 1 more times.
        separations.repeat_since(start, selected.count - 1);
    }

    // Must come after every inspect_color_space call, since it moves the keyed failures out.
    inspector.finish();
    IccBasedSummary summary = std::move(inspector.summary);
    append(summary.invalid_devicen_components, std::move(scanned.invalid_devicen_components));
    append(summary.invalid_devicen_components_pdfa2,
           std::move(scanned.invalid_devicen_components_pdfa2));
    append(summary.invalid_devicen_colorants, std::move(scanned.invalid_devicen_colorants));
    sort_unique(summary.invalid_devicen_components);
    sort_unique(summary.invalid_devicen_components_pdfa2);
    sort_unique(summary.invalid_devicen_colorants);
    // Separation findings are not sorted and keep the order of the walks.
    summary.inconsistent_separations = std::move(separations.findings);
    return summary;
}

}  // namespace dorv::icc_based
