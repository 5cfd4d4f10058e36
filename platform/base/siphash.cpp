/*
 * Hashes bytes with SipHash-1-3 incrementally: write packs them little-endian into 64-bit words
 * and compresses each full word with one round, while finish folds the length and any pending tail
 * bytes into a last word and runs three rounds.
 */
#include "platform/base/siphash.h"

namespace dorv {

namespace {

uint64_t rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

}  // namespace

SipHash13::SipHash13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHash13::write(std::string_view data) {
    size_t i = 0;
    // Whole little-endian words while no partial word is pending.
    if (length_ % 8 == 0) {
        for (; i + 8 <= data.size(); i += 8) {
            uint64_t word = 0;
            for (int b = 7; b >= 0; --b)
                word = (word << 8) | static_cast<uint8_t>(data[i + static_cast<size_t>(b)]);
            compress(word);
            length_ += 8;
        }
    }
    for (char c : data.substr(i)) {
        // Each byte lands at position length_ % 8 within tail_; after 11 bytes, for example, the
        // next byte is shifted left by 24 bits.
        tail_ |= uint64_t{static_cast<uint8_t>(c)} << (8 * (length_ % 8));
        ++length_;
        if (length_ % 8 == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
}

uint64_t SipHash13::finish() {
    // Only the low 8 bits of the length survive the shift into the top byte, so a 300-byte input
    // contributes 44 there.
    compress((length_ << 56) | tail_);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
}

void SipHash13::round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
}

void SipHash13::compress(uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
}

uint64_t siphash13(std::string_view data, uint64_t k0, uint64_t k1) {
    SipHash13 h(k0, k1);
    h.write(data);
    return h.finish();
}

}  // namespace dorv
