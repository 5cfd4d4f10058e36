// Temporary stand-ins for two pieces that are being written alongside this driver: the
// stream-safety stage with its summary, and the XMP facts field of the document summary.
// This file goes away when they arrive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "metadata.h"
#include "model.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "raw_scan.h"
#include "safety_limits.h"
#include "syntax.h"

namespace dorv {

struct StreamFailure {
    std::vector<std::string> keys;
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

// The XMP facts of the document summary; none until the summary carries them.
inline const XmpMetadata* document_xmp(const model::PdfDocument& /*document*/) { return nullptr; }

}  // namespace dorv

namespace dorv::stream_safety {

Expected<StreamSafetySummary, PdfError> inspect(const pdf::Document& document,
                                                const SafetyLimits& limits,
                                                std::string_view bytes,
                                                const SyntaxSummary& syntax,
                                                const RawScanIndex& raw_scan);

}  // namespace dorv::stream_safety
