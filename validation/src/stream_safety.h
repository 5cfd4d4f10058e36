// The stream, cross-reference-stream and signature facts of one document.
#pragma once

#include <string>
#include <vector>

#include "object_id.h"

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
