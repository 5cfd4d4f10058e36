// Shared by the content-stage sources only: the small helpers every part of content
// execution uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "object_id.h"
#include "object_resolution.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::content_support::detail {

inline PdfError reference_depth(uint64_t limit) {
    return PdfError::ReferenceDepth{limit};
}

// An operator of at most three bytes as one number (its length, then its bytes), for
// switching on operators.
constexpr uint32_t operator_key(std::string_view op) {
    uint32_t key = static_cast<uint32_t>(op.size());
    for (const char c : op)
        key = (key << 8) | static_cast<uint8_t>(c);
    return key;
}

// "{a}/{b}"
inline std::string join_context(std::string_view context, std::string_view segment) {
    std::string out;
    out.reserve(context.size() + 1 + segment.size());
    out.append(context);
    out.push_back('/');
    out.append(segment);
    return out;
}

// Calls visit(stream, identity of the reference it came through, depth) for every
// content stream of one /Contents value (a reference, a stream or an array), in array
// order. A work list in place of recursion: a chain of indirect arrays may be as long as
// the document is large. Anything else, or a missing object, is skipped.
template <typename Visit>
Expected<void, PdfError> for_each_content_stream(const pdf::Document& document,
                                                 const pdf::Object& contents,
                                                 const SafetyLimits& limits, uint64_t depth,
                                                 Visit&& visit) {
    struct Item {
        const pdf::Object* object;
        uint64_t depth;
    };
    std::vector<Item> work{{&contents, depth}};
    while (!work.empty()) {
        const Item item = work.back();
        work.pop_back();
        if (item.depth > limits.max_reference_depth) {
            return Unexpected(reference_depth(limits.max_reference_depth));
        }
        std::optional<PdfObjectId> stream_id;
        if (item.object->is_ref())
            stream_id = to_object_id(item.object->as_ref());
        DORV_TRY_ASSIGN(value, object_resolution::resolve_optional(document, *item.object,
                                                                   limits.max_reference_depth));
        if (value == nullptr)
            continue;
        if (value->is_array()) {
            const pdf::Array& elements = value->as_array();
            for (size_t i = elements.size(); i-- > 0;)
                work.push_back({&elements[i], item.depth + 1});
        } else if (value->is_stream()) {
            DORV_TRY(visit(value->as_stream(), stream_id, item.depth));
        }
    }
    return {};
}

}  // namespace dorv::content_support::detail
