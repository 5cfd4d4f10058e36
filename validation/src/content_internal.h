// Shared by the content-stage sources only: error propagation and the small helpers
// every part of content execution uses.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "error.h"
#include "platform/base/expected.h"

// Returns the error of an Expected expression from the enclosing function.
#define DORV_CONTENT_TRY(expression)                                            \
    do {                                                                        \
        auto&& dorv_content_result_ = (expression);                             \
        if (!dorv_content_result_)                                              \
            return ::dorv::Unexpected(std::move(dorv_content_result_).error()); \
    } while (0)

#define DORV_CONTENT_CONCAT_INNER(a, b) a##b
#define DORV_CONTENT_CONCAT(a, b) DORV_CONTENT_CONCAT_INNER(a, b)

// Declares `name` with the value of an Expected expression, or returns its error.
#define DORV_CONTENT_ASSIGN(name, expression) \
    DORV_CONTENT_ASSIGN_IMPL(name, DORV_CONTENT_CONCAT(dorv_content_value_, __LINE__), expression)
#define DORV_CONTENT_ASSIGN_IMPL(name, holder, expression)    \
    auto holder = (expression);                               \
    if (!holder)                                              \
        return ::dorv::Unexpected(std::move(holder).error()); \
    auto name = std::move(*holder)

namespace dorv::content_support::detail {

inline PdfError reference_depth(uint64_t limit) {
    return PdfError::ReferenceDepth{limit};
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

}  // namespace dorv::content_support::detail
