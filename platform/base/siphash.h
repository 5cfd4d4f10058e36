// SipHash-1-3: a fast keyed 64-bit hash, for content hashes of untrusted data
// (with a zero key it equals CPython's bytes hash under PYTHONHASHSEED=0).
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
