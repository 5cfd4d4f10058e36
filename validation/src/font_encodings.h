// Simple-font encodings: the four predefined 256-entry glyph-name tables
// (StandardEncoding, MacRomanEncoding, MacExpertEncoding, WinAnsiEncoding), the
// /Encoding and /Differences readers of simple fonts built on them, the conversion of
// one byte to its character, and the Mac OS Roman code of a glyph name.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::font_encodings {

enum class PredefinedEncoding : uint8_t { Standard = 0, MacRoman = 1, MacExpert = 2, WinAnsi = 3 };

struct GlyphEntry {
    std::string_view name;  // empty: no glyph at this code
    char32_t unicode = 0;
};
using GlyphTable = std::array<GlyphEntry, 256>;

namespace tables {
extern const GlyphTable kStandard;
extern const GlyphTable kMacRoman;
extern const GlyphTable kMacExpert;
extern const GlyphTable kWinAnsi;
}  // namespace tables

// WinAnsiEncoding, MacRomanEncoding, MacExpertEncoding; every other name (the name
// StandardEncoding included) gives nothing.
std::optional<PredefinedEncoding> from_pdf_name(std::string_view name);
const GlyphTable& table(PredefinedEncoding encoding);
std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, uint8_t byte);

// A glyph name's code in the Mac OS standard Roman character set, the codes that index
// a Macintosh (1,0) cmap subtable: MacRomanEncoding's names (0x20 for "space", which it
// also puts at 0xCA), the Mac OS Roman characters that table leaves out, and "Euro"
// beside "currency" at 0xDB. Nothing for any other name.
std::optional<uint8_t> mac_os_roman_code(std::string_view glyph_name);
// The Mac OS Roman code of the glyph that `encoding` names at `byte`.
std::optional<uint8_t> mac_os_roman_code(PredefinedEncoding encoding, uint8_t byte);

}  // namespace dorv::font_encodings

namespace dorv::font_embedding {

using font_encodings::PredefinedEncoding;

struct SimpleFontEncoding {
    std::optional<PredefinedEncoding> base;
    std::map<uint8_t, std::string> differences;

    std::optional<std::string> glyph_name(uint8_t byte) const;
};

Expected<SimpleFontEncoding, PdfError> simple_font_encoding(const pdf::Document& document,
                                                            const pdf::Dictionary& font,
                                                            const SafetyLimits& limits);

// (base encoding name, has /Differences, /Differences are Unicode-compliant).
struct TrueTypeEncoding {
    std::optional<std::string> base;
    bool has_differences = false;
    bool differences_compliant = true;

    friend bool operator==(const TrueTypeEncoding&, const TrueTypeEncoding&) = default;
};
Expected<TrueTypeEncoding, PdfError> truetype_encoding(const pdf::Document& document,
                                                       const pdf::Dictionary& font,
                                                       const SafetyLimits& limits);
Expected<bool, PdfError> differences_are_unicode_compliant(const pdf::Document& document,
                                                           const pdf::Dictionary& font,
                                                           const pdf::Dictionary& dictionary,
                                                           const SafetyLimits& limits);

// An entry of any of the four tables.
bool is_adobe_glyph_name(std::string_view name);
// One of the 123 glyph names of the Symbol font that are recognised.
bool is_symbol_glyph_name(std::string_view name);

// The PDF object reader's view of a simple font's encoding: which kind of encoding it
// builds, and the conversion of one byte to text with it.
struct ReaderFontEncoding {
    enum class Kind : uint8_t { PredefinedTable, Simple, UnicodeMap, Differences };
    Kind kind = Kind::Simple;
    std::optional<PredefinedEncoding> base;
    std::map<uint8_t, std::string> differences;
};
// Nothing when the reader cannot build an encoding.
Expected<std::optional<ReaderFontEncoding>, PdfError> reader_font_encoding(
    const pdf::Document& document, const pdf::Dictionary& font, const SafetyLimits& limits);
// The encoding the reader builds for a font holding only /Type /Font and /Encoding
// `name`: a predefined table for the four table names, nothing otherwise.
std::optional<ReaderFontEncoding> reader_encoding_for_name(std::string_view name);
// The one character the encoding gives a byte; nothing for an unmapped byte.
std::optional<char32_t> single_encoded_character(const ReaderFontEncoding& encoding, uint8_t byte);

}  // namespace dorv::font_embedding
