// Fuzzes document loading and decoding: the input is a PDF file, loaded in
// strict and lenient mode, with every stream decoded under a small cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pdf/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool lenient : {false, true}) {
        dorv::pdf::LoadOptions options;
        options.lenient = lenient;
        options.max_decoded_stream_size = 1 << 20;
        auto doc = dorv::pdf::load(bytes, options);
        if (!doc)
            continue;
        for (const auto& [ref, obj] : (*doc)->objects()) {
            if (obj.is_stream())
                (void)(*doc)->decode(obj.as_stream(), 1 << 20);
        }
    }
    return 0;
}
