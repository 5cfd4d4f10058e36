// The exemptions from the ToUnicode requirement of the Unicode mapping rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "font_type1.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

// True when the font needs no ToUnicode map: a simple font with a predefined base
// encoding and no /Differences; a Type 1 font whose /CharSet, or else whose rendered
// glyph names, are all Standard names or all Symbol names; a Type 0 font of an Adobe
// CJK character collection.
Expected<bool, PdfError> unicode_mapping_exception(const pdf::Document& document,
                                                   const pdf::Dictionary& font,
                                                   const std::optional<std::string>& subtype,
                                                   std::string_view shown_bytes,
                                                   const Type1ProgramEncoding* program_encoding,
                                                   const SafetyLimits& limits);

}  // namespace dorv::font_embedding
