/*
 * Decodes font streams under the safety limits and decides whether a font embeds a recognisable
 * program. A thread-local pointer names the innermost live FontStreamDecodes, whose memo (keyed by
 * stream address and cap) serves every decode here. cached_font_stream adds a per-object cache and
 * a running total on top of decode_font_stream. font_is_embedded walks the descriptor's FontFile
 * keys and asks valid_font_program, which picks the Type 1, sfnt or CFF test by key and /Subtype.
 */
#include "font_programs.h"

#include <limits>

#include "font_accessors.h"
#include "platform/sfnt/sfnt.h"

namespace dorv::font_embedding {

namespace {

PdfError font_decode_limit(const SafetyLimits& limits) {
    return PdfError(PdfError::FontDecodeLimit{limits.max_decoded_stream_size});
}

constexpr std::string_view kFontFileKeys[] = {"FontFile", "FontFile2", "FontFile3"};

bool valid_type1(std::string_view data) {
    // Both clear-text headers are in use: "%!PS-AdobeFont" and "%!FontType1".
    if ((data.starts_with("%!PS-AdobeFont") || data.starts_with("%!FontType1")) &&
        data.find("eexec") != std::string_view::npos)
        return true;
    // Otherwise the data must start with the bytes 0x80 0x01 and hold the pair 0x80 0x02 further
    // on. The clear-text form above needs one of its headers plus an eexec anywhere in the data.
    if (data.size() >= 2 && uint8_t(data[0]) == 0x80 && uint8_t(data[1]) == 0x01)
        return data.find("\x80\x02") != std::string_view::npos;
    return false;
}

thread_local FontStreamDecodes* innermost_decodes = nullptr;

}  // namespace

// Pushes this scope: the previous innermost scope is kept in outer_ and restored by the
// destructor, so scopes must end in the reverse order of their start, as locals do.
FontStreamDecodes::FontStreamDecodes() : outer_(innermost_decodes) {
    innermost_decodes = this;
}

FontStreamDecodes::~FontStreamDecodes() {
    innermost_decodes = outer_;
}

// Failures are memoised too, so a stream that failed to decode is not tried again within the
// scope. The same stream under another cap is a separate entry.
FontStreamDecodes::Decoded FontStreamDecodes::decode(const pdf::Document& document,
                                                     const pdf::Stream& stream, uint64_t cap) {
    FontStreamDecodes* memo = innermost_decodes;
    if (memo != nullptr) {
        if (auto found = memo->decoded_.find(Key{&stream, cap}); found != memo->decoded_.end())
            return found->second;
    }
    Decoded result;
    auto decoded = document.decode(stream, cap);
    if (decoded)
        result.bytes = std::make_shared<const std::string>(std::move(*decoded));
    else
        result.error = std::move(decoded).error();
    if (memo != nullptr)
        memo->decoded_.emplace(Key{&stream, cap}, result);
    return result;
}

// The memo's bytes are shared when the decode succeeded.
Expected<SharedBytes, PdfError> decode_font_stream(const pdf::Document& document,
                                                   const pdf::Stream& stream,
                                                   const SafetyLimits& limits) {
    auto decoded = FontStreamDecodes::decode(document, stream, limits.max_decoded_stream_size);
    if (decoded.bytes) {
        if (decoded.bytes->size() > limits.max_decoded_stream_size)
            return Unexpected(font_decode_limit(limits));
        return std::move(decoded.bytes);
    }
    // Example: with a cap of 1000, a filter that fails on 500 stored bytes yields those 500 bytes,
    // while a 2000-byte stored stream yields FontDecodeLimit.
    if (decoded.error.kind == pdf::DecodeError::Kind::CapExceeded ||
        stream.data().size() > limits.max_decoded_stream_size)
        return Unexpected(font_decode_limit(limits));
    return std::make_shared<const std::string>(stream.data());
}

Expected<SharedBytes, PdfError> cached_font_stream(const pdf::Document& document,
                                                   FontStreamCache& cache, uint64_t& total,
                                                   const pdf::Object& source,
                                                   const pdf::Stream& stream,
                                                   const SafetyLimits& limits) {
    // A direct stream has no object id to key the cache, so it bypasses both the cache and the
    // running total.
    if (!source.is_ref())
        return decode_font_stream(document, stream, limits);
    const PdfObjectId key = to_object_id(source.as_ref());
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    DORV_TRY_ASSIGN(shared, decode_font_stream(document, stream, limits));
    const uint64_t length = shared->size();
    // The first test stops total + length from wrapping. On refusal nothing is cached and total is
    // unchanged, so a later call for the same object decodes and fails again.
    if (length > std::numeric_limits<uint64_t>::max() - total ||
        total + length > limits.max_total_decoded_content_size)
        return Unexpected(
            PdfError(PdfError::TotalDecodedStreamLimit{limits.max_total_decoded_content_size}));
    total += length;
    cache.emplace(key, shared);
    return shared;
}

bool valid_sfnt(std::string_view bytes) {
    return sfnt::Font::open(bytes).has_value();
}

Expected<bool, PdfError> valid_font_program(const pdf::Document& document, std::string_view key,
                                            const pdf::Stream& stream, const SafetyLimits& limits) {
    const auto decoded =
        FontStreamDecodes::decode(document, stream, limits.max_decoded_stream_size);
    // Unlike decode_font_stream, a failed decode is not replaced by the stored bytes: apart from
    // the cap, it just means there is no valid program.
    if (!decoded.bytes) {
        if (decoded.error.kind == pdf::DecodeError::Kind::CapExceeded)
            return Unexpected(font_decode_limit(limits));
        return false;
    }
    const std::string& data = *decoded.bytes;
    if (data.size() > limits.max_decoded_stream_size)
        return Unexpected(font_decode_limit(limits));
    if (key == "FontFile")
        return valid_type1(data);
    if (key == "FontFile2")
        return valid_sfnt(data);
    // A FontFile3 program is judged by its stream's /Subtype: Type1C and CIDFontType0C need a CFF
    // header, and OpenType needs an sfnt directory. A missing or other subtype gives false.
    if (key == "FontFile3") {
        DORV_TRY_ASSIGN(subtype, resolved_name(document, stream.dict, "Subtype", limits));
        if (subtype && (*subtype == "Type1C" || *subtype == "CIDFontType0C") &&
            valid_cff_program(data))
            return true;
        return subtype && *subtype == "OpenType" && valid_sfnt(data);
    }
    return false;
}

Expected<bool, PdfError> font_is_embedded(const pdf::Document& document,
                                          const pdf::Dictionary& font, const SafetyLimits& limits,
                                          FontProgramMemo* memo) {
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    if (descriptor == nullptr)
        return false;
    // Keys are tried in the order FontFile, FontFile2, FontFile3, and the first valid program
    // answers true. A missing entry, or one that is not a stream, is skipped.
    for (size_t k = 0; k < std::size(kFontFileKeys); ++k) {
        const pdf::Object* value = descriptor->find(kFontFileKeys[k]);
        if (value == nullptr)
            continue;
        DORV_TRY_ASSIGN(stream, object_resolution::resolve_optional(document, *value,
                                                                    limits.max_reference_depth));
        if (stream == nullptr || !stream->is_stream())
            continue;
        std::optional<uint64_t> memo_key;
        if (memo != nullptr && value->is_ref()) {
            const pdf::ObjectRef ref = value->as_ref();
            // Object number from bit 18, generation from bit 2, and the key index k (0 to 2) in
            // the low two bits. Example: object 5, generation 0, FontFile2 gives 1310721.
            memo_key = (uint64_t{ref.number} << 18) | (uint64_t{ref.generation} << 2) | k;
            if (auto found = memo->valid.find(*memo_key); found != memo->valid.end()) {
                if (found->second)
                    return true;
                continue;
            }
        }
        DORV_TRY_ASSIGN(
            valid, valid_font_program(document, kFontFileKeys[k], stream->as_stream(), limits));
        if (memo_key)
            memo->valid.emplace(*memo_key, valid);
        if (valid)
            return true;
    }
    return false;
}

}  // namespace dorv::font_embedding
