// The width of a Type 3 glyph procedure, for the Type 3 width rule.
#pragma once

#include <optional>
#include <string_view>

#include "error.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

// Token 1 of a decoded procedure when it begins "w 0 d0" or "w 0 llx lly urx ury d1".
std::optional<double> type3_glyph_width(std::string_view procedure);

// type3_glyph_width of the stream, decoded on its own (neither cached nor counted).
Expected<std::optional<double>, PdfError> type3_charproc_width(const pdf::Document& document,
                                                               const pdf::Stream& stream,
                                                               const SafetyLimits& limits);

}  // namespace dorv::font_embedding
