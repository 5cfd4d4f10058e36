/*
 * Reads CFF font programs for the font checks. It tests whether bytes open as a CFF program,
 * parses one into glyph tables and works out glyph advances. parse_cff_program walks the charset
 * once to fill either the CID map or the name tables and a SID-to-glyph map. It then resolves all
 * 256 byte codes through the built-in encoding, falling back to StandardEncoding. CachedCffProgram
 * opens and parses each program at most once, and also remembers a failed result so it is not
 * retried.
 */
#include "font_cff.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "font_accessors.h"
#include "platform/cff/tables.h"

namespace dorv::font_embedding {

namespace {

cff::Bytes as_bytes(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// name_text swaps each invalid sequence for U+FFFD, so the text comes back unchanged only when it
// was valid UTF-8.
bool valid_utf8(std::string_view text) {
    return name_text(text) == text;
}

}  // namespace

bool valid_cff_program(std::string_view bytes) {
    return cff::Font::open(as_bytes(bytes)).has_value();
}

std::optional<ParsedCffProgram> parse_cff_program(std::string_view bytes) {
    const auto font = cff::Font::open(as_bytes(bytes));
    if (!font)
        return std::nullopt;
    const auto charset = font->charset();
    if (!charset)
        return std::nullopt;
    // Glyph ids must fit in 16 bits.
    if (charset->size() > 65536 || font->glyph_count() > 65536)
        return std::nullopt;
    ParsedCffProgram parsed;
    parsed.cid_keyed = font->is_cid_keyed();
    const size_t n = font->glyph_count();
    parsed.glyph_names.reserve(n);
    // SID -> first glyph, for the predefined encodings and supplements.
    std::unordered_map<uint16_t, uint16_t> glyph_by_sid;
    for (size_t g = 0; g < n; ++g) {
        const auto glyph = static_cast<uint16_t>(g);
        // Glyphs past the end of the charset have no SID or CID.
        const std::optional<uint16_t> id =
            g < charset->size() ? std::optional<uint16_t>((*charset)[g]) : std::nullopt;
        // CID-keyed programs still get one empty name per glyph, so glyph_names always has
        // glyph-count entries.
        if (font->is_cid_keyed()) {
            // emplace keeps the first insertion, so the lowest glyph of a CID wins.
            if (id)
                parsed.glyph_by_cid.emplace(*id, glyph);
            parsed.glyph_names.emplace_back();
            continue;
        }
        // The first glyph of a SID is kept here, while glyph_by_name below lets a later glyph of
        // the same name win.
        if (id)
            glyph_by_sid.emplace(*id, glyph);
        const auto name = id ? font->string_for_sid(*id) : std::nullopt;
        if (name && valid_utf8(*name)) {
            parsed.glyph_names.emplace_back(std::string(*name));
            parsed.glyph_by_name.insert_or_assign(std::string(*name), glyph);
        } else {
            parsed.glyph_names.emplace_back();
        }
    }
    // SID 0 never yields a glyph, so a code that an encoding maps to SID 0 falls through to the
    // StandardEncoding fallback.
    auto glyph_of_sid = [&](uint16_t sid) -> std::optional<uint16_t> {
        if (sid == 0)
            return std::nullopt;
        const auto found = glyph_by_sid.find(sid);
        if (found == glyph_by_sid.end())
            return std::nullopt;
        return found->second;
    };
    const cff::Font::Encoding encoding = font->encoding();
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<uint8_t>(code);
        std::optional<uint16_t> glyph;
        switch (encoding.kind) {
            case cff::EncodingKind::Custom:
                // A Custom encoding maps codes to glyphs directly first; only codes it lacks go to
                // its supplements, which give a SID.
                if (const auto found = encoding.glyphs.find(byte); found != encoding.glyphs.end())
                    glyph = found->second;
                else if (const auto sup = encoding.supplements.find(byte);
                         sup != encoding.supplements.end())
                    glyph = glyph_of_sid(sup->second);
                break;
            case cff::EncodingKind::Standard:
                glyph = glyph_of_sid(cff::kStandardEncoding[byte]);
                break;
            case cff::EncodingKind::Expert:
                glyph = glyph_of_sid(cff::kExpertEncoding[byte]);
                break;
            // An unreadable encoding leaves every code to the StandardEncoding fallback below.
            case cff::EncodingKind::Unreadable:
                break;
        }
        // This fallback also covers Custom and Expert codes that found no glyph. An Expert code
        // with no glyph in the program is then looked up by its StandardEncoding SID.
        if (!glyph)
            glyph = glyph_of_sid(cff::kStandardEncoding[byte]);
        parsed.glyph_by_byte[byte] = glyph;
    }
    return parsed;
}

// In a name-keyed program the CID is taken as the glyph id. With 200 glyphs, CID 150 gives glyph
// 150 and CID 200 gives none.
std::optional<uint16_t> ParsedCffProgram::glyph_for_cid(uint16_t cid) const {
    if (!cid_keyed)
        return cid < glyph_names.size() ? std::optional<uint16_t>(cid) : std::nullopt;
    const auto found = glyph_by_cid.find(cid);
    if (found == glyph_by_cid.end())
        return std::nullopt;
    return found->second;
}

std::vector<uint16_t> ParsedCffProgram::program_cids() const {
    std::vector<uint16_t> cids;
    if (!cid_keyed) {
        // Starts at 1 so that glyph 0 is left out, matching the exclusion of CID 0 in the
        // CID-keyed branch.
        for (size_t g = 1; g < glyph_names.size(); ++g)
            cids.push_back(static_cast<uint16_t>(g));
        return cids;
    }
    cids.reserve(glyph_by_cid.size());
    for (const auto& [cid, glyph] : glyph_by_cid) {
        if (cid != 0)
            cids.push_back(cid);
    }
    // glyph_by_cid is unordered, so the sort is what makes the result ascending.
    std::sort(cids.begin(), cids.end());
    return cids;
}

const std::optional<cff::Font>& CachedCffProgram::font() {
    if (!font_done_) {
        // The flag is set before opening, so a program that fails to open, or has no bytes, is not
        // tried again.
        font_done_ = true;
        if (bytes)
            font_ = cff::Font::open(as_bytes(*bytes));
    }
    return font_;
}

const std::optional<ParsedCffProgram>& CachedCffProgram::parsed() {
    if (!parsed_done_) {
        // As in font(), a failed parse is cached as none.
        parsed_done_ = true;
        if (bytes)
            parsed_ = parse_cff_program(*bytes);
    }
    return parsed_;
}

// Runs the charstring only for its width, throwing away the outline commands.
std::optional<double> cff_cid_glyph_width(const cff::Font& font, uint16_t glyph) {
    DiscardCharstringCommands sink;
    const auto width = font.evaluate(glyph, sink);
    if (!width)
        return std::nullopt;
    // The advance (w, 0) through the Font DICT's matrix, then the Top DICT's: its
    // horizontal part is w (a_fd a_top + b_fd c_top).
    std::optional<cff::FontMatrix> fd_matrix;
    if (const auto fd = font.fd_index(glyph))
        fd_matrix = font.fd_font_matrix(*fd);
    const std::optional<cff::FontMatrix> top_matrix = font.font_matrix();
    double scale = 0.001;
    // With Font DICT a=0.002, b=0 and Top DICT a=0.5, the scale is 0.001. A width of 500 then
    // gives 500 thousandths.
    if (fd_matrix && top_matrix)
        scale = fd_matrix->a * top_matrix->a + fd_matrix->b * top_matrix->c;
    else if (fd_matrix)
        scale = fd_matrix->a;
    else if (top_matrix)
        scale = top_matrix->a;
    return *width * scale * 1000;
}

std::optional<uint16_t> cff_type1_glyph_width(const cff::Font& font, uint16_t glyph) {
    // In a program with an FDSelect, a glyph that has no Font DICT is not evaluated at all.
    if (font.has_fd_select() && !font.fd_index(glyph))
        return std::nullopt;
    DiscardCharstringCommands sink;
    const auto width = font.evaluate(glyph, sink);
    if (!width || std::isnan(*width))
        return std::nullopt;
    // As a 16.16 value read back and truncated to a 32-bit integer, saturating.
    const double truncated = std::trunc(*width);
    // For example, 612.7 gives 612, and 70000 or -3 give none.
    if (truncated < 0 || truncated > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(truncated);
}

double cff_font_matrix_scale(const cff::Font& font) {
    return font.font_matrix_scale().value_or(0.001);
}

}  // namespace dorv::font_embedding
