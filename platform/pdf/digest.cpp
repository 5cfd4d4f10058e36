/*
 * Computes SHA-256 with OpenSSL's one-shot EVP_Digest, returning nothing when the call fails or
 * yields other than 32 bytes.
 */
#include "platform/pdf/digest.h"

#include <openssl/evp.h>

namespace dorv::pdf {

std::optional<Sha256Digest> sha256(std::string_view bytes) {
    Sha256Digest out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != out.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace dorv::pdf
