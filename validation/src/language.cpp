/*
 * Checks the syntax of /Lang language tags and turns a failing tag into a rule failure. The three
 * predicates share subtags_well_formed. They differ only in whether later subtags may hold digits
 * and whether the empty text passes. Each inspect_dictionary variant hands one predicate to
 * inspect_dictionary_with, which resolves the /Lang entry, decodes it and applies the predicate.
 */
#include "language.h"

#include <string>

#include "object_resolution.h"
#include "text.h"

namespace dorv::language {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Subtags are the pieces between hyphens, empty pieces included. Each has 1 to 8
// bytes; the first admits letters only, the later ones letters and, when
// `later_digits`, digits. A byte of 0x80 or above is neither, so any non-ASCII
// character fails.
bool subtags_well_formed(std::string_view value, bool later_digits) {
    size_t start = 0;
    bool first = true;
    while (true) {
        const size_t hyphen = value.find('-', start);
        const size_t end = hyphen == std::string_view::npos ? value.size() : hyphen;
        // An empty piece has length 0 and fails, so a leading, trailing or doubled hyphen rejects
        // the tag: both "en-" and "-en" fail.
        const size_t length = end - start;
        if (length < 1 || length > 8)
            return false;
        for (size_t i = start; i < end; ++i) {
            const char c = value[i];
            // Digits count only outside the first subtag and only when later_digits is set. So
            // "de-1996" passes the PDF/A-2 and -3 grammar but fails the PDF/A-1 one, and "1de"
            // fails both.
            if (!is_ascii_letter(c) && !(later_digits && !first && is_ascii_digit(c)))
                return false;
        }
        if (hyphen == std::string_view::npos)
            return true;
        start = hyphen + 1;
        first = false;
    }
}

}  // namespace

// The empty text bypasses the subtag check, which would otherwise reject it as a zero-length
// piece.
bool is_language_tag(std::string_view value) {
    return value.empty() || subtags_well_formed(value, false);
}

bool is_language_tag_pdfa23(std::string_view value) {
    return value.empty() || subtags_well_formed(value, true);
}

// Here the emptiness test is inverted, so an empty /Lang fails for PDF/UA-1 alone.
bool is_language_tag_pdfua1(std::string_view value) {
    return !value.empty() && subtags_well_formed(value, true);
}

std::optional<RuleFailure> inspect_dictionary_with(
    const pdf::Document& document, const SafetyLimits& limits, const pdf::Dictionary& dictionary,
    std::optional<PdfObjectId> object_id, std::string_view context, TagPredicate predicate) {
    const pdf::Object* lang = dictionary.find("Lang");
    if (lang == nullptr)
        return std::nullopt;
    // A /Lang that cannot be read is treated as absent: the language rules are about
    // the tag, and a broken reference chain is not a tag.
    auto resolved =
        object_resolution::resolve_optional(document, *lang, limits.max_reference_depth);
    if (!resolved || *resolved == nullptr || !(*resolved)->is_string())
        return std::nullopt;
    // Predicates see the text decoded by decode_text_string, not the raw bytes of the PDF string.
    const std::string text = model::decode_text_string((*resolved)->as_string());
    if (predicate(text))
        return std::nullopt;
    // The message names RFC 1766 for all three grammars; only context and object_id vary between
    // findings.
    return RuleFailure{std::string(context) + " /Lang is not an RFC 1766 language identifier",
                       object_id};
}

std::optional<RuleFailure> inspect_dictionary(const pdf::Document& document,
                                              const SafetyLimits& limits,
                                              const pdf::Dictionary& dictionary,
                                              std::optional<PdfObjectId> object_id,
                                              std::string_view context) {
    return inspect_dictionary_with(document, limits, dictionary, object_id, context,
                                   &is_language_tag);
}

std::optional<RuleFailure> inspect_dictionary_pdfa23(const pdf::Document& document,
                                                     const SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view context) {
    return inspect_dictionary_with(document, limits, dictionary, object_id, context,
                                   &is_language_tag_pdfa23);
}

std::optional<RuleFailure> inspect_dictionary_pdfua1(const pdf::Document& document,
                                                     const SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view context) {
    return inspect_dictionary_with(document, limits, dictionary, object_id, context,
                                   &is_language_tag_pdfua1);
}

}  // namespace dorv::language
