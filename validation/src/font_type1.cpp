/*
 * Reads a Type 1 program's glyph names, charstring widths and built-in encoding lazily. Each is
 * parsed on its first call, kept in its optional member, and returned by reference afterwards, so
 * later calls reuse the same object. type1_encoding_glyph_name resolves a code through explicit
 * entries before the Standard table.
 */
#include "font_type1.h"

#include "font_encodings.h"

namespace dorv::font_embedding {

namespace {

type1::Bytes program_bytes(const SharedBytes& bytes) {
    // A null program becomes an empty byte view, which is passed to the reader like any other.
    if (!bytes)
        return {};
    return {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()};
}

}  // namespace

std::optional<std::string> type1_encoding_glyph_name(const Type1ProgramEncoding& encoding,
                                                     uint8_t code) {
    if (const auto found = encoding.names.find(code); found != encoding.names.end())
        return found->second;
    if (encoding.standard_base) {
        if (const auto name = font_encodings::glyph_name(PredefinedEncoding::Standard, code))
            return std::string(*name);
    }
    return std::nullopt;
}

const std::set<std::string>& CachedType1Program::char_names() {
    // The first result is cached even when it is empty, so the program is never read twice for the
    // same item.
    if (!char_names_)
        char_names_ = type1::charstring_names(program_bytes(bytes));
    return *char_names_;
}

const std::map<std::string, double>& CachedType1Program::charstring_widths() {
    if (!charstring_widths_)
        charstring_widths_ = type1::charstring_widths(program_bytes(bytes));
    return *charstring_widths_;
}

const Type1ProgramEncoding& CachedType1Program::encoding() {
    if (!encoding_)
        encoding_ = type1::program_encoding(program_bytes(bytes));
    return *encoding_;
}

}  // namespace dorv::font_embedding
