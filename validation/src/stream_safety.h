// Stream, cross-reference-stream and signature facts that the object reader
// forgets or never checks: raw data extents and /Length, the EOL after the
// `stream` keyword, declared filters, external stream data, and whether each
// signature's /ByteRange covers the file and its /Contents is a PKCS#7
// SignedData with certificates and exactly one signer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "der.h"
#include "error.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "raw_scan.h"
#include "safety_limits.h"
#include "syntax.h"

namespace dorv {

// A stream whose dictionary names external data.
struct StreamFailure {
    std::vector<std::string> keys;  // of "F", "FFilter", "FDecodeParms", in that order
    PdfObjectId object_id;

    friend bool operator==(const StreamFailure&, const StreamFailure&) = default;
};

struct StreamSafetySummary {
    std::vector<StreamFailure> external_stream_entries;
    std::vector<PdfObjectId> lzw_filters;
    std::vector<PdfObjectId> invalid_filters_pdfa2;
    std::vector<PdfObjectId> xref_streams;
    bool has_xref_stream = false;
    std::vector<PdfObjectId> invalid_lengths;
    std::vector<PdfObjectId> invalid_eol_markers;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    bool has_invalid_indirect_object_syntax = false;
    std::vector<PdfObjectId> invalid_signature_byte_ranges;
    std::vector<PdfObjectId> invalid_signature_certificates;
    std::vector<PdfObjectId> invalid_signature_signer_counts;

    friend bool operator==(const StreamSafetySummary&, const StreamSafetySummary&) = default;
};

}  // namespace dorv

namespace dorv::stream_safety {

// Nesting and size bounds of the filter checks. A /Filter array may reach
// itself through references, and shared sub-arrays multiply the work, so both
// checks stop at these bounds; reaching one counts as an invalid filter (and
// as no LZW finding). Real filter chains hold a handful of names.
inline constexpr uint64_t kMaxFilterNesting = 32;
inline constexpr uint64_t kMaxFilterNodes = 4096;

// The stream-safety stage. Fails only with ReferenceDepth.
Expected<StreamSafetySummary, PdfError> inspect(const pdf::Document& document,
                                                const SafetyLimits& limits, std::string_view input,
                                                const SyntaxSummary& syntax,
                                                const RawScanIndex& raw_scan);

// Appends to invalid_eol_markers and invalid_lengths after measuring the raw
// stream with data start `data_start` and the `endstream` keyword at
// `endstream`.
void inspect_raw_stream_measurements(StreamSafetySummary& summary, PdfObjectId id,
                                     uint64_t data_start, std::optional<uint64_t> declared_length,
                                     std::string_view input, std::optional<uint64_t> endstream);

bool stream_keyword_has_required_eol(std::string_view input, uint64_t data_start);
bool declared_stream_end_matches(std::string_view input, uint64_t data_start, uint64_t length,
                                 uint64_t endstream);
bool declared_end_precedes_single_eol(std::string_view input, uint64_t data_start, uint64_t length,
                                      uint64_t endstream);

Expected<bool, PdfError> filter_contains_lzw_decode(const pdf::Document& document,
                                                    const pdf::Object& filter,
                                                    uint64_t maximum_depth);
Expected<bool, PdfError> filter_contains_invalid_pdfa2_filter(const pdf::Document& document,
                                                              const pdf::Object& filter,
                                                              const pdf::Object* parameters,
                                                              uint64_t maximum_depth);
Expected<bool, PdfError> pdfa2_filter_is_allowed(const pdf::Document& document,
                                                 std::string_view name,
                                                 const pdf::Object* parameters,
                                                 uint64_t maximum_depth);

Expected<bool, PdfError> signature_byte_range_covers_document(const pdf::Document& document,
                                                              const pdf::Dictionary& signature,
                                                              uint64_t input_size,
                                                              uint64_t maximum_depth);

// What the PKCS#7 structure of a signature's /Contents shows: nothing when it
// cannot be read as a signedData.
struct SignedDataFacts {
    bool has_certificates = false;
    std::size_t signer_count = 0;
};
std::optional<SignedDataFacts> parse_pkcs7_signed_data(std::string_view contents);

}  // namespace dorv::stream_safety
