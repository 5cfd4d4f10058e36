// JPEG 2000 header facts without a codec: the JP2 box structure (image header and
// colour specification boxes) and the SIZ marker segment of a raw codestream.
// Only header bytes are read; the image data is never decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dorv::jp2 {

// What the header boxes of one image say. Everything starts empty.
struct Facts {
    std::optional<uint16_t> channels;  // NC of the last image header box
    std::vector<uint32_t> depths;      // one per image header box, or per SIZ component
    std::vector<uint8_t> methods;      // METH of every colour specification box
    uint64_t approx_one = 0;           // colour specification boxes whose APPROX is 1
    std::optional<uint32_t> enum_cs;   // EnumCS of the last METH 1 box that has one

    friend bool operator==(const Facts&, const Facts&) = default;
};

// Walks the JP2 boxes of `data` into `facts`, descending into "jp2h" and "jp2c"
// superboxes. A box whose length field is below 8 (0: to the end, 1: extended
// length) or that runs past its container ends the walk of that container. Never
// fails; nesting is walked with a work list, not recursion.
void parse_jp2_boxes(std::string_view data, Facts& facts);

struct SizInfo {
    uint16_t channels = 0;         // Csiz
    std::vector<uint32_t> depths;  // (Ssiz & 0x7F) + 1 per component

    friend bool operator==(const SizInfo&, const SizInfo&) = default;
};

// The SIZ segment at the first FF 51 marker of a codestream; nothing when the
// marker is absent or its segment is truncated.
std::optional<SizInfo> parse_j2k_siz(std::string_view data);

// The facts of a JPEG 2000 image: the SIZ segment for a raw codestream (starting
// with the SOC marker FF 4F), the box walk otherwise.
Facts gather_facts(std::string_view data);

}  // namespace dorv::jp2
