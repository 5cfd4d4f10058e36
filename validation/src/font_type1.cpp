#include "font_type1.h"

#include "font_encodings.h"
#include "font_scanner.h"

namespace dorv::font_embedding {

namespace {

type1::Bytes program_bytes(const SharedBytes& bytes) {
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

Expected<std::shared_ptr<CachedType1Program>, PdfError> Scanner::cached_type1_program(
    const pdf::Object& source, const pdf::Stream& stream) {
    std::optional<PdfObjectId> key;
    if (source.is_ref()) {
        key = to_object_id(source.as_ref());
        if (auto found = type1_programs.find(*key); found != type1_programs.end())
            return found->second;
    }
    DORV_TRY_ASSIGN(bytes, cached_font_stream(source, stream));
    auto program = std::make_shared<CachedType1Program>(bytes);
    if (key)
        type1_programs.emplace(*key, program);
    return program;
}

Expected<std::shared_ptr<CachedType1Program>, PdfError> Scanner::cached_embedded_type1_program(
    const pdf::Dictionary& font) {
    using Result = std::shared_ptr<CachedType1Program>;
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    if (descriptor == nullptr)
        return Result();
    const pdf::Object* entry = descriptor->find("FontFile");
    if (entry == nullptr)
        return Result();
    DORV_TRY_ASSIGN(
        stream, object_resolution::resolve_optional(document, *entry, limits.max_reference_depth));
    if (stream == nullptr || !stream->is_stream())
        return Result();
    return cached_type1_program(*entry, stream->as_stream());
}

}  // namespace dorv::font_embedding
