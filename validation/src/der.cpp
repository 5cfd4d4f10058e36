/*
 * Reads DER element headers out of a byte view and reports offsets into it, never copies. der_tlv
 * reads a single tag-length header and checks that the content fits. der_children calls der_tlv
 * repeatedly to split a range into consecutive elements that must fill it exactly.
 */
#include "der.h"

namespace dorv::der {

std::optional<DerElement> der_tlv(std::string_view bytes, std::size_t offset) {
    // At least a tag byte and a first length byte are needed. The first test also keeps offset + 1
    // from wrapping when offset is near SIZE_MAX.
    if (offset >= bytes.size() || offset + 1 >= bytes.size()) return std::nullopt;
    DerElement element;
    element.tag = static_cast<uint8_t>(bytes[offset]);
    uint8_t first = static_cast<uint8_t>(bytes[offset + 1]);
    uint64_t length = 0;
    std::size_t header = 2;
    if (first < 0x80) {
        length = first;
    } else {
        std::size_t k = first & 0x7F;
        if (k < 1 || k > 4) return std::nullopt;
        // The subtraction cannot wrap, because the check above proved offset + 2 <= size.
        if (k > bytes.size() - offset - 2) return std::nullopt;
        for (std::size_t i = 0; i < k; ++i) {
            length = (length << 8) | static_cast<uint8_t>(bytes[offset + 2 + i]);
        }
        header = 2 + k;
    }
    element.content_start = offset + header;
    // The length is compared with the bytes that remain, not added to an offset, so a four-byte
    // length cannot overflow. Example: ten bytes starting 30 82 01 00 give length 256 and
    // content_start 4; since 256 > 6, nothing is returned.
    if (length > bytes.size() - element.content_start) return std::nullopt;
    element.end = element.content_start + static_cast<std::size_t>(length);
    return element;
}

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> der_children(
    std::string_view bytes, std::size_t start, std::size_t end) {
    if (start > end) return std::nullopt;
    std::vector<std::pair<std::size_t, std::size_t>> children;
    std::size_t position = start;
    while (position != end) {
        std::optional<DerElement> element = der_tlv(bytes, position);
        // A child that runs past `end` fails the whole range, even when the bytes go on beyond it.
        if (!element || element->end > end) return std::nullopt;
        children.emplace_back(position, element->end);
        position = element->end;
    }
    return children;
}

}  // namespace dorv::der
