// Byte-level repair of common damage, on a private copy of the input, so that
// the PDF object reader can load files that are only slightly broken. The
// copy serves the reader only; every byte-level fact is read from the input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "raw_scan.h"

namespace dorv::syntax {

// Offset of the first "%PDF-" (nothing for fewer than 5 bytes or none).
std::optional<std::size_t> header_offset(std::string_view bytes);
// The header exists and does not start the input.
bool header_is_offset(std::string_view bytes);

// The steps, in the order `repair_for_reader` runs them; each edits the copy
// in place and answers whether it changed anything.

// Drops bytes before "%PDF-"; fixes a non-digit major version and blanks
// after the version.
bool repair_header_syntax(std::string& copy);
// After junk of `header_offset` bytes was dropped: table offsets and the
// final startxref value move down by that amount.
bool repair_offsets_for_header(std::string& copy, std::size_t header_offset);
// A startxref value that points at whitespace before `xref` is moved onto the
// keyword when the number keeps its digit count.
bool repair_startxref_whitespace(std::string& copy);
// Table entries ending in a lone EOL byte get the SPACE that makes them 20
// bytes; startxref then points at `xref` itself.
bool repair_xref_entry_eols(std::string& copy);
// `xref` LF LF, blanks before subsection headers and subsection headers not
// separated by one SPACE, in every table of the /Prev chain.
bool repair_xref_syntax(std::string& copy);
// Table entries whose offset misses their object's header line are pointed
// at it. `raw_scan`, when given, is the raw scan of exactly these bytes (while
// the copy still equals the input): its keyword positions are not searched for
// a second time, and where its object walk provably visited the headers this
// step would, the walk is not repeated either.
bool repair_xref_offsets(std::string& copy, const RawScanIndex* raw_scan = nullptr);
// Bytes of hexadecimal strings that are neither whitespace nor hex digits
// become "0". `keywords`, when given, are the keyword positions of exactly
// these bytes.
bool repair_hex_strings(std::string& copy, const RawKeywordPositions* keywords = nullptr);

// All steps on a copy of `bytes`; nothing when no step changed anything.
// `input_scan`, when given, is the raw scan of `bytes`.
std::optional<std::string> repair_for_reader(std::string_view bytes,
                                             const RawScanIndex* input_scan = nullptr);

}  // namespace dorv::syntax
