// Helpers shared by the rendered-glyph, CharSet, CIDSet and Unicode rules.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "font_accessors.h"
#include "font_scanner.h"

namespace dorv::font_embedding {

// A width with three digits after the point (the exact binary value rounded);
// NaN, inf and -inf for the values that are no number.
inline std::string format_width(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[400];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The width test of every width rule: a finding unless the two widths are at
// most 1.0 apart (a difference that is no number is a finding).
inline bool widths_differ(double program, double dictionary) {
    return !(std::fabs(program - dictionary) <= 1.0);
}

// The record's font dictionary; nullptr for a missing object or anything else.
inline Expected<const pdf::Dictionary*, PdfError> resolve_font_dictionary(const Scanner& scanner,
                                                                          const FontUse& use) {
    DORV_TRY_ASSIGN(object, object_resolution::resolve_optional(
                                scanner.document, use.object, scanner.limits.max_reference_depth));
    if (object == nullptr || !object->is_dict())
        return static_cast<const pdf::Dictionary*>(nullptr);
    return &object->as_dict();
}

// A descriptor entry resolved to a stream (nullptr otherwise), with the entry as
// stored in `source`.
struct StreamEntry {
    const pdf::Object* source = nullptr;
    const pdf::Stream* stream = nullptr;
};
inline Expected<StreamEntry, PdfError> resolve_stream_entry(const Scanner& scanner,
                                                            const pdf::Dictionary& dictionary,
                                                            std::string_view key) {
    StreamEntry entry;
    entry.source = dictionary.find(key);
    if (entry.source == nullptr)
        return entry;
    DORV_TRY_ASSIGN(object,
                    object_resolution::resolve_optional(scanner.document, *entry.source,
                                                        scanner.limits.max_reference_depth));
    if (object != nullptr && object->is_stream())
        entry.stream = &object->as_stream();
    return entry;
}

// /FirstChar and /Widths of a simple font, and the /Widths element of a byte.
struct SimpleWidths {
    std::optional<int64_t> first_char;
    const pdf::Array* widths = nullptr;

    bool usable() const { return first_char && widths != nullptr; }
    // The element of `byte` when inside the array; nullptr outside.
    const pdf::Object* element(uint8_t byte) const {
        if (!usable())
            return nullptr;
        int64_t index = 0;
        if (__builtin_sub_overflow(int64_t{byte}, *first_char, &index) || index < 0 ||
            static_cast<uint64_t>(index) >= widths->size())
            return nullptr;
        return &(*widths)[static_cast<size_t>(index)];
    }
};
inline Expected<SimpleWidths, PdfError> simple_widths(const Scanner& scanner,
                                                      const pdf::Dictionary& font) {
    SimpleWidths result;
    if (const pdf::Object* first = font.find("FirstChar")) {
        DORV_TRY_ASSIGN(value, resolved_integer(scanner.document, scanner.limits, *first));
        result.first_char = value;
    }
    DORV_TRY_ASSIGN(widths, resolved_array(scanner.document, font, "Widths", scanner.limits));
    result.widths = widths;
    return result;
}

inline bool is_type1_subtype(const FontUse& use) {
    return use.subtype == "Type1" || use.subtype == "MMType1";
}

}  // namespace dorv::font_embedding
