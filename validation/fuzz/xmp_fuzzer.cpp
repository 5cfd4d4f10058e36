// Fuzzes the XMP packet reader: decoding, the XML guards, the RDF grammar, the
// schema checks and the identification entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)dorv::metadata::parse_xmp(bytes);
    return 0;
}
