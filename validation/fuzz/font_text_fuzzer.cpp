// Fuzzes the readers of font data that come straight from a file: CMap text (parse,
// usecmap bases, decoding, the probes), ToUnicode maps and sfnt programs with their
// cmap lookups.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "font_cmap.h"
#include "font_tounicode.h"
#include "font_truetype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dorv::font_embedding;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto cmap = parse_cmap_with_predefined_bases(bytes)) {
        const auto decoder = CmapDecoder::parsed(std::move(*cmap));
        (void)decoder.decode(bytes.substr(0, 64));
        (void)decoder.codes(bytes.substr(0, 64));
    }
    (void)cmap_content_wmode(bytes);
    (void)cmap_maximal_cid(bytes);
    (void)cmap_bytes_system_info(bytes);
    dorv::SafetyLimits limits;
    limits.max_unicode_cmap_mappings = 1 << 20;
    if (auto unicode = UnicodeCmap::parse(bytes, limits); unicode && *unicode) {
        (void)(*unicode)->maps_usable(bytes.substr(0, 2));
        (void)(*unicode)->maps_pua(bytes.substr(0, 1));
    }
    if (auto font = RawTrueType::parse(bytes)) {
        for (char32_t c : {U'A', U'\u00E9', U'\u4E00', U'\U0001F600'})
            (void)font->glyph_index(c);
        (void)font->glyph_index_for_symbolic_byte(0x41);
        (void)font->glyph_hor_advance(3);
        (void)truetype_cmap_summary_of(bytes);
    }
    return 0;
}
