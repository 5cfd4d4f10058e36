/*
 * Tests that every PdfError alternative renders one exact message and is classed as either a
 * safety limit or a parser error, and that wrapping it in a ValidationError keeps that message and
 * turns the class into a kind. every_variant holds one case per alternative, in variant order, so
 * the main test checks both the text and the order of the alternatives. Adding or reordering an
 * alternative therefore means editing the table. Further tests cover a flagged decode cap inside
 * Parse, UTF-8 repair of carried text, ValidationError's own alternatives, and carrying errors
 * through Expected.
 */
#include "error.h"

#include <gtest/gtest.h>

#include "platform/base/expected.h"

#include <string>
#include <vector>

namespace dorv {
namespace {

using E = PdfError;
using K = ValidationErrorKind;

// One expected rendering: the error, the exact message it must produce, and whether
// is_safety_limit must return true.
struct ErrorCase {
    PdfError error;
    std::string message;
    bool safety_limit;
};

// Entries must follow the order of PdfError::Variant, because the test compares each position with
// error.index(). Edge values such as the largest 64-bit count and zero or one-byte limits check
// that numbers are printed in full.
std::vector<ErrorCase> every_variant() {
    return {
        {E::InputTooLarge{300, 200}, "input is 300 bytes, exceeding the 200-byte limit", true},
        {E::Parse{{"bad xref", false}}, "PDF parser rejected the input: bad xref", false},
        {E::TooManyObjects{1000001, 1000000},
         "PDF contains 1000001 objects, exceeding the 1000000-object limit", true},
        {E::ReferenceDepth{256}, "reference chain exceeds the configured depth of 256", true},
        {E::UnexpectedObject{"missing indirect object"},
         "required object has an unexpected type: missing indirect object", false},
        {E::XmpDecodeLimit{"couldn't decompress stream"},
         "XMP metadata stream exceeds the decoded-size limit: couldn't decompress stream", true},
        {E::IccDecodeLimit{"couldn't decompress stream"},
         "ICC profile stream exceeds the decoded-size limit: couldn't decompress stream", true},
        {E::ContentDecodeLimit{33554432},
         "a content stream exceeds the decoded-size limit of 33554432 bytes", true},
        {E::TotalContentDecodeLimit{268435456},
         "content streams exceed the total decoded-size limit of 268435456 bytes", true},
        {E::TotalDecodedStreamLimit{7},
         "decoded content and retained font streams exceed the total decoded-size limit of 7 "
         "bytes",
         true},
        {E::FormInvocationLimit{10000},
         "Form XObject invocations exceed the configured limit of 10000", true},
        {E::TableSpanLimit{2048, 1024},
         "table cell span 2048 exceeds the configured 1024 span limit", true},
        {E::TableGridLimit{3, 4, 1, 2, 5},
         "table grid dimensions 3x4 violate configured limits: at most 1 rows, 2 columns, and 5 "
         "cells",
         true},
        {E::UnicodeCmapMappingLimit{18446744073709551615u, 0},
         "ToUnicode CMap expands to 18446744073709551615 mappings, exceeding the configured "
         "0-mapping limit",
         true},
        {E::FontDecodeLimit{0}, "embedded font program exceeds the decoded-size limit of 0 bytes",
         true},
        {E::XfaDecodeLimit{1}, "an XFA stream exceeds the decoded-size limit of 1 bytes", true},
    };
}

TEST(PdfErrorTest, EveryVariantInOrderWithMessageAndClass) {
    const std::vector<ErrorCase> cases = every_variant();
    // This check fails first when an alternative gains no case, so the loop cannot quietly skip a
    // new alternative.
    ASSERT_EQ(cases.size(), std::variant_size_v<PdfError::Variant>);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ErrorCase& c = cases[i];
        SCOPED_TRACE(c.message);
        // Ties table position i to variant index i, so a reordered variant shows up here.
        EXPECT_EQ(c.error.index(), i);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(to_string(c.error), c.message);
        EXPECT_EQ(c.error.is_safety_limit(), c.safety_limit);

        // Wrapped in a call error, the message is unchanged and the kind follows the class.
        const ValidationError wrapped = c.error;
        EXPECT_EQ(wrapped.message(), c.message);
        EXPECT_EQ(wrapped.kind(), c.safety_limit ? K::SafetyLimit : K::Parser);
        // Stops the case before the dereference below runs on a null pointer.
        ASSERT_NE(wrapped.pdf_error(), nullptr);
        EXPECT_EQ(*wrapped.pdf_error(), c.error);
    }
}

TEST(PdfErrorTest, ReaderDecodeCapInsideParseIsASafetyLimit) {
    // decode_limit() carries the same text as an ordinary decompression failure but sets the flag.
    // The class follows that flag, not the text.
    const PdfError cap = E::Parse{ParseFailure::decode_limit()};
    EXPECT_TRUE(cap.is_safety_limit());
    EXPECT_EQ(cap.message(), "PDF parser rejected the input: couldn't decompress stream");
    EXPECT_EQ(ValidationError(cap).kind(), K::SafetyLimit);

    // Same text, but an ordinary decompression failure.
    const PdfError corrupt = E::Parse{{"couldn't decompress stream", false}};
    EXPECT_FALSE(corrupt.is_safety_limit());
    EXPECT_EQ(ValidationError(corrupt).kind(), K::Parser);
    // Equality compares the flag as well, so two Parse errors with identical text still differ.
    EXPECT_NE(cap, corrupt);

    // An alternative that is not a limit maps to the Parser kind.
    EXPECT_EQ(ValidationError(E::UnexpectedObject{"page is not a dictionary"}).kind(), K::Parser);
}

TEST(PdfErrorTest, MessagesAreValidUtf8WhateverTheCarriedText) {
    // The lone 0xFF byte and, below, the truncated lead byte 0xC3 each become the three-byte UTF-8
    // replacement character. The fixed message prefix is untouched.
    EXPECT_EQ(PdfError(E::Parse{{"bad \xff byte", false}}).message(),
              "PDF parser rejected the input: bad \xef\xbf\xbd byte");
    EXPECT_EQ(PdfError(E::XmpDecodeLimit{"\xc3"}).message(),
              "XMP metadata stream exceeds the decoded-size limit: \xef\xbf\xbd");
    // Valid non-ASCII text passes through unchanged.
    EXPECT_EQ(PdfError(E::UnexpectedObject{"caf\xc3\xa9"}).message(),
              "required object has an unexpected type: caf\xc3\xa9");
}

// Index 1 is the wrapped PdfError, whose kind comes from its own class. The other alternatives
// have fixed kinds, and the two InvalidProfileDeclaration rows show the same UTF-8 repair.
TEST(ValidationErrorTest, TextsAndKinds) {
    struct Case {
        ValidationError error;
        std::string text;
        ValidationErrorKind kind;
        std::size_t index;
    };
    const Case cases[] = {
        {ValidationError::InputIo{2, "No such file or directory (os error 2)"},
         "could not read input: No such file or directory (os error 2)", K::InputIo, 0},
        {PdfError(E::ReferenceDepth{3}), "reference chain exceeds the configured depth of 3",
         K::SafetyLimit, 1},
        {ValidationError::MissingProfileDeclaration{},
         "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is "
         "required",
         K::Profile, 2},
        {ValidationError::InvalidProfileDeclaration{"x"},
         "document has an invalid validation profile declaration: x", K::Profile, 3},
        {ValidationError::InvalidProfileDeclaration{"\x80"},
         "document has an invalid validation profile declaration: \xef\xbf\xbd", K::Profile, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_EQ(to_string(c.error), c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.index(), c.index);
        // Only the PdfError alternative at index 1 exposes a non-null pdf_error().
        EXPECT_EQ(c.error.pdf_error() != nullptr, c.index == 1);
    }
}

Expected<int, PdfError> too_deep() { return Unexpected(PdfError::ReferenceDepth{4}); }

Expected<int, ValidationError> wrapped() {
    auto inner = too_deep();
    if (!inner) {
        // Relies on ValidationError being built from PdfError without a cast, as in the main test.
        // The error is moved out of the rvalue result.
        return Unexpected(std::move(inner).error());
    }
    return *inner;
}

TEST(ValidationErrorTest, ErrorsTravelThroughExpected) {
    const auto result = wrapped();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), K::SafetyLimit);
    // The depth of 4 survives the conversion into the outer error type.
    EXPECT_EQ(result.error().message(), "reference chain exceeds the configured depth of 4");
}

}  // namespace
}  // namespace dorv
