// Stream filters and predictors: turns the stored bytes of a stream into its
// decoded bytes, never producing more than a caller-given number of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::pdf {

// The /DecodeParms values the filters use; absent entries keep these defaults.
struct FilterParams {
    int64_t predictor = 1, colors = 1, bits_per_component = 8, columns = 1, early_change = 1;
};

// One filter of a stream's chain. The name is given without '/', in full
// ("FlateDecode") or abbreviated as in inline images ("Fl").
struct FilterStep {
    std::string name;
    FilterParams params;
};

enum class DecodeStatus { Ok, CapExceeded, Failed };

// The text of every decoding failure, the cap included.
inline constexpr std::string_view kDecodeFailureText = "couldn't decompress stream";

struct DecodeOutput {
    DecodeStatus status = DecodeStatus::Ok;
    std::string data;
    // True when decoding stopped before an image filter (DCT, JPX, JBIG2,
    // CCITTFax); `data` then holds the bytes that filter would take as input.
    bool stopped_at_image_filter = false;
};

// Applies the steps in order; no stage may produce more than `cap` bytes
// (output of exactly `cap` bytes is allowed). With no steps, `raw` itself is
// held to the cap. Image filters stop decoding and return the bytes so far with
// Ok; "Crypt" is a no-op (decryption happens at load). On CapExceeded or Failed
// `data` is empty.
DecodeOutput decode_filters(std::string_view raw, const std::vector<FilterStep>& steps,
                            uint64_t cap);

// The full name of a filter given in full or abbreviated ("AHx" ->
// "ASCIIHexDecode"); unknown names come back unchanged.
std::string_view canonical_filter_name(std::string_view name);

}  // namespace dorv::pdf
