/*
 * Reads JPEG 2000 header facts from raw bytes. gather_facts looks for the FF 4F start bytes: if
 * present it parses the first SIZ segment, otherwise it walks the JP2 box tree. The box walk keeps
 * a stack of unread container tails and takes each box off the front of the innermost tail. It
 * records image header and colour specification fields into Facts and pushes the bodies of jp2h
 * and jp2c boxes, so their contents are read before the boxes that follow them. The big-endian
 * readers check no bounds, so each caller checks the length first.
 */
#include "platform/jp2/jp2.h"

#include <cstring>
#include <utility>

namespace dorv::jp2 {

namespace {

// Reads big-endian; the caller must make sure at + 3 lies inside data.
uint32_t read_u32(std::string_view data, size_t at) {
    return (uint32_t{static_cast<uint8_t>(data[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(data[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(data[at + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(data[at + 3])};
}

uint16_t read_u16(std::string_view data, size_t at) {
    return static_cast<uint16_t>((uint16_t{static_cast<uint8_t>(data[at])} << 8) |
                                 uint16_t{static_cast<uint8_t>(data[at + 1])});
}

uint8_t byte_at(std::string_view data, size_t at) {
    return static_cast<uint8_t>(data[at]);
}

}  // namespace

void parse_jp2_boxes(std::string_view data, Facts& facts) {
    // Each entry is the rest of one container still to walk; the innermost is last.
    // A superbox's contents are walked before the boxes that follow it.
    std::vector<std::string_view> pending{data};
    while (!pending.empty()) {
        std::string_view& container = pending.back();
        // Fewer than 8 bytes cannot hold a length and a type, so the rest of this container is
        // dropped and the walk resumes in its parent.
        if (container.size() < 8) {
            pending.pop_back();
            continue;
        }
        const uint32_t length = read_u32(container, 0);
        // Lengths 0 and 1 fall below 8 and end this container, as does a length of 400 in a
        // 30-byte tail.
        if (length < 8 || length > container.size()) {
            pending.pop_back();
            continue;
        }
        const std::string_view box = container.substr(0, length);
        container.remove_prefix(length);
        const std::string_view type = box.substr(4, 4);
        // NC sits at offset 16, after the 8-byte header, height and width, and BPC sits at 18, so
        // 19 bytes are needed. BPC's low 7 bits hold depth minus one: 0x07 gives 8, and 0xFF gives
        // 128 because its top bit is masked off.
        if (type == "ihdr" && length >= 19) {
            facts.channels = read_u16(box, 16);
            facts.depths.push_back((byte_at(box, 18) & 0x7Fu) + 1u);
        } else if (type == "colr" && length >= 11) {
            // METH is at 8, PREC at 9 and APPROX at 10; EnumCS at 11 to 14 is read only for METH 1
            // in a box of 15 bytes or more.
            const uint8_t method = byte_at(box, 8);
            facts.methods.push_back(method);
            if (byte_at(box, 10) == 1)
                ++facts.approx_one;
            if (method == 1 && length >= 15)
                facts.enum_cs = read_u32(box, 11);
        } else if (type == "jp2h" || type == "jp2c") {
            // `container` may move when the list grows: push a copy.
            pending.push_back(box.substr(8));
        }
    }
}

std::optional<SizInfo> parse_j2k_siz(std::string_view data) {
    const size_t marker = data.find("\xFF\x51", 0, 2);
    if (marker == std::string_view::npos || data.size() - marker < 4)
        return std::nullopt;
    // The size check above guarantees that both Lsiz bytes exist.
    const uint16_t lsiz = read_u16(data, marker + 2);
    // The segment runs from Lsiz for Lsiz bytes and holds at least Rsiz to Csiz.
    if (lsiz < 38 || data.size() - (marker + 2) < lsiz)
        return std::nullopt;
    const size_t segment_end = marker + 2 + lsiz;
    SizInfo info;
    // Csiz follows the 2 marker bytes, Lsiz, Rsiz and eight 4-byte sizes, giving marker + 38.
    info.channels = read_u16(data, marker + 38);
    info.depths.reserve(info.channels);
    for (size_t component = 0; component < info.channels; ++component) {
        // Each component takes 3 bytes starting at marker + 40, so component 2 sits at marker +
        // 46. With Lsiz 38, segment_end is marker + 40 and any claimed component fails.
        const size_t at = marker + 40 + 3 * component;
        if (at >= segment_end)
            return std::nullopt;
        info.depths.push_back((byte_at(data, at) & 0x7Fu) + 1u);
    }
    return info;
}

Facts gather_facts(std::string_view data) {
    Facts facts;
    // If no SIZ segment is found, facts stay empty; there is no fallback to the box walk.
    if (data.size() >= 2 && byte_at(data, 0) == 0xFF && byte_at(data, 1) == 0x4F) {
        if (auto siz = parse_j2k_siz(data)) {
            facts.channels = siz->channels;
            facts.depths = std::move(siz->depths);
        }
        return facts;
    }
    parse_jp2_boxes(data, facts);
    return facts;
}

}  // namespace dorv::jp2
