/*
 * Reads an sfnt program into RawTrueType. parse opens the font, takes unitsPerEm from head and
 * numberOfHMetrics from hhea, keeps the hmtx bytes and opens the cmap. It then sets a glyph count
 * from maxp, else from loca with head's index format, else from the size of hmtx. The glyph
 * lookups walk the cmap encoding records in file order and return the first non-zero glyph, and
 * advances are read from hmtx only for glyphs under that count. truetype_cmap_summary decodes a
 * descriptor's /FontFile2 stream, and truetype_cmap_summary_of counts its cmap records and notes
 * whether (3,0) and (3,1) are among them.
 */
#include "font_truetype.h"

#include <algorithm>

#include "font_accessors.h"
#include "font_programs.h"

namespace dorv::font_embedding {

namespace {

// Written as size minus offset so that offset + 2 cannot overflow. An offset past the end, or
// fewer than two bytes left, gives nothing.
std::optional<uint16_t> read_u16(std::string_view bytes, size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return std::nullopt;
    return static_cast<uint16_t>((uint8_t(bytes[offset]) << 8) | uint8_t(bytes[offset + 1]));
}

}  // namespace

std::optional<RawTrueType> RawTrueType::parse(std::string_view bytes) {
    const auto font = sfnt::Font::open(bytes);
    if (!font)
        return std::nullopt;
    RawTrueType result;
    const auto head = font->table(sfnt::tag("head"));
    if (head && head->size() >= 20) {
        // The dereference holds because size >= 20 covers bytes 18–19. A zero value leaves
        // units_per_em empty instead of storing 0.
        if (const uint16_t units = *read_u16(*head, 18); units != 0)
            result.units_per_em = units;
    }
    if (const auto hhea = font->table(sfnt::tag("hhea")); hhea && hhea->size() >= 36) {
        // size >= 36 covers bytes 34–35. A zero count stays unset, so glyph_hor_advance can rely
        // on a non-zero value.
        if (const uint16_t metrics = *read_u16(*hhea, 34); metrics != 0)
            result.number_of_h_metrics = metrics;
    }
    result.hmtx = font->table(sfnt::tag("hmtx"));
    if (const auto maxp = font->table(sfnt::tag("maxp")); maxp && maxp->size() >= 6) {
        // maxp's count at offset 4 is stored as read, zero included, and the loca and hmtx
        // fallbacks are then skipped.
        result.glyph_count = *read_u16(*maxp, 4);
    } else if (const auto loca = font->table(sfnt::tag("loca"));
               head && head->size() >= 52 && loca) {
        // Format 0 means 2-byte loca entries and format 1 means 4-byte entries. loca has one entry
        // more than there are glyphs, so a 404-byte table of 4-byte entries gives 101 entries and
        // 100 glyphs. Any other format, or an uneven size, leaves the count unset.
        const uint16_t format = *read_u16(*head, 50);
        const size_t entry = format == 0 ? 2 : format == 1 ? 4 : 0;
        if (entry != 0 && loca->size() % entry == 0 && loca->size() >= entry)
            result.glyph_count = static_cast<uint32_t>(loca->size() / entry - 1);
    }
    // Last fallback: the long metrics plus the 2-byte side bearings after them. For example, 10
    // metrics and a 60-byte hmtx give 10 + (60 − 40) / 2 = 20 glyphs.
    if (!result.glyph_count && result.number_of_h_metrics && result.hmtx &&
        result.hmtx->size() % 2 == 0 && result.hmtx->size() >= 4 * *result.number_of_h_metrics) {
        result.glyph_count = static_cast<uint32_t>(
            *result.number_of_h_metrics +
            (result.hmtx->size() - 4 * size_t{*result.number_of_h_metrics}) / 2);
    }
    // cmap stays empty when the table is missing or does not open, and every lookup then returns
    // nothing.
    if (const auto cmap = font->table(sfnt::tag("cmap")))
        result.cmap = sfnt::Cmap::open(*cmap);
    return result;
}

std::optional<uint32_t> cmap_glyph_index(const sfnt::Subtable& subtable, const sfnt::Cmap& cmap,
                                         uint32_t codepoint) {
    const uint32_t glyph = cmap.glyph(subtable, codepoint);
    // Glyph 0 counts as unmapped, so a subtable that maps the code to glyph 0 does not end the
    // search.
    if (glyph == 0)
        return std::nullopt;
    return glyph;
}

bool cmap_subtable_is_unicode(uint16_t platform_id, uint16_t encoding_id,
                              const sfnt::Subtable& /*subtable*/) {
    // Platform 0 matches with any encoding, and Windows matches as (3,1) or (3,10). The subtable
    // argument is not consulted.
    return platform_id == 0 || (platform_id == 3 && (encoding_id == 1 || encoding_id == 10));
}

std::optional<uint32_t> RawTrueType::glyph_index(char32_t character,
                                                 std::optional<uint8_t> mac_roman_code) const {
    if (!cmap)
        return std::nullopt;
    for (const sfnt::EncodingRecord& record : cmap->records()) {
        // Records with a zero offset or an offset past the cmap data are passed over before any
        // subtable is opened.
        if (record.offset == 0 || record.offset >= cmap->data().size())
            continue;
        std::optional<uint32_t> code;
        if (cmap_subtable_is_unicode(record.platform_id, record.encoding_id, {}))
            code = character;
        else if (record.platform_id == 1 && record.encoding_id == 0)
            code = mac_roman_code;
        else if (record.platform_id == 1 && character < 0x80)
            // The other Macintosh scripts agree with Unicode on ASCII alone.
            code = character;
        if (!code)
            continue;
        const auto subtable = cmap->subtable(record.offset);
        if (!subtable)
            continue;
        // The first record that yields a glyph decides, and later records are not consulted.
        if (auto glyph = cmap_glyph_index(*subtable, *cmap, *code))
            return glyph;
    }
    return std::nullopt;
}

std::optional<uint32_t> RawTrueType::glyph_index_for_symbolic_byte(uint8_t byte) const {
    if (!cmap)
        return std::nullopt;
    for (const sfnt::EncodingRecord& record : cmap->records()) {
        // There is no offset pre-check here. A record whose subtable fails to open is simply
        // skipped.
        const auto subtable = cmap->subtable(record.offset);
        if (!subtable)
            continue;
        if (record.platform_id == 3 && record.encoding_id == 0) {
            // For example, byte 0x41 tries 0xF041 in a (3,0) subtable, and then 0x41 in that same
            // subtable.
            if (auto glyph = cmap_glyph_index(*subtable, *cmap, 0xF000u + byte))
                return glyph;
        }
        if (auto glyph = cmap_glyph_index(*subtable, *cmap, byte))
            return glyph;
    }
    return std::nullopt;
}

std::optional<uint16_t> RawTrueType::glyph_hor_advance(uint32_t glyph) const {
    if (!glyph_is_present(glyph) || !number_of_h_metrics || !hmtx)
        return std::nullopt;
    // Glyphs past the last long metric share its advance. With 10 metrics, glyph 15 reads entry 9
    // at byte 36. parse stores only a non-zero metric count, so the subtraction cannot wrap. An
    // hmtx too short for that entry gives nothing.
    const size_t index = std::min<size_t>(glyph, *number_of_h_metrics - 1);
    return read_u16(*hmtx, 4 * index);
}

Expected<std::optional<TrueTypeCmapSummary>, PdfError> truetype_cmap_summary(
    const pdf::Document& document, const pdf::Dictionary* descriptor, const SafetyLimits& limits) {
    using Result = std::optional<TrueTypeCmapSummary>;
    // A missing descriptor, a missing /FontFile2, or a value that does not resolve to a stream
    // gives an empty summary. Only resolution and decoding errors propagate.
    if (descriptor == nullptr)
        return Result();
    const pdf::Object* file = descriptor->find("FontFile2");
    if (file == nullptr)
        return Result();
    DORV_TRY_ASSIGN(
        stream, object_resolution::resolve_optional(document, *file, limits.max_reference_depth));
    if (stream == nullptr || !stream->is_stream())
        return Result();
    DORV_TRY_ASSIGN(bytes, decode_font_stream(document, stream->as_stream(), limits));
    return truetype_cmap_summary_of(*bytes);
}

std::optional<TrueTypeCmapSummary> truetype_cmap_summary_of(std::string_view program) {
    const auto font = sfnt::Font::open(program);
    if (!font)
        return std::nullopt;
    const auto table = font->table(sfnt::tag("cmap"));
    if (!table)
        return std::nullopt;
    const auto cmap = sfnt::Cmap::open(*table);
    if (!cmap)
        return std::nullopt;
    TrueTypeCmapSummary summary;
    // Counts every record, including the ones the glyph lookups skip.
    summary.records = cmap->records().size();
    for (const sfnt::EncodingRecord& record : cmap->records()) {
        summary.has_symbol |= record.platform_id == 3 && record.encoding_id == 0;
        summary.has_unicode |= record.platform_id == 3 && record.encoding_id == 1;
    }
    return summary;
}

}  // namespace dorv::font_embedding
