/*
 * Builds a PdfDocument summary from a parsed pdf::Document. Trailer facts (encryption,
 * permissions, ID, sorted keys) come first; unless the trailer holds an Encrypt key, normalize
 * then adds the Info entries, the catalog Metadata flags and parsed XMP, the output intents with
 * their ICC profile headers, the page count and, on request, a font tally. Each helper resolves
 * references with limits.max_reference_depth, and DORV_TRY sends any resolution error out of
 * normalize at once. Malformed content mostly becomes a flag or error text on the summary instead.
 * A stream that decodes past the size cap is the exception and ends the run with XmpDecodeLimit or
 * IccDecodeLimit.
 */
#include "model.h"

#include <algorithm>
#include <array>

#include "catalog.h"
#include "object_resolution.h"
#include "page_tree.h"
#include "platform/pdf/lex.h"
#include "platform/unicode/unicode.h"
#include "text.h"

namespace dorv::model {

namespace {

using object_resolution::contains_key;
using object_resolution::dictionary_based;
using object_resolution::resolve_optional;

constexpr std::string_view kMetadataMissing = "Metadata reference does not resolve to an object";
constexpr std::string_view kMetadataNotStream = "Metadata is not a stream";

// Borrows the UnexpectedObject message format so parse_error text reads like that error, without
// failing the call.
std::string unexpected_object_text(std::string_view what) {
    return PdfError(PdfError::UnexpectedObject{std::string(what)}).message();
}

}  // namespace

// Only a written reference yields an id; an inline value gives nullopt, even when it is a
// dictionary.
std::optional<PdfObjectId> reference_id(const pdf::Object& object) {
    if (!object.is_ref())
        return std::nullopt;
    return to_object_id(object.as_ref());
}

// The key's presence alone counts; its value is not examined.
bool encryption_status(const pdf::Document& document) {
    return contains_key(document.trailer(), "Encrypt");
}

// Reads P only through an indirect Encrypt entry; an inline encryption dictionary is skipped and
// goes to the fallback below.
std::optional<uint64_t> encryption_permissions(const pdf::Document& document) {
    // The encryption dictionary as the trailer names it, when it is an
    // indirect dictionary of the object map.
    if (const pdf::Object* encrypt = document.trailer().find("Encrypt");
        encrypt != nullptr && encrypt->is_ref()) {
        if (const pdf::Object* target = document.find(encrypt->as_ref());
            target != nullptr && target->is_dict()) {
            if (const pdf::Object* p = target->as_dict().find("P"); p != nullptr && p->is_int()) {
                // A negative P wraps modulo 2^64 in this conversion, so -4 becomes
                // 18446744073709551612.
                return static_cast<uint64_t>(p->as_int());
            }
        }
    }
    // Used only when the trailer path gave nothing and the document reports that it was decrypted.
    if (document.decrypted() && document.permissions()) {
        return static_cast<uint64_t>(*document.permissions());
    }
    return std::nullopt;
}

// The ID is kept only as exactly two direct strings, copied raw without text decoding. Any other
// length, an indirect ID or a non-string element drops it whole.
std::optional<std::vector<std::string>> extract_trailer_id(const pdf::Document& document) {
    const pdf::Object* id = document.trailer().find("ID");
    if (id == nullptr || !id->is_array())
        return std::nullopt;
    const pdf::Array& elements = id->as_array();
    if (elements.size() != 2 || !elements[0].is_string() || !elements[1].is_string()) {
        return std::nullopt;
    }
    return std::vector<std::string>{std::string(elements[0].as_string()),
                                    std::string(elements[1].as_string())};
}

namespace {

// The six Info keys whose text drops one trailing U+0000 and that accept any
// kind of value; the other three keep string values only.
bool is_descriptive_info_key(std::string_view key) {
    return key == "Title" || key == "Author" || key == "Subject" || key == "Keywords" ||
           key == "Creator" || key == "Producer";
}

}  // namespace

// Null gives nothing. For descriptive keys one trailing NUL is removed, so "Title\0" becomes
// "Title" but "Title\0\0" keeps one. A non-string CreationDate, ModDate or Trapped, such as the
// name /True, is dropped, while descriptive keys render any value through report_object_text.
std::optional<std::string> object_text(std::string_view key, const pdf::Object& object) {
    const bool descriptive = is_descriptive_info_key(key);
    if (object.is_null())
        return std::nullopt;
    if (object.is_string()) {
        std::string text = decode_text_string(object.as_string());
        if (descriptive && !text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
    if (!descriptive)
        return std::nullopt;
    return report_object_text(object);
}

Expected<void, PdfError> extract_info(const pdf::Document& document, const SafetyLimits& limits,
                                      PdfDocument& summary) {
    // Only these keys are read, in this order; any other Info key is ignored.
    static constexpr std::array<std::string_view, 9> kInfoKeys = {
        "Title",    "Author",       "Subject", "Keywords", "Creator",
        "Producer", "CreationDate", "ModDate", "Trapped"};
    const pdf::Object* info = document.trailer().find("Info");
    // A missing Info is a success that leaves summary.info untouched.
    if (info == nullptr)
        return {};
    // Recorded before resolution, so a reference that leads nowhere still reports its id.
    summary.info_object = reference_id(*info);
    auto resolved = resolve_optional(document, *info, limits.max_reference_depth);
    DORV_TRY(resolved);
    // An Info that resolves to nothing or to a non-dictionary still succeeds with no values.
    if (*resolved == nullptr || !(*resolved)->is_dict())
        return {};
    const pdf::Dictionary& dictionary = (*resolved)->as_dict();
    for (std::string_view key : kInfoKeys) {
        const pdf::Object* value = dictionary.find(key);
        if (value == nullptr)
            continue;
        // Every failure of an entry's chain, a too deep one included, only
        // drops that entry.
        auto target = object_resolution::resolve(document, *value, limits.max_reference_depth);
        if (!target)
            continue;
        if (auto text = object_text(key, **target)) {
            summary.info.values[std::string(key)] = std::move(*text);
        }
    }
    return {};
}

Expected<CatalogMetadataStream, PdfError> inspect_catalog_metadata(const pdf::Document& document,
                                                                   const pdf::Dictionary& catalog,
                                                                   const SafetyLimits& limits) {
    // Flags fill in step by step; once a check fails, every later flag keeps its default.
    CatalogMetadataStream flags;
    const pdf::Object* metadata = catalog.find("Metadata");
    if (metadata == nullptr)
        return flags;
    // Set before resolution, so a dangling Metadata gives present true and is_stream false.
    flags.present = true;
    auto resolved = resolve_optional(document, *metadata, limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_stream())
        return flags;
    const pdf::Dictionary& dictionary = (*resolved)->as_stream().dict;
    flags.is_stream = true;
    flags.type_is_metadata = dictionary.type_name() == "Metadata";
    const pdf::Object* subtype = dictionary.find("Subtype");
    // Subtype must be a direct name; a reference here is not followed and counts as false.
    flags.subtype_is_xml = subtype != nullptr && subtype->is_name() && subtype->as_name() == "XML";
    flags.has_filter = contains_key(dictionary, "Filter");
    return flags;
}

// Unlike inspect_catalog_metadata, a missing or non-stream Metadata becomes parse_error text here,
// not just a flag.
Expected<XmpExtraction, PdfError> extract_xmp(const pdf::Document& document,
                                              const pdf::Dictionary& catalog,
                                              const SafetyLimits& limits) {
    XmpExtraction extraction;
    const pdf::Object* metadata = catalog.find("Metadata");
    if (metadata == nullptr)
        return extraction;
    extraction.object_id = reference_id(*metadata);
    auto resolved = resolve_optional(document, *metadata, limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr) {
        extraction.parse_error = unexpected_object_text(kMetadataMissing);
        return extraction;
    }
    if (!(*resolved)->is_stream()) {
        extraction.parse_error = unexpected_object_text(kMetadataNotStream);
        return extraction;
    }
    auto decoded = document.decode((*resolved)->as_stream(), limits.max_decoded_stream_size);
    if (!decoded) {
        // Only cap overflow is fatal and aborts normalize; any other decode failure becomes text
        // on the extraction.
        if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
            return Unexpected(PdfError(PdfError::XmpDecodeLimit{decoded.error().text}));
        }
        extraction.parse_error = "could not decode XMP stream: " + decoded.error().text;
        return extraction;
    }
    auto xmp = metadata::parse_xmp(*decoded);
    if (xmp) {
        extraction.xmp = std::move(*xmp);
    } else {
        // A parse failure leaves xmp empty and stores its message instead.
        extraction.parse_error = std::move(xmp).error();
    }
    return extraction;
}

// Returns nullopt unless Filter is exactly the single name ASCIIHexDecode, so a filter array or
// any other filter counts as not applicable rather than failed. Whitespace is skipped, '>' ends
// the data, and any other non-hex byte fails. Example: "4A 6>" gives 0x4A, then the lone 6 is
// padded to 0x60.
std::optional<Expected<std::string, std::string>> decode_ascii_hex_stream(
    const pdf::Stream& stream, uint64_t maximum_decoded_size) {
    const pdf::Object* filter = stream.dict.find("Filter");
    if (filter == nullptr || !filter->is_name() || filter->as_name() != "ASCIIHexDecode") {
        return std::nullopt;
    }
    using Result = Expected<std::string, std::string>;
    const std::string_view data = stream.data();
    std::string out;
    // Two hex digits make one byte, so half the input length bounds the output; the cap keeps a
    // huge stream from reserving more than is allowed.
    out.reserve(std::min<uint64_t>(data.size() / 2, maximum_decoded_size));
    const std::string limit_text = "decoded stream exceeds configured limit of " +
                                   std::to_string(maximum_decoded_size) + " bytes";
    int high = -1;
    for (const char c : data) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
            continue;
        if (c == '>')
            break;
        const int nibble = pdf::lex::hex_value(static_cast<unsigned char>(c));
        if (nibble < 0)
            return Result(Unexpected(std::string("invalid ASCII hexadecimal stream")));
        if (high < 0) {
            high = nibble;
            continue;
        }
        // Checked before each push: with a limit of 1, "4142" keeps 0x41 and then fails on the
        // second byte.
        if (out.size() >= maximum_decoded_size)
            return Result(Unexpected(limit_text));
        out.push_back(static_cast<char>((high << 4) | nibble));
        high = -1;
    }
    // An odd final digit is treated as if a 0 followed it.
    if (high >= 0) {
        if (out.size() >= maximum_decoded_size)
            return Result(Unexpected(limit_text));
        out.push_back(static_cast<char>(high << 4));
    }
    return Result(std::move(out));
}

namespace {

// The header of an output profile stream, or the text of why it could not be decoded.
Expected<OutputProfileRead, PdfError> read_output_profile(
    const pdf::Document& document, const pdf::Stream& stream, const SafetyLimits& limits,
    icc_header::IccProfileDecodes* profile_decodes) {
    // A cap overflow returns before profile_decodes is touched. Any other failure records the main
    // decoder's text in profile_decodes, even when the ASCIIHex fallback later succeeds.
    // try_emplace keeps an entry already stored for the same stream.
    OutputProfileRead read;
    auto decoded = document.decode(stream, limits.max_decoded_stream_size);
    if (decoded) {
        read.header = icc_header::IccHeader::parse(*decoded);
        if (profile_decodes != nullptr)
            profile_decodes->try_emplace(&stream,
                                         icc_header::IccProfileDecode{read.header, std::nullopt});
        return read;
    }
    if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
        return Unexpected(PdfError(PdfError::IccDecodeLimit{decoded.error().text}));
    }
    if (profile_decodes != nullptr)
        profile_decodes->try_emplace(
            &stream, icc_header::IccProfileDecode{std::nullopt, decoded.error().text});
    constexpr std::string_view kPrefix = "could not decode ICC output profile stream: ";
    // Tried only after the main decoder failed. When the fallback applies, its own result replaces
    // the main decoder's error text in read.
    auto fallback = decode_ascii_hex_stream(stream, limits.max_decoded_stream_size);
    if (!fallback) {
        read.decode_error = std::string(kPrefix) + decoded.error().text;
    } else if (!*fallback) {
        read.decode_error = std::string(kPrefix) + fallback->error();
    } else {
        read.header = icc_header::IccHeader::parse(**fallback);
    }
    return read;
}

}  // namespace

Expected<OutputIntentSummary, PdfError> inspect_output_intent(
    const pdf::Document& document, const pdf::Object& element, const SafetyLimits& limits,
    OutputProfileReads& profiles, icc_header::IccProfileDecodes* profile_decodes) {
    const uint64_t depth = limits.max_reference_depth;
    OutputIntentSummary entry;
    // Recorded before resolution, like the Info and Metadata ids.
    entry.object_id = reference_id(element);
    auto resolved = resolve_optional(document, element, depth);
    DORV_TRY(resolved);
    const pdf::Dictionary* dictionary = *resolved ? dictionary_based(**resolved) : nullptr;
    // An element that resolves to nothing, or to nothing dictionary_based accepts, yields an entry
    // carrying only object_id.
    if (dictionary == nullptr)
        return entry;
    entry.is_dictionary_based = true;

    if (const pdf::Object* s = dictionary->find("S")) {
        entry.subtype_present = true;
        auto subtype = resolve_optional(document, *s, depth);
        DORV_TRY(subtype);
        // A missing target falls back to the value as written.
        const pdf::Object* value = *subtype ? *subtype : s;
        if (value->is_name())
            entry.subtype = signature(value->as_name());
    }
    // Only the key's presence is noted; its value is never resolved.
    entry.dest_output_profile_ref_present = contains_key(*dictionary, "DestOutputProfileRef");

    const pdf::Object* profile = dictionary->find("DestOutputProfile");
    if (profile == nullptr)
        return entry;
    entry.dest_output_profile_present = true;
    // Set before resolution, so a dangling profile reference still reports its id but leaves
    // is_stream false.
    entry.dest_output_profile_id = reference_id(*profile);
    auto profile_object = resolve_optional(document, *profile, depth);
    DORV_TRY(profile_object);
    if (*profile_object == nullptr || !(*profile_object)->is_stream())
        return entry;
    entry.dest_output_profile_is_stream = true;
    const pdf::Stream& stream = (*profile_object)->as_stream();
    // The cache is keyed by stream address, so two intents resolving to the same stream reuse one
    // read, its decode_error included.
    auto found = profiles.find(&stream);
    if (found == profiles.end()) {
        auto made = read_output_profile(document, stream, limits, profile_decodes);
        // A cap overflow here aborts the whole output intents extraction.
        DORV_TRY(made);
        found = profiles.emplace(&stream, std::move(*made)).first;
    }
    entry.dest_output_profile_header = found->second.header;
    entry.dest_output_profile_decode_error = found->second.decode_error;
    return entry;
}

Expected<OutputIntentsSummary, PdfError> extract_output_intents(
    const pdf::Document& document, const pdf::Dictionary& catalog, const SafetyLimits& limits,
    icc_header::IccProfileDecodes* profile_decodes) {
    OutputIntentsSummary summary;
    const pdf::Object* intents = catalog.find("OutputIntents");
    if (intents == nullptr)
        return summary;
    summary.present = true;
    auto resolved = resolve_optional(document, *intents, limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_array())
        return summary;
    summary.is_array = true;
    // Intents that share one profile stream decode it once.
    OutputProfileReads profiles;
    for (const pdf::Object& element : (*resolved)->as_array()) {
        // An error on any element discards every entry already gathered.
        auto entry = inspect_output_intent(document, element, limits, profiles, profile_decodes);
        DORV_TRY(entry);
        summary.entries.push_back(std::move(*entry));
    }
    return summary;
}

// A font counts as embedded when its descriptor dictionary has FontFile, FontFile2 or FontFile3,
// whatever their values. A missing descriptor, one that resolves to nothing or one that resolves
// to a stream gives false.
Expected<bool, PdfError> font_is_embedded(const pdf::Document& document,
                                          const pdf::Dictionary& font, const SafetyLimits& limits) {
    const pdf::Object* descriptor = font.find("FontDescriptor");
    if (descriptor == nullptr)
        return false;
    auto resolved = resolve_optional(document, *descriptor, limits.max_reference_depth);
    DORV_TRY(resolved);
    if (*resolved == nullptr || !(*resolved)->is_dict())
        return false;
    const pdf::Dictionary& dictionary = (*resolved)->as_dict();
    return dictionary.contains("FontFile") || dictionary.contains("FontFile2") ||
           dictionary.contains("FontFile3");
}

Expected<FontSummary, PdfError> summarize_fonts(const pdf::Document& document,
                                                const SafetyLimits& limits) {
    FontSummary fonts;
    // Scans every object in the map, not only fonts reachable from pages, and counts each
    // dictionary-based object typed Font.
    for (const auto& [ref, object] : document.objects()) {
        const pdf::Dictionary* dictionary = dictionary_based(object);
        if (dictionary == nullptr || dictionary->type_name() != "Font")
            continue;
        ++fonts.total;
        auto embedded = font_is_embedded(document, *dictionary, limits);
        // A resolution error on any one font aborts the whole tally.
        DORV_TRY(embedded);
        if (*embedded)
            ++fonts.embedded;
    }
    return fonts;
}

Expected<PdfDocument, PdfError> PdfDocument::normalize(
    const pdf::Document& document, const SafetyLimits& limits, std::optional<uint64_t> page_count,
    bool include_font_summary, icc_header::IccProfileDecodes* profile_decodes) {
    PdfDocument summary;
    summary.catalog_reference = catalog::root_reference_id(document);

    const bool trailer_encrypted = encryption_status(document);
    // True when the trailer names Encrypt or the document was decrypted; only the trailer case
    // stops the reading below.
    summary.encrypted = trailer_encrypted || document.decrypted();
    // Prefers the trailer's indirect Encrypt reference, else the decrypted document's own
    // encryption id.
    if (const pdf::Object* encrypt = document.trailer().find("Encrypt");
        encrypt != nullptr && encrypt->is_ref()) {
        summary.encryption_dictionary_object = to_object_id(encrypt->as_ref());
    } else if (document.decrypted() && document.encryption_id()) {
        summary.encryption_dictionary_object = to_object_id(*document.encryption_id());
    }
    summary.encryption_permissions = model::encryption_permissions(document);

    // Keys are made valid UTF-8 and then sorted, so the list does not depend on trailer order.
    for (const auto& [key, value] : document.trailer()) {
        summary.trailer_keys.push_back(unicode::to_valid_utf8(key));
    }
    std::sort(summary.trailer_keys.begin(), summary.trailer_keys.end());
    summary.trailer_id = extract_trailer_id(document);

    // Returns with catalog_present, page_count, Info, XMP and output intents left at their
    // defaults.
    if (trailer_encrypted) {
        // Nothing beyond the trailer can be read.
        summary.version = document.version();
        summary.object_count = document.object_count();
        summary.encrypted_content_unavailable = true;
        return summary;
    }

    // A catalog resolution error aborts; a catalog that is simply absent continues with *catalog
    // empty.
    auto catalog = catalog::resolve_catalog(document, limits);
    DORV_TRY(catalog);

    // Info hangs off the trailer, so it is read even when there is no catalog.
    DORV_TRY(extract_info(document, limits, summary));
    if (*catalog) {
        const pdf::Dictionary& dictionary = *(*catalog)->dictionary;
        auto flags = inspect_catalog_metadata(document, dictionary, limits);
        DORV_TRY(flags);
        summary.catalog_metadata = *flags;

        auto xmp = extract_xmp(document, dictionary, limits);
        DORV_TRY(xmp);
        summary.xmp = std::move(xmp->xmp);
        summary.xmp_object = xmp->object_id;
        summary.xmp_parse_error = std::move(xmp->parse_error);

        auto intents = extract_output_intents(document, dictionary, limits, profile_decodes);
        DORV_TRY(intents);
        summary.output_intents_summary = std::move(*intents);
    }

    // A page_count from the caller takes priority over walking the page tree; with neither source,
    // page_count keeps its default.
    if (page_count) {
        summary.page_count = *page_count;
    } else if (*catalog) {
        auto pages = page_tree::collect_pages(document, *(*catalog)->dictionary, limits);
        DORV_TRY(pages);
        summary.page_count = pages->size();
    }

    summary.version = document.version();
    // The font scan walks the whole object map, so it runs only on request.
    if (include_font_summary) {
        auto fonts = summarize_fonts(document, limits);
        DORV_TRY(fonts);
        summary.fonts = *fonts;
    }
    summary.object_count = document.object_count();
    summary.catalog_present = catalog->has_value();
    summary.encrypted_content_unavailable = false;
    return summary;
}

}  // namespace dorv::model
