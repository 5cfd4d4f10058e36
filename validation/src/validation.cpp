/*
 * Reads a PDF into memory under a size cap, settles the profile (the one given, or the one
 * declared in the XMP metadata), and builds the object graph and syntax summary that both
 * validation roads share. Both roads then run the same fixed sequence of inspection stages, each
 * stage filling one field of a single InspectionSummary and followed by a callback. The full road
 * lets every stage run, then collects failures, renames PDF/A-1 rule ids for the chosen profile,
 * sorts them and counts the failed rules into a report. The early-exit road first runs a cheap
 * preflight over header and XMP facts, then stops the stages at the first probed stage that yields
 * failures. Embedded PDF files re-enter the early-exit check, and a thread-local counter bounds
 * how deep that nesting goes. The object graph is released as soon as the stages end, before any
 * rule runs.
 */
#include "validation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "content_support.h"
#include "metadata.h"
#include "preparation.h"
#include "quoted.h"
#include "rules.h"
#include "stream_safety.h"

namespace dorv::validation {

namespace {

// ---------------------------------------------------------------------------
// Input

ValidationError os_error(int code) {
    // The return value is assigned to a pointer, so this is the form of strerror_r that returns
    // the message; it may point into the buffer or at static text, and is copied into a
    // std::string before the buffer goes out of scope.
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return ValidationError::InputIo{code,
                                    std::string(text) + " (os error " + std::to_string(code) + ")"};
}

// Closes the descriptor on every return path of read_file, including the error ones. Copying is
// deleted so the descriptor is closed once. A negative value, from a failed open, is never passed
// to close.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Wraps a message in the error used for a profile declaration that is present but unusable.
ValidationError invalid_declaration(std::string text) {
    return ValidationError::InvalidProfileDeclaration{std::move(text)};
}

// ---------------------------------------------------------------------------
// Preparation and syntax, shared by both roads

struct PreparedRun {
    // The prepared document; its normalized model also serves as the source of a declared profile.
    ValidationPreparation preparation;
    SyntaxSummary syntax;
    // Always set: the caller's profile when one is given, otherwise the one read from the XMP
    // declaration.
    ValidationProfile profile;
};

Expected<PreparedRun, ValidationError> prepare_run(std::string_view bytes,
                                                   std::optional<ValidationProfile> profile,
                                                   const SafetyLimits& limits,
                                                   bool include_font_summary) {
    // The bytes outlive the object graph, which ends with the run
    // (into_inspections_with_syntax_staged): the reader points into them instead of
    // copying them, under an owner that owns nothing.
    auto prepared = model::PdfDocument::prepare_for_validation_with_font_summary(
        bytes, limits, include_font_summary,
        std::shared_ptr<const void>(std::shared_ptr<const void>(), bytes.data()));
    // Preparation errors become validation errors before any profile lookup, so a file that cannot
    // be read at all reports its read error, not a missing declaration.
    if (!prepared)
        return Unexpected(ValidationError(std::move(prepared).error()));
    ValidationPreparation preparation = std::move(*prepared);
    // A profile given by the caller wins, and the declaration is then never read, so unparseable
    // XMP does not fail the run at this point.
    if (!profile) {
        auto declared = declared_profile(preparation.normalized);
        DORV_TRY(declared);
        profile = *declared;
    }
    // The syntax pass is bounded by the object count and reference depth limits, and needs the raw
    // bytes as well as the prepared graph.
    SyntaxSummary syntax =
        preparation.with_syntax(bytes, limits.max_object_count, limits.max_reference_depth);
    return PreparedRun{std::move(preparation), std::move(syntax), *profile};
}

// ---------------------------------------------------------------------------
// Early exit

// The early-exit checks running on this thread, one inside the other: the
// document-features stage starts a nested check for every embedded PDF file.
thread_local int nested_validations = 0;

// Chooses the stages after which the early-exit check collects failures. PDF/UA-1 is probed after
// document features, content, annotations, actions, forms and the complete run. Every PDF/A
// profile is probed after every stage except document features.
bool is_probed(ValidationProfile profile, model::InspectionStage stage) {
    using S = model::InspectionStage;
    if (profile == ValidationProfile::PdfUa1) {
        return stage == S::DocumentFeatures || stage == S::Content || stage == S::Annotations ||
               stage == S::Actions || stage == S::Forms || stage == S::Complete;
    }
    return stage != S::DocumentFeatures;
}

// True when a PDF/UA-1 document is already non-compliant on header and XMP facts. Any one of these
// ends it: no XMP or no PDF/UA identification; a part list other than exactly one entry with
// integer value 1 (so {"1","1"} fails on size); a failed prefix test 3, 4 or 5; encryption without
// permissions or with bit 0x200 clear; a header that is not a valid PDF/A-2/3 header; invalid
// catalog metadata; no dc:title.
bool pdfua_preflight_fails(const model::PdfDocument& document, const HeaderSummary& header) {
    const XmpMetadata* facts = document.xmp ? &*document.xmp : nullptr;
    if (facts == nullptr || !facts->pdfua_identification_present)
        return true;
    const XmpMetadata& xmp = *facts;
    if (xmp.pdfua_parts.size() != 1 || metadata::xmp_integer_value(xmp.pdfua_parts[0]) != 1) {
        return true;
    }
    for (uint8_t test : {3, 4, 5}) {
        if (xmp.pdfua_identification_prefix_failed_tests.contains(test))
            return true;
    }
    if (document.encrypted &&
        (!document.encryption_permissions || (*document.encryption_permissions & 0x200) == 0)) {
        return true;
    }
    if (!header.has_valid_pdfa23_header)
        return true;
    if (!document.catalog_metadata.is_valid())
        return true;
    return !xmp.dc_title_present;
}

// For PDF/A-1, a linearized file needs a first-page trailer ID. When the last trailer also has an
// ID, the two must be equal, and a mismatch counts as missing. An unlinearized file needs an ID
// either in the last trailer or in the document's trailer. For other parts, only the ID from the
// first linearized trailer or from the last trailer is looked at, and an empty ID counts as
// missing.
bool trailer_id_missing(const model::PdfDocument& document, const HeaderSummary& header,
                        uint8_t part) {
    if (part == 1) {
        if (header.is_linearized) {
            if (!header.has_first_linearized_trailer_id)
                return true;
            return header.last_trailer_id &&
                   header.first_linearized_trailer_id != header.last_trailer_id;
        }
        return !header.last_trailer_id && !document.trailer_id;
    }
    const auto& id =
        header.is_linearized ? header.first_linearized_trailer_id : header.last_trailer_id;
    return !id || id->empty();
}

// PDF/A-1b accepts both A and B as the declared conformance letter. Every other PDF/A profile
// accepts only its own letter, and PDF/UA-1 accepts none. The return after the switch covers
// values outside the enumeration.
bool conformance_allowed(ValidationProfile profile, char letter) {
    using P = ValidationProfile;
    switch (profile) {
        case P::PdfA1b:
            return letter == 'A' || letter == 'B';
        case P::PdfA1a:
        case P::PdfA2a:
        case P::PdfA3a:
            return letter == 'A';
        case P::PdfA2b:
        case P::PdfA3b:
            return letter == 'B';
        case P::PdfA2u:
        case P::PdfA3u:
            return letter == 'U';
        case P::PdfUa1:
            return false;
    }
    return false;
}

bool pdfa_preflight_fails(const model::PdfDocument& document, const HeaderSummary& header,
                          ValidationProfile profile) {
    // A profile without a PDF/A part gives 0 here.
    const uint8_t part = pdfa_part(profile).value_or(0);
    // Header rules run into a scratch list that is used only to see whether it stays empty.
    ValidationFailures header_failures;
    validate_header(profile, header, header_failures);
    if (!header_failures.is_empty())
        return true;
    if (trailer_id_missing(document, header, part))
        return true;
    if (document.encrypted || !document.catalog_present)
        return true;
    // Only PDF/A-1 forbids a filter on the metadata stream.
    if (!document.catalog_metadata.is_valid() ||
        (part == 1 && document.catalog_metadata.has_filter) || document.xmp_parse_error ||
        !document.xmp) {
        return true;
    }
    const XmpMetadata& xmp = *document.xmp;
    if (xmp.packet_header_has_bytes || xmp.packet_header_has_encoding ||
        !xmp.pdfa_identification_present) {
        return true;
    }
    if (part != 1 && !xmp.actual_encoding_is_utf8)
        return true;
    if (!xmp.extension_schema_failed_tests.empty() ||
        !xmp.invalid_predefined_xmp_properties.empty() ||
        !xmp.invalid_predefined_xmp_value_types.empty() ||
        !xmp.undefined_extension_xmp_properties.empty() ||
        !xmp.invalid_extension_xmp_value_types.empty()) {
        return true;
    }
    // Any failed identification prefix test ends the check, except test 7 under PDF/A-1.
    for (uint8_t test : xmp.identification_prefix_failed_tests) {
        if (part != 1 || test != 7)
            return true;
    }
    if (xmp.pdfa_parts.size() != 1)
        return true;
    // A non-integer part gives nullopt, which never equals the wanted part. A declared "2" under a
    // PDF/A-3 profile also fails here.
    if (metadata::xmp_integer_value(xmp.pdfa_parts[0]) != std::optional<int32_t>(part)) {
        return true;
    }
    // Exactly one conformance value, and it must be a single character. "B" passes on to the
    // letter check, while "" or "BB" fail here.
    if (xmp.pdfa_conformances.size() != 1 || xmp.pdfa_conformances[0].size() != 1)
        return true;
    return !conformance_allowed(profile, xmp.pdfa_conformances[0][0]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

Expected<ValidationReport, ValidationError> validate_pdf(const std::filesystem::path& path,
                                                         const ValidationOptions& options) {
    // Both file entry points read through read_file, so the size limit is enforced before any
    // parsing.
    auto bytes = read_file(path, options.limits);
    DORV_TRY(bytes);
    auto report = validate_bytes_with_mode(*bytes, options.profile, options.limits,
                                           ValidationMode::Exhaustive);
    DORV_TRY(report);
    // Only the path entry point records a source; the bytes entry point leaves it empty.
    return std::move(*report).with_source(path.native());
}

Expected<ValidationReport, ValidationError> validate_pdf_bytes(std::string_view bytes,
                                                               const ValidationOptions& options) {
    return validate_bytes_with_mode(bytes, options.profile, options.limits,
                                    ValidationMode::Exhaustive);
}

// Same reading as validate_pdf, but on the early-exit road, which answers only compliant or not.
Expected<ComplianceResult, ValidationError> validate_pdf_lazy(const std::filesystem::path& path,
                                                              const ValidationOptions& options) {
    auto bytes = read_file(path, options.limits);
    DORV_TRY(bytes);
    return validate_bytes_lazy(*bytes, options.profile, options.limits);
}

Expected<bool, ValidationError> is_pdf_compliant(const std::filesystem::path& path,
                                                 const ValidationOptions& options) {
    auto result = validate_pdf_lazy(path, options);
    DORV_TRY(result);
    return result->is_compliant;
}

Expected<bool, ValidationError> is_pdf_compliant_bytes(std::string_view bytes,
                                                       const ValidationOptions& options) {
    auto result = validate_bytes_lazy(bytes, options.profile, options.limits);
    DORV_TRY(result);
    return result->is_compliant;
}

// ---------------------------------------------------------------------------
// Full validation

namespace {

// The capacity to give a file buffer that must take `wanted` bytes, where `cap` bounds
// what may be held. Moving to a larger block holds the old block and the copied part
// of the new one for a moment, twice the bytes held; so a buffer grows only while it
// holds at most half of `cap`: a capacity is either at most half of `cap` (and the
// next move still fits) or `cap` itself (and the buffer never moves again).
uint64_t file_buffer_capacity(uint64_t wanted, uint64_t cap) {
    // For example, with cap 101, cap / 2 is 50: a wanted 40 gives 40, and a wanted 60 jumps
    // straight to 101.
    return wanted > cap / 2 ? cap : wanted;
}

}  // namespace

Expected<std::string, ValidationError> read_file(const std::filesystem::path& path,
                                                 const SafetyLimits& limits) {
    const std::string& name = path.native();
    // c_str() would end the name at the NUL and open a different path, so such a name is refused
    // outright.
    if (name.find('\0') != std::string::npos) {
        return Unexpected(ValidationError(
            ValidationError::InputIo{0, "file name contained an unexpected NUL byte"}));
    }
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return Unexpected(os_error(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return Unexpected(os_error(errno));
    // A size from fstat over the limit is refused before anything is read. A pipe or device
    // usually reports 0 here and is caught by the read loop instead.
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    if (size > limits.max_input_size) {
        return Unexpected(ValidationError(PdfError::InputTooLarge{size, limits.max_input_size}));
    }
    // One byte beyond the limit tells a file that grew while being read, or an input
    // without a size (a pipe, a device) that is longer than the limit.
    const uint64_t cap = limits.max_input_size == std::numeric_limits<uint64_t>::max()
                             ? limits.max_input_size
                             : limits.max_input_size + 1;
    // Reads go through this fixed stack chunk, so no read ever needs more than 64 KiB of spare
    // room in the buffer.
    char chunk[65536];
    std::string bytes;
    // A file of known size needs one byte more to see its end without growing; an
    // input without a size starts at one chunk and doubles.
    bytes.reserve(static_cast<size_t>(
        file_buffer_capacity(size > 0 ? std::min(size + 1, cap) : sizeof chunk, cap)));
    // Stops at the cap even when more data remains, so at most limit plus one bytes are ever held.
    while (bytes.size() < cap) {
        // Never asks for more than the cap leaves. With limit 100 (cap 101) and a 30-byte file,
        // the first read asks for 101, gets 30, and the next read returns 0.
        const uint64_t want = std::min<uint64_t>(sizeof chunk, cap - bytes.size());
        const ssize_t got = ::read(file.get(), chunk, static_cast<size_t>(want));
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            return Unexpected(os_error(errno));
        }
        if (got == 0)
            break;
        const uint64_t needed = bytes.size() + static_cast<uint64_t>(got);
        if (needed > bytes.capacity()) {
            // Grows to at least twice the current capacity, then clamps by the half-cap rule. With
            // capacity 31 and 70 bytes needed, doubling gives 70; that is more than 50, so the
            // buffer goes straight to 101.
            const uint64_t doubled = std::max<uint64_t>(needed, 2 * uint64_t{bytes.capacity()});
            bytes.reserve(static_cast<size_t>(file_buffer_capacity(doubled, cap)));
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
    // More bytes than the limit means the file grew after fstat, or an unsized input is too long;
    // the count read, at most the limit plus one, is reported.
    if (bytes.size() > limits.max_input_size) {
        return Unexpected(
            ValidationError(PdfError::InputTooLarge{bytes.size(), limits.max_input_size}));
    }
    return bytes;
}

// Checks run in a fixed order: a parse error, then no XMP, then both schemas present, then the
// PDF/A schema, then the PDF/UA schema. Only the first fault found is reported.
Expected<ValidationProfile, ValidationError> declared_profile(const model::PdfDocument& document) {
    using P = ValidationProfile;
    if (document.xmp_parse_error) {
        return Unexpected(
            invalid_declaration("XMP metadata could not be parsed: " + *document.xmp_parse_error));
    }
    const XmpMetadata* facts = document.xmp ? &*document.xmp : nullptr;
    if (facts == nullptr) {
        return Unexpected(ValidationError(ValidationError::MissingProfileDeclaration{}));
    }
    const XmpMetadata& xmp = *facts;
    if (xmp.pdfa_identification_present && xmp.pdfua_identification_present) {
        return Unexpected(
            invalid_declaration("both PDF/A and PDF/UA identification schemas are present"));
    }
    if (xmp.pdfa_identification_present) {
        if (xmp.pdfa_parts.size() != 1) {
            return Unexpected(invalid_declaration("expected exactly one pdfaid:part value, found " +
                                                  quoted_list(xmp.pdfa_parts)));
        }
        const std::optional<int32_t> part = metadata::xmp_integer_value(xmp.pdfa_parts[0]);
        if (!part) {
            return Unexpected(invalid_declaration(
                "pdfaid:part value " + quoted_text(xmp.pdfa_parts[0]) + " is not an integer"));
        }
        // No conformance value is allowed here, but it still ends in the unsupported-profile error
        // below, because every profile needs a letter.
        if (xmp.pdfa_conformances.size() > 1) {
            return Unexpected(
                invalid_declaration("expected at most one pdfaid:conformance value, found " +
                                    quoted_list(xmp.pdfa_conformances)));
        }
        std::optional<std::string> conformance;
        if (!xmp.pdfa_conformances.empty())
            conformance = xmp.pdfa_conformances[0];
        // Letters are compared case-sensitively, so part 2 with "b" is unsupported, and a
        // two-character value never matches.
        if (conformance && conformance->size() == 1) {
            const char letter = (*conformance)[0];
            if (*part == 1 && letter == 'B')
                return P::PdfA1b;
            if (*part == 1 && letter == 'A')
                return P::PdfA1a;
            if (*part == 2 && letter == 'B')
                return P::PdfA2b;
            if (*part == 2 && letter == 'A')
                return P::PdfA2a;
            if (*part == 2 && letter == 'U')
                return P::PdfA2u;
            if (*part == 3 && letter == 'B')
                return P::PdfA3b;
            if (*part == 3 && letter == 'A')
                return P::PdfA3a;
            if (*part == 3 && letter == 'U')
                return P::PdfA3u;
        }
        return Unexpected(invalid_declaration(
            "pdfaid:part " + std::to_string(*part) + " and pdfaid:conformance " +
            quoted_optional(conformance) + " do not identify a supported PDF/A profile"));
    }
    if (xmp.pdfua_identification_present) {
        if (xmp.pdfua_parts.size() != 1) {
            return Unexpected(invalid_declaration(
                "expected exactly one pdfuaid:part value, found " + quoted_list(xmp.pdfua_parts)));
        }
        const std::optional<int32_t> part = metadata::xmp_integer_value(xmp.pdfua_parts[0]);
        if (!part) {
            return Unexpected(invalid_declaration(
                "pdfuaid:part value " + quoted_text(xmp.pdfua_parts[0]) + " is not an integer"));
        }
        // Any integer other than 1 is a well-formed declaration of an unsupported part, so it gets
        // its own message.
        if (*part != 1) {
            return Unexpected(invalid_declaration("pdfuaid:part " + std::to_string(*part) +
                                                  " does not identify a supported PDF/UA profile"));
        }
        return P::PdfUa1;
    }
    return Unexpected(ValidationError(ValidationError::MissingProfileDeclaration{}));
}

Expected<ValidationReport, ValidationError> validate_bytes_with_mode(
    std::string_view bytes, std::optional<ValidationProfile> profile, const SafetyLimits& limits,
    ValidationMode mode) {
    // Kept alive for the whole run, including the rule collection in validate_document.
    const model::ValidationInProgress running;
    auto prepared = prepare_run(bytes, profile, limits, /*include_font_summary=*/true);
    DORV_TRY(prepared);
    const ValidationProfile chosen = prepared->profile;
    // Never stops, so every stage runs and every summary is filled before any failure is
    // collected.
    const StageCallback go_on =
        [](model::InspectionStage, const model::PdfDocument&,
           const model::InspectionSummary&) -> Expected<StageControl, PdfError> {
        return StageControl::GoOn;
    };
    auto staged = into_inspections_with_syntax_staged(
        std::move(prepared->preparation), bytes, limits, std::move(prepared->syntax),
        model::InspectionPlan::for_profile(chosen), go_on);
    if (!staged)
        return Unexpected(ValidationError(std::move(staged).error()));
    return validate_document(std::move(staged->document), std::move(staged->summaries), chosen,
                             mode);
}

ValidationReport validate_document(model::PdfDocument document, model::InspectionSummary summaries,
                                   ValidationProfile profile, ValidationMode mode) {
    // A null stage collects failures over the whole run rather than up to a probed stage.
    ValidationFailures failures =
        collect_validation_failures(document, summaries, profile, mode, std::nullopt);
    return finish_report(std::move(document), profile, std::move(failures),
                         implemented_check_count(profile));
}

ValidationReport finish_report(model::PdfDocument document, ValidationProfile profile,
                               ValidationFailures failures, uint64_t rules_total) {
    // Ids are renamed before sorting, so failures sort and count under the names the report shows.
    for (ValidationFailure& failure : failures.entries) {
        failure.rule_id = remap_local_rule_id(profile, failure.rule_id);
    }
    sort_failures(failures.entries);
    uint64_t failed = 0;
    // Counts distinct rule ids, which works only because sorting puts equal ids next to each
    // other. Ids A, A, B give 2 failed rules; with a total of 10, that leaves 8 passed.
    for (size_t i = 0; i < failures.entries.size(); ++i) {
        if (i == 0 || failures.entries[i].rule_id != failures.entries[i - 1].rule_id)
            ++failed;
    }
    ValidationReport report;
    report.document = std::move(document);
    // Must come before the entries are moved out on the next line, or an emptied list would read
    // as compliant.
    report.is_compliant = failures.entries.empty();
    report.failures = std::move(failures.entries);
    report.source = std::nullopt;
    report.rules =
        ValidationCounts{rules_total, rules_total >= failed ? rules_total - failed : 0, failed};
    report.checks = ValidationCheckCounts{failures.failed_checks};
    report.profile = profile;
    return report;
}

// For PDF/A-2 and PDF/A-3 profiles, a rule id with a "PDFA1A-" or "PDFA1B-" prefix gets the
// profile's own prefix. Under PDF/A-3a, "PDFA1B-x" becomes "PDFA3A-x". PDF/A-1 and PDF/UA-1 ids,
// and ids with any other prefix, are returned unchanged.
std::string remap_local_rule_id(ValidationProfile profile, std::string_view rule_id) {
    using P = ValidationProfile;
    std::string_view prefix;
    switch (profile) {
        case P::PdfA2b:
            prefix = "PDFA2B";
            break;
        case P::PdfA2a:
            prefix = "PDFA2A";
            break;
        case P::PdfA2u:
            prefix = "PDFA2U";
            break;
        case P::PdfA3b:
            prefix = "PDFA3B";
            break;
        case P::PdfA3a:
            prefix = "PDFA3A";
            break;
        case P::PdfA3u:
            prefix = "PDFA3U";
            break;
        case P::PdfA1b:
        case P::PdfA1a:
        case P::PdfUa1:
            return std::string(rule_id);
    }
    if (rule_id.size() >= 7 && (rule_id.starts_with("PDFA1A-") || rule_id.starts_with("PDFA1B-"))) {
        std::string remapped(prefix);
        remapped += '-';
        remapped += rule_id.substr(7);
        return remapped;
    }
    return std::string(rule_id);
}

// ---------------------------------------------------------------------------
// Staged inspection run

namespace {

// Embedded PDF files are checked in early-exit mode, re-entering the driver.
Expected<ComplianceResult, ValidationError> check_embedded_pdf(std::string_view bytes,
                                                               ValidationProfile profile,
                                                               const SafetyLimits& limits) {
    // Same profile and limits as the outer document, and each call runs inside its own nesting
    // scope.
    return validate_bytes_lazy(bytes, profile, limits);
}

// The stages in their fixed order, each result stored in its field of `summaries`, with
// the callback after each. Returns when the last stage is done or a callback said Stop.
Expected<void, PdfError> run_stages(const ValidationPreparation& preparation,
                                    std::string_view bytes, const SafetyLimits& limits,
                                    const SyntaxSummary& syntax, model::InspectionPlan plan,
                                    const StageCallback& callback, StagedInspections& run) {
    using S = model::InspectionStage;
    // The graph must still be present; into_inspections_with_syntax_staged releases it only after
    // this function returns.
    const pdf::Document& document = *preparation.document;
    // A document without a page list is inspected over no pages rather than failing.
    const std::span<const PageEntry> pages = preparation.pages
                                                 ? std::span<const PageEntry>(*preparation.pages)
                                                 : std::span<const PageEntry>();
    model::InspectionSummary& summaries = run.summaries;
    bool stopped = false;
    // An error from the callback ends the run. Otherwise its answer is kept, so the DORV_AFTER
    // macro can return early on Stop.
    const auto after = [&](S stage) -> Expected<void, PdfError> {
        auto answer = callback(stage, run.document, summaries);
        DORV_TRY(answer);
        stopped = *answer == StageControl::Stop;
        return {};
    };
// Stores a stage's result, or ends the run with its error.
#define DORV_STAGE(call, field)                \
    do {                                       \
        auto result_ = (call);                 \
        DORV_TRY(result_);                     \
        summaries.field = std::move(*result_); \
    } while (false)
// Calls back after a stage, and ends the run when the callback says so.
#define DORV_AFTER(stage)            \
    do {                             \
        auto answer_ = after(stage); \
        DORV_TRY(answer_);           \
        if (stopped)                 \
            return {};               \
    } while (false)

    DORV_STAGE(document_features::inspect(document, pages, limits, plan.document_features,
                                          check_embedded_pdf),
               document_features);
    // Copied before the first callback, so a probe after document features already sees the object
    // limits.
    summaries.object_limits = syntax.object_limits;
    DORV_AFTER(S::DocumentFeatures);

    {
        // Lent to content execution alone, and dropped as soon as it is done.
        content_support::DecodedStreamCache cache;
        // The content stage receives the tagged text language found by the document-features
        // stage, which therefore must run first.
        DORV_STAGE(
            content_support::execute_content(
                document, pages, cache, summaries.document_features.tagged_text_language, limits),
            content);
    }
    const ContentExecutionSummary& content = summaries.content;
    const DocumentFeatureSummary& features = summaries.document_features;
    // The plan is narrowed by what content execution found. Forms count when there is an AcroForm
    // or any widget annotation, and actions count when either the catalog or the content has
    // candidates. The later stages read their part of the narrowed plan.
    plan = plan.after_content_discovery(
        !content.fonts.empty(), !content.xobjects.empty(), content.has_annotations,
        features.catalog_has_acro_form || content.has_widget_annotations,
        features.catalog_has_action_candidates || content.has_page_or_annotation_actions);
    DORV_AFTER(S::Content);

    // Reuses the ICC profile decodes made during preparation.
    DORV_STAGE(icc_based::inspect(document, content, limits, &preparation.icc_profile_decodes),
               icc_based);
    DORV_AFTER(S::IccBased);
    DORV_STAGE(xobject::inspect(document, content, limits, plan.xobjects), xobjects);
    DORV_AFTER(S::XObjects);
    DORV_STAGE(graphics::inspect(document, content, pages, limits), graphics);
    DORV_AFTER(S::Graphics);
    DORV_STAGE(actions::inspect(document, pages, limits, plan.actions), actions);
    DORV_AFTER(S::Actions);
    DORV_STAGE(forms::inspect(document, pages, limits, plan.forms), forms);
    DORV_AFTER(S::Forms);
    DORV_STAGE(annotations::inspect(document, pages, features.catalog_contains_lang, limits,
                                    plan.annotations),
               annotations);
    DORV_AFTER(S::Annotations);
    // A second callback with no stage in between, marking that the stages tied to document
    // features are done.
    DORV_AFTER(S::DocumentFeaturesComplete);
    // Works on the raw bytes and the preparation's raw scan, not only on the object graph.
    DORV_STAGE(stream_safety::inspect(document, limits, bytes, syntax, preparation.raw_scan),
               stream_safety);
    DORV_AFTER(S::StreamSafety);
    DORV_STAGE(unicode_names::inspect(document, pages, limits, plan.unicode_names), unicode_names);
    DORV_AFTER(S::UnicodeNames);
    DORV_STAGE(font_embedding::inspect(document, content, limits, plan.font_details),
               font_embedding);
    // Font embedding has no callback of its own; the Complete callback follows it.
    DORV_AFTER(S::Complete);
#undef DORV_STAGE
#undef DORV_AFTER
    return {};
}

}  // namespace

// An encrypted document whose content cannot be read returns with only the document and header
// summary: no stage runs and the callback is never called.
Expected<StagedInspections, PdfError> into_inspections_with_syntax_staged(
    ValidationPreparation preparation, std::string_view bytes, const SafetyLimits& limits,
    SyntaxSummary syntax, model::InspectionPlan plan, const StageCallback& callback) {
    // The result is built in place and every way out returns it, so the summaries (a few
    // hundred lists) are not moved once more on the way out.
    Expected<StagedInspections, PdfError> staged;
    // The result starts out holding a value, and the run writes straight into it.
    StagedInspections& run = *staged;
    run.document = std::move(preparation.normalized);
    run.summaries.header = syntax.header;
    if (run.document.encrypted_content_unavailable)
        return staged;
    auto status = run_stages(preparation, bytes, limits, syntax, plan, callback, run);
    // The object graph and everything read from it end here, before any rule runs.
    preparation.document.reset();
    preparation.pages.reset();
    preparation.raw_scan = RawScanIndex{};
    if (!status)
        staged = Unexpected(std::move(status).error());
    return staged;
}

// ---------------------------------------------------------------------------
// Early-exit check

NestedValidationScope::NestedValidationScope() {
    // The counter is per thread, so checks on other threads do not add to this depth.
    ++nested_validations;
}

NestedValidationScope::~NestedValidationScope() {
    --nested_validations;
}

// Counts the scopes alive on this thread, the current one included: a top-level check sees 1, and
// an embedded file one level down sees 2.
int NestedValidationScope::depth() {
    return nested_validations;
}

Expected<ComplianceResult, ValidationError> validate_bytes_lazy(
    std::string_view bytes, std::optional<ValidationProfile> profile, const SafetyLimits& limits) {
    const NestedValidationScope nesting;
    // Past the bound, the nested file is judged non-compliant without being read. When no profile
    // was given, PDF/A-1b is reported.
    if (NestedValidationScope::depth() > kMaxNestedValidations) {
        return ComplianceResult{false, profile.value_or(ValidationProfile::PdfA1b)};
    }
    const model::ValidationInProgress running;
    auto prepared = prepare_run(bytes, profile, limits, /*include_font_summary=*/false);
    DORV_TRY(prepared);
    const ValidationProfile chosen = prepared->profile;
    ValidationPreparation& preparation = prepared->preparation;

    // A preflight failure settles the result, but content limits are still walked, so an input
    // that breaks a limit returns that error rather than a plain non-compliant answer.
    if (has_preflight_failure(preparation.normalized, prepared->syntax.header, chosen)) {
        auto walked = preparation.check_content_limits(limits);
        if (!walked)
            return Unexpected(ValidationError(std::move(walked).error()));
        return ComplianceResult{false, chosen};
    }

    bool stop = false;
    // The probe writes into `stop`, which is captured by reference, so the result can be read here
    // after the run.
    const StageCallback probe =
        [chosen, &stop](
            model::InspectionStage stage, const model::PdfDocument& document,
            const model::InspectionSummary& summaries) -> Expected<StageControl, PdfError> {
        return probe_stage(chosen, stop, stage, document, summaries);
    };
    auto staged = into_inspections_with_syntax_staged(
        std::move(preparation), bytes, limits, std::move(prepared->syntax),
        model::InspectionPlan::for_profile(chosen), probe);
    if (!staged)
        return Unexpected(ValidationError(std::move(staged).error()));
    // Compliant only when no probed stage reported failures.
    return ComplianceResult{!stop, chosen};
}

bool has_preflight_failure(const model::PdfDocument& document, const HeaderSummary& header,
                           ValidationProfile profile) {
    // PDF/UA-1 has its own preflight; every other profile goes through the PDF/A one.
    if (profile == ValidationProfile::PdfUa1)
        return pdfua_preflight_fails(document, header);
    return pdfa_preflight_fails(document, header, profile);
}

StageControl probe_stage(ValidationProfile profile, bool& stop, model::InspectionStage stage,
                         const model::PdfDocument& document,
                         const model::InspectionSummary& summaries) {
    // On a stage that is not probed, `stop` keeps its value. Since the run ends at the first Stop,
    // `stop` is true only when the last probed stage found failures.
    if (is_probed(profile, stage)) {
        const ValidationFailures failures =
            collect_validation_failures(document, summaries, profile, ValidationMode::Lazy, stage);
        stop = !failures.is_empty();
    }
    return stop ? StageControl::Stop : StageControl::GoOn;
}

}  // namespace dorv::validation

namespace dorv {

// Defined with the early-exit check, its only user, so that the preparation does not
// depend on content execution.
Expected<void, PdfError> ValidationPreparation::check_content_limits(
    const SafetyLimits& limits) const {
    // Without a page list there is no content to walk, so the check succeeds.
    if (!pages)
        return {};
    return content_support::check_content_limits(*document, *pages, limits);
}

}  // namespace dorv
