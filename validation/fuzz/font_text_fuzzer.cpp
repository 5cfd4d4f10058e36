// Fuzzes the readers of font data that come straight from a file: CMap text (parse,
// usecmap bases, decoding, the probes), ToUnicode maps and sfnt programs with their
// cmap lookups.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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
        // With their Mac OS Roman codes, where they have one.
        const std::pair<char32_t, std::optional<uint8_t>> characters[] = {
            {U'A', 0x41},
            {U'\u00E9', 0x8E},
            {U'\u4E00', std::nullopt},
            {U'\U0001F600', std::nullopt}};
        for (const auto& [c, mac_roman_code] : characters)
            (void)font->glyph_index(c, mac_roman_code);
        (void)font->glyph_index_for_symbolic_byte(0x41);
        (void)font->glyph_hor_advance(3);
        (void)truetype_cmap_summary_of(bytes);
    }
    return 0;
}
