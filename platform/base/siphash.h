// SipHash-1-3: a fast keyed 64-bit hash, for content hashes of untrusted data
// (with a zero key it equals CPython's bytes hash under PYTHONHASHSEED=0).
//
// Why not std::hash: the raw-stream index of the syntax checks
// (syntax::raw_stream_content_hash) groups every stream of a file by this hash of its
// bytes, and each lookup compares the data against the streams of its group one by
// one. A file whose many distinct streams all hash alike would make that quadratic.
// libstdc++'s std::hash is MurmurHash2, for which inputs that collide whatever the
// seed are known and cheap to make; for SipHash, even with its key known, a group of
// distinct inputs with one 64-bit hash costs a brute-force search far beyond reach.
// (validate_bench's --digest also prints this hash, so its digests stay comparable.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dorv {

// The hash of data written in any number of pieces.
class SipHash13 {
  public:
    explicit SipHash13(uint64_t k0 = 0, uint64_t k1 = 0);

    void write(std::string_view data);
    // The hash of everything written; call once.
    uint64_t finish();

  private:
    void round();
    void compress(uint64_t m);

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;
    uint64_t length_ = 0;
};

uint64_t siphash13(std::string_view data, uint64_t k0 = 0, uint64_t k1 = 0);

}  // namespace dorv
