// A reader of definite-length DER element headers, enough to walk the outer
// layers of a PKCS#7 signature without decoding certificates or signer data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv::der {

struct DerElement {
    uint8_t tag = 0;
    std::size_t content_start = 0;
    std::size_t end = 0;  // just past the content, the end of the whole element

    friend bool operator==(const DerElement&, const DerElement&) = default;
};

// The element at `offset`: a tag byte, then a short length (below 0x80) or a
// long form of one to four length bytes. The indefinite form (0x80), longer
// length forms and content running past the bytes give nothing.
std::optional<DerElement> der_tlv(std::string_view bytes, std::size_t offset);

// The elements that exactly fill [start, end), as (element start, element end)
// pairs in order; nothing when start > end or any element cannot be read or
// runs past `end`.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> der_children(
    std::string_view bytes, std::size_t start, std::size_t end);

}  // namespace dorv::der
