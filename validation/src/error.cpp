/*
 * Turns the PdfError and ValidationError variants into fixed English messages and classifies them.
 * Each message() visits the held alternative with an Overloaded set of lambdas, one per
 * alternative, so an alternative with no matching lambda fails to compile. Free-form texts pass
 * through unicode::to_valid_utf8 before they are joined, so every message stays valid UTF-8.
 * Numbers are printed in decimal. ValidationError::kind() relies on PdfError::is_safety_limit() to
 * split PDF errors into Parser and SafetyLimit.
 */
#include "error.h"

#include "platform/unicode/unicode.h"

namespace dorv {

namespace {

// Merges the lambdas' call operators into one overload set, so std::visit picks the one whose
// parameter matches the held alternative.
template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Deduction guide that lets Overloaded{...} be written without naming the lambda types.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::string num(uint64_t value) { return std::to_string(value); }

// Parser texts and object descriptions may hold arbitrary bytes. Converting them here keeps the
// composed message valid UTF-8.
std::string text(const std::string& value) { return unicode::to_valid_utf8(value); }

}  // namespace

// A literal joined with a std::string yields a std::string, so every lambda has the same return
// type, as std::visit requires.
std::string PdfError::message() const {
    return std::visit(
        Overloaded{
            [](const InputTooLarge& e) {
                // For actual 2000 and limit 1000 this reads "input is 2000 bytes, exceeding the
                // 1000-byte limit".
                return "input is " + num(e.actual) + " bytes, exceeding the " + num(e.limit) +
                       "-byte limit";
            },
            [](const Parse& e) {
                // The reader's text is sanitized. A decode-limit refusal shows here with the same
                // text as any other decompression failure.
                return "PDF parser rejected the input: " + text(e.error.text);
            },
            [](const TooManyObjects& e) {
                return "PDF contains " + num(e.actual) + " objects, exceeding the " +
                       num(e.limit) + "-object limit";
            },
            [](const ReferenceDepth& e) {
                return "reference chain exceeds the configured depth of " + num(e.limit);
            },
            [](const UnexpectedObject& e) {
                return "required object has an unexpected type: " + text(e.what);
            },
            [](const XmpDecodeLimit& e) {
                return "XMP metadata stream exceeds the decoded-size limit: " + text(e.text);
            },
            [](const IccDecodeLimit& e) {
                return "ICC profile stream exceeds the decoded-size limit: " + text(e.text);
            },
            [](const ContentDecodeLimit& e) {
                return "a content stream exceeds the decoded-size limit of " + num(e.limit) +
                       " bytes";
            },
            [](const TotalContentDecodeLimit& e) {
                return "content streams exceed the total decoded-size limit of " +
                       num(e.limit) + " bytes";
            },
            [](const TotalDecodedStreamLimit& e) {
                return "decoded content and retained font streams exceed the total "
                       "decoded-size limit of " +
                       num(e.limit) + " bytes";
            },
            [](const FormInvocationLimit& e) {
                return "Form XObject invocations exceed the configured limit of " + num(e.limit);
            },
            [](const TableSpanLimit& e) {
                return "table cell span " + num(e.actual) + " exceeds the configured " +
                       num(e.limit) + " span limit";
            },
            [](const TableGridLimit& e) {
                // For a 3x4 grid this begins "table grid dimensions 3x4 violate configured
                // limits", followed by all three maxima whichever one was breached.
                return "table grid dimensions " + num(e.rows) + "x" + num(e.columns) +
                       " violate configured limits: at most " + num(e.max_rows) + " rows, " +
                       num(e.max_columns) + " columns, and " + num(e.max_cells) + " cells";
            },
            [](const UnicodeCmapMappingLimit& e) {
                return "ToUnicode CMap expands to " + num(e.actual) +
                       " mappings, exceeding the configured " + num(e.limit) +
                       "-mapping limit";
            },
            [](const FontDecodeLimit& e) {
                return "embedded font program exceeds the decoded-size limit of " +
                       num(e.limit) + " bytes";
            },
            [](const XfaDecodeLimit& e) {
                return "an XFA stream exceeds the decoded-size limit of " + num(e.limit) +
                       " bytes";
            },
        },
        value_);
}

// A Parse error is a limit breach only when the reader marked it as a decode-limit refusal.
bool PdfError::is_safety_limit() const {
    if (const Parse* parse = get_if<Parse>()) {
        return parse->error.is_decode_limit;
    }
    // UnexpectedObject is the only other non-limit alternative. Every remaining alternative,
    // including InputTooLarge and ReferenceDepth, counts as a safety limit.
    return !is<UnexpectedObject>();
}

std::string to_string(const PdfError& error) { return error.message(); }

// The returned pointer aims into this object and is valid only while it lives.
const PdfError* ValidationError::pdf_error() const {
    const Pdf* pdf = get_if<Pdf>();
    return pdf != nullptr ? &pdf->error : nullptr;
}

// InputIo and both profile-declaration alternatives map directly. A Pdf error is split by
// is_safety_limit, so a Parse decode-limit refusal reports SafetyLimit rather than Parser.
ValidationErrorKind ValidationError::kind() const {
    return std::visit(Overloaded{
                          [](const InputIo&) { return ValidationErrorKind::InputIo; },
                          [](const Pdf& e) {
                              return e.error.is_safety_limit() ? ValidationErrorKind::SafetyLimit
                                                               : ValidationErrorKind::Parser;
                          },
                          [](const MissingProfileDeclaration&) {
                              return ValidationErrorKind::Profile;
                          },
                          [](const InvalidProfileDeclaration&) {
                              return ValidationErrorKind::Profile;
                          },
                      },
                      value_);
}

std::string ValidationError::message() const {
    return std::visit(
        Overloaded{
            [](const InputIo& e) { return "could not read input: " + text(e.text); },
            [](const Pdf& e) { return e.error.message(); },
            [](const MissingProfileDeclaration&) {
                // Explicit std::string because a bare literal would give this lambda a const char*
                // return type, unlike the other lambdas.
                return std::string(
                    "document does not declare a PDF/A or PDF/UA validation profile; an "
                    "explicit profile is required");
            },
            [](const InvalidProfileDeclaration& e) {
                return "document has an invalid validation profile declaration: " + text(e.text);
            },
        },
        value_);
}

std::string to_string(const ValidationError& error) { return error.message(); }

}  // namespace dorv
