// The document summary: what the document-level rules need to know about a loaded
// document, condensed once per validation. It holds copies only (texts, byte strings,
// object identities), never references into the object graph, so it outlives the graph
// and travels inside the finished report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "icc_header.h"
#include "object_id.h"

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
    std::optional<IccHeader> dest_output_profile_header;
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
    std::vector<std::string> trailer_keys;  // sorted by bytes
    std::optional<std::vector<std::string>> trailer_id;  // the two raw byte strings of /ID
    metadata::DocumentMetadata info;
    std::optional<PdfObjectId> info_object;

    std::optional<PdfObjectId> xmp_object;
    std::optional<std::string> xmp_parse_error;
    CatalogMetadataStream catalog_metadata;
    OutputIntentsSummary output_intents_summary;
    FontSummary fonts;
    uint64_t object_count = 0;
};

}  // namespace dorv::model
