// Shared by the content-stage sources only: the small helpers every part of content
// execution uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "error.h"
#include "object_id.h"
#include "object_resolution.h"
#include "platform/base/expected.h"
#include "platform/base/saturating.h"
#include "platform/pdf/document.h"
#include "safety_limits.h"

namespace dorv::content_support::detail {

inline PdfError reference_depth(uint64_t limit) {
    return PdfError::ReferenceDepth{limit};
}

// What content reached again under a context of its own may repeat (the context paths
// of the run memo, streams joined again, /Contents arrays walked again) is held to
// max_form_invocations, and to this many whatever the limits say: under unlimited() it
// would otherwise grow with the number of paths, 2^n for n levels of sharing.
constexpr uint64_t kMaxContextPaths = 100'000;

inline uint64_t context_path_bound(const SafetyLimits& limits) {
    return std::min(limits.max_form_invocations, kMaxContextPaths);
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
// the document is large. Anything else, or a missing object, is skipped. Arrays that
// list an array twice over, level after level, would list 2^n streams: the elements of
// arrays walked again are held to context_path_bound (the form-invocation limit error
// beyond), so that the walk grows with what the file holds.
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
    std::unordered_set<const pdf::Array*> walked;
    uint64_t walked_again = 0;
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
            if (!walked.insert(&elements).second) {
                walked_again = saturating_add(walked_again, uint64_t{elements.size()});
                if (const uint64_t bound = context_path_bound(limits); walked_again > bound)
                    return Unexpected(PdfError(PdfError::FormInvocationLimit{bound}));
            }
            for (size_t i = elements.size(); i-- > 0;)
                work.push_back({&elements[i], item.depth + 1});
        } else if (value->is_stream()) {
            DORV_TRY(visit(value->as_stream(), stream_id, item.depth));
        }
    }
    return {};
}

}  // namespace dorv::content_support::detail
