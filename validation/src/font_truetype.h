// The TrueType reader of the font checks: a borrowed view of an sfnt program with
// the few numbers the glyph and width rules need, the character and symbolic-byte
// lookups through its cmap, and the summary of its cmap encoding records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "error.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/sfnt/sfnt.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

class RawTrueType {
  public:
    std::optional<sfnt::Cmap> cmap;
    std::optional<std::string_view> hmtx;
    std::optional<uint32_t> number_of_h_metrics;
    std::optional<uint32_t> glyph_count;
    std::optional<uint16_t> units_per_em;

    // The program must outlive the view.
    static std::optional<RawTrueType> parse(std::string_view bytes);

    // The first non-zero glyph in file order of a character: the Unicode subtables
    // ((0,x), (3,1), (3,10)) take `character`, a Mac Roman (1,0) subtable takes
    // `mac_roman_code` (and is passed over without one), other Mac subtables take
    // `character` when it is ASCII.
    std::optional<uint32_t> glyph_index(char32_t character,
                                        std::optional<uint8_t> mac_roman_code) const;
    // Symbolic fonts: (3,0) records try 0xF000 + b, then b; other records try b.
    std::optional<uint32_t> glyph_index_for_symbolic_byte(uint8_t byte) const;
    std::optional<uint16_t> glyph_hor_advance(uint32_t glyph) const;
    bool glyph_is_present(uint32_t glyph) const { return glyph_count && glyph < *glyph_count; }
};

std::optional<uint32_t> cmap_glyph_index(const sfnt::Subtable& subtable, const sfnt::Cmap& cmap,
                                         uint32_t codepoint);
// Whether a record takes part in code-point lookups.
bool cmap_subtable_is_unicode(uint16_t platform_id, uint16_t encoding_id,
                              const sfnt::Subtable& subtable);

struct TrueTypeCmapSummary {
    size_t records = 0;
    bool has_symbol = false;   // a (3,0) record
    bool has_unicode = false;  // a (3,1) record

    friend bool operator==(const TrueTypeCmapSummary&, const TrueTypeCmapSummary&) = default;
};

// The cmap records of an sfnt program; nothing when it or its cmap table is unreadable.
std::optional<TrueTypeCmapSummary> truetype_cmap_summary_of(std::string_view program);

// The cmap records of the descriptor's /FontFile2 program; nothing without a readable
// program or cmap table.
Expected<std::optional<TrueTypeCmapSummary>, PdfError> truetype_cmap_summary(
    const pdf::Document& document, const pdf::Dictionary* descriptor, const SafetyLimits& limits);

}  // namespace dorv::font_embedding
