#include "platform/pdf/adler32.h"

#include <algorithm>
#include <cstddef>

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DORV_ADLER32_AVX2 1
#endif

namespace dorv::pdf {

namespace {

constexpr uint32_t kBase = 65521;
// The most bytes after which both sums still fit in 32 bits before the modulo.
constexpr size_t kMaxRun = 5552;

uint32_t adler32_portable(uint32_t adler, std::string_view bytes) {
    // zlib takes its length in 32 bits.
    while (!bytes.empty()) {
        const size_t n = std::min<size_t>(bytes.size(), size_t{1} << 30);
        adler = static_cast<uint32_t>(
            ::adler32(adler, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
        bytes.remove_prefix(n);
    }
    return adler;
}

#ifdef DORV_ADLER32_AVX2

__attribute__((target("avx2"))) uint64_t sum_lanes_64(__m256i v) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((target("avx2"))) uint64_t sum_lanes_32(__m256i v) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    uint64_t sum = 0;
    for (const uint32_t lane : lanes)
        sum += lane;
    return sum;
}

// Blocks of 32 bytes: the first sum gains each block's byte sum; the second gains
// 32 times the first sum before the block plus the block's bytes weighted 32..1.
__attribute__((target("avx2"))) uint32_t adler32_avx2(uint32_t adler, std::string_view bytes) {
    constexpr size_t kBlock = 32;
    uint64_t s1 = adler & 0xffff;
    uint64_t s2 = adler >> 16;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= kBlock) {
        const size_t run = std::min(n, kMaxRun) / kBlock * kBlock;
        __m256i byte_sums = zero;     // 64-bit lanes: bytes of the run so far
        __m256i earlier_sums = zero;  // 64-bit lanes: byte_sums before each block, added up
        __m256i weighted = zero;      // 32-bit lanes: bytes weighted 32..1 in their block
        for (size_t done = 0; done < run; done += kBlock, p += kBlock) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            earlier_sums = _mm256_add_epi64(earlier_sums, byte_sums);
            byte_sums = _mm256_add_epi64(byte_sums, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(weighted,
                                        _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        s2 += s1 * run + kBlock * sum_lanes_64(earlier_sums) + sum_lanes_32(weighted);
        s1 += sum_lanes_64(byte_sums);
        s1 %= kBase;
        s2 %= kBase;
        n -= run;
    }
    return adler32_portable(static_cast<uint32_t>(s2 << 16 | s1),
                            std::string_view(reinterpret_cast<const char*>(p), n));
}

#endif

}  // namespace

uint32_t adler32(uint32_t adler, std::string_view bytes) {
#ifdef DORV_ADLER32_AVX2
    static const bool has_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (has_avx2)
        return adler32_avx2(adler, bytes);
#endif
    return adler32_portable(adler, bytes);
}

}  // namespace dorv::pdf
