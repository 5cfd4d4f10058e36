// Reading a Type 3 font's glyph procedures: which procedures the shown bytes name, and
// the width a procedure declares. Content execution runs the procedures and records
// their widths; the font checks compare those widths with the font's /Widths. Both use
// this reading, so it sits below both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::type3_glyphs {

// Token 1 of a decoded procedure when it begins "w 0 d0" or "w 0 llx lly urx ury d1".
std::optional<double> glyph_width(std::string_view procedure);

// The glyph names of the shown bytes of a Type 3 font, sorted and distinct.
Expected<std::vector<std::string>, PdfError> glyph_names(const pdf::Document& document,
                                                         const pdf::Dictionary& font,
                                                         std::string_view shown_bytes,
                                                         const SafetyLimits& limits);

}  // namespace dorv::type3_glyphs
