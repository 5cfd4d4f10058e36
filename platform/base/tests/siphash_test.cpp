// SipHash-1-3 against reference values, whole words and tails, in one piece or many.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/siphash.h"

namespace dorv {
namespace {

TEST(SipHash, MatchesReferenceImplementation) {
    // CPython's bytes hash with a zero key is SipHash-1-3 (PYTHONHASHSEED=0).
    EXPECT_EQ(siphash13("abc"), 13851880170939887858ULL);
    // Whole words and a tail, hashed word by word.
    EXPECT_EQ(siphash13("0123456789abcdefXYZ"), 2899885535711926331ULL);
    EXPECT_EQ(siphash13("stream data that runs past several words"), 13743512852736382425ULL);
}

TEST(SipHash, PiecesHashLikeTheWhole) {
    const std::string data = "stream data that runs past several words";
    for (size_t cut : {0, 3, 8, 11, 16, 40}) {
        SipHash13 h;
        h.write(std::string_view(data).substr(0, cut));
        h.write(std::string_view(data).substr(cut));
        EXPECT_EQ(h.finish(), siphash13(data)) << cut;
    }
    EXPECT_NE(siphash13(data, 1, 0), siphash13(data));
}

}  // namespace
}  // namespace dorv
