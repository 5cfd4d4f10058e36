// The CFF programs of the font checks: one shared, lazily read program per
// /FontFile3 object (glyph names, built-in encoding, CID map) and the glyph
// widths of name-keyed and CID-keyed programs, through our CFF reader.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "font_programs.h"
#include "platform/cff/cff.h"

namespace dorv::font_embedding {

// The glyph tables of the first font of a CFF program.
struct ParsedCffProgram {
    // Name-keyed: the charset name per glyph id (absent when unreadable or not
    // UTF-8); CID-keyed: absent for every glyph.
    std::vector<std::optional<std::string>> glyph_names;
    // Name-keyed: name -> glyph id (a later glyph of the same name wins).
    std::unordered_map<std::string, uint16_t> glyph_by_name;
    // The built-in encoding resolved through the charset.
    std::array<std::optional<uint16_t>, 256> glyph_by_byte{};
    // CID-keyed: CID -> glyph id (the lowest glyph of a CID wins).
    std::unordered_map<uint16_t, uint16_t> glyph_by_cid;
    // The Top DICT has the CIDFont operators. A name-keyed program under a CIDFont
    // selects its glyphs by CID as glyph id.
    bool cid_keyed = false;

    // The glyph of a CID: through the charset of a CID-keyed program, else the CID
    // itself when it is below the glyph count.
    std::optional<uint16_t> glyph_for_cid(uint16_t cid) const;
    // Every CID with a glyph but CID 0, ascending.
    std::vector<uint16_t> program_cids() const;
};

// None when the bytes are no readable CFF program or its charset is unreadable.
std::optional<ParsedCffProgram> parse_cff_program(std::string_view bytes);

// One /FontFile3 program, opened and parsed at most once.
struct CachedCffProgram {
    SharedBytes bytes;

    explicit CachedCffProgram(SharedBytes program) : bytes(std::move(program)) {}
    // The opened first font of the FontSet, or none.
    const std::optional<cff::Font>& font();
    const std::optional<ParsedCffProgram>& parsed();

  private:
    bool font_done_ = false;
    bool parsed_done_ = false;
    std::optional<cff::Font> font_;
    std::optional<ParsedCffProgram> parsed_;
};

// Accepts every outline command and records nothing.
class DiscardCharstringCommands final : public cff::CharstringSink {
  public:
    void move_to(double, double) override {}
    void line_to(double, double) override {}
    void curve_to(double, double, double, double, double, double) override {}
    void close_path() override {}
};

// A CIDFont glyph's advance in thousandths of text space: its charstring width
// scaled by the FontMatrix of its Font DICT concatenated with the Top DICT's, as
// CFF rasterisers place a CID-keyed glyph. A matrix only one of the two has
// stands alone; neither has one: 0.001.
std::optional<double> cff_cid_glyph_width(const cff::Font& font, uint16_t glyph);

// A name-keyed glyph's advance in font units, truncated; none outside 0..65535.
std::optional<uint16_t> cff_type1_glyph_width(const cff::Font& font, uint16_t glyph);

// The horizontal scale of a name-keyed program's FontMatrix (0.001 without one).
double cff_font_matrix_scale(const cff::Font& font);

}  // namespace dorv::font_embedding
