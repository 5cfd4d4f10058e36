// The Unicode mapping rules: visibly shown text must map to Unicode (through a
// fixed exemption or a /ToUnicode CMap covering every shown code), ToUnicode maps
// must not use U+0000, U+FEFF or U+FFFE, and private-use text needs /ActualText.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "font_cmap.h"
#include "font_encodings.h"
#include "font_rule_support.h"
#include "font_scanner_unicode.h"
#include "font_tounicode.h"
#include "font_type1.h"

namespace dorv::font_embedding {

namespace {

constexpr std::string_view kNoToUnicode = "does not define a ToUnicode CMap for rendered text";
constexpr std::string_view kUnresolvedToUnicode = "has an unresolved ToUnicode entry";
constexpr std::string_view kNotAStream = "has a ToUnicode entry that is not a CMap stream";
constexpr std::string_view kMalformed = "has a malformed ToUnicode CMap";
constexpr std::string_view kMissingCodes =
    "has rendered character codes missing from or invalid in its ToUnicode CMap";
constexpr std::string_view kReservedValue =
    "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE";
constexpr std::string_view kPrivateUse =
    "maps rendered text to the Unicode Private Use Area without enclosing /ActualText";

bool is_standard_glyph_name(std::string_view name) {
    // Built once, on the first call, from every name the Standard encoding gives to the byte
    // values 0 to 255. Bytes with no Standard name add nothing.
    static const std::set<std::string_view> kNames = [] {
        std::set<std::string_view> out;
        for (int code = 0; code < 256; ++code) {
            if (const auto n = font_encodings::glyph_name(PredefinedEncoding::Standard,
                                                          static_cast<uint8_t>(code)))
                out.insert(*n);
        }
        return out;
    }();
    return kNames.contains(name);
}

// Glyph names identify their characters when they are all Standard names or all
// Symbol names; an empty set identifies nothing.
bool names_identify_characters(const std::vector<std::string>& names) {
    // A set that mixes the two lists fails both tests. For example, one name found only in the
    // Standard set and another found only in the Symbol set give false.
    return !names.empty() && (std::all_of(names.begin(), names.end(), is_standard_glyph_name) ||
                              std::all_of(names.begin(), names.end(), is_symbol_glyph_name));
}

// The distinct names of the rendered glyphs: the dictionary's encoding, else the
// program's; a byte that neither names is left out.
std::vector<std::string> rendered_glyph_names(const SimpleFontEncoding& encoding,
                                              std::string_view shown_bytes,
                                              const Type1ProgramEncoding* program_encoding) {
    std::vector<std::string> names;
    // Each byte value is looked up once, so there is at most one name per distinct byte and at
    // most 256 names. Two bytes naming the same glyph still add two entries.
    std::array<bool, 256> seen{};
    for (char c : shown_bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (seen[byte])
            continue;
        seen[byte] = true;
        // The dictionary's encoding is tried first. The program's encoding is asked only when the
        // dictionary names nothing for this byte and a program encoding was passed.
        std::optional<std::string> name = encoding.glyph_name(byte);
        if (!name && program_encoding != nullptr)
            name = type1_encoding_glyph_name(*program_encoding, byte);
        // A byte with no name from either source is dropped. Shown bytes that all lack names give
        // an empty vector, which names_identify_characters treats as not identifying.
        if (name)
            names.push_back(std::move(*name));
    }
    return names;
}

// A Type 3 font whose encoding the reader builds from /Differences is excused from
// ToUnicode under PDF/A-2 and -3 when its rendered glyph names identify their
// characters, as the names of a Type 1 font do.
Expected<bool, PdfError> type3_exempt_in_pdfa2(const pdf::Document& document,
                                               const pdf::Dictionary& font,
                                               std::string_view shown_bytes,
                                               const SafetyLimits& limits) {
    const auto reader = reader_font_encoding(document, font, limits);
    // A failed reader_font_encoding call returns false here instead of passing its error on. So
    // does a font with no reader encoding, or one whose encoding is not built from /Differences.
    if (!reader || !*reader || (*reader)->kind != ReaderFontEncoding::Kind::Differences)
        return false;
    // Unlike the reader call above, an error from simple_font_encoding is passed on to the caller.
    DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, font, limits));
    // A null program encoding means only the Type 3 dictionary's own encoding names the glyphs.
    return names_identify_characters(rendered_glyph_names(encoding, shown_bytes, nullptr));
}

struct PagePairHash {
    size_t operator()(const std::pair<PdfObjectId, int64_t>& p) const {
        // The shift binds tighter than ^, so this computes (object_number << 16) ^ generation. For
        // object 5, generation 0 and marked-content id 2, that is hash(327680) ^ hash(2) * 31. A
        // collision costs only lookup time, since set membership compares the full pair.
        return std::hash<uint64_t>()(uint64_t{p.first.object_number} << 16 ^ p.first.generation) ^
               std::hash<int64_t>()(p.second) * 31;
    }
};
using ActualTextCoverage = std::unordered_set<std::pair<PdfObjectId, int64_t>, PagePairHash>;

// (page, marked-content id) pairs owned by structure elements that carry /ActualText.
ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document) {
    // Every object in the document is scanned, whether or not the structure tree reaches it.
    ActualTextCoverage coverage;
    // Reused for every element to avoid a fresh allocation each time.
    std::vector<int64_t> ids;
    for (const auto& [ref, object] : document.objects()) {
        if (!object.is_dict())
            continue;
        const pdf::Dictionary& element = object.as_dict();
        const pdf::Object* type = element.find("Type");
        const pdf::Object* actual_text = element.find("ActualText");
        const pdf::Object* page = element.find("Pg");
        // An element is skipped unless it has all of these: /Type /StructElem, a string
        // /ActualText, a /Pg reference and a /K entry. An element without its own /Pg adds
        // nothing, even if its content is on a page.
        if (type == nullptr || !type->is_name() || type->as_name() != "StructElem" ||
            actual_text == nullptr || !actual_text->is_string() || page == nullptr ||
            !page->is_ref())
            continue;
        const pdf::Object* kids = element.find("K");
        if (kids == nullptr)
            continue;
        // Cleared so that ids collected for the previous element are not paired with this
        // element's page.
        ids.clear();
        collect_marked_content_ids(*kids, ids);
        for (int64_t id : ids)
            coverage.emplace(to_object_id(page->as_ref()), id);
    }
    return coverage;
}

bool structure_element_has_actual_text(const ActualTextCoverage& coverage,
                                       std::optional<PdfObjectId> page,
                                       std::optional<int64_t> marked_content_id) {
    // A run that lacks either its page or its marked-content id is never treated as covered.
    return page && marked_content_id && coverage.contains({*page, *marked_content_id});
}

// The ToUnicode map of a font; nullptr with no finding when absent, broken or
// malformed (the rules that report those cases do so themselves).
Expected<std::shared_ptr<const UnicodeCmap>, PdfError> existing_unicode_cmap(
    Scanner& scanner, const pdf::Dictionary& font) {
    using Result = std::shared_ptr<const UnicodeCmap>;
    DORV_TRY_ASSIGN(entry, resolve_stream_entry(scanner, font, "ToUnicode"));
    // A ToUnicode entry that is missing, or does not yield a stream, gives an empty pointer.
    // Errors from resolving it still reach the caller.
    if (entry.stream == nullptr)
        return Result();
    return scanner.cached_unicode_cmap(*entry.source, *entry.stream);
}

}  // namespace

Expected<bool, PdfError> unicode_mapping_exception(const pdf::Document& document,
                                                   const pdf::Dictionary& font,
                                                   const std::optional<std::string>& subtype,
                                                   std::string_view shown_bytes,
                                                   const Type1ProgramEncoding* program_encoding,
                                                   const SafetyLimits& limits) {
    // MMType1 fonts go down the same path as Type1 fonts.
    const bool type1 = subtype == "Type1" || subtype == "MMType1";
    if (type1 || subtype == "Type3" || subtype == "TrueType") {
        DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, font, limits));
        // This case applies to every simple subtype here: a predefined base encoding with no
        // /Differences exempts the font.
        if (encoding.base && encoding.differences.empty())
            return true;
        // Type3 and TrueType fonts can be exempted only by the predefined-encoding case above.
        if (!type1)
            return false;
        // For Type 1 fonts, the descriptor's /CharSet is tested first. The rendered names are the
        // fallback when there is no descriptor or /CharSet, or when the /CharSet names fail the
        // test.
        DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
        if (descriptor != nullptr) {
            DORV_TRY_ASSIGN(charset, resolved_string(document, *descriptor, "CharSet", limits));
            if (charset) {
                const auto names = type1::charset_names(*charset);
                if (!names.empty() &&
                    (std::all_of(names.begin(), names.end(), is_standard_glyph_name) ||
                     std::all_of(names.begin(), names.end(), is_symbol_glyph_name)))
                    return true;
            }
        }
        // Here the embedded program's encoding may name bytes that the dictionary encoding leaves
        // unnamed.
        return names_identify_characters(
            rendered_glyph_names(encoding, shown_bytes, program_encoding));
    }
    if (subtype == "Type0") {
        DORV_TRY_ASSIGN(descendant, first_descendant_dictionary(document, font, limits));
        if (descendant == nullptr)
            return false;
        DORV_TRY_ASSIGN(info, cid_system_info(document, *descendant, limits));
        // Missing CIDSystemInfo, any registry other than Adobe, or any ordering other than these
        // four means the font needs a ToUnicode map.
        return info && info->registry == "Adobe" &&
               (info->ordering == "GB1" || info->ordering == "CNS1" || info->ordering == "Japan1" ||
                info->ordering == "Korea1");
    }
    // Every other subtype, including a missing one, is never exempt.
    return false;
}

void Scanner::invalid_unicode_mapping(const FontUse& use, std::string_view message,
                                      bool type3_exempt_in_pdfa2) {
    // The finding is copied into the Type 3 list before it is moved into the main list. Reversing
    // those two steps would push a moved-from finding.
    RuleFailure finding = font_failure(use.object_id, use.description, message);
    if (type3_exempt_in_pdfa2)
        findings.unicode_mapping_type3_exemptions.push_back(finding);
    findings.invalid_unicode_mappings.push_back(std::move(finding));
}

Expected<void, PdfError> Scanner::inspect_rendered_unicode_mappings() {
    for (const auto& [key, use] : uses) {
        // Only visible uses with shown bytes are checked here. inspect_unicode_values takes
        // exactly the other uses, so each use's reserved-value check runs in one of the two
        // methods.
        if (!use.visible || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        const Type1ProgramEncoding* program_encoding = nullptr;
        // The embedded program's encoding is loaded only for Type 1 subtypes. There it only names
        // bytes that the font dictionary leaves unnamed.
        if (is_type1_subtype(use)) {
            DORV_TRY_ASSIGN(program, cached_embedded_type1_program(*font));
            if (program)
                program_encoding = &program->encoding();
        }
        DORV_TRY_ASSIGN(exempt,
                        unicode_mapping_exception(document, *font, use.subtype, use.shown_bytes,
                                                  program_encoding, limits));
        // An exempt font gets no ToUnicode checks at all, reserved values included.
        if (exempt)
            continue;
        const pdf::Object* to_unicode = font->find("ToUnicode");
        // A missing map is always a finding. A Type 3 font whose rendered glyph names identify
        // their characters is also put on the Type 3 exemption list.
        if (to_unicode == nullptr) {
            bool type3_exempt = false;
            if (use.subtype == "Type3") {
                DORV_TRY_ASSIGN(exempt_in_pdfa2,
                                type3_exempt_in_pdfa2(document, *font, use.shown_bytes, limits));
                type3_exempt = exempt_in_pdfa2;
            }
            invalid_unicode_mapping(use, kNoToUnicode, type3_exempt);
            continue;
        }
        DORV_TRY_ASSIGN(resolved, object_resolution::resolve_optional(document, *to_unicode,
                                                                      limits.max_reference_depth));
        if (resolved == nullptr) {
            invalid_unicode_mapping(use, kUnresolvedToUnicode, false);
            continue;
        }
        if (!resolved->is_stream()) {
            invalid_unicode_mapping(use, kNotAStream, false);
            continue;
        }
        // The map is cached under the /ToUnicode entry as written in the font, not under the
        // resolved stream.
        DORV_TRY_ASSIGN(map, cached_unicode_cmap(*to_unicode, resolved->as_stream()));
        if (!map) {
            invalid_unicode_mapping(use, kMalformed, false);
            continue;
        }
        // A map with reserved values is recorded on both the general list and the PDF/UA-1 list.
        // The coverage check below still runs.
        if (map->has_reserved_values) {
            findings.invalid_unicode_values.push_back(
                font_failure(use.object_id, use.description, kReservedValue));
            findings.invalid_unicode_values_pdfua1.push_back(
                font_failure(use.object_id, use.description, kReservedValue));
        }
        bool unmapped = false;
        if (use.subtype == "Type0") {
            const pdf::Object* encoding = font->find("Encoding");
            // A Type 0 font without /Encoding, or shown bytes its decoder cannot split into codes,
            // gets no coverage finding.
            if (encoding == nullptr)
                continue;
            // A decoder is a pure function of /Encoding: the shared one serves.
            DORV_TRY_ASSIGN(decoder, cached_cmap_decoder(*encoding));
            const auto codes = decoder->codes(use.shown_bytes);
            if (!codes)
                continue;
            // Each distinct code is looked up once.
            std::unordered_set<std::string_view> tested;
            for (const std::string& code : *codes) {
                if (!tested.insert(code).second)
                    continue;
                // maps_usable only asks whether some entry covers the code. Destination validity
                // was already checked for the whole map when it was parsed.
                if (!map->maps_usable(code)) {
                    unmapped = true;
                    break;
                }
            }
        } else {
            // For simple fonts, each distinct shown byte is one one-byte code. The first unmapped
            // code stops the search, so a use gets at most one finding.
            for (uint8_t byte : use.unique_shown_bytes) {
                const char code = static_cast<char>(byte);
                if (!map->maps_usable(std::string_view(&code, 1))) {
                    unmapped = true;
                    break;
                }
            }
        }
        if (unmapped)
            invalid_unicode_mapping(use, kMissingCodes, false);
    }
    return {};
}

Expected<void, PdfError> Scanner::inspect_unicode_values() {
    for (const auto& [key, use] : uses) {
        if (use.visible && !use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(map, existing_unicode_cmap(*this, *font));
        // A font with no usable map adds nothing here. Its missing map is reported only for
        // visible text, by inspect_rendered_unicode_mappings.
        if (map && map->has_reserved_values)
            findings.invalid_unicode_values_pdfua1.push_back(
                font_failure(use.object_id, use.description, kReservedValue));
    }
    return {};
}

Expected<void, PdfError> Scanner::inspect_unicode_pua_actual_text() {
    // The sweep over the document's structure elements, only once a run needs it.
    std::optional<ActualTextCoverage> coverage;
    const auto covered = [&](const ShownTextRun& run) {
        // The document-wide sweep runs at most once per call and is shared by every font use. It
        // does not run when no run reaches this check.
        if (!coverage)
            coverage = actual_text_mcid_coverage(document);
        return structure_element_has_actual_text(*coverage, run.page_object_id,
                                                 run.marked_content_id);
    };
    for (const auto& [key, use] : uses) {
        if (use.shown_text_actual_text.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(map, existing_unicode_cmap(*this, *font));
        // Without a parsed ToUnicode map, no code can be shown to map into the private-use area.
        if (!map)
            continue;
        const pdf::Object* encoding = use.subtype == "Type0" ? font->find("Encoding") : nullptr;
        std::shared_ptr<const CmapDecoder> decoder;
        bool found = false;
        // Codes already looked up, all outside the private-use area: the search stops
        // at the first one inside.
        std::unordered_set<std::string> tested_codes;
        std::array<bool, 256> tested_bytes{};
        for (const ShownTextRun& run : use.shown_text_actual_text) {
            // Runs already inside /ActualText in the content stream, or covered by a structure
            // element, are skipped.
            if (run.actual_text_present || covered(run))
                continue;
            if (use.subtype == "Type0") {
                if (encoding == nullptr)
                    continue;
                // The decoder is fetched once per use, and only once an uncovered Type 0 run needs
                // it.
                if (!decoder) {
                    DORV_TRY_ASSIGN(shared, cached_cmap_decoder(*encoding));
                    decoder = shared;
                }
                const auto codes = decoder->codes(run.shown_bytes);
                if (!codes)
                    continue;
                // Inserting first means a code already tested is skipped without a lookup. Any
                // earlier code was outside the area, or the search would have stopped. For the
                // codes A, A, B, only A and B are looked up.
                found = std::any_of(codes->begin(), codes->end(), [&](const std::string& code) {
                    return tested_codes.insert(code).second && map->maps_pua(code);
                });
            } else {
                for (char c : run.shown_bytes) {
                    // std::exchange marks the byte as tested and returns whether it already was,
                    // so each byte is looked up at most once across all runs of this use.
                    if (std::exchange(tested_bytes[static_cast<uint8_t>(c)], true))
                        continue;
                    if (map->maps_pua(std::string_view(&c, 1))) {
                        found = true;
                        break;
                    }
                }
            }
            // Searching stops at the first private-use code, so a use gets at most one finding.
            if (found)
                break;
        }
        if (found)
            findings.unicode_pua_without_actual_text.push_back(
                font_failure(use.object_id, use.description, kPrivateUse));
    }
    return {};
}

}  // namespace dorv::font_embedding
