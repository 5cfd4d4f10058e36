// The CharSet and CIDSet rules of subset fonts: a Type 1 subset's /CharSet must be
// present and name exactly the glyphs of its program, a CIDFont subset must carry a
// /CIDSet stream, every rendered glyph or CID must be declared, and (PDF/UA-1) the
// /CIDSet must hold every CID of the embedded program.
#include "font_scanner_charset.h"

#include <algorithm>
#include "font_cff.h"
#include "font_encodings.h"
#include "font_rule_support.h"
#include "font_truetype.h"
#include "font_type1.h"

namespace dorv::font_embedding {

namespace {

// This text goes to the same list as the rendered-glyph finding below: recording adds it for a
// subset with no /CharSet, and the rendered rule adds the other text.
constexpr std::string_view kNoCharSet = "is a Type1 subset without a descriptor /CharSet string";
constexpr std::string_view kCharSetOmits =
    "has a descriptor /CharSet that omits a glyph from its embedded Type1 program";
constexpr std::string_view kNoCidSet = "has a CIDFont subset without a descriptor /CIDSet stream";
// Each font with a rendered glyph missing from its /CharSet gets this text twice, once in the
// PDF/A-1 list and once in the PDF/A-2 list.
constexpr std::string_view kRenderedNotInCharSet =
    "has a rendered Type1 glyph absent from its descriptor /CharSet";
constexpr std::string_view kRenderedNotInCidSet =
    "has a rendered CID absent from its descriptor /CIDSet";
constexpr std::string_view kCidSetIncomplete =
    "does not identify every CID present in its embedded font program";

// A missing or non-name /BaseFont counts as no subset, not as an error; only resolution errors
// reach the caller.
Expected<bool, PdfError> has_subset_name(const Scanner& scanner, const pdf::Dictionary& font) {
    DORV_TRY_ASSIGN(base_font, resolved_name(scanner.document, font, "BaseFont", scanner.limits));
    return base_font && is_subset_font_name(*base_font);
}

// A Type 0 font's CIDFont subset and the /CIDSet stream of its descriptor.
struct CidSubset {
    // Points at the resolved descendant dictionary; nothing here owns it.
    const pdf::Dictionary* descendant = nullptr;
    std::optional<std::string> subtype;
    StreamEntry cid_set;
};
// Gives a value only when each step holds: a first descendant exists, it is a CIDFontType0 or
// CIDFontType2, its /BaseFont is a subset name, it has a descriptor, and the descriptor's /CIDSet
// resolves to a stream. A subset with no /CIDSet yields nothing here, so the rendered and PDF/UA-1
// rules judge only a /CIDSet that is present; inspect_cid_subset_font reports the missing one.
Expected<std::optional<CidSubset>, PdfError> cid_subset_with_cid_set(const Scanner& scanner,
                                                                     const pdf::Dictionary& font) {
    using Result = std::optional<CidSubset>;
    CidSubset subset;
    DORV_TRY_ASSIGN(descendant,
                    first_descendant_dictionary(scanner.document, font, scanner.limits));
    if (descendant == nullptr)
        return Result();
    DORV_TRY_ASSIGN(subtype,
                    resolved_name(scanner.document, *descendant, "Subtype", scanner.limits));
    // An absent subtype compares unequal to both names, so a descendant without /Subtype is
    // rejected here.
    if (subtype != "CIDFontType0" && subtype != "CIDFontType2")
        return Result();
    DORV_TRY_ASSIGN(subset_name, has_subset_name(scanner, *descendant));
    if (!subset_name)
        return Result();
    DORV_TRY_ASSIGN(descriptor,
                    font_descriptor_dictionary(scanner.document, *descendant, scanner.limits));
    if (descriptor == nullptr)
        return Result();
    DORV_TRY_ASSIGN(cid_set, resolve_stream_entry(scanner, *descriptor, "CIDSet"));
    if (cid_set.stream == nullptr)
        return Result();
    subset.descendant = descendant;
    // Copied into an owned string, so the result holds no view of the resolved name.
    subset.subtype = std::string(*subtype);
    subset.cid_set = cid_set;
    return Result(subset);
}

}  // namespace

// The shift runs on the promoted int, so only the tested bit reaches 0x80. For CID 10 the index is
// byte 1 and the shift is 2, so a byte of 0x20 becomes 0x80 and the CID is present. Any CID whose
// byte lies past the end is absent, so an empty /CIDSet holds nothing.
bool cid_set_contains(std::string_view bytes, uint16_t cid) {
    const size_t index = cid / 8;
    return index < bytes.size() && ((static_cast<uint8_t>(bytes[index]) << (cid % 8)) & 0x80) != 0;
}

// The subtype selects the program: CIDFontType0 reads /FontFile3 and CIDFontType2 reads
// /FontFile2. Any other subtype, a missing descriptor, or a missing stream gives no answer. The
// caller then skips the font rather than judging it.
Expected<std::optional<std::vector<uint16_t>>, PdfError> cid_font_program_cids(
    Scanner& scanner, const pdf::Dictionary& font, std::optional<std::string_view> subtype) {
    using Result = std::optional<std::vector<uint16_t>>;
    const pdf::Document& document = scanner.document;
    const SafetyLimits& limits = scanner.limits;
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    if (descriptor == nullptr)
        return Result();
    std::string_view key;
    if (subtype == "CIDFontType0")
        key = "FontFile3";
    else if (subtype == "CIDFontType2")
        key = "FontFile2";
    else
        return Result();
    DORV_TRY_ASSIGN(file, resolve_stream_entry(scanner, *descriptor, key));
    if (file.stream == nullptr)
        return Result();
    std::vector<uint16_t> cids;
    // Only a CIDFontType0C program has a CID charset. Any other /FontFile3 subtype, or a program
    // that fails to parse, gives no answer.
    if (key == "FontFile3") {
        DORV_TRY_ASSIGN(file_subtype,
                        resolved_name(document, file.stream->dict, "Subtype", limits));
        if (file_subtype != "CIDFontType0C")
            return Result();
        DORV_TRY_ASSIGN(program, scanner.cached_cff_program(*file.source, *file.stream));
        const auto& parsed = program->parsed();
        if (!parsed)
            return Result();
        return Result(parsed->program_cids());
    }
    DORV_TRY_ASSIGN(bytes, scanner.cached_font_stream(*file.source, *file.stream));
    // Unreadable TrueType bytes give no answer rather than an empty list.
    const auto program = RawTrueType::parse(*bytes);
    if (!program)
        return Result();
    // The entry is looked up without resolving it, and a font without /CIDToGIDMap gives no
    // answer.
    const pdf::Object* map_entry = font.find("CIDToGIDMap");
    if (map_entry == nullptr)
        return Result();
    DORV_TRY_ASSIGN(map, resolve_cid_to_gid_map(document, *map_entry, limits));
    // The program's glyph count may be unknown. Then the Identity and Table cases produce an empty
    // list, which no /CIDSet can fail.
    const std::optional<uint32_t> n = program->glyph_count;
    switch (map.kind) {
        case CidToGidMap::Kind::Unavailable:
            return Result();
        // With Identity the CID equals the glyph index, so CIDs 1 to n - 1 are present. For
        // example, n = 5 gives 1, 2, 3, 4. The count is capped at 65536 so each CID fits in 16
        // bits, and n of 0 or 1 yields an empty list.
        case CidToGidMap::Kind::Identity:
            if (n && *n > 1) {
                const uint32_t end = std::min<uint32_t>(*n, 65536);
                cids.reserve(end - 1);
                for (uint32_t cid = 1; cid < end; ++cid)
                    cids.push_back(static_cast<uint16_t>(cid));
            }
            break;
        // Each CID takes two big-endian bytes at offsets 2·cid and 2·cid + 1, and the loop stops
        // before a CID whose second byte is past the end. A 6-byte table covers CIDs 0 to 2, so
        // the loop visits CIDs 1 and 2. A table of 3 bytes or fewer yields an empty list.
        case CidToGidMap::Kind::Table:
            if (n && map.table.size() > 3) {
                for (uint32_t cid = 1; cid <= 65535 && 2 * size_t{cid} + 1 < map.table.size();
                     ++cid) {
                    // Each byte is cast to uint8_t before shifting so a signed char cannot
                    // sign-extend. The bytes 0x01 0x02 give glyph 258.
                    const uint32_t glyph = uint32_t{static_cast<uint8_t>(map.table[2 * cid])} << 8 |
                                           static_cast<uint8_t>(map.table[2 * cid + 1]);
                    // Glyph 0 and any glyph index past the program's count are not treated as
                    // present, so their CIDs stay out of the list.
                    if (glyph != 0 && glyph < *n)
                        cids.push_back(static_cast<uint16_t>(cid));
                }
            }
            break;
    }
    return Result(std::move(cids));
}

// Runs at recording, before any bytes are judged. A font without a subset name is skipped. A
// subset without a descriptor or /CharSet string gets the PDF/A-1 finding. Otherwise the glyph
// names of the program are compared with the /CharSet names, and any difference gets the PDF/UA-1
// finding.
Expected<void, PdfError> Scanner::inspect_type1_subset_font(const pdf::Dictionary& font,
                                                            std::optional<PdfObjectId> object_id,
                                                            std::string_view description) {
    DORV_TRY_ASSIGN(subset, has_subset_name(*this, font));
    if (!subset)
        return {};
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    std::optional<std::string> charset;
    if (descriptor != nullptr) {
        DORV_TRY_ASSIGN(value, resolved_string(document, *descriptor, "CharSet", limits));
        charset = std::move(value);
    }
    if (!charset) {
        // PDF/A-1 requires the /CharSet of a Type 1 subset; later parts only judge one
        // that is present.
        findings.invalid_type1_subset_charsets.push_back(
            font_failure(object_id, description, kNoCharSet));
        return {};
    }
    std::set<std::string> program_names;
    // A /FontFile Type 1 program takes precedence; /FontFile3 is read only when there is none, and
    // only as a Type1C program.
    DORV_TRY_ASSIGN(type1_file, resolve_stream_entry(*this, *descriptor, "FontFile"));
    if (type1_file.stream != nullptr) {
        // A program that fails valid_font_program, or a CFF that cannot be parsed, ends the check
        // with no /CharSet finding.
        DORV_TRY_ASSIGN(valid,
                        valid_font_program(document, "FontFile", *type1_file.stream, limits));
        if (!valid)
            return {};
        DORV_TRY_ASSIGN(program, cached_type1_program(*type1_file.source, *type1_file.stream));
        program_names = program->char_names();
    } else {
        DORV_TRY_ASSIGN(cff_file, resolve_stream_entry(*this, *descriptor, "FontFile3"));
        if (cff_file.stream == nullptr)
            return {};
        DORV_TRY_ASSIGN(file_subtype,
                        resolved_name(document, cff_file.stream->dict, "Subtype", limits));
        if (file_subtype != "Type1C")
            return {};
        DORV_TRY_ASSIGN(valid, valid_font_program(document, "FontFile3", *cff_file.stream, limits));
        if (!valid)
            return {};
        DORV_TRY_ASSIGN(program, cached_cff_program(*cff_file.source, *cff_file.stream));
        const auto& parsed = program->parsed();
        if (!parsed)
            return {};
        // Glyph slots without a name are skipped, so only named glyphs are compared.
        for (const auto& name : parsed->glyph_names) {
            if (name)
                program_names.insert(*name);
        }
    }
    // .notdef is dropped from both sides, so a /CharSet compares the same whether or not it lists
    // .notdef.
    program_names.erase(".notdef");
    std::set<std::string_view> charset_names = type1::charset_names(*charset);
    charset_names.erase(".notdef");
    // A program with no names besides .notdef is not judged.
    if (program_names.empty())
        return {};
    // Both sets are ordered, so equal sizes plus an element-wise match means equal sets. The
    // finding fires on a difference in either direction, including a /CharSet name that the
    // program lacks.
    const bool same = program_names.size() == charset_names.size() &&
                      std::equal(program_names.begin(), program_names.end(), charset_names.begin());
    if (!same)
        findings.invalid_type1_charsets_pdfua1.push_back(
            font_failure(object_id, description, kCharSetOmits));
    return {};
}

// Called by inspect_composite_font for the first descendant. A non-subset descendant is skipped. A
// missing descriptor counts the same as a missing /CIDSet, and a /CIDSet that does not resolve to
// a stream also counts as missing.
Expected<void, PdfError> Scanner::inspect_cid_subset_font(const pdf::Dictionary& descendant,
                                                          std::optional<PdfObjectId> object_id,
                                                          std::string_view description) {
    DORV_TRY_ASSIGN(subset, has_subset_name(*this, descendant));
    if (!subset)
        return {};
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, descendant, limits));
    bool has_cid_set = false;
    if (descriptor != nullptr) {
        DORV_TRY_ASSIGN(cid_set, resolve_stream_entry(*this, *descriptor, "CIDSet"));
        has_cid_set = cid_set.stream != nullptr;
    }
    if (!has_cid_set)
        findings.missing_cid_subset_cidsets.push_back(
            font_failure(object_id, description, kNoCidSet));
    return {};
}

// For each used Type 1 subset with a /CharSet and shown text, each distinct shown byte is mapped
// through the font's encoding to a glyph name. A byte with no name is skipped, and so is a name
// the program lacks. A name the program has but /CharSet lacks makes the finding. A program that
// cannot be read also makes the finding, unlike the recording-time rule, which stays silent then.
Expected<void, PdfError> Scanner::inspect_rendered_type1_subset_charsets() {
    for (const auto& [key, use] : uses) {
        if (!is_type1_subtype(use) || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(subset, has_subset_name(*this, *font));
        if (!subset)
            continue;
        DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, *font, limits));
        if (descriptor == nullptr)
            continue;
        DORV_TRY_ASSIGN(charset, resolved_string(document, *descriptor, "CharSet", limits));
        if (!charset)
            continue;
        const std::set<std::string_view> charset_names = type1::charset_names(*charset);
        bool finding = false;
        DORV_TRY_ASSIGN(type1_file, resolve_stream_entry(*this, *descriptor, "FontFile"));
        if (type1_file.stream != nullptr) {
            DORV_TRY_ASSIGN(program, cached_type1_program(*type1_file.source, *type1_file.stream));
            DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
            const auto& names = program->char_names();
            // An empty name list from the /FontFile program counts as a finding, since no shown
            // glyph can be confirmed.
            if (names.empty()) {
                finding = true;
            } else {
                for (uint8_t byte : use.unique_shown_bytes) {
                    const auto name = encoding.glyph_name(byte);
                    if (!name || !names.contains(*name))
                        continue;
                    if (!charset_names.contains(*name)) {
                        finding = true;
                        break;
                    }
                }
            }
        } else {
            DORV_TRY_ASSIGN(cff_file, resolve_stream_entry(*this, *descriptor, "FontFile3"));
            std::optional<std::string_view> file_subtype;
            if (cff_file.stream != nullptr) {
                DORV_TRY_ASSIGN(value,
                                resolved_name(document, cff_file.stream->dict, "Subtype", limits));
                file_subtype = value;
            }
            // file_subtype stays empty when there is no stream. So both a missing /FontFile3 and
            // one that is not Type1C make the finding.
            if (cff_file.stream == nullptr || file_subtype != "Type1C") {
                finding = true;
            } else {
                DORV_TRY_ASSIGN(program, cached_cff_program(*cff_file.source, *cff_file.stream));
                const auto& parsed = program->parsed();
                if (!parsed) {
                    finding = true;
                } else {
                    DORV_TRY_ASSIGN(encoding, simple_font_encoding(document, *font, limits));
                    for (uint8_t byte : use.unique_shown_bytes) {
                        const auto name = encoding.glyph_name(byte);
                        if (!name)
                            continue;
                        // The name goes through the CFF's own index and back to its stored name.
                        // An index past the name table, or a slot with no name, is skipped as a
                        // glyph the program lacks.
                        const auto glyph = parsed->glyph_by_name.find(*name);
                        if (glyph == parsed->glyph_by_name.end() ||
                            glyph->second >= parsed->glyph_names.size() ||
                            !parsed->glyph_names[glyph->second])
                            continue;
                        if (!charset_names.contains(*parsed->glyph_names[glyph->second])) {
                            finding = true;
                            break;
                        }
                    }
                }
            }
        }
        // The break above means each font adds at most one entry per list, however many bytes
        // fail.
        if (finding) {
            findings.invalid_type1_subset_charsets.push_back(
                font_failure(use.object_id, use.description, kRenderedNotInCharSet));
            findings.invalid_type1_subset_charsets_pdfa2.push_back(
                font_failure(use.object_id, use.description, kRenderedNotInCharSet));
        }
    }
    return {};
}

// This runs only after cache_rendered_cids: a use whose CIDs were not computed, or could not be
// decoded, is skipped, and so is a use that is invisible or has no shown bytes. Each font records
// at most one finding, at the first rendered CID missing from its /CIDSet.
Expected<void, PdfError> Scanner::inspect_rendered_cid_subset_sets() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "Type0" || !use.visible || use.shown_bytes.empty())
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr || !use.rendered_cids_computed || !use.rendered_cids)
            continue;
        DORV_TRY_ASSIGN(subset, cid_subset_with_cid_set(*this, *font));
        if (!subset)
            continue;
        DORV_TRY_ASSIGN(bytes,
                        cached_font_stream(*subset->cid_set.source, *subset->cid_set.stream));
        // Each distinct CID decides the same way wherever it was shown.
        for (uint16_t cid : use.unique_rendered_cids) {
            // CID 0 is never required to be set in the /CIDSet by this rule.
            if (cid != 0 && !cid_set_contains(*bytes, cid)) {
                findings.invalid_cid_subset_cidsets.push_back(
                    font_failure(use.object_id, use.description, kRenderedNotInCidSet));
                break;
            }
        }
    }
    return {};
}

// This checks every Type 0 use, visible or not, and with or without shown text, against the full
// CID list of its embedded program. A program whose CIDs cannot be determined is skipped. Only
// CIDs missing from the bitmap are judged; extra set bits are not.
Expected<void, PdfError> Scanner::inspect_cid_subset_sets_pdfua1() {
    for (const auto& [key, use] : uses) {
        if (use.subtype != "Type0")
            continue;
        DORV_TRY_ASSIGN(font, resolve_font_dictionary(*this, use));
        if (font == nullptr)
            continue;
        DORV_TRY_ASSIGN(subset, cid_subset_with_cid_set(*this, *font));
        if (!subset)
            continue;
        DORV_TRY_ASSIGN(bytes,
                        cached_font_stream(*subset->cid_set.source, *subset->cid_set.stream));
        // The descendant's own subtype picks the program key in cid_font_program_cids.
        DORV_TRY_ASSIGN(cids, cid_font_program_cids(*this, *subset->descendant, subset->subtype));
        if (!cids)
            continue;
        // The first program CID absent from the bitmap records one finding for the font and stops.
        for (uint16_t cid : *cids) {
            if (!cid_set_contains(*bytes, cid)) {
                findings.invalid_cid_subset_cidsets_pdfua1.push_back(
                    font_failure(use.object_id, use.description, kCidSetIncomplete));
                break;
            }
        }
    }
    return {};
}

}  // namespace dorv::font_embedding
