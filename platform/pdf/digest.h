// Content digests of byte strings, for caches that must tell equal inputs apart from
// unequal ones without keeping the inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dorv::pdf {

using Sha256Digest = std::array<uint8_t, 32>;

// The SHA-256 digest of `bytes`; nothing when the digest could not be computed (the
// caller then does without its cache).
std::optional<Sha256Digest> sha256(std::string_view bytes);

}  // namespace dorv::pdf
