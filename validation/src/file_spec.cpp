/*
 * Implements the EF check on a file specification. The function records the reference identity
 * before resolving, then resolves through references within the configured depth. It reports a
 * finding only for a dictionary, or a stream's dictionary, that contains an EF key.
 */
#include "file_spec.h"

#include <string>

#include "object_resolution.h"

namespace dorv::file_spec {

Expected<std::optional<RuleFailure>, PdfError> inspect(const pdf::Document& document,
                                                       const pdf::Object& value,
                                                       const SafetyLimits& limits,
                                                       std::string_view context) {
    // Captured before resolution so the finding names the referring object. A direct value leaves
    // it empty.
    std::optional<PdfObjectId> id;
    if (value.is_ref())
        id = to_object_id(value.as_ref());
    auto resolved =
        object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    // A resolution error, such as exceeding the reference depth, returns here. A value that
    // resolves to nothing gives no finding.
    DORV_TRY(resolved);
    if (*resolved == nullptr)
        return std::optional<RuleFailure>();
    const pdf::Dictionary* dictionary = object_resolution::dictionary_based(**resolved);
    // Values that are neither dictionaries nor streams pass without a finding, as do dictionaries
    // lacking EF.
    if (dictionary == nullptr || !object_resolution::contains_key(*dictionary, "EF")) {
        return std::optional<RuleFailure>();
    }
    return std::optional<RuleFailure>(
        RuleFailure{std::string(context) + " contains an EF entry", id});
}

}  // namespace dorv::file_spec
