// Fuzzes the filter chain and the security handler with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/filters.h"
#include "platform/pdf/security.h"

namespace {

using dorv::pdf::FilterParams;
using dorv::pdf::FilterStep;

// Indexed by bits 4-6 of a step's first byte; Crypt and DCTDecode reach the no-op and
// stop-at-image-filter paths of decode_filters.
const char* const kNames[] = {"FlateDecode", "LZWDecode", "ASCII85Decode", "ASCIIHexDecode",
                              "RunLengthDecode", "BrotliDecode", "Crypt", "DCTDecode"};

// The first bytes choose up to three filters with parameters; the rest is the data.
void fuzz_filters(std::string_view in) {
    std::vector<FilterStep> steps;
    // Each step consumes two bytes and is taken only while the next byte has its top bit set, so
    // the first byte without it begins the data.
    while (steps.size() < 3 && in.size() >= 2 && (in[0] & 0x80) != 0) {
        auto a = static_cast<uint8_t>(in[0]), b = static_cast<uint8_t>(in[1]);
        FilterParams p;
        static constexpr int64_t kPredictors[] = {1, 2, 10, 12, 15, 1, 1, 3};
        p.predictor = kPredictors[b & 7];
        p.colors = 1 + ((b >> 3) & 3);
        // Gives 0, 1, 2, 4 and so on up to 64: for example (b >> 5) & 7 = 4 gives 16 >> 1 = 8.
        p.bits_per_component = int64_t{1} << ((b >> 5) & 7) >> 1;
        p.columns = 1 + (a & 0x0F);
        // Bit 2 also picks the predictor, so early_change is 1 only with 15, 1 or 3, and 0 with 1,
        // 2, 10 or 12.
        p.early_change = (b >> 2) & 1;
        steps.push_back({kNames[(a >> 4) & 7], p});
        in.remove_prefix(2);
    }
    (void)dorv::pdf::decode_filters(in, steps, 1 << 20);
}

// Short input yields fewer than n bytes, and an empty string once exhausted.
std::string take(std::string_view& in, size_t n) {
    n = std::min(n, in.size());
    std::string out(in.substr(0, n));
    in.remove_prefix(n);
    return out;
}

void fuzz_security(std::string_view in) {
    if (in.size() < 4) {
        return;
    }
    // Four header bytes set V, R, key length and crypt method, then O, U, UE and the ID are taken,
    // and what remains is decrypted.
    dorv::pdf::EncryptionParams p;
    p.filter = "Standard";
    p.v = in[0] & 7;
    p.r = in[1] & 7;
    p.length_bits = static_cast<uint8_t>(in[2]);
    static const char* const methods[] = {"None", "V2", "AESV2", "AESV3"};
    p.crypt_filter_methods["StdCF"] = methods[in[3] & 3];
    p.stm_f = p.str_f = (in[3] & 4) ? "StdCF" : "Identity";
    in.remove_prefix(4);
    p.o = take(in, 48);
    p.u = take(in, 48);
    p.ue = take(in, 32);
    std::string id = take(in, 16);
    auto h = dorv::pdf::SecurityHandler::open(p, id);
    if (h) {
        (void)h->decrypt_string(in, 1, 0);
        (void)h->decrypt_stream(in, 2, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.empty()) {
        return 0;
    }
    // Its low bit picks security or filter fuzzing, and it is removed before either runs.
    char mode = in[0];
    in.remove_prefix(1);
    if (mode & 1) {
        fuzz_security(in);
    } else {
        fuzz_filters(in);
    }
    return 0;
}
