// Unicode character data for the validator, backed by ICU with the root locale.
// No other code includes ICU: everything the validator needs of it passes here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::unicode {

// Two-letter Unicode general category ("Lu", "Nd", "Cn", ...).
std::string_view general_category(char32_t cp);

bool is_white_space(char32_t cp);

// The value 0-9 of a character of category Nd, absent for every other character.
std::optional<int> decimal_digit_value(char32_t cp);

// Simple (one code point to one code point) case mappings.
char32_t simple_lower(char32_t cp);
char32_t simple_upper(char32_t cp);

// Full case mappings of a UTF-8 text in the root locale; invalid bytes become U+FFFD.
std::string to_lower_full(std::string_view utf8);
std::string to_upper_full(std::string_view utf8);

// One step of UTF-8 decoding: the code point at `pos` and the number of bytes it
// takes. Invalid or truncated sequences decode as U+FFFD of length 1 (maximal
// subparts are not merged), so every byte is consumed exactly once.
struct Decoded {
    char32_t cp;
    std::size_t length;
    bool valid;
};
Decoded decode_utf8(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence by U+FFFD, one per maximal subpart as the
// Unicode standard recommends.
std::string to_valid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t cp);

// Removes leading and trailing characters with the White_Space property.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace dorv::unicode
