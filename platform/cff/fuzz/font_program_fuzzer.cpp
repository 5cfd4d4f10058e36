// Fuzzes our font program readers with arbitrary bytes: the CFF reader (open,
// charset, encoding, FDSelect and the Type 2 interpreter over every glyph) and the
// Type 1 reader (names, widths, built-in encoding, CharSet names).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/cff/cff.h"
#include "platform/type1/type1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const auto font = dorv::cff::Font::open(bytes)) {
        (void)font->charset();
        (void)font->encoding();
        (void)font->font_matrix_scale();
        dorv::cff::NullSink sink;
        const size_t glyphs = font->glyph_count() < 256 ? font->glyph_count() : 256;
        for (size_t g = 0; g < glyphs; ++g) {
            const auto glyph = static_cast<uint16_t>(g);
            (void)font->evaluate(glyph, sink);
            if (const auto fd = font->fd_index(glyph))
                (void)font->fd_font_matrix_scale(*fd);
        }
    }
    (void)dorv::cff::read_dict(bytes);
    (void)dorv::type1::charstring_names(bytes);
    (void)dorv::type1::charstring_widths(bytes);
    (void)dorv::type1::program_encoding(bytes);
    (void)dorv::type1::charset_names(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
