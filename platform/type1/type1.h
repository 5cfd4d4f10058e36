// Our reader of Type 1 font programs: a scanner over the program text, not a
// PostScript interpreter. It finds the glyph names of /CharStrings, the advance
// width of each charstring (hsbw, sbw) and the built-in /Encoding. Damaged or
// unusual programs give empty or partial results, never errors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::type1 {

using Bytes = std::span<const std::uint8_t>;

// The eexec and charstring keys of the Type 1 encryption.
inline constexpr std::uint16_t kEexecKey = 55665;
inline constexpr std::uint16_t kCharstringKey = 4330;

// The program without PFB segment headers (unchanged when it is no PFB file).
std::vector<std::uint8_t> pfb_payload(Bytes bytes);

// The ciphertext of the eexec section that follows the keyword: binary, or
// hexadecimal when its first four significant bytes are hex digits.
std::vector<std::uint8_t> eexec_ciphertext(Bytes after_eexec);

// Type 1 decryption from state `key`, dropping the first `skip` plain bytes.
std::vector<std::uint8_t> decrypt(Bytes cipher, std::uint16_t key, std::size_t skip);

// The glyph names defined in /CharStrings (valid UTF-8 only).
std::set<std::string> charstring_names(Bytes program);

// Whether the bytes after a glyph name start its charstring definition:
// "{", or an integer length followed by RD.
bool is_charstring_definition(Bytes rest);

// Advance width per glyph name from each charstring's hsbw or sbw.
std::map<std::string, double> charstring_widths(Bytes program);

// The width of one decrypted charstring: the first command must be hsbw (its
// second number) or sbw (its third).
std::optional<double> charstring_width(Bytes plain);

// The program's built-in encoding.
struct ProgramEncoding {
    std::map<std::uint8_t, std::string> names;  // explicit "dup code /name put" entries
    bool standard_base = false;                 // the definition names StandardEncoding
    friend bool operator==(const ProgramEncoding&, const ProgramEncoding&) = default;
};
ProgramEncoding program_encoding(Bytes program);

// The glyph names of a font descriptor's /CharSet string.
std::set<std::string_view> charset_names(std::string_view charset);

}  // namespace dorv::type1
