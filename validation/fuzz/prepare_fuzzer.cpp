// Fuzzes the document front end: preparation (limits, byte repair, loading, the
// document summary with its XMP facts), the byte-level syntax summary and the
// stream checks, under small limits so that each input stays quick.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model.h"
#include "preparation.h"
#include "stream_safety.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    dorv::SafetyLimits limits;
    limits.max_decoded_stream_size = 1 << 20;
    limits.max_object_count = 10000;
    auto prepared = dorv::model::PdfDocument::prepare_for_validation(bytes, limits);
    if (!prepared) {
        return 0;
    }
    auto syntax = prepared->with_syntax(bytes, limits.max_object_count, limits.max_reference_depth);
    if (prepared->document) {
        (void)dorv::stream_safety::inspect(*prepared->document, limits, bytes, syntax,
                                           prepared->raw_scan);
    }
    return 0;
}
