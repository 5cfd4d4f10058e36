// The fatal conditions of a validation (PdfError) and the error of one call
// (ValidationError). Every fallible operation of the validator returns its value or a
// PdfError; the driver wraps it in a ValidationError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "platform/pdf/filters.h"

namespace dorv {

// An error reported by the PDF object reader or another decoder. The reader's refusal
// to decode a stream beyond the size cap it was given is a safety-limit breach, not a
// parse failure, so it is marked as such.
struct ParseFailure {
    std::string text;
    bool is_decode_limit = false;

    // The reader's error for a stream whose decoded output would exceed the cap. Its
    // text is the same as for every other decompression failure.
    static ParseFailure decode_limit() { return {std::string(pdf::kDecodeFailureText), true}; }

    friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
};

class PdfError {
public:
    struct InputTooLarge {
        uint64_t actual = 0;
        uint64_t limit = 0;
        friend bool operator==(const InputTooLarge&, const InputTooLarge&) = default;
    };
    struct Parse {
        ParseFailure error;
        friend bool operator==(const Parse&, const Parse&) = default;
    };
    struct TooManyObjects {
        uint64_t actual = 0;
        uint64_t limit = 0;
        friend bool operator==(const TooManyObjects&, const TooManyObjects&) = default;
    };
    struct ReferenceDepth {
        uint64_t limit = 0;
        friend bool operator==(const ReferenceDepth&, const ReferenceDepth&) = default;
    };
    // `what` is one of the fixed texts "missing indirect object", "page is not a
    // dictionary".
    struct UnexpectedObject {
        std::string what;
        friend bool operator==(const UnexpectedObject&, const UnexpectedObject&) = default;
    };
    struct XmpDecodeLimit {
        std::string text;
        friend bool operator==(const XmpDecodeLimit&, const XmpDecodeLimit&) = default;
    };
    struct IccDecodeLimit {
        std::string text;
        friend bool operator==(const IccDecodeLimit&, const IccDecodeLimit&) = default;
    };
    struct ContentDecodeLimit {
        uint64_t limit = 0;
        friend bool operator==(const ContentDecodeLimit&, const ContentDecodeLimit&) = default;
    };
    struct TotalContentDecodeLimit {
        uint64_t limit = 0;
        friend bool operator==(const TotalContentDecodeLimit&,
                               const TotalContentDecodeLimit&) = default;
    };
    struct TotalDecodedStreamLimit {
        uint64_t limit = 0;
        friend bool operator==(const TotalDecodedStreamLimit&,
                               const TotalDecodedStreamLimit&) = default;
    };
    struct FormInvocationLimit {
        uint64_t limit = 0;
        friend bool operator==(const FormInvocationLimit&, const FormInvocationLimit&) = default;
    };
    struct TableSpanLimit {
        uint64_t actual = 0;
        uint64_t limit = 0;
        friend bool operator==(const TableSpanLimit&, const TableSpanLimit&) = default;
    };
    struct TableGridLimit {
        uint64_t rows = 0;
        uint64_t columns = 0;
        uint64_t max_rows = 0;
        uint64_t max_columns = 0;
        uint64_t max_cells = 0;
        friend bool operator==(const TableGridLimit&, const TableGridLimit&) = default;
    };
    struct UnicodeCmapMappingLimit {
        uint64_t actual = 0;
        uint64_t limit = 0;
        friend bool operator==(const UnicodeCmapMappingLimit&,
                               const UnicodeCmapMappingLimit&) = default;
    };
    struct FontDecodeLimit {
        uint64_t limit = 0;
        friend bool operator==(const FontDecodeLimit&, const FontDecodeLimit&) = default;
    };
    struct XfaDecodeLimit {
        uint64_t limit = 0;
        friend bool operator==(const XfaDecodeLimit&, const XfaDecodeLimit&) = default;
    };

    // The alternatives in their fixed order (index() 0 to 15).
    using Variant = std::variant<InputTooLarge, Parse, TooManyObjects, ReferenceDepth,
                                 UnexpectedObject, XmpDecodeLimit, IccDecodeLimit,
                                 ContentDecodeLimit, TotalContentDecodeLimit,
                                 TotalDecodedStreamLimit, FormInvocationLimit, TableSpanLimit,
                                 TableGridLimit, UnicodeCmapMappingLimit, FontDecodeLimit,
                                 XfaDecodeLimit>;

    template <typename T>
        requires std::is_constructible_v<Variant, T&&> &&
                 (!std::is_same_v<std::remove_cvref_t<T>, PdfError>)
    PdfError(T&& alternative) : value_(std::forward<T>(alternative)) {}

    const Variant& value() const { return value_; }
    std::size_t index() const { return value_.index(); }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }

    // The fixed English message, always valid UTF-8.
    std::string message() const;

    // Limit breaches (including the reader's decoded-size cap inside Parse), as opposed
    // to input that is malformed or of an unexpected type.
    bool is_safety_limit() const;

    friend bool operator==(const PdfError&, const PdfError&) = default;

private:
    Variant value_;
};

std::string to_string(const PdfError& error);

enum class ValidationErrorKind : uint8_t {
    InputIo,
    Parser,
    SafetyLimit,
    Profile,
};

class ValidationError {
public:
    // The operating system's error while reading the input. `text` is the system's
    // description followed by " (os error N)", or a fixed text for errors raised before
    // any system call; `os_error` is the error number (0 for those).
    struct InputIo {
        int os_error = 0;
        std::string text;
        friend bool operator==(const InputIo&, const InputIo&) = default;
    };
    struct Pdf {
        PdfError error;
        friend bool operator==(const Pdf&, const Pdf&) = default;
    };
    struct MissingProfileDeclaration {
        friend bool operator==(const MissingProfileDeclaration&,
                               const MissingProfileDeclaration&) = default;
    };
    struct InvalidProfileDeclaration {
        std::string text;
        friend bool operator==(const InvalidProfileDeclaration&,
                               const InvalidProfileDeclaration&) = default;
    };

    using Variant =
        std::variant<InputIo, Pdf, MissingProfileDeclaration, InvalidProfileDeclaration>;

    template <typename T>
        requires std::is_constructible_v<Variant, T&&> &&
                 (!std::is_same_v<std::remove_cvref_t<T>, ValidationError>)
    ValidationError(T&& alternative) : value_(std::forward<T>(alternative)) {}
    // Every fallible step's PdfError converts directly.
    ValidationError(PdfError error) : value_(Pdf{std::move(error)}) {}

    const Variant& value() const { return value_; }
    std::size_t index() const { return value_.index(); }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }

    // The carried PdfError, or null for the other variants.
    const PdfError* pdf_error() const;

    ValidationErrorKind kind() const;

    // Text form, always valid UTF-8.
    std::string message() const;

    friend bool operator==(const ValidationError&, const ValidationError&) = default;

private:
    Variant value_;
};

std::string to_string(const ValidationError& error);

}  // namespace dorv
