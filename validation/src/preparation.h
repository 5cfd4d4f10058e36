// Document preparation: the input, revision and object limits, the byte
// repair, the load attempts through the PDF object reader, the page list and
// the document summary of one validation.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "raw_scan.h"
#include "safety_limits.h"
#include "syntax.h"

namespace dorv {

// A loaded document ready for the inspections.
struct ValidationPreparation {
    model::PdfDocument normalized;
    std::shared_ptr<const pdf::Document> document;
    // The raw scan of the input bytes as given (never of the repaired copy).
    RawScanIndex raw_scan;
    // Absent for an encrypted document; empty without a usable catalog.
    std::optional<std::vector<PageEntry>> pages;
    // Which bytes the reader loaded: byte offsets it recorded (cross-reference
    // entries, stream data) count from the start of that buffer, and the
    // repaired copy has lost any bytes before the header.
    syntax::LoadedBuffer loaded_from = syntax::LoadedBuffer::Input;
    // The output profile streams the summary decoded, for the ICC stage.
    icc_header::IccProfileDecodes icc_profile_decodes;

    // The byte-level syntax summary of `input`, which must be the input bytes
    // as given (never the repaired copy). The preparation is not changed.
    SyntaxSummary with_syntax(std::string_view input, uint64_t max_object_count,
                              uint64_t max_reference_depth) const;

    // Decodes, without executing them, the content streams of every page in page order
    // under the decode limits, so that a document the early-exit check rejects before
    // any stage still raises a limit breach. Without a page list nothing is walked.
    Expected<void, PdfError> check_content_limits(const SafetyLimits& limits) const;
};

}  // namespace dorv

namespace dorv::model {

// The loaded object graph and which buffer it came from.
struct LoadedDocument {
    std::shared_ptr<const pdf::Document> document;
    syntax::LoadedBuffer loaded_from = syntax::LoadedBuffer::Input;
};

// While one lives, a validation runs in this process. Documents are parsed on the
// reader's worker pool only while at most half as many validations run as there are
// processors: beyond that the validations' own threads keep the processors busy, and
// a load would wait for workers that are not running.
class ValidationInProgress {
  public:
    ValidationInProgress();
    ~ValidationInProgress();
    ValidationInProgress(const ValidationInProgress&) = delete;
    ValidationInProgress& operator=(const ValidationInProgress&) = delete;
};

// The raw object limit, then the byte repair and the load attempts: strict
// first; lenient only for input with bytes before its header, or after the
// reader's invalid-indirect-object error on the strict load of the input.
// When every attempt fails: Parse with the strict load's error of the input.
// `bytes_owner`, when set, keeps `bytes` for the document (pdf::LoadOptions):
// the document then makes no copy of them. A repaired copy is always shared
// with the document, never copied again.
Expected<LoadedDocument, PdfError> load_document(std::string_view bytes, const SafetyLimits& limits,
                                                 const RawScanIndex& raw_scan,
                                                 std::shared_ptr<const void> bytes_owner = nullptr);

// More objects in the reader's map than max_object_count: TooManyObjects.
Expected<void, PdfError> enforce_object_limit(const pdf::Document& document,
                                              const SafetyLimits& limits);

}  // namespace dorv::model
