// Language identifiers of /Lang entries. Three tag grammars, one per profile family
// (PDF/A-1; PDF/A-2 and PDF/A-3; PDF/UA-1), and one routine that reads, decodes and
// tests the /Lang of a dictionary. The routine never decides which profile applies:
// callers run all three and keep three sibling lists.
#pragma once

#include <optional>
#include <string_view>

#include "finding.h"
#include "object_id.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::language {

// A tag grammar: text (UTF-8) to verdict. Stateless, allocation free.
using TagPredicate = bool (*)(std::string_view value);

// PDF/A-1: hyphen-separated subtags of 1 to 8 ASCII letters; the empty text passes.
bool is_language_tag(std::string_view value);
// PDF/A-2 and -3: first subtag letters, later subtags letters or digits; empty passes.
bool is_language_tag_pdfa23(std::string_view value);
// PDF/UA-1: as PDF/A-2 and -3, but the empty text fails.
bool is_language_tag_pdfua1(std::string_view value);

// The /Lang of `dictionary` (not inherited), resolved and decoded as a text string,
// tested with `predicate`. A /Lang that is absent, unresolvable or not a string gives
// no finding; a failing tag gives "{context} /Lang is not an RFC 1766 language
// identifier" with `object_id`.
std::optional<RuleFailure> inspect_dictionary_with(
    const pdf::Document& document, const SafetyLimits& limits, const pdf::Dictionary& dictionary,
    std::optional<PdfObjectId> object_id, std::string_view context, TagPredicate predicate);

std::optional<RuleFailure> inspect_dictionary(const pdf::Document& document,
                                              const SafetyLimits& limits,
                                              const pdf::Dictionary& dictionary,
                                              std::optional<PdfObjectId> object_id,
                                              std::string_view context);
std::optional<RuleFailure> inspect_dictionary_pdfa23(const pdf::Document& document,
                                                     const SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view context);
std::optional<RuleFailure> inspect_dictionary_pdfua1(const pdf::Document& document,
                                                     const SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id,
                                                     std::string_view context);

}  // namespace dorv::language
