// The text readers shared by every CMap-like syntax of the font checks (CMaps,
// ToUnicode maps, the clear text of Type 1 programs): tokens and number forms, on the
// byte classes of the PDF lexical layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv::font_embedding {

using CmapCode = std::pair<uint8_t, uint32_t>;  // (length in bytes, value)

// Tokens: lines cut at '%', split at white space.
std::vector<std::string_view> cmap_tokens(std::string_view bytes);
// The raw text split at white space, comments kept.
std::vector<std::string_view> raw_cmap_tokens(std::string_view bytes);
// "<" 2, 4, 6 or 8 hexadecimal digits ">".
std::optional<CmapCode> parse_cmap_code(std::string_view token);
std::optional<uint32_t> parse_cmap_hex(std::string_view token);
// An unsigned decimal number of 32 bits (one leading '+' allowed).
std::optional<uint32_t> parse_cmap_integer(std::string_view token);
// "<" an even, non-zero number of hexadecimal digits ">".
std::optional<std::string> parse_cmap_bytes(std::string_view token);
// The same into `bytes` (its storage reused); false when the token is not one.
bool parse_cmap_bytes_into(std::string_view token, std::string& bytes);
// A block's declared entry count: ASCII digits only.
std::optional<uint64_t> cmap_block_count(std::string_view token);
// The declared count, bounded by the tokens that remain.
size_t bounded_cmap_entry_count(uint64_t declared, size_t tokens, size_t entries_start,
                                size_t entry_width);

}  // namespace dorv::font_embedding
