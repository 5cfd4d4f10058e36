/*
 * Gives a Type 3 glyph procedure's width by decoding its stream under the per-stream cap with
 * decode_font_stream and reading the bytes with type3_glyphs::glyph_width.
 */
#include "font_glyphs.h"

#include "font_programs.h"
#include "type3_glyphs.h"

namespace dorv::font_embedding {

Expected<std::optional<double>, PdfError> type3_charproc_width(const pdf::Document& document,
                                                               const pdf::Stream& stream,
                                                               const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(bytes, decode_font_stream(document, stream, limits));
    return type3_glyphs::glyph_width(*bytes);
}

}  // namespace dorv::font_embedding
