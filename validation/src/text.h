// Shared text conversions: PDF text strings to Unicode, the one-line text of any
// object, and bytes taken one character each. All are pure functions; every
// result is valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pdf/object.h"

namespace dorv::model {

// A PDF text string: UTF-16BE after the bytes FE FF (an odd last byte and every
// unpaired surrogate give U+FFFD), UTF-8 after EF BB BF (each invalid sequence
// gives U+FFFD), PDFDocEncoding otherwise.
std::string decode_text_string(std::string_view bytes);

// The Unicode code point of one PDFDocEncoding byte; U+FFFD for 0x7F and 0x9F.
char32_t pdfdoc_codepoint(uint8_t byte);

// The one-line text of an object, references not followed: null, the Boolean
// text, decimal integers, reals to six decimals, /Name, decoded strings,
// [a, b], dictionary(size = n), stream(size = n), "n g R".
std::string report_object_text(const pdf::Object& object);

// The text every Boolean renders as, true and false alike.
inline constexpr std::string_view kBooleanObjectText = "net.dorvpdf.obj.PDFBoolean@<constant>";

// A real as the object text writes it: its exact value rounded to six
// decimals, trailing zeros dropped except the one after the point.
std::string format_real(float value);

// Each byte taken as the character of the same code (U+0000 to U+00FF).
std::string signature(std::string_view bytes);

}  // namespace dorv::model
