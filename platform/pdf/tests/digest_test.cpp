/*
 * Checks sha256() against known digests for the empty input, "abc", and three bytes with a NUL in
 * the middle. That last input is built with an explicit length so the NUL is kept. Each digest
 * must be present and must match when written as lowercase hex.
 */
#include "platform/pdf/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv::pdf {
namespace {

// Writes two lowercase digits per byte, high nibble first, so 0x0f becomes "0f".
std::string hex(const Sha256Digest& digest) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

TEST(DigestTest, Sha256KnownAnswers) {
    struct Case {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3),
         "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& c : cases) {
        auto digest = sha256(c.input);
        ASSERT_TRUE(digest);
        EXPECT_EQ(hex(*digest), c.expected) << c.input.size();
    }
}

}  // namespace
}  // namespace dorv::pdf
