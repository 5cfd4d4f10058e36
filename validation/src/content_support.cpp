#include "content_support.h"

#include <limits>
#include <utility>

namespace dorv::content_support {

namespace {

PdfError content_decode_limit(uint64_t limit) { return PdfError::ContentDecodeLimit{limit}; }

PdfError page_is_not_a_dictionary() {
    return PdfError::UnexpectedObject{"page is not a dictionary"};
}

}  // namespace

// Seam: the content executor is not written yet. Until it is, the pass checks that every
// page is a dictionary and decodes each page's content streams through the run's cache
// (so the decode limits already apply), and records nothing else.
Expected<ContentExecutionSummary, PdfError> execute_content(
    const pdf::Document& document, std::span<const PageEntry> pages, DecodedStreamCache& cache,
    const TaggedTextLanguage& /*tagged_text_language*/, const SafetyLimits& limits) {
    ContentExecutionSummary summary;
    uint64_t total = 0;
    for (const PageEntry& page : pages) {
        const pdf::Dictionary* dictionary = page.resolve(document);
        if (dictionary == nullptr) return Unexpected(page_is_not_a_dictionary());
        if (const pdf::Object* contents = dictionary->find("Contents")) {
            auto checked = check_content_streams(document, *contents, cache, limits, total, 0);
            if (!checked) return Unexpected(std::move(checked).error());
        }
    }
    summary.decoded_content_bytes = total;
    return summary;
}

Expected<std::shared_ptr<const std::string>, PdfError> decode_content_stream_cached(
    const pdf::Document& document, const pdf::Stream& stream,
    std::optional<PdfObjectId> object_id, DecodedStreamCache& cache,
    uint64_t max_decoded_stream_size, uint64_t max_total_decoded_content_size,
    uint64_t& running_total) {
    if (object_id) {
        if (auto found = cache.find(*object_id); found != cache.end()) return found->second;
    }
    std::string bytes;
    auto decoded = document.decode(stream, max_decoded_stream_size);
    if (decoded) {
        bytes = std::move(*decoded);
    } else if (decoded.error().kind == pdf::DecodeError::Kind::CapExceeded) {
        return Unexpected(content_decode_limit(max_decoded_stream_size));
    } else {
        // Undecodable content is executed as it stands.
        if (stream.data().size() > max_decoded_stream_size) {
            return Unexpected(content_decode_limit(max_decoded_stream_size));
        }
        bytes.assign(stream.data());
    }
    const uint64_t length = bytes.size();
    if (length > max_decoded_stream_size) {
        return Unexpected(content_decode_limit(max_decoded_stream_size));
    }
    if (length > std::numeric_limits<uint64_t>::max() - running_total ||
        running_total + length > max_total_decoded_content_size) {
        return Unexpected(
            PdfError(PdfError::TotalContentDecodeLimit{max_total_decoded_content_size}));
    }
    running_total += length;
    auto buffer = std::make_shared<const std::string>(std::move(bytes));
    if (object_id) cache[*object_id] = buffer;
    return buffer;
}

Expected<void, PdfError> check_content_streams(const pdf::Document& document,
                                               const pdf::Object& contents,
                                               DecodedStreamCache& cache,
                                               const SafetyLimits& limits,
                                               uint64_t& running_total, uint64_t depth) {
    if (depth > limits.max_reference_depth) {
        return Unexpected(PdfError(PdfError::ReferenceDepth{limits.max_reference_depth}));
    }
    std::optional<PdfObjectId> object_id;
    if (contents.is_ref()) object_id = to_object_id(contents.as_ref());
    auto resolved =
        object_resolution::resolve_optional(document, contents, limits.max_reference_depth);
    if (!resolved) return Unexpected(std::move(resolved).error());
    const pdf::Object* value = *resolved;
    if (value == nullptr) return {};
    if (value->is_array()) {
        for (const pdf::Object& element : value->as_array()) {
            auto checked =
                check_content_streams(document, element, cache, limits, running_total, depth + 1);
            if (!checked) return checked;
        }
        return {};
    }
    if (value->is_stream()) {
        auto decoded = decode_content_stream_cached(
            document, value->as_stream(), object_id, cache, limits.max_decoded_stream_size,
            limits.max_total_decoded_content_size, running_total);
        if (!decoded) return Unexpected(std::move(decoded).error());
    }
    return {};
}

Expected<void, PdfError> check_content_limits(const pdf::Document& document,
                                              std::span<const PageEntry> pages,
                                              const SafetyLimits& limits) {
    DecodedStreamCache cache;
    uint64_t total = 0;
    for (const PageEntry& page : pages) {
        const pdf::Dictionary* dictionary = page.resolve(document);
        if (dictionary == nullptr) return Unexpected(page_is_not_a_dictionary());
        const pdf::Object* contents = dictionary->find("Contents");
        if (contents == nullptr) continue;
        auto checked = check_content_streams(document, *contents, cache, limits, total, 0);
        if (!checked) return checked;
    }
    return {};
}

}  // namespace dorv::content_support
