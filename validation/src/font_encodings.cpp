/*
 * Maps PDF encoding names to the predefined glyph tables, looks up glyph names and Mac OS Roman
 * codes, and reads a simple font's /Encoding entry in three forms used by the font checks. Each of
 * simple_font_encoding, truetype_encoding and reader_font_encoding resolves /Encoding, accepts
 * either a name or a dictionary, and reads /BaseEncoding and /Differences. They differ in what
 * they keep and in how they treat unknown or missing values. The glyph-name maps are built once on
 * first use and then shared by every later call. differences_are_unicode_compliant combines a
 * glyph-name check with a look into an embedded TrueType program's cmap.
 */
#include "font_encodings.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "font_accessors.h"
#include "font_programs.h"
#include "font_truetype.h"
#include "unicode_names.h"

namespace dorv::font_encodings {

// Only these three names are accepted; "StandardEncoding" and any other name give nullopt.
// reader_encoding_for_name adds the Standard case on its own.
std::optional<PredefinedEncoding> from_pdf_name(std::string_view name) {
    if (name == "WinAnsiEncoding")
        return PredefinedEncoding::WinAnsi;
    if (name == "MacRomanEncoding")
        return PredefinedEncoding::MacRoman;
    if (name == "MacExpertEncoding")
        return PredefinedEncoding::MacExpert;
    return std::nullopt;
}

// WinAnsi breaks out of the switch to the final return, which also catches any enum value not
// listed, so every call returns some table.
const GlyphTable& table(PredefinedEncoding encoding) {
    switch (encoding) {
        case PredefinedEncoding::Standard:
            return tables::kStandard;
        case PredefinedEncoding::MacRoman:
            return tables::kMacRoman;
        case PredefinedEncoding::MacExpert:
            return tables::kMacExpert;
        case PredefinedEncoding::WinAnsi:
            break;
    }
    return tables::kWinAnsi;
}

// An empty name in the table marks a code with no glyph assigned, which is reported as nullopt
// rather than as an empty name.
std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, uint8_t byte) {
    const std::string_view name = table(encoding)[byte].name;
    if (name.empty())
        return std::nullopt;
    return name;
}

// Looks the name up in a map built once from kMacRoman plus the extra pairs below. A name missing
// from both gives nullopt.
std::optional<uint8_t> mac_os_roman_code(std::string_view glyph_name) {
    // The Mac OS Roman characters that MacRomanEncoding has no name for. Apple's table
    // has held the Euro sign at 0xDB since 1998 where MacRomanEncoding keeps the older
    // "currency": a (1,0) subtable built from the current table has its Euro glyph
    // there, so both names lead to it.
    static constexpr std::pair<std::string_view, uint8_t> kMissingFromMacRoman[] = {
        {"notequal", 0xAD},    {"infinity", 0xB0},  {"lessequal", 0xB2}, {"greaterequal", 0xB3},
        {"partialdiff", 0xB6}, {"summation", 0xB7}, {"product", 0xB8},   {"pi", 0xB9},
        {"integral", 0xBA},    {"Omega", 0xBD},     {"radical", 0xC3},   {"approxequal", 0xC5},
        {"Delta", 0xC6},       {"lozenge", 0xD7},   {"Euro", 0xDB},      {"apple", 0xF0}};
    // Heap-allocated and never freed, so the map outlives static destruction. Initialisation of a
    // function-local static runs once, even when several threads make the first call.
    static const auto* kCodes = [] {
        auto* codes = new std::unordered_map<std::string_view, uint8_t>();
        // emplace keeps the first code of a name given twice.
        for (size_t code = 0; code < tables::kMacRoman.size(); ++code) {
            if (const std::string_view name = tables::kMacRoman[code].name; !name.empty())
                codes->emplace(name, static_cast<uint8_t>(code));
        }
        // Table entries are inserted first, so a name that kMacRoman already holds keeps its table
        // code and an extra pair with that name is dropped.
        for (const auto& [name, code] : kMissingFromMacRoman)
            codes->emplace(name, code);
        return codes;
    }();
    if (const auto found = kCodes->find(glyph_name); found != kCodes->end())
        return found->second;
    return std::nullopt;
}

// Chains the two lookups and gives nullopt when the byte has no name in the given encoding or when
// that name has no Mac OS Roman code.
std::optional<uint8_t> mac_os_roman_code(PredefinedEncoding encoding, uint8_t byte) {
    if (const auto name = glyph_name(encoding, byte))
        return mac_os_roman_code(*name);
    return std::nullopt;
}

}  // namespace dorv::font_encodings

namespace dorv::font_embedding {

namespace {

// Every name of the four tables with its Unicode value.
const std::unordered_map<std::string_view, char32_t>& table_names() {
    // Tables are inserted in the order Standard, MacRoman, MacExpert, WinAnsi, and emplace keeps
    // the first value. That order decides the Unicode value of a name that appears in several
    // tables.
    static const auto* kNames = [] {
        auto* map = new std::unordered_map<std::string_view, char32_t>();
        for (auto encoding : {PredefinedEncoding::Standard, PredefinedEncoding::MacRoman,
                              PredefinedEncoding::MacExpert, PredefinedEncoding::WinAnsi}) {
            for (const auto& entry : font_encodings::table(encoding)) {
                if (!entry.name.empty())
                    map->emplace(entry.name, entry.unicode);
            }
        }
        return map;
    }();
    return *kNames;
}

// The names is_symbol_glyph_name accepts on top of the four tables. Lookup is a linear scan, so
// the order here has no effect on results.
constexpr std::string_view kSymbolNames[] = {"Alpha",
                                             "Beta",
                                             "Chi",
                                             "Delta",
                                             "Epsilon",
                                             "Eta",
                                             "Gamma",
                                             "Ifraktur",
                                             "Iota",
                                             "Kappa",
                                             "Lambda",
                                             "Mu",
                                             "Nu",
                                             "Omega",
                                             "Omicron",
                                             "Phi",
                                             "Pi",
                                             "Psi",
                                             "Rfraktur",
                                             "Rho",
                                             "Sigma",
                                             "Tau",
                                             "Theta",
                                             "Upsilon",
                                             "Xi",
                                             "Zeta",
                                             "aleph",
                                             "alpha",
                                             "angle",
                                             "angleleft",
                                             "approxequal",
                                             "arrowboth",
                                             "arrowdown",
                                             "arrowleft",
                                             "arrowright",
                                             "arrowup",
                                             "asteriskmath",
                                             "beta",
                                             "bracketleftbt",
                                             "bracketlefttp",
                                             "bracketrightbt",
                                             "bracketrighttp",
                                             "bullet",
                                             "chi",
                                             "circlemultiply",
                                             "circleplus",
                                             "club",
                                             "congruent",
                                             "copyrightsans",
                                             "copyrightserif",
                                             "degree",
                                             "delta",
                                             "diamond",
                                             "divide",
                                             "dotmath",
                                             "element",
                                             "ellipsis",
                                             "emptyset",
                                             "epsilon",
                                             "equivalence",
                                             "eta",
                                             "existential",
                                             "florin",
                                             "fraction",
                                             "gamma",
                                             "gradient",
                                             "greaterequal",
                                             "heart",
                                             "infinity",
                                             "intersection",
                                             "iota",
                                             "kappa",
                                             "lambda",
                                             "lessequal",
                                             "logicaland",
                                             "logicalnot",
                                             "logicalor",
                                             "lozenge",
                                             "minute",
                                             "mu",
                                             "multiply",
                                             "notelement",
                                             "notequal",
                                             "notsubset",
                                             "nu",
                                             "omega",
                                             "omicron",
                                             "parenrightbt",
                                             "parenrighttp",
                                             "partialdiff",
                                             "phi",
                                             "phi1",
                                             "pi",
                                             "plusminus",
                                             "product",
                                             "propersubset",
                                             "propersuperset",
                                             "proportional",
                                             "psi",
                                             "radical",
                                             "reflexsubset",
                                             "reflexsuperset",
                                             "registersans",
                                             "registerserif",
                                             "rho",
                                             "second",
                                             "sigma",
                                             "sigma1",
                                             "space",
                                             "spade",
                                             "suchthat",
                                             "summation",
                                             "tau",
                                             "theta",
                                             "theta1",
                                             "trademarksans",
                                             "trademarkserif",
                                             "union",
                                             "universal",
                                             "upsilon",
                                             "weierstrass",
                                             "xi",
                                             "zeta"};
// Catches an entry added or dropped by accident.
static_assert(std::size(kSymbolNames) == 123);

// Binds the reference-depth limit. The result may be null, so every caller checks for nullptr
// before using it.
Expected<const pdf::Object*, PdfError> resolve(const pdf::Document& document,
                                               const pdf::Object& object,
                                               const SafetyLimits& limits) {
    return object_resolution::resolve_optional(document, object, limits.max_reference_depth);
}

// The /Differences array walk: names stored under the current code.
Expected<std::map<uint8_t, std::string>, PdfError> read_differences(const pdf::Document& document,
                                                                    const pdf::Array& array,
                                                                    const SafetyLimits& limits) {
    // Each integer sets the current code, and each following name is stored under that code, which
    // then advances by one. Example: [32 /space /exclam 65 /A] gives 32→space, 33→exclam and 65→A.
    // Names before the first integer are skipped. A later name for the same code overwrites an
    // earlier one.
    std::map<uint8_t, std::string> differences;
    std::optional<int64_t> code;
    for (const pdf::Object& element : array) {
        // Any resolution error ends the walk and is returned to the caller instead of the partial
        // map.
        DORV_TRY_ASSIGN(integer, resolved_integer(document, limits, element));
        if (integer) {
            code = integer;
            continue;
        }
        DORV_TRY_ASSIGN(value, resolve(document, element, limits));
        // Elements that are neither integers nor names are skipped without advancing the code.
        if (value == nullptr || !value->is_name() || !code)
            continue;
        // A code outside 0..255 still uses up its name and advances, but stores nothing. Example:
        // [300 /a /b] stores nothing.
        if (*code >= 0 && *code <= 255)
            differences[static_cast<uint8_t>(*code)] = name_text(value->as_name());
        // Adding one to INT64_MAX would overflow, so the code is cleared instead, and later names
        // are ignored until the next integer.
        code = *code == INT64_MAX ? std::nullopt : std::optional<int64_t>(*code + 1);
    }
    return differences;
}

// The Unicode value of a glyph name: a name of the four tables, or uniXXXX.
std::optional<char32_t> glyph_unicode(std::string_view name) {
    const auto& names = table_names();
    if (auto found = names.find(name); found != names.end())
        return found->second;
    if (name.size() == 7 && name.starts_with("uni")) {
        char32_t value = 0;
        for (char c : name.substr(3)) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + char32_t(digit);
        }
        // Values in the surrogate range cannot stand for a character on their own, so they are
        // rejected.
        if (value >= 0xD800 && value <= 0xDFFF)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

// A /Differences entry takes precedence over the base table. With neither a matching difference
// nor a base, the byte has no name.
std::optional<std::string> SimpleFontEncoding::glyph_name(uint8_t byte) const {
    if (auto found = differences.find(byte); found != differences.end())
        return found->second;
    if (base) {
        if (auto name = font_encodings::glyph_name(*base, byte))
            return std::string(*name);
    }
    return std::nullopt;
}

// A missing /Encoding, a null resolution, or a value that is neither a name nor a dictionary all
// give an empty encoding with no base and no differences. A name outside the three accepted by
// from_pdf_name, "StandardEncoding" included, also leaves base empty.
Expected<SimpleFontEncoding, PdfError> simple_font_encoding(const pdf::Document& document,
                                                            const pdf::Dictionary& font,
                                                            const SafetyLimits& limits) {
    SimpleFontEncoding encoding;
    const pdf::Object* entry = font.find("Encoding");
    if (entry == nullptr)
        return encoding;
    DORV_TRY_ASSIGN(value, resolve(document, *entry, limits));
    if (value == nullptr)
        return encoding;
    if (value->is_name()) {
        encoding.base = font_encodings::from_pdf_name(value->as_name());
        return encoding;
    }
    if (!value->is_dict())
        return encoding;
    const pdf::Dictionary& dictionary = value->as_dict();
    DORV_TRY_ASSIGN(base, resolved_name(document, dictionary, "BaseEncoding", limits));
    if (base)
        encoding.base = font_encodings::from_pdf_name(*base);
    // /Differences is read whether or not /BaseEncoding was present or known.
    DORV_TRY_ASSIGN(array, resolved_array(document, dictionary, "Differences", limits));
    if (array != nullptr) {
        DORV_TRY_ASSIGN(differences, read_differences(document, *array, limits));
        encoding.differences = std::move(differences);
    }
    return encoding;
}

// True only for names found in the four tables; "uniXXXX" names do not count here even though
// glyph_unicode decodes them.
bool is_adobe_glyph_name(std::string_view name) {
    return table_names().contains(name);
}

bool is_symbol_glyph_name(std::string_view name) {
    return std::find(std::begin(kSymbolNames), std::end(kSymbolNames), name) !=
           std::end(kSymbolNames);
}

// Unlike simple_font_encoding, this keeps any base name as plain text without checking it. A named
// encoding returns before has_differences and differences_compliant are set, so both keep their
// default values.
Expected<TrueTypeEncoding, PdfError> truetype_encoding(const pdf::Document& document,
                                                       const pdf::Dictionary& font,
                                                       const SafetyLimits& limits) {
    TrueTypeEncoding result;
    const pdf::Object* entry = font.find("Encoding");
    if (entry == nullptr)
        return result;
    DORV_TRY_ASSIGN(value, resolve(document, *entry, limits));
    if (value == nullptr)
        return result;
    if (value->is_name()) {
        result.base = std::string(value->as_name());
        return result;
    }
    if (!value->is_dict())
        return result;
    const pdf::Dictionary& dictionary = value->as_dict();
    DORV_TRY_ASSIGN(base, resolved_name(document, dictionary, "BaseEncoding", limits));
    if (base)
        result.base = std::string(*base);
    DORV_TRY_ASSIGN(has_differences,
                    object_resolution::has_non_null_entry(document, dictionary, "Differences",
                                                          limits.max_reference_depth));
    result.has_differences = has_differences;
    DORV_TRY_ASSIGN(compliant,
                    differences_are_unicode_compliant(document, font, dictionary, limits));
    result.differences_compliant = compliant;
    return result;
}

// Returns true when /Differences is absent or null. Returns false for a non-array, an empty array,
// an array holding only integers, any element that is neither an integer nor a name, or any
// unknown name. Once the names pass, an embedded FontFile2 stream must also parse and carry a cmap
// with a (3,1) record.
Expected<bool, PdfError> differences_are_unicode_compliant(const pdf::Document& document,
                                                           const pdf::Dictionary& font,
                                                           const pdf::Dictionary& dictionary,
                                                           const SafetyLimits& limits) {
    const pdf::Object* entry = dictionary.find("Differences");
    if (entry == nullptr)
        return true;
    DORV_TRY_ASSIGN(value, resolve(document, *entry, limits));
    if (value == nullptr || value->is_null())
        return true;
    if (!value->is_array() || value->as_array().empty())
        return false;
    bool any_name = false;
    for (const pdf::Object& element : value->as_array()) {
        DORV_TRY_ASSIGN(integer, resolved_integer(document, limits, element));
        if (integer)
            continue;
        DORV_TRY_ASSIGN(item, resolve(document, element, limits));
        if (item == nullptr || !item->is_name())
            return false;
        const std::string_view name = item->as_name();
        // A name is known if it appears in the four tables, is .notdef, or is a listed symbol name
        // that is also valid UTF-8.
        const bool known = is_adobe_glyph_name(name) || name == ".notdef" ||
                           (unicode_names::is_valid_utf8(name) && is_symbol_glyph_name(name));
        if (!known)
            return false;
        any_name = true;
    }
    if (!any_name)
        return false;
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    // With no descriptor, no FontFile2 entry, or an entry that does not resolve to a stream, the
    // name check alone decides the result.
    if (descriptor == nullptr)
        return true;
    const pdf::Object* file = descriptor->find("FontFile2");
    if (file == nullptr)
        return true;
    DORV_TRY_ASSIGN(stream, resolve(document, *file, limits));
    if (stream == nullptr || !stream->is_stream())
        return true;
    // A decode failure is returned as an error, but a program that fails to parse, or one without
    // a cmap, gives false instead.
    DORV_TRY_ASSIGN(bytes, decode_font_stream(document, stream->as_stream(), limits));
    const auto program = RawTrueType::parse(*bytes);
    if (!program || !program->cmap)
        return false;
    // Platform 3, encoding 1 is the Windows Unicode BMP subtable; any other set of records gives
    // false.
    for (const auto& record : program->cmap->records()) {
        if (record.platform_id == 3 && record.encoding_id == 1)
            return true;
    }
    return false;
}

// Accepts "StandardEncoding" in addition to the three names of from_pdf_name, and marks the result
// as a plain predefined table.
std::optional<ReaderFontEncoding> reader_encoding_for_name(std::string_view name) {
    std::optional<PredefinedEncoding> base = font_encodings::from_pdf_name(name);
    if (!base && name == "StandardEncoding")
        base = PredefinedEncoding::Standard;
    if (!base)
        return std::nullopt;
    ReaderFontEncoding encoding;
    encoding.kind = ReaderFontEncoding::Kind::PredefinedTable;
    encoding.base = base;
    return encoding;
}

// A missing /Encoding gives a default-constructed encoding, but an entry that resolves to null
// gives nullopt. So do a value that is neither a name nor a dictionary and an unknown encoding
// name.
Expected<std::optional<ReaderFontEncoding>, PdfError> reader_font_encoding(
    const pdf::Document& document, const pdf::Dictionary& font, const SafetyLimits& limits) {
    using Result = std::optional<ReaderFontEncoding>;
    const pdf::Object* entry = font.find("Encoding");
    ReaderFontEncoding simple;
    if (entry == nullptr)
        return Result(simple);
    DORV_TRY_ASSIGN(value, resolve(document, *entry, limits));
    if (value == nullptr)
        return Result();
    if (value->is_name())
        return reader_encoding_for_name(value->as_name());
    if (!value->is_dict())
        return Result();
    const pdf::Dictionary& dictionary = value->as_dict();
    DORV_TRY_ASSIGN(base, resolved_name(document, dictionary, "BaseEncoding", limits));
    ReaderFontEncoding encoding;
    // An unknown /BaseEncoding inside a dictionary is ignored instead of giving nullopt, leaving
    // the default encoding in place.
    if (base) {
        if (auto predefined = reader_encoding_for_name(*base))
            encoding = *predefined;
    }
    DORV_TRY_ASSIGN(array, resolved_array(document, dictionary, "Differences", limits));
    // A /Differences array switches the kind to Differences but keeps any base found above, so
    // single_encoded_character can fall back to the base table.
    if (array != nullptr) {
        DORV_TRY_ASSIGN(differences, read_differences(document, *array, limits));
        encoding.kind = ReaderFontEncoding::Kind::Differences;
        encoding.differences = std::move(differences);
    }
    return Result(std::move(encoding));
}

// A byte listed in the differences is decided by its glyph name alone. If glyph_unicode cannot map
// that name, the result is nullopt and the base table is not consulted.
std::optional<char32_t> single_encoded_character(const ReaderFontEncoding& encoding, uint8_t byte) {
    if (auto found = encoding.differences.find(byte); found != encoding.differences.end())
        return glyph_unicode(found->second);
    if (!encoding.base)
        return std::nullopt;
    const auto& entry = font_encodings::table(*encoding.base)[byte];
    // A table entry with an empty name or a zero Unicode value counts as having no character.
    if (entry.name.empty() || entry.unicode == 0)
        return std::nullopt;
    return entry.unicode;
}

}  // namespace dorv::font_embedding
