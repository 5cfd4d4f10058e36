// Seams for the font checks that are not written yet: the CFF and Type 1 program
// readers and the rendered-glyph, CharSet, CIDSet and Unicode rules. Each definition
// here is removed when its real one lands in its own file; until then the rule finds
// nothing and a CFF program is recognised by its header alone.
#include "font_programs.h"
#include "font_scanner.h"

namespace dorv::font_embedding {

bool valid_cff_program(std::string_view bytes) {
    // Header: major version 1, header size at least 4, offset size 1 to 4.
    return bytes.size() >= 4 && uint8_t(bytes[0]) == 1 && uint8_t(bytes[2]) >= 4 &&
           uint8_t(bytes[3]) >= 1 && uint8_t(bytes[3]) <= 4;
}

Expected<std::shared_ptr<CachedCffProgram>, PdfError> Scanner::cached_cff_program(
    const pdf::Object& /*source*/, const pdf::Stream& /*stream*/) {
    return std::shared_ptr<CachedCffProgram>();
}

Expected<std::shared_ptr<CachedType1Program>, PdfError> Scanner::cached_type1_program(
    const pdf::Object& /*source*/, const pdf::Stream& /*stream*/) {
    return std::shared_ptr<CachedType1Program>();
}

Expected<std::shared_ptr<CachedType1Program>, PdfError> Scanner::cached_embedded_type1_program(
    const pdf::Dictionary& /*font*/) {
    return std::shared_ptr<CachedType1Program>();
}

Expected<void, PdfError> Scanner::inspect_type1_subset_font(const pdf::Dictionary& /*font*/,
                                                            std::optional<PdfObjectId> /*id*/,
                                                            std::string_view /*description*/) {
    return {};
}

Expected<void, PdfError> Scanner::inspect_cid_subset_font(const pdf::Dictionary& /*descendant*/,
                                                          std::optional<PdfObjectId> /*id*/,
                                                          std::string_view /*description*/) {
    return {};
}

Expected<void, PdfError> Scanner::cache_rendered_cids(FontUse& /*use*/) {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_notdef_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_pdfua1_notdef_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_truetype_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_type1_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_type3_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_cff_type1_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_cidfont_glyphs() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_unicode_mappings() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_unicode_values() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_unicode_pua_actual_text() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_type1_subset_charsets() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_rendered_cid_subset_sets() {
    return {};
}
Expected<void, PdfError> Scanner::inspect_cid_subset_sets_pdfua1() {
    return {};
}

}  // namespace dorv::font_embedding
