// The Scanner's caches: decoded font streams, ToUnicode maps, CMap decoders and
// the CFF and Type 1 programs, each read once per object, and the embedding test.
// Its rules are in font_scanner_<area>.cpp, the recording and the order of the
// rules in font_embedding.cpp.
#include "font_scanner.h"

#include "font_cff.h"
#include "font_tounicode.h"
#include "font_type1.h"

namespace dorv::font_embedding {

// Same as the free cached_font_stream, but with the Scanner's own per-object cache and running
// total, so every font check shares one count.
Expected<SharedBytes, PdfError> Scanner::cached_font_stream(const pdf::Object& source,
                                                            const pdf::Stream& stream) {
    return font_embedding::cached_font_stream(document, decoded_font_streams,
                                              total_decoded_stream_bytes, source, stream, limits);
}

Expected<std::shared_ptr<const UnicodeCmap>, PdfError> Scanner::cached_unicode_cmap(
    const pdf::Object& source, const pdf::Stream& stream) {
    using Result = std::shared_ptr<const UnicodeCmap>;
    // Only an indirect map is cached, by object id; a direct one is decoded and parsed on every
    // call.
    std::optional<PdfObjectId> key;
    if (source.is_ref()) {
        key = to_object_id(source.as_ref());
        if (auto found = unicode_cmaps.find(*key); found != unicode_cmaps.end())
            return found->second;
    }
    // The bytes come through the counted stream cache, so the map's decode counts once against the
    // total even when parsing then fails.
    DORV_TRY_ASSIGN(bytes, cached_font_stream(source, stream));
    // A parse error returns before anything is cached; an absent result is an unusable map.
    DORV_TRY_ASSIGN(parsed, UnicodeCmap::parse(*bytes, limits));
    // An unusable map is remembered too (as no map), so that it is not parsed again.
    Result shared;
    if (parsed)
        shared = std::make_shared<const UnicodeCmap>(std::move(*parsed));
    if (key)
        unicode_cmaps.emplace(*key, shared);
    return shared;
}

Expected<std::shared_ptr<const CmapDecoder>, PdfError> Scanner::cached_cmap_decoder(
    const pdf::Object& encoding) {
    // A decoder is a pure function of the CMap object's identity or of the name.
    std::optional<PdfObjectId> key;
    // An indirect CMap is keyed by object id, and a name by its text in a second map. A direct
    // CMap dictionary or stream has neither key and is built on every call.
    if (encoding.is_ref())
        key = to_object_id(encoding.as_ref());
    if (key) {
        if (auto found = cmap_decoders.find(*key); found != cmap_decoders.end())
            return found->second;
    } else if (encoding.is_name()) {
        if (auto found = named_cmap_decoders.find(std::string(encoding.as_name()));
            found != named_cmap_decoders.end())
            return found->second;
    }
    // A resolution error returns uncached, so the next call tries again.
    DORV_TRY_ASSIGN(decoder, resolve_cmap_decoder(document, encoding, limits));
    auto shared = std::make_shared<const CmapDecoder>(std::move(decoder));
    if (key)
        cmap_decoders.emplace(*key, shared);
    else if (encoding.is_name())
        named_cmap_decoders.emplace(std::string(encoding.as_name()), shared);
    return shared;
}

Expected<bool, PdfError> Scanner::font_is_embedded(const pdf::Dictionary& font) {
    // Passes the Scanner's program_memo, so each indirect font file under each key is recognised
    // once for the Scanner's lifetime.
    return font_embedding::font_is_embedded(document, font, limits, &program_memo);
}

Expected<std::shared_ptr<CachedCffProgram>, PdfError> Scanner::cached_cff_program(
    const pdf::Object& source, const pdf::Stream& stream) {
    // Same pattern as the ToUnicode cache: indirect programs are cached by object id, direct ones
    // are built anew, and the bytes come from the counted stream cache.
    std::optional<PdfObjectId> key;
    if (source.is_ref()) {
        key = to_object_id(source.as_ref());
        if (auto found = cff_programs.find(*key); found != cff_programs.end())
            return found->second;
    }
    DORV_TRY_ASSIGN(bytes, cached_font_stream(source, stream));
    auto program = std::make_shared<CachedCffProgram>(bytes);
    if (key)
        cff_programs.emplace(*key, program);
    return program;
}

Expected<std::shared_ptr<CachedType1Program>, PdfError> Scanner::cached_type1_program(
    const pdf::Object& source, const pdf::Stream& stream) {
    // Type 1 counterpart of cached_cff_program, with its own map keyed by the same object ids.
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
    // Looks only at /FontFile. A missing descriptor or entry, or an entry that is not a stream,
    // gives a null pointer rather than an error.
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
    // The entry is passed on as stored, so an indirect font file reaches the Type 1 cache under
    // its object id.
    return cached_type1_program(*entry, stream->as_stream());
}

}  // namespace dorv::font_embedding
