// Error propagation for the walks of the annotation, action and form stages.
#pragma once

#include <utility>

// Evaluates an Expected; on error returns it from the enclosing function, otherwise
// binds the value to `name`.
#define DORV_IA_TRY(name, expression)                         \
    auto name##_result_ = (expression);                       \
    if (!name##_result_)                                      \
        return Unexpected(std::move(name##_result_).error()); \
    auto name = std::move(*name##_result_)

// Evaluates an Expected<void, ...>; on error returns it from the enclosing function.
#define DORV_IA_CHECK(expression)                                \
    do {                                                         \
        auto check_result_ = (expression);                       \
        if (!check_result_)                                      \
            return Unexpected(std::move(check_result_).error()); \
    } while (false)
