// The Type 1 programs of the font checks: one shared program per /FontFile
// object whose glyph names, charstring widths and built-in encoding are each read
// once, on first use, by our Type 1 reader.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "font_programs.h"
#include "platform/type1/type1.h"

namespace dorv::font_embedding {

using Type1ProgramEncoding = type1::ProgramEncoding;

// The encoding's explicit entry for `code`, else the Standard table's name when the
// encoding is based on StandardEncoding.
std::optional<std::string> type1_encoding_glyph_name(const Type1ProgramEncoding& encoding,
                                                     uint8_t code);

struct CachedType1Program {
    SharedBytes bytes;

    explicit CachedType1Program(SharedBytes program) : bytes(std::move(program)) {}
    const std::set<std::string>& char_names();
    const std::map<std::string, double>& charstring_widths();
    const Type1ProgramEncoding& encoding();

  private:
    std::optional<std::set<std::string>> char_names_;
    std::optional<std::map<std::string, double>> charstring_widths_;
    std::optional<Type1ProgramEncoding> encoding_;
};

}  // namespace dorv::font_embedding
