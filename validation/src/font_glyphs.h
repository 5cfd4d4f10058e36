// The width of a Type 3 glyph procedure, for the Type 3 width rule.
#pragma once

#include <optional>

#include "error.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

// type3_glyphs::glyph_width of the stream, decoded on its own (neither cached nor counted).
Expected<std::optional<double>, PdfError> type3_charproc_width(const pdf::Document& document,
                                                               const pdf::Stream& stream,
                                                               const SafetyLimits& limits);

}  // namespace dorv::font_embedding
