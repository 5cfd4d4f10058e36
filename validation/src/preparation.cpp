/*
 * Turns a validation's input bytes into a loaded object graph, plus the page list and the
 * normalized model that the inspections read. The path runs from the input size check through the
 * raw scan and the raw object limit to load_document, which tries the PDF reader strictly and
 * leniently on the input and, when repair made one, on a repaired copy. After the load the
 * reader's object count is checked, the catalog and page tree are read unless the document is
 * encrypted, and normalize runs. A process-wide count of live ValidationInProgress objects
 * decides, at each load attempt, whether the reader's worker pool is used; a fork handler sets
 * that count to zero in a child.
 */
#include "preparation.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "catalog.h"
#include "object_resolution.h"
#include "repair.h"

namespace dorv::model {

namespace {

// Validations running in this process. A forked child starts with none: the threads
// that ran the parent's validations do not exist there. (A validation of the forking
// thread itself ends in the child too and may take the count below zero, which reads as
// none.)
std::atomic<int> g_validations_in_progress{0};

void no_validations_in_child() {
    g_validations_in_progress.store(0, std::memory_order_relaxed);
}

bool worker_pool_welcome() {
    static const int processors =
        static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Negative counts read as zero, and a hardware_concurrency of 0 (unknown) reads as one
    // processor. With 8 processors, up to 4 validations in progress load on the pool; a fifth
    // makes 5 * 2 = 10 > 8, and loads then run without it.
    return std::max(0, g_validations_in_progress.load(std::memory_order_relaxed)) * 2 <= processors;
}

using LoadResult = Expected<std::shared_ptr<const pdf::Document>, pdf::LoadError>;

// One load by the reader with the given leniency. The pool choice is made anew for each attempt,
// so it follows the count at that moment; `bytes_owner` is handed through so that the document can
// keep `bytes` alive.
LoadResult attempt(std::string_view bytes, bool lenient, const SafetyLimits& limits,
                   const std::shared_ptr<const void>& bytes_owner) {
    pdf::LoadOptions options;
    options.lenient = lenient;
    options.max_decoded_stream_size = limits.max_decoded_stream_size;
    options.bytes_owner = bytes_owner;
    options.use_worker_pool = worker_pool_welcome();
    return pdf::load(bytes, options);
}

bool is_invalid_indirect_object(const LoadResult& result) {
    return !result && result.error().kind == pdf::LoadError::Kind::InvalidIndirectObject;
}

// An object beyond the reader's nesting bound fails every other attempt as well; its
// error, which names the bound, is the one to give.
bool is_nesting_limit(const LoadResult& result) {
    return !result && result.error().kind == pdf::LoadError::Kind::NestingLimit;
}

// The reader's message becomes a Parse error; the flag marks a failure that came from the decode
// limit rather than from the syntax.
PdfError parse_error(const pdf::LoadError& error) {
    return PdfError(
        PdfError::Parse{ParseFailure{error.text, error.kind == pdf::LoadError::Kind::DecodeLimit}});
}

}  // namespace

ValidationInProgress::ValidationInProgress() {
    // The function-local static runs the registration once per process, on the first construction
    // and before the count is raised; its result is not otherwise used.
    static const bool registered = pthread_atfork(nullptr, nullptr, no_validations_in_child) == 0;
    (void)registered;
    g_validations_in_progress.fetch_add(1, std::memory_order_relaxed);
}

ValidationInProgress::~ValidationInProgress() {
    g_validations_in_progress.fetch_sub(1, std::memory_order_relaxed);
}

Expected<LoadedDocument, PdfError> load_document(std::string_view bytes, const SafetyLimits& limits,
                                                 const RawScanIndex& raw_scan,
                                                 std::shared_ptr<const void> bytes_owner) {
    // The raw scan's object count is checked before any load, so an input over the limit costs no
    // reader work.
    DORV_TRY(raw_scan.enforce_object_limit(limits));
    // A copy comes back only when repair changed something; without one, only the input is loaded.
    std::optional<std::string> repair = syntax::repair_for_reader(bytes, &raw_scan);
    // The copy is shared with the document that loads from it.
    std::shared_ptr<const std::string> repaired;
    if (repair)
        repaired = std::make_shared<const std::string>(std::move(*repair));

    auto from_input = [](LoadResult& result) -> Expected<LoadedDocument, PdfError> {
        return LoadedDocument{std::move(*result), syntax::LoadedBuffer::Input};
    };
    auto from_copy = [](LoadResult& result) -> Expected<LoadedDocument, PdfError> {
        return LoadedDocument{std::move(*result), syntax::LoadedBuffer::RepairedCopy};
    };

    // No repaired copy: a strict load of the input, and a lenient one only after the strict load
    // failed with InvalidIndirectObject. A NestingLimit from the lenient load is reported as it
    // is; any other failure reports the strict load's error.
    if (!repaired) {
        LoadResult strict_input = attempt(bytes, false, limits, bytes_owner);
        if (strict_input)
            return from_input(strict_input);
        if (is_invalid_indirect_object(strict_input)) {
            LoadResult lenient_input = attempt(bytes, true, limits, bytes_owner);
            if (lenient_input)
                return from_input(lenient_input);
            if (is_nesting_limit(lenient_input))
                return Unexpected(parse_error(lenient_input.error()));
        }
        return Unexpected(parse_error(strict_input.error()));
    }

    // With a repaired copy, a strict load of the copy comes first; the copy's shared_ptr is passed
    // as owner so that the document holds the copy.
    LoadResult strict_copy = attempt(*repaired, false, limits, repaired);
    if (strict_copy)
        return from_copy(strict_copy);

    // The header at the start: every later attempt prefers the input over the copy, and leniency
    // is tried only after InvalidIndirectObject, on the input before the copy.
    if (!syntax::header_is_offset(bytes)) {
        LoadResult strict_input = attempt(bytes, false, limits, bytes_owner);
        if (strict_input)
            return from_input(strict_input);
        if (is_invalid_indirect_object(strict_input)) {
            LoadResult lenient_input = attempt(bytes, true, limits, bytes_owner);
            if (lenient_input)
                return from_input(lenient_input);
            if (is_nesting_limit(lenient_input))
                return Unexpected(parse_error(lenient_input.error()));
            LoadResult lenient_copy = attempt(*repaired, true, limits, repaired);
            if (lenient_copy)
                return from_copy(lenient_copy);
        }
        return Unexpected(parse_error(strict_input.error()));
    }

    // Bytes before the header: leniency is tried at once, on the input and then on the copy. The
    // strict load of the input comes last, and its error is the one reported when it fails too.
    LoadResult lenient_input = attempt(bytes, true, limits, bytes_owner);
    if (lenient_input)
        return from_input(lenient_input);
    if (is_nesting_limit(lenient_input))
        return Unexpected(parse_error(lenient_input.error()));
    LoadResult lenient_copy = attempt(*repaired, true, limits, repaired);
    if (lenient_copy)
        return from_copy(lenient_copy);
    LoadResult strict_input = attempt(bytes, false, limits, bytes_owner);
    if (strict_input)
        return from_input(strict_input);
    return Unexpected(parse_error(strict_input.error()));
}

// Checked after the load against the reader's own object map, which can differ from the raw scan's
// count checked before the load.
Expected<void, PdfError> enforce_object_limit(const pdf::Document& document,
                                              const SafetyLimits& limits) {
    const uint64_t count = document.object_count();
    if (count > limits.max_object_count) {
        return Unexpected(PdfError(PdfError::TooManyObjects{count, limits.max_object_count}));
    }
    return {};
}

// Each step returns its error at once through DORV_TRY. Nothing is moved into the returned
// preparation until normalize has succeeded, so a failure yields no partial preparation.
Expected<ValidationPreparation, PdfError> PdfDocument::prepare_for_validation_with_font_summary(
    std::string_view bytes, const SafetyLimits& limits, bool include_font_summary,
    std::shared_ptr<const void> bytes_owner) {
    // The size bound comes before the raw scan, so an oversized input is not scanned.
    if (bytes.size() > limits.max_input_size) {
        return Unexpected(PdfError(PdfError::InputTooLarge{bytes.size(), limits.max_input_size}));
    }
    auto raw_scan = syntax::scan_raw_index(bytes, limits);
    DORV_TRY(raw_scan);

    auto loaded = load_document(bytes, limits, *raw_scan, std::move(bytes_owner));
    DORV_TRY(loaded);
    const pdf::Document& document = *loaded->document;
    DORV_TRY(enforce_object_limit(document, limits));

    std::optional<std::vector<PageEntry>> pages;
    // Encrypted: pages and page_count stay absent for normalize. A missing catalog gives an empty
    // list rather than an absent one.
    if (!encryption_status(document)) {
        auto catalog = catalog::resolve_catalog(document, limits);
        DORV_TRY(catalog);
        if (*catalog) {
            auto collected = page_tree::collect_pages(document, *(*catalog)->dictionary, limits);
            DORV_TRY(collected);
            pages = std::move(*collected);
        } else {
            pages.emplace();
        }
    }

    std::optional<uint64_t> page_count;
    if (pages)
        page_count = pages->size();
    ValidationPreparation preparation;
    // normalize writes the ICC profile decodes straight into the preparation that the results are
    // later moved into.
    auto normalized = normalize(document, limits, page_count, include_font_summary,
                                &preparation.icc_profile_decodes);
    DORV_TRY(normalized);

    preparation.normalized = std::move(*normalized);
    // The document moves out of `loaded`; `loaded_from` still tells which buffer its offsets count
    // from.
    preparation.document = std::move(loaded->document);
    preparation.raw_scan = std::move(*raw_scan);
    preparation.pages = std::move(pages);
    preparation.loaded_from = loaded->loaded_from;
    return preparation;
}

Expected<ValidationPreparation, PdfError> PdfDocument::prepare_for_validation(
    std::string_view bytes, const SafetyLimits& limits) {
    return prepare_for_validation_with_font_summary(bytes, limits, true);
}

Expected<ValidationPreparation, PdfError> PdfDocument::prepare_for_validation_without_font_summary(
    std::string_view bytes, const SafetyLimits& limits) {
    return prepare_for_validation_with_font_summary(bytes, limits, false);
}

}  // namespace dorv::model

namespace dorv {

// Without a loaded document the summary is empty; otherwise the scan index and the buffer choice
// made at preparation go along with the input.
SyntaxSummary ValidationPreparation::with_syntax(std::string_view input, uint64_t max_object_count,
                                                 uint64_t max_reference_depth) const {
    if (!document) {
        return SyntaxSummary{};
    }
    return syntax::inspect(input, *document, raw_scan, max_object_count, max_reference_depth,
                           loaded_from);
}

}  // namespace dorv
