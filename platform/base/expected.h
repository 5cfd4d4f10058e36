// A value or an error: the return type of every fallible operation. The
// standard library's std::expected is C++23; this is the small part of it we use.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace dorv {

template <typename E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }
    const E& error() const& { return error_; }

  private:
    E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

template <typename T, typename E>
class [[nodiscard]] Expected {
  public:
    Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    Expected(const T& value) : v_(std::in_place_index<0>, value) {}
    Expected(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <typename G>
    Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u).error()) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Reading the value of an error (or the error of a value) is a programming
    // fault: checked in debug builds.
    T& value() & {
        assert(has_value());
        return *std::get_if<0>(&v_);
    }
    const T& value() const& {
        assert(has_value());
        return *std::get_if<0>(&v_);
    }
    T&& value() && {
        assert(has_value());
        return std::move(*std::get_if<0>(&v_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(value()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!has_value());
        return *std::get_if<1>(&v_);
    }
    const E& error() const& {
        assert(!has_value());
        return *std::get_if<1>(&v_);
    }
    E&& error() && {
        assert(!has_value());
        return std::move(*std::get_if<1>(&v_));
    }

  private:
    std::variant<T, E> v_;
};

// Expected<void, E>: success carries nothing.
template <typename E>
class [[nodiscard]] Expected<void, E> {
  public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> u) : error_(std::in_place, std::move(u).error()) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    const E& error() const& {
        assert(!has_value());
        return *error_;
    }
    E&& error() && {
        assert(!has_value());
        return std::move(*error_);
    }

  private:
    std::optional<E> error_;
};

}  // namespace dorv

// Returns the error of an Expected from the enclosing function (whose return type
// is an Expected with the same error type) when it holds one; the argument is
// evaluated once. For a named Expected whose value is used afterwards:
//
//     auto resolved = resolve(document, value);
//     DORV_TRY(resolved);
//     use(*resolved);
#define DORV_TRY(...)                                                       \
    do {                                                                    \
        auto&& dorv_try_result_ = (__VA_ARGS__);                            \
        if (!dorv_try_result_)                                              \
            return ::dorv::Unexpected(std::move(dorv_try_result_).error()); \
    } while (false)

// Declares `name` bound to the value of an Expected expression, or returns its error
// from the enclosing function as DORV_TRY does:
//
//     DORV_TRY_ASSIGN(dictionary, resolve_dictionary(document, value));
//     use(dictionary);
#define DORV_TRY_ASSIGN(name, ...)                                      \
    auto name##_dorv_try_ = (__VA_ARGS__);                              \
    if (!name##_dorv_try_)                                              \
        return ::dorv::Unexpected(std::move(name##_dorv_try_).error()); \
    auto&& name = *std::move(name##_dorv_try_)
