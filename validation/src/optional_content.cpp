/*
 * Collects the optional-content configurations of the catalog's /OCProperties, the /D dictionary
 * first and then each /Configs element that resolves to a dictionary, and checks each one's /Name,
 * /AS and /Order entries into four lists of rule failures. Every object is read through
 * resolve_optional, so absent entries, missing targets and wrong kinds are skipped without a
 * finding, and only a reference-depth error ends the inspection. The groups that each /Order is
 * checked against come from /OCGs and are gathered only when the demand asks for /Order checks.
 * The verdict for each /Order array is kept by address, so a shared array is scanned once.
 */
#include "optional_content.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "object_id.h"
#include "object_resolution.h"
#include "platform/unicode/unicode.h"
#include "structure_tree.h"

namespace dorv::optional_content {

namespace {

// The dictionary that `value` resolves to (a stream's dictionary counts); nullptr when
// it resolves to anything else or to nothing.
Expected<const pdf::Dictionary*, PdfError> resolved_dictionary(const pdf::Document& document,
                                                               const pdf::Object& value,
                                                               const SafetyLimits& limits) {
    auto resolved =
        object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    DORV_TRY(resolved);
    // A reference to an absent object reads as no dictionary, the same as a value of any other
    // kind.
    if (*resolved == nullptr)
        return static_cast<const pdf::Dictionary*>(nullptr);
    return object_resolution::dictionary_based(**resolved);
}

// The array that the entry `key` resolves to, when it is present; nullptr otherwise.
Expected<const pdf::Array*, PdfError> resolved_array(const pdf::Document& document,
                                                     const pdf::Dictionary& dictionary,
                                                     std::string_view key,
                                                     const SafetyLimits& limits) {
    // contains_key treats a value written as Null as absent; a reference to a null object passes
    // here and is turned away by the is_array test below.
    if (!object_resolution::contains_key(dictionary, key)) {
        return static_cast<const pdf::Array*>(nullptr);
    }
    auto resolved = object_resolution::resolve_optional(document, *dictionary.find(key),
                                                        limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_array()) {
        return static_cast<const pdf::Array*>(nullptr);
    }
    return &(*resolved)->as_array();
}

// Numbers are positions in the collected configuration list, so without a usable /D the first
// resolving /Configs dictionary is number 0.
std::string configuration_text(size_t number) {
    return "optional-content configuration " + std::to_string(number);
}

}  // namespace

Expected<std::optional<std::string>, PdfError> configuration_name(
    const pdf::Document& document, const pdf::Dictionary& configuration,
    const SafetyLimits& limits) {
    const pdf::Object* name = configuration.find("Name");
    if (name == nullptr)
        return std::optional<std::string>();
    auto resolved =
        object_resolution::resolve_optional(document, *name, limits.max_reference_depth);
    DORV_TRY(resolved);
    // A /Name reached through a reference is accepted too; a /Name of any kind other than string
    // reads as no name, exactly like an absent one.
    if (*resolved == nullptr || !(*resolved)->is_string())
        return std::optional<std::string>();
    return std::optional<std::string>(unicode::to_valid_utf8((*resolved)->as_string()));
}

Expected<OptionalContentFindings, PdfError> inspect_optional_content(const pdf::Document& document,
                                                                     const pdf::Dictionary& catalog,
                                                                     const SafetyLimits& limits,
                                                                     model::FeatureDemand demand) {
    OptionalContentFindings findings;
    const pdf::Object* properties_value = catalog.find("OCProperties");
    if (properties_value == nullptr)
        return findings;
    auto properties = resolved_dictionary(document, *properties_value, limits);
    DORV_TRY(properties);
    if (*properties == nullptr)
        return findings;

    std::vector<const pdf::Dictionary*> configurations;
    // contains_key guarantees that find("D") below is non-null; a /D that does not resolve to a
    // dictionary adds no configuration and takes no number.
    if (object_resolution::contains_key(**properties, "D")) {
        auto configuration = resolved_dictionary(document, *(*properties)->find("D"), limits);
        DORV_TRY(configuration);
        if (*configuration != nullptr)
            configurations.push_back(*configuration);
    }
    auto configs = resolved_array(document, **properties, "Configs", limits);
    DORV_TRY(configs);
    if (*configs != nullptr) {
        for (const pdf::Object& element : **configs) {
            auto configuration = resolved_dictionary(document, element, limits);
            DORV_TRY(configuration);
            if (*configuration != nullptr)
                configurations.push_back(*configuration);
        }
    }

    const bool orders = demand.contains(model::FeatureDemand::kOptionalContentOrders);
    // Only references in /OCGs become groups, so an inline group dictionary there can never make
    // an /Order count as incomplete.
    std::set<PdfObjectId> groups;
    if (orders) {
        auto listed = resolved_array(document, **properties, "OCGs", limits);
        DORV_TRY(listed);
        if (*listed != nullptr) {
            for (const pdf::Object& group : **listed) {
                if (group.is_ref())
                    groups.insert(to_object_id(group.as_ref()));
            }
        }
    }

    // Whether an /Order array leaves out one of the groups, by the array: configurations
    // that share one /Order (or one configuration listed many times) read it once.
    std::unordered_map<const pdf::Array*, bool> omits_group;
    std::set<std::string> names;
    for (size_t number = 0; number < configurations.size(); ++number) {
        const pdf::Dictionary& configuration = *configurations[number];
        auto name = configuration_name(document, configuration, limits);
        DORV_TRY(name);
        // An absent or empty name is a missing-name finding whatever the demand; only nonempty
        // names enter the duplicate check, so two nameless configurations are never duplicates of
        // each other.
        if (!*name || (*name)->empty()) {
            findings.missing_names.push_back(
                {configuration_text(number) + " has no nonempty /Name", std::nullopt});
        } else if (orders && !names.insert(**name).second) {
            findings.duplicate_names.push_back(
                {configuration_text(number) + " duplicates /Name " + **name, std::nullopt});
        }
        if (object_resolution::contains_key(configuration, "AS")) {
            findings.as_entries.push_back(
                {configuration_text(number) + " contains /AS", std::nullopt});
        }
        if (!orders)
            continue;
        const pdf::Object* order_value = configuration.find("Order");
        if (order_value == nullptr)
            continue;
        auto order =
            object_resolution::resolve_optional(document, *order_value, limits.max_reference_depth);
        DORV_TRY(order);
        // An /Order that is absent, missing or not an array is not checked, so it yields no
        // finding even when groups exist.
        if (*order == nullptr || !(*order)->is_array())
            continue;
        const pdf::Array* order_array = &(*order)->as_array();
        // Keyed by the resolved array's address: configurations whose /Order reaches the same
        // array, directly or through references, share one verdict.
        auto [known, inserted] = omits_group.try_emplace(order_array, false);
        if (inserted) {
            std::set<PdfObjectId> ordered;
            // The verdict is whether any collected group is absent from the identities that
            // collect_object_references gathers out of /Order; with no groups (an absent or empty
            // /OCGs) no /Order can omit one.
            document_features::collect_object_references(*order_array, ordered);
            known->second =
                std::any_of(groups.begin(), groups.end(),
                            [&](const PdfObjectId& group) { return !ordered.contains(group); });
        }
        if (known->second) {
            findings.invalid_orders.push_back(
                {configuration_text(number) + " /Order omits an OCG", std::nullopt});
        }
    }
    return findings;
}

}  // namespace dorv::optional_content
