// Fuzzes the whole validation: the input is a PDF file, validated as the library's users
// validate it, once for the full report and once with the early-exit check, under the same
// profile and limits, with the report written as text and JSON. Every stage runs (document
// features with the structure walk, content, colour, XObjects, graphics, actions, forms
// with XFA, annotations, stream checks, Unicode names, fonts), so the profile is chosen
// per input and the front end (preparation, syntax summary, stream checks) is covered too.
//
// The two answers must agree: an early exit that says compliant while the full report
// lists failures (or the reverse) aborts the run.
//
// The profile comes from the input's length, so that every seed keeps its first bytes
// (a PDF/A file must start with its header) and the mutations that insert or erase bytes
// move an input on to the next profile: length % 10 picks one of the nine profiles, or 9
// the profile the document declares. The limits come from DORV_FUZZ_LIMITS:
//   small      small sizes and counts, so that every input stays quick
//   default    SafetyLimits{}
//   unlimited  SafetyLimits::unlimited() (run with -timeout to catch unbounded work)
//   mixed      (the default) small, default or unlimited by (length / 10) % 3
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "profile.h"
#include "report.h"
#include "safety_limits.h"
#include "validation.h"

namespace {

enum class LimitChoice { Small, Default, Unlimited, Mixed };

LimitChoice limit_choice = LimitChoice::Mixed;

dorv::SafetyLimits small_limits() {
    dorv::SafetyLimits limits;
    limits.max_input_size = 4 << 20;
    limits.max_decoded_stream_size = 1 << 20;
    limits.max_total_decoded_content_size = 4 << 20;
    limits.max_form_invocations = 256;
    limits.max_object_count = 20000;
    limits.max_reference_depth = 64;
    limits.max_xref_revisions = 32;
    limits.max_table_span = 64;
    limits.max_table_grid_rows = 256;
    limits.max_table_grid_columns = 256;
    limits.max_table_grid_cells = 10000;
    limits.max_unicode_cmap_mappings = 65536;
    return limits;
}

dorv::SafetyLimits limits_for(size_t size) {
    switch (limit_choice) {
        case LimitChoice::Small:
            return small_limits();
        case LimitChoice::Default:
            return dorv::SafetyLimits{};
        case LimitChoice::Unlimited:
            return dorv::SafetyLimits::unlimited();
        case LimitChoice::Mixed:
            break;
    }
    switch ((size / 10) % 3) {
        case 0:
            return small_limits();
        case 1:
            return dorv::SafetyLimits{};
        default:
            return dorv::SafetyLimits::unlimited();
    }
}

std::optional<dorv::ValidationProfile> profile_for(size_t size) {
    const size_t choice = size % 10;
    if (choice >= std::size(dorv::kAllValidationProfiles))
        return std::nullopt;
    return dorv::kAllValidationProfiles[choice];
}

[[noreturn]] void disagree(const char* what, std::optional<dorv::ValidationProfile> profile) {
    std::fprintf(stderr, "validate_fuzzer: early exit disagrees with the full report: %s (%s)\n",
                 what, profile ? std::string(dorv::as_str(*profile)).c_str() : "declared profile");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* choice = std::getenv("DORV_FUZZ_LIMITS")) {
        const std::string_view text(choice);
        if (text == "small") {
            limit_choice = LimitChoice::Small;
        } else if (text == "default") {
            limit_choice = LimitChoice::Default;
        } else if (text == "unlimited") {
            limit_choice = LimitChoice::Unlimited;
        } else if (text != "mixed") {
            std::fprintf(stderr,
                         "validate_fuzzer: DORV_FUZZ_LIMITS is small, default, "
                         "unlimited or mixed\n");
            std::exit(2);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dorv;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SafetyLimits limits = limits_for(size);
    const std::optional<ValidationProfile> profile = profile_for(size);

    auto report =
        validation::validate_bytes_with_mode(bytes, profile, limits, ValidationMode::Exhaustive);
    if (report) {
        (void)to_string(*report);
        (void)json::write_report(*report);
    } else {
        (void)to_string(report.error());
    }
    auto early = validation::validate_bytes_lazy(bytes, profile, limits);

    // A compliant answer from either side means every stage ran to its end on both, so the
    // other must have come to the same answer under the same profile.
    if (report && report->is_compliant && !(early && early->is_compliant))
        disagree("the full report is compliant, the early exit is not", profile);
    if (early && early->is_compliant && !(report && report->is_compliant))
        disagree("the early exit says compliant, the full report does not", profile);
    if (report && early && report->profile != early->profile)
        disagree("the two applied different profiles", profile);
    return 0;
}
