/*
 * Reads font-related entries out of PDF dictionaries for the font checks. Every indirect value is
 * resolved through object_resolution with the reference depth from SafetyLimits, and any PdfError
 * is passed up. Accessors return null or an empty optional when an entry is absent or has the
 * wrong type, which keeps "not usable" apart from a fatal error. The CID-font structures are built
 * here: the W widths, the CIDToGIDMap and CIDSystemInfo. CidWidths::build_index must run after the
 * groups are filled and before width_for is called. Smaller helpers cover subset prefixes,
 * standard names, integers in text and marked-content IDs.
 */
#include "font_accessors.h"

#include <algorithm>
#include <charconv>

#include "font_programs.h"
#include "platform/unicode/unicode.h"

namespace dorv::font_embedding {

namespace {

// Shorthand used below. A null result means the object resolves to nothing.
Expected<const pdf::Object*, PdfError> resolve(const pdf::Document& document,
                                               const pdf::Object& object,
                                               const SafetyLimits& limits) {
    return object_resolution::resolve_optional(document, object, limits.max_reference_depth);
}

// Count of 16-bit CID values (0 to 65535). It bounds interval ends and the length of a singles
// array.
constexpr uint32_t kCidCount = 65536;

}  // namespace

// Both infos must be present, with byte-equal Registry and Ordering. Supplement is not compared.
bool CidSystemInfo::matches_pdfa1(const std::optional<CidSystemInfo>& font,
                                  const std::optional<CidSystemInfo>& cmap) {
    return font && cmap && font->registry == cmap->registry && font->ordering == cmap->ordering;
}

// Additionally, both Supplements must be present and the CMap's must be at least the font's. For
// example, font 2 with CMap 3 matches, but font 3 with CMap 2 does not. The short-circuit
// guarantees both optionals are set before they are dereferenced.
bool CidSystemInfo::matches_pdfa2_or_3(const std::optional<CidSystemInfo>& font,
                                       const std::optional<CidSystemInfo>& cmap) {
    return matches_pdfa1(font, cmap) && font->supplement && cmap->supplement &&
           *cmap->supplement >= *font->supplement;
}

// Uses the interval index from build_index to find the covering group. A singles group yields
// entry cid minus first, which is nullopt where that W entry was not a number. With no covering
// group, a truncated W gives nullopt because the lost tail might have covered the CID. Otherwise
// the result is default_width.
std::optional<double> CidWidths::width_for(uint16_t cid) const {
    if (const auto index = first_group_.find(cid)) {
        const WGroup& group = groups[*index];
        if (const auto* singles = std::get_if<WSingles>(&group))
            return singles->widths[cid - singles->first];
        return std::get<WRange>(group).width;
    }
    if (truncated)
        return std::nullopt;
    return default_width;
}

// Builds one interval per non-empty group, each carrying the group's index g. width_for uses that
// index to fetch the group.
void CidWidths::build_index() {
    std::vector<IntervalWinner::Interval> intervals;
    intervals.reserve(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto id = static_cast<uint32_t>(g);
        if (const auto* singles = std::get_if<WSingles>(&groups[g])) {
            if (singles->widths.empty())
                continue;
            const uint32_t first = singles->first;
            // The end is computed in 64 bits and clamped to 65535. For example, first 65530 with
            // 10 widths would reach 65539 and is cut to 65535.
            const auto last = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{first} + singles->widths.size() - 1, kCidCount - 1));
            intervals.push_back({first, last, g, id});
        } else {
            const auto& range = std::get<WRange>(groups[g]);
            // A reversed range, such as 10 to 5, covers nothing and is dropped.
            if (range.last >= range.first)
                intervals.push_back({range.first, range.last, g, id});
        }
    }
    first_group_ = IntervalWinner(std::move(intervals));
}

// Identity returns the CID itself. Table reads the big-endian 16-bit entry at byte 2*cid; for
// example, bytes 0x01 0x02 give glyph 258. A table too short for the CID gives nullopt, as does
// Unavailable.
std::optional<uint32_t> CidToGidMap::glyph_for(uint16_t cid) const {
    switch (kind) {
        case Kind::Identity:
            return cid;
        case Kind::Table: {
            const size_t offset = size_t{cid} * 2;
            if (table.size() < offset + 2)
                return std::nullopt;
            // Each byte is cast through uint8_t so a signed char does not sign-extend into the
            // high bits.
            return (uint32_t{static_cast<uint8_t>(table[offset])} << 8) |
                   static_cast<uint8_t>(table[offset + 1]);
        }
        case Kind::Unavailable:
            break;
    }
    return std::nullopt;
}

Expected<std::optional<std::string_view>, PdfError> resolved_name(const pdf::Document& document,
                                                                  const pdf::Dictionary& dictionary,
                                                                  std::string_view key,
                                                                  const SafetyLimits& limits) {
    return object_resolution::resolved_name(document, dictionary, key, limits.max_reference_depth);
}

// Returns null when the key is absent, resolves to nothing, or is not an array. The pointer refers
// into the document.
Expected<const pdf::Array*, PdfError> resolved_array(const pdf::Document& document,
                                                     const pdf::Dictionary& dictionary,
                                                     std::string_view key,
                                                     const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(value, object_resolution::resolved_entry(document, dictionary, key,
                                                             limits.max_reference_depth));
    if (value == nullptr || !value->is_array())
        return static_cast<const pdf::Array*>(nullptr);
    return &value->as_array();
}

// Copies the string's bytes. Any non-string value yields an empty optional.
Expected<std::optional<std::string>, PdfError> resolved_string(const pdf::Document& document,
                                                               const pdf::Dictionary& dictionary,
                                                               std::string_view key,
                                                               const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(value, object_resolution::resolved_entry(document, dictionary, key,
                                                             limits.max_reference_depth));
    if (value == nullptr || !value->is_string())
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(value->as_string()));
}

// Only integer objects count. A real such as 3.0 yields an empty optional.
Expected<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document,
                                                            const SafetyLimits& limits,
                                                            const pdf::Object& object) {
    DORV_TRY_ASSIGN(value, resolve(document, object, limits));
    if (value == nullptr || !value->is_int())
        return std::optional<int64_t>();
    return std::optional<int64_t>(value->as_int());
}

// Accepts integers, converted to float, and reals; other types give empty. Large integers can lose
// precision in the conversion.
Expected<std::optional<float>, PdfError> resolved_float(const pdf::Document& document,
                                                        const SafetyLimits& limits,
                                                        const pdf::Object& object) {
    DORV_TRY_ASSIGN(value, resolve(document, object, limits));
    if (value == nullptr)
        return std::optional<float>();
    if (value->is_int())
        return std::optional<float>(static_cast<float>(value->as_int()));
    if (value->is_real())
        return std::optional<float>(value->as_real());
    return std::optional<float>();
}

// Returns null unless /FontDescriptor resolves to a dictionary. A stream is not accepted.
Expected<const pdf::Dictionary*, PdfError> font_descriptor_dictionary(const pdf::Document& document,
                                                                      const pdf::Dictionary& font,
                                                                      const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(value, object_resolution::resolved_entry(document, font, "FontDescriptor",
                                                             limits.max_reference_depth));
    if (value == nullptr || !value->is_dict())
        return static_cast<const pdf::Dictionary*>(nullptr);
    return &value->as_dict();
}

// Only the first DescendantFonts element is examined. An absent or empty array, or a first element
// that is not a dictionary, gives null.
Expected<const pdf::Dictionary*, PdfError> first_descendant_dictionary(
    const pdf::Document& document, const pdf::Dictionary& font, const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(array, resolved_array(document, font, "DescendantFonts", limits));
    if (array == nullptr || array->empty())
        return static_cast<const pdf::Dictionary*>(nullptr);
    DORV_TRY_ASSIGN(first, resolve(document, array->front(), limits));
    if (first == nullptr || !first->is_dict())
        return static_cast<const pdf::Dictionary*>(nullptr);
    return &first->as_dict();
}

// Registry and Ordering are required strings; if either is missing, the whole info is empty.
// Supplement is optional.
Expected<std::optional<CidSystemInfo>, PdfError> cid_system_info(const pdf::Document& document,
                                                                 const pdf::Dictionary& dictionary,
                                                                 const SafetyLimits& limits) {
    using Result = std::optional<CidSystemInfo>;
    DORV_TRY_ASSIGN(value, object_resolution::resolved_entry(document, dictionary, "CIDSystemInfo",
                                                             limits.max_reference_depth));
    if (value == nullptr || !value->is_dict())
        return Result();
    const pdf::Dictionary& info = value->as_dict();
    DORV_TRY_ASSIGN(registry, resolved_string(document, info, "Registry", limits));
    if (!registry)
        return Result();
    DORV_TRY_ASSIGN(ordering, resolved_string(document, info, "Ordering", limits));
    if (!ordering)
        return Result();
    CidSystemInfo result{std::move(*registry), std::move(*ordering), std::nullopt};
    // The key may exist yet not hold an integer, in which case supplement stays empty.
    if (const pdf::Object* supplement = info.find("Supplement")) {
        DORV_TRY_ASSIGN(number, resolved_integer(document, limits, *supplement));
        result.supplement = number;
    }
    return Result(std::move(result));
}

// True for the name Identity or for any stream. The stream's contents are not examined here.
Expected<bool, PdfError> valid_cid_to_gid_map(const pdf::Document& document,
                                              const pdf::Object& value,
                                              const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(resolved, resolve(document, value, limits));
    if (resolved == nullptr)
        return false;
    return (resolved->is_name() && resolved->as_name() == "Identity") || resolved->is_stream();
}

// A default-constructed map is returned for values that resolve to nothing, for names other than
// Identity, and for other types.
Expected<CidToGidMap, PdfError> resolve_cid_to_gid_map(const pdf::Document& document,
                                                       const pdf::Object& map,
                                                       const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(resolved, resolve(document, map, limits));
    CidToGidMap result;
    if (resolved == nullptr)
        return result;
    if (resolved->is_name()) {
        if (resolved->as_name() == "Identity")
            result.kind = CidToGidMap::Kind::Identity;
        return result;
    }
    if (resolved->is_stream()) {
        // Decoding applies the limits, so a decode-limit error returns here. table must be taken
        // from the decoded bytes before they are moved into table_bytes, which keeps them alive.
        DORV_TRY_ASSIGN(bytes, decode_font_stream(document, resolved->as_stream(), limits));
        result.kind = CidToGidMap::Kind::Table;
        result.table = *bytes;
        result.table_bytes = std::move(bytes);
    }
    return result;
}

// Reads W as a sequence of entries, each either "c [w1 w2 ...]" (widths for consecutive CIDs from
// c) or "c1 c2 w" (one width for c1 through c2). For example, [1 [500 600] 10 20 300] gives widths
// for CIDs 1 and 2 and width 300 for 10 through 20. The first malformed entry stops parsing and
// sets truncated, while groups already read are kept.
Expected<CidWidths, PdfError> parse_cid_widths(const pdf::Document& document,
                                               const pdf::Dictionary& font,
                                               const SafetyLimits& limits) {
    CidWidths widths;
    if (const pdf::Object* dw = font.find("DW")) {
        DORV_TRY_ASSIGN(value, resolved_float(document, limits, *dw));
        if (value)
            widths.default_width = static_cast<double>(*value);
    }
    DORV_TRY_ASSIGN(array, resolved_array(document, font, "W", limits));
    if (array == nullptr)
        return widths;
    const pdf::Array& w = *array;
    // Non-integers and values outside 0 to 65535 are not CIDs.
    auto cid_of = [](const std::optional<int64_t>& value) -> std::optional<uint16_t> {
        if (!value || *value < 0 || *value > 65535)
            return std::nullopt;
        return static_cast<uint16_t>(*value);
    };
    size_t i = 0;
    while (i < w.size()) {
        DORV_TRY_ASSIGN(first_value, resolved_integer(document, limits, w[i]));
        const auto first = cid_of(first_value);
        // A bad start CID, or a start with nothing after it, ends parsing as truncated.
        if (!first || i + 1 >= w.size()) {
            widths.truncated = true;
            break;
        }
        DORV_TRY_ASSIGN(second, resolve(document, w[i + 1], limits));
        if (second == nullptr) {
            widths.truncated = true;
            break;
        }
        if (second->is_array()) {
            const pdf::Array& entries = second->as_array();
            // At most 65536 widths are kept. A longer array keeps its first 65536 and then marks
            // the list truncated. A non-numeric width is stored as nullopt.
            const size_t count = std::min<size_t>(entries.size(), kCidCount);
            WSingles singles{*first, {}};
            singles.widths.reserve(count);
            for (size_t k = 0; k < count; ++k) {
                DORV_TRY_ASSIGN(width, resolved_float(document, limits, entries[k]));
                singles.widths.push_back(width ? std::optional<double>(*width) : std::nullopt);
            }
            widths.groups.emplace_back(std::move(singles));
            if (entries.size() > kCidCount) {
                widths.truncated = true;
                break;
            }
            i += 2;
            continue;
        }
        // The integer form is a range and needs a third element that resolves to a number.
        const auto last = second->is_int() ? cid_of(second->as_int()) : std::nullopt;
        if (!last || i + 2 >= w.size()) {
            widths.truncated = true;
            break;
        }
        DORV_TRY_ASSIGN(width, resolved_float(document, limits, w[i + 2]));
        if (!width) {
            widths.truncated = true;
            break;
        }
        // The range is stored without checking that last is at least first; build_index drops
        // reversed ranges.
        widths.groups.emplace_back(WRange{*first, *last, static_cast<double>(*width)});
        i += 3;
    }
    // Built last so the index covers every group, including those read before a truncation.
    widths.build_index();
    return widths;
}

// A reference is keyed by object identity, so one indirect object reached from several places gets
// one key. A direct object is keyed by context plus "/direct".
ResourceKey object_key(const pdf::Object& object, std::string_view context) {
    if (object.is_ref())
        return ResourceKey::indirect(to_object_id(object.as_ref()));
    return ResourceKey::direct(std::string(context) + "/direct");
}

// For example, reference 12 0 gives "descendant font object 12 0".
std::string describe_descendant(const pdf::Object& object, std::string_view parent) {
    if (object.is_ref()) {
        const pdf::ObjectRef ref = object.as_ref();
        return "descendant font object " + std::to_string(ref.number) + " " +
               std::to_string(ref.generation);
    }
    return "direct descendant font of " + std::string(parent);
}

RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description,
                         std::string_view detail) {
    std::string text;
    text.reserve(description.size() + 1 + detail.size());
    text.append(description).append(" ").append(detail);
    return RuleFailure{std::move(text), object_id};
}

// Checks for six uppercase ASCII letters followed by '+', as in "ABCDEF+Helvetica". A lowercase
// tag or a name shorter than seven characters fails.
bool is_subset_font_name(std::string_view name) {
    if (name.size() < 7 || name[6] != '+')
        return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Exact, case-sensitive match against the 14 standard font names.
bool is_standard_14_font(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
        "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
        "Symbol",      "ZapfDingbats"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Takes the leading run of whitespace, '-' and digits, trims whitespace, and requires from_chars
// to consume everything left. For example, " 42 abc" gives 42, while "4 2", "--1" and values that
// overflow give nullopt.
std::optional<int64_t> parse_ascii_integer(std::string_view bytes) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    size_t run = 0;
    while (run < bytes.size() &&
           (is_space(bytes[run]) || bytes[run] == '-' || (bytes[run] >= '0' && bytes[run] <= '9')))
        ++run;
    std::string_view text = bytes.substr(0, run);
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Collects integers, and the integer MCID of dictionaries, from arbitrarily nested arrays in
// depth-first order. An MCID that is a reference is not resolved and is skipped.
void collect_marked_content_ids(const pdf::Object& value,
                                std::vector<int64_t>& marked_content_ids) {
    // Arrays nest without bound in hostile input: an explicit stack of (array, next
    // index) instead of recursion.
    auto visit_leaf = [&](const pdf::Object& object) {
        if (object.is_int()) {
            marked_content_ids.push_back(object.as_int());
        } else if (object.is_dict()) {
            const pdf::Object* mcid = object.as_dict().find("MCID");
            if (mcid != nullptr && mcid->is_int())
                marked_content_ids.push_back(mcid->as_int());
        }
    };
    if (!value.is_array()) {
        visit_leaf(value);
        return;
    }
    std::vector<std::pair<const pdf::Array*, size_t>> stack{{&value.as_array(), 0}};
    while (!stack.empty()) {
        // This reference goes stale once emplace_back reallocates. The index is therefore advanced
        // before the push, and the binding is refreshed on every pass of the loop.
        auto& [array, index] = stack.back();
        if (index == array->size()) {
            stack.pop_back();
            continue;
        }
        const pdf::Object& element = (*array)[index++];
        if (element.is_array())
            stack.emplace_back(&element.as_array(), 0);
        else
            visit_leaf(element);
    }
}

// Makes name bytes valid UTF-8 for use in messages.
std::string name_text(std::string_view bytes) {
    return unicode::to_valid_utf8(bytes);
}

}  // namespace dorv::font_embedding
