// The validation driver: one validation from bytes (or a file) to a finished report, or
// to a yes/no answer that stops at the first failure. Both roads share the preparation,
// the profile choice, the syntax summary and the staged inspection run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "inspection.h"
#include "model.h"
#include "platform/base/expected.h"
#include "preparation.h"
#include "report.h"
#include "safety_limits.h"
#include "syntax.h"

namespace dorv::validation {

// ---------------------------------------------------------------------------
// Entry points of the library, one per function of the Python module.

// Reads the file under max_input_size and validates it in exhaustive mode; the report
// carries the path as its source.
Expected<ValidationReport, ValidationError> validate_pdf(const std::filesystem::path& path,
                                                         const ValidationOptions& options);

// Validates the bytes in exhaustive mode; the report has no source.
Expected<ValidationReport, ValidationError> validate_pdf_bytes(std::string_view bytes,
                                                               const ValidationOptions& options);

// Reads the file and answers whether it complies, stopping at the first failure.
Expected<bool, ValidationError> is_pdf_compliant(const std::filesystem::path& path,
                                                 const ValidationOptions& options);

// Answers whether the bytes comply, stopping at the first failure.
Expected<bool, ValidationError> is_pdf_compliant_bytes(std::string_view bytes,
                                                       const ValidationOptions& options);

// The early-exit answer for a file, with the profile that was applied.
Expected<ComplianceResult, ValidationError> validate_pdf_lazy(const std::filesystem::path& path,
                                                              const ValidationOptions& options);

// ---------------------------------------------------------------------------
// The full validation.

// The file's bytes. A path the system cannot take (an interior NUL) and every system
// error are InputIo; a file larger than max_input_size, or one that grows beyond it
// while being read, is InputTooLarge. At most max_input_size + 1 bytes are read.
Expected<std::string, ValidationError> read_file(const std::filesystem::path& path,
                                                 const SafetyLimits& limits);

// The profile that the document's XMP identification declares.
Expected<ValidationProfile, ValidationError> declared_profile(const model::PdfDocument& document);

Expected<ValidationReport, ValidationError> validate_bytes_with_mode(
    std::string_view bytes, std::optional<ValidationProfile> profile, const SafetyLimits& limits,
    ValidationMode mode);

// Evaluates every rule of the profile over the summaries and finishes the report.
ValidationReport validate_document(model::PdfDocument document,
                                   model::InspectionSummary summaries, ValidationProfile profile,
                                   ValidationMode mode);

// Rule identifiers in report form, failures sorted, rules and findings counted.
ValidationReport finish_report(model::PdfDocument document, ValidationProfile profile,
                               ValidationFailures failures, uint64_t rules_total);

// Under PDF/A parts 2 and 3, "PDFA1B-..." and "PDFA1A-..." take the part's prefix
// ("PDFA2B-..."); every other identifier, and every identifier under the other
// profiles, is returned unchanged.
std::string remap_local_rule_id(ValidationProfile profile, std::string_view rule_id);

// ---------------------------------------------------------------------------
// The staged inspection run, shared by both modes.

enum class StageControl : uint8_t {
    GoOn,
    Stop,
};

// Called after each stage with the stage just finished, the document summary and the
// summaries so far.
using StageCallback = std::function<Expected<StageControl, PdfError>(
    model::InspectionStage, const model::PdfDocument&, const model::InspectionSummary&)>;

struct StagedInspections {
    model::PdfDocument document;
    model::InspectionSummary summaries;
};

// Runs the inspection stages in their fixed order over the prepared document, calling
// `callback` after each; a callback answering Stop ends the run with the summaries filled
// so far. A document whose encrypted content is unavailable runs no stage. The object
// graph, the raw scan, the page list and the decoded-stream cache end with the run.
Expected<StagedInspections, PdfError> into_inspections_with_syntax_staged(
    ValidationPreparation preparation, std::string_view bytes, const SafetyLimits& limits,
    SyntaxSummary syntax, model::InspectionPlan plan, const StageCallback& callback);

// ---------------------------------------------------------------------------
// The early-exit check.

// Whether the document complies, stopping at the first failing rule. Re-entrant: the
// document-features stage calls it for embedded PDF files from inside a validation.
Expected<ComplianceResult, ValidationError> validate_bytes_lazy(
    std::string_view bytes, std::optional<ValidationProfile> profile, const SafetyLimits& limits);

// Facts of the document summary and the header that rule out compliance before any
// inspection stage runs.
bool has_preflight_failure(const model::PdfDocument& document, const HeaderSummary& header,
                           ValidationProfile profile);

// The stage callback of the early-exit check: evaluates the rules that are complete after
// `stage` and answers Stop (setting `stop`) at the first failure.
StageControl probe_stage(ValidationProfile profile, bool& stop, model::InspectionStage stage,
                         const model::PdfDocument& document,
                         const model::InspectionSummary& summaries);

// Counts the early-exit checks running on this thread one inside the other, for as long
// as it lives; every early-exit check holds one while it runs.
class NestedValidationScope {
public:
    NestedValidationScope();
    NestedValidationScope(const NestedValidationScope&) = delete;
    NestedValidationScope& operator=(const NestedValidationScope&) = delete;
    ~NestedValidationScope();

    // The number of scopes alive on the calling thread.
    static int depth();
};

}  // namespace dorv::validation
