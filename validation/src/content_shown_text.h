// The bytes that a text-showing operator (Tj, TJ, ', ") shows: what content execution
// records per font use and what the font checks decode into codes and glyphs.
#pragma once

#include <span>
#include <string>

#include "platform/pdf/object.h"

namespace dorv::content_support {

// Appends the bytes of every string operand, in order; arrays (the TJ form) are searched
// the same way and everything else (numbers, references) is skipped.
void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& bytes);

std::string shown_text_bytes(std::span<const pdf::Object> operands);

}  // namespace dorv::content_support
