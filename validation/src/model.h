// The document summary: what the document-level rules need to know about a loaded
// document, condensed once per validation. It holds copies only (texts, byte strings,
// object identities), never references into the object graph, so it outlives the graph
// and travels inside the finished report.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"
#include "icc_header.h"
#include "metadata.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv {
struct ValidationPreparation;
}  // namespace dorv

namespace dorv::metadata {

// The Info dictionary's entries as texts, keyed by the entry name without the solidus
// ("Title"), ordered by the bytes of the key.
struct DocumentMetadata {
    std::map<std::string, std::string> values;

    friend bool operator==(const DocumentMetadata&, const DocumentMetadata&) = default;
};

}  // namespace dorv::metadata

namespace dorv::model {

// Flags of the catalog's /Metadata entry.
struct CatalogMetadataStream {
    bool present = false;
    bool is_stream = false;
    bool type_is_metadata = false;
    bool subtype_is_xml = false;
    bool has_filter = false;

    // A usable metadata stream; whether it is filtered plays no part.
    bool is_valid() const { return present && is_stream && type_is_metadata && subtype_is_xml; }

    friend bool operator==(const CatalogMetadataStream&, const CatalogMetadataStream&) = default;
};

// One element of the catalog's /OutputIntents array.
struct OutputIntentSummary {
    std::optional<PdfObjectId> object_id;
    bool is_dictionary_based = false;
    bool subtype_present = false;
    std::optional<std::string> subtype;
    bool dest_output_profile_present = false;
    bool dest_output_profile_ref_present = false;
    std::optional<PdfObjectId> dest_output_profile_id;
    bool dest_output_profile_is_stream = false;
    std::optional<icc_header::IccHeader> dest_output_profile_header;
    std::optional<std::string> dest_output_profile_decode_error;
};

struct OutputIntentsSummary {
    std::vector<OutputIntentSummary> entries;  // in array order
    bool present = false;
    bool is_array = false;
};

struct FontSummary {
    uint64_t total = 0;
    uint64_t embedded = 0;
};

struct PdfDocument {
    std::string version;
    bool encrypted = false;
    std::optional<uint64_t> encryption_permissions;
    std::optional<PdfObjectId> encryption_dictionary_object;
    bool encrypted_content_unavailable = false;
    std::optional<PdfObjectId> catalog_reference;
    bool catalog_present = false;
    uint64_t page_count = 0;
    std::vector<std::string> trailer_keys;               // sorted by bytes
    std::optional<std::vector<std::string>> trailer_id;  // the two raw byte strings of /ID
    metadata::DocumentMetadata info;
    std::optional<PdfObjectId> info_object;
    std::optional<XmpMetadata> xmp;
    std::optional<PdfObjectId> xmp_object;
    std::optional<std::string> xmp_parse_error;
    CatalogMetadataStream catalog_metadata;
    OutputIntentsSummary output_intents_summary;
    FontSummary fonts;
    uint64_t object_count = 0;

    // Reads the loaded document once into a summary. `page_count` is the
    // length of a page list already collected (the page tree is walked here
    // otherwise); the font counts are made only when asked for. Errors only
    // for the bounds of the data model: reference depth, object count,
    // decoded size, and an unreadable page tree.
    // The output profile streams decoded are recorded in `profile_decodes`
    // when given, for the ICC stage.
    static Expected<PdfDocument, PdfError> normalize(
        const pdf::Document& document, const SafetyLimits& limits,
        std::optional<uint64_t> page_count, bool include_font_summary,
        icc_header::IccProfileDecodes* profile_decodes = nullptr);

    // Document preparation (input, revision and object limits, byte repair,
    // loading, page list, summary). The exhaustive pipeline takes the font
    // counts; the early-exit check does without them. `bytes_owner`, when set,
    // keeps `bytes` for the object graph (see load_document).
    static Expected<ValidationPreparation, PdfError> prepare_for_validation_with_font_summary(
        std::string_view bytes, const SafetyLimits& limits, bool include_font_summary,
        std::shared_ptr<const void> bytes_owner = nullptr);
    static Expected<ValidationPreparation, PdfError> prepare_for_validation(
        std::string_view bytes, const SafetyLimits& limits);
    static Expected<ValidationPreparation, PdfError> prepare_for_validation_without_font_summary(
        std::string_view bytes, const SafetyLimits& limits);
};

// What reading the catalog's /Metadata stream gave.
struct XmpExtraction {
    std::optional<XmpMetadata> xmp;
    std::optional<PdfObjectId> object_id;
    std::optional<std::string> parse_error;
};

// The steps of `normalize`, each usable on its own.

// The identity of an object written as a reference (the target is not looked up).
std::optional<PdfObjectId> reference_id(const pdf::Object& object);
// The trailer holds /Encrypt with a value that, as written, is not Null.
bool encryption_status(const pdf::Document& document);
// /P of the encryption dictionary as the bits of a signed 64-bit integer.
std::optional<uint64_t> encryption_permissions(const pdf::Document& document);
// The two strings of a trailer /ID written as an array of exactly two strings.
std::optional<std::vector<std::string>> extract_trailer_id(const pdf::Document& document);
// Fills `info` and `info_object`.
Expected<void, PdfError> extract_info(const pdf::Document& document, const SafetyLimits& limits,
                                      PdfDocument& summary);
// The text recorded for one Info entry, or nothing.
std::optional<std::string> object_text(std::string_view key, const pdf::Object& object);
Expected<CatalogMetadataStream, PdfError> inspect_catalog_metadata(const pdf::Document& document,
                                                                   const pdf::Dictionary& catalog,
                                                                   const SafetyLimits& limits);
Expected<XmpExtraction, PdfError> extract_xmp(const pdf::Document& document,
                                              const pdf::Dictionary& catalog,
                                              const SafetyLimits& limits);
Expected<OutputIntentsSummary, PdfError> extract_output_intents(
    const pdf::Document& document, const pdf::Dictionary& catalog, const SafetyLimits& limits,
    icc_header::IccProfileDecodes* profile_decodes = nullptr);
// What decoding one output profile stream gave: its header (nothing when too
// short), or the text of why it could not be decoded.
struct OutputProfileRead {
    std::optional<icc_header::IccHeader> header;
    std::optional<std::string> decode_error;
};
// The profile streams already read, so that each is decoded once.
using OutputProfileReads = std::unordered_map<const pdf::Stream*, OutputProfileRead>;
Expected<OutputIntentSummary, PdfError> inspect_output_intent(
    const pdf::Document& document, const pdf::Object& element, const SafetyLimits& limits,
    OutputProfileReads& profiles, icc_header::IccProfileDecodes* profile_decodes = nullptr);
// The fallback for profile streams the reader refuses: nothing when /Filter is
// not the single name ASCIIHexDecode, else the decoded bytes or an error text.
// The output may reach exactly `maximum_decoded_size` bytes.
std::optional<Expected<std::string, std::string>> decode_ascii_hex_stream(
    const pdf::Stream& stream, uint64_t maximum_decoded_size);
Expected<FontSummary, PdfError> summarize_fonts(const pdf::Document& document,
                                                const SafetyLimits& limits);
Expected<bool, PdfError> font_is_embedded(const pdf::Document& document,
                                          const pdf::Dictionary& font, const SafetyLimits& limits);

}  // namespace dorv::model
