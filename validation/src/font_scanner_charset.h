// The CIDSet bitmap test and the CIDs of an embedded CIDFont program, for the
// CIDSet rules.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "font_scanner.h"

namespace dorv::font_embedding {

// Bit 7 - cid % 8 of byte cid / 8 (the high bit of byte 0 is CID 0); a CID beyond
// the bytes is absent.
bool cid_set_contains(std::string_view bytes, uint16_t cid);

// The CIDs (without 0) that the CIDFont's embedded program holds: the charset of a
// CIDFontType0C program, or the glyphs a CIDFontType2 program reaches through its
// /CIDToGIDMap, ascending. None when they cannot be determined.
Expected<std::optional<std::vector<uint16_t>>, PdfError> cid_font_program_cids(
    Scanner& scanner, const pdf::Dictionary& font, std::optional<std::string_view> subtype);

}  // namespace dorv::font_embedding
