// The font dictionary rules: /Type, /BaseFont, the width entries, embedded font-file
// subtypes, the TrueType encoding and cmap requirements, and the rules of composite
// fonts (CIDToGIDMap, CMap embedding, references, CID range, writing mode and
// CIDSystemInfo). They run once per font object, when it is recorded.
#include <limits>

#include "font_accessors.h"
#include "font_cmap.h"
#include "font_encodings.h"
#include "font_programs.h"
#include "font_scanner.h"
#include "font_truetype.h"
#include "predefined_cmaps.h"

namespace dorv::font_embedding {

namespace {

// This text goes to the PDF/A-1 and PDF/A-2 encoding lists, and the longer one below to the
// PDF/UA-1 list.
constexpr std::string_view kNonSymbolicEncoding =
    "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
constexpr std::string_view kNonSymbolicEncodingUa =
    "is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping "
    "to the Adobe Glyph List and Microsoft Unicode cmap";
// The same text is used for both unembedded lists; the list shows whether the name was predefined.
constexpr std::string_view kNotEmbeddedCmap = "uses a non-Identity CMap that is not embedded";

// Only these two names count as Identity. A font whose /Encoding is one of them, as a name or as a
// stream's /CMapName, skips all CMap rules.
bool is_identity_name(std::string_view name) {
    return name == "Identity-H" || name == "Identity-V";
}

}  // namespace

// Checks run in order: /Type must be Font, /BaseFont must be a name except for Type 3, the width
// entries where they apply, then the embedded font-file subtype. Each failed check adds one entry
// and the checks go on, so one font can appear in several lists.
Expected<void, PdfError> Scanner::inspect_font_dictionary(
    const pdf::Dictionary& font, std::optional<PdfObjectId> object_id, std::string_view description,
    const std::optional<std::string>& subtype) {
    auto add = [&](std::vector<RuleFailure>& list, std::string_view message) {
        list.push_back(font_failure(object_id, description, message));
    };
    DORV_TRY_ASSIGN(type, resolved_name(document, font, "Type", limits));
    if (!type || *type != "Font")
        add(findings.invalid_types, "has a missing or invalid /Type instead of /Font");
    DORV_TRY_ASSIGN(base_font, resolved_name(document, font, "BaseFont", limits));
    if (!base_font && subtype != "Type3")
        add(findings.invalid_base_fonts, "has a missing or invalid /BaseFont");

    // Width entries apply to Type1 and MMType1 fonts that are not among the standard 14, and
    // always to TrueType and Type3. Type0 and any other subtype are not checked here.
    bool widths_apply = false;
    if (subtype == "Type1" || subtype == "MMType1")
        widths_apply = !(base_font && is_standard_14_font(*base_font));
    else if (subtype == "TrueType" || subtype == "Type3")
        widths_apply = true;
    if (widths_apply) {
        // An absent key gives an empty value without an error, and so does a value that is not an
        // integer; both lead to the same finding.
        auto integer_entry =
            [&](std::string_view key) -> Expected<std::optional<int64_t>, PdfError> {
            const pdf::Object* value = font.find(key);
            if (value == nullptr)
                return std::optional<int64_t>();
            return resolved_integer(document, limits, *value);
        };
        DORV_TRY_ASSIGN(first_char, integer_entry("FirstChar"));
        DORV_TRY_ASSIGN(last_char, integer_entry("LastChar"));
        if (!first_char)
            add(findings.invalid_first_chars, "has a missing or invalid /FirstChar");
        if (!last_char)
            add(findings.invalid_last_chars, "has a missing or invalid /LastChar");
        DORV_TRY_ASSIGN(widths, resolved_array(document, font, "Widths", limits));
        bool widths_valid = false;
        if (first_char && last_char && widths != nullptr) {
            // The count is computed with overflow checks. For example, /FirstChar 32 and /LastChar
            // 126 need 95 widths. LastChar below FirstChar - 1 gives a negative count, and extreme
            // values overflow; both count as invalid.
            int64_t difference = 0;
            int64_t count = 0;
            if (!__builtin_sub_overflow(*last_char, *first_char, &difference) &&
                !__builtin_add_overflow(difference, int64_t{1}, &count))
                widths_valid = count >= 0 && static_cast<uint64_t>(count) == widths->size();
        }
        if (!widths_valid)
            add(findings.invalid_widths,
                "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1");
    }

    // Embedded font-file subtype: the first font file whose /Subtype is neither
    // Type1C nor CIDFontType0C.
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    // A font without a descriptor has no font files to check, though its width findings above
    // still stand.
    if (descriptor == nullptr)
        return {};
    for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
        const pdf::Object* value = descriptor->find(key);
        if (value == nullptr)
            continue;
        DORV_TRY_ASSIGN(stream, object_resolution::resolve_optional(document, *value,
                                                                    limits.max_reference_depth));
        if (stream == nullptr || !stream->is_stream())
            continue;
        DORV_TRY_ASSIGN(file_subtype,
                        resolved_name(document, stream->as_stream().dict, "Subtype", limits));
        // A font file with no /Subtype name, or with a CFF subtype, is passed over, and the next
        // key is tried.
        if (!file_subtype || *file_subtype == "Type1C" || *file_subtype == "CIDFontType0C")
            continue;
        const std::string message =
            "uses unsupported embedded font subtype /" + name_text(*file_subtype);
        add(findings.invalid_font_file_subtypes, message);
        // An OpenType file goes to the PDF/A-1 list only; any other subtype goes to both lists.
        // The break reports only the first such file.
        if (*file_subtype != "OpenType")
            add(findings.invalid_font_file_subtypes_pdfa2, message);
        break;
    }
    return {};
}

// Flags bit value 4 is the descriptor's Symbolic flag. A symbolic font may not have an /Encoding
// and must have exactly one cmap subtable, and it skips every non-symbolic rule. A non-symbolic
// font has its cmap checked when embedded, and its encoding base and /Differences checked.
Expected<void, PdfError> Scanner::inspect_truetype_font(const pdf::Dictionary& font,
                                                        std::optional<PdfObjectId> object_id,
                                                        std::string_view description) {
    auto add = [&](std::vector<RuleFailure>& list, std::string_view message) {
        list.push_back(font_failure(object_id, description, message));
    };
    DORV_TRY_ASSIGN(descriptor, font_descriptor_dictionary(document, font, limits));
    bool symbolic = false;
    if (descriptor != nullptr) {
        if (const pdf::Object* flags = descriptor->find("Flags")) {
            DORV_TRY_ASSIGN(value, resolved_integer(document, limits, *flags));
            symbolic = value && (*value & 4) != 0;
        }
    }
    DORV_TRY_ASSIGN(encoding, truetype_encoding(document, font, limits));
    if (symbolic) {
        if (encoding.base)
            add(findings.invalid_symbolic_truetype_encodings,
                "is symbolic but specifies an /Encoding");
        DORV_TRY_ASSIGN(summary, cmap_summary(descriptor));
        // A missing or unreadable program gives no summary and no finding. With 2 subtables the
        // message reads "contains 2 cmap subtables", and it reaches the PDF/A-2 list only when
        // none of them is a Microsoft Symbol cmap.
        if (summary && summary->records != 1) {
            const std::string message = "is symbolic but its embedded TrueType program contains " +
                                        std::to_string(summary->records) + " cmap subtables";
            add(findings.invalid_symbolic_truetype_cmaps, message);
            if (!summary->has_symbol)
                add(findings.invalid_symbolic_truetype_cmaps_pdfa2, message);
        }
        return {};
    }
    DORV_TRY_ASSIGN(embedded, font_is_embedded(font));
    DORV_TRY_ASSIGN(summary, cmap_summary(descriptor));
    if (embedded && summary) {
        const char* suffix = nullptr;
        // The finding covers two cases: the only subtable is a Microsoft Symbol cmap, or there are
        // no subtables at all. Two subtables including a Symbol one pass.
        if (summary->has_symbol && summary->records <= 1)
            suffix = " including a Microsoft Symbol cmap";
        else if (!summary->has_symbol && summary->records == 0)
            suffix = " and no Microsoft Symbol cmap";
        if (suffix != nullptr)
            add(findings.invalid_nonsymbolic_truetype_cmaps,
                "is non-symbolic but its embedded TrueType program has " +
                    std::to_string(summary->records) + " cmap subtables" + suffix);
    }
    const bool standard_base = encoding.base && (*encoding.base == "MacRomanEncoding" ||
                                                 *encoding.base == "WinAnsiEncoding");
    // A missing base, or any other base, fails all three lists. The return skips the /Differences
    // and Unicode cmap checks.
    if (!standard_base) {
        add(findings.invalid_nonsymbolic_truetype_encodings, kNonSymbolicEncoding);
        add(findings.invalid_nonsymbolic_truetype_encodings_pdfa2, kNonSymbolicEncoding);
        add(findings.invalid_nonsymbolic_truetype_encodings_pdfua1, kNonSymbolicEncodingUa);
        return {};
    }
    // Any /Differences fails PDF/A-1. PDF/A-2 and PDF/UA-1 fail only when the differences are not
    // compliant, and the return then stops the Unicode check below from adding a second PDF/UA-1
    // entry.
    if (encoding.has_differences) {
        add(findings.invalid_nonsymbolic_truetype_encodings, kNonSymbolicEncoding);
        if (!encoding.differences_compliant) {
            add(findings.invalid_nonsymbolic_truetype_encodings_pdfa2, kNonSymbolicEncoding);
            add(findings.invalid_nonsymbolic_truetype_encodings_pdfua1, kNonSymbolicEncodingUa);
            return {};
        }
    }
    // An embedded program with no Unicode cmap, or with no readable cmap summary, fails only
    // PDF/UA-1.
    if (embedded && (!summary || !summary->has_unicode))
        add(findings.invalid_nonsymbolic_truetype_encodings_pdfua1, kNonSymbolicEncodingUa);
    return {};
}

Expected<std::optional<TrueTypeCmapSummary>, PdfError> Scanner::cmap_summary(
    const pdf::Dictionary* descriptor) {
    // Memoised per /FontFile2 object: the symbolic and non-symbolic rules of every font
    // sharing one program read it once.
    if (descriptor != nullptr) {
        // Only an indirect /FontFile2 has an object id to key the cache, so a direct stream is
        // summarised on each call. An empty summary is cached too, but an error returns before
        // anything is stored.
        if (const pdf::Object* file = descriptor->find("FontFile2"); file && file->is_ref()) {
            const PdfObjectId key = to_object_id(file->as_ref());
            if (auto found = cmap_summaries.find(key); found != cmap_summaries.end())
                return found->second;
            DORV_TRY_ASSIGN(summary, truetype_cmap_summary(document, descriptor, limits));
            cmap_summaries.emplace(key, summary);
            return summary;
        }
    }
    return truetype_cmap_summary(document, descriptor, limits);
}

// The first descendant is checked first: its /CIDSet, and for an embedded CIDFontType2 its
// /CIDToGIDMap. Then /Encoding is checked. A missing /Encoding or an Identity CMap ends the
// checks. An embedded CMap stream is checked for CIDSystemInfo, references, maximum CID and WMode,
// and anything else is reported as not embedded.
Expected<void, PdfError> Scanner::inspect_composite_font(const pdf::Dictionary& font,
                                                         std::optional<PdfObjectId> object_id,
                                                         std::string_view description,
                                                         int64_t rendering_mode) {
    auto add = [&](std::vector<RuleFailure>& list, std::string_view message) {
        list.push_back(font_failure(object_id, description, message));
    };
    DORV_TRY_ASSIGN(descendant, first_descendant_dictionary(document, font, limits));
    if (descendant != nullptr) {
        DORV_TRY(inspect_cid_subset_font(*descendant, object_id, description));
        DORV_TRY_ASSIGN(descendant_subtype,
                        resolved_name(document, *descendant, "Subtype", limits));
        if (descendant_subtype && *descendant_subtype == "CIDFontType2") {
            DORV_TRY_ASSIGN(embedded, font_is_embedded(*descendant));
            if (embedded) {
                bool valid = false;
                // A missing /CIDToGIDMap counts as invalid.
                if (const pdf::Object* map = descendant->find("CIDToGIDMap")) {
                    DORV_TRY_ASSIGN(map_valid, valid_cid_to_gid_map(document, *map, limits));
                    valid = map_valid;
                }
                if (!valid) {
                    constexpr std::string_view kMessage =
                        "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap";
                    add(findings.invalid_cid_to_gid_maps_pdfa2, kMessage);
                    // Rendering mode 3 is invisible text, so such a font is spared only the
                    // PDF/A-1 entry. The mode is the one the font was recorded with.
                    if (rendering_mode != 3)
                        add(findings.invalid_cid_to_gid_maps, kMessage);
                }
            }
        }
    }
    const pdf::Object* entry = font.find("Encoding");
    if (entry == nullptr)
        return {};
    DORV_TRY_ASSIGN(encoding, object_resolution::resolve_optional(document, *entry,
                                                                  limits.max_reference_depth));
    if (encoding != nullptr && encoding->is_name() && is_identity_name(encoding->as_name()))
        return {};
    if (encoding != nullptr && encoding->is_stream()) {
        const pdf::Stream& stream = encoding->as_stream();
        DORV_TRY_ASSIGN(cmap_name, resolved_name(document, stream.dict, "CMapName", limits));
        if (cmap_name && is_identity_name(*cmap_name))
            return {};
        if (descendant != nullptr) {
            DORV_TRY_ASSIGN(font_info, cid_system_info(document, *descendant, limits));
            DORV_TRY_ASSIGN(cmap_info, cid_system_info(document, stream.dict, limits));
            record_type0_system_info(object_id, description, font_info, cmap_info);
        }
        // An absent /WMode, or one that is not an integer, counts as 0.
        int64_t dictionary_wmode = 0;
        if (const pdf::Object* wmode = stream.dict.find("WMode")) {
            DORV_TRY_ASSIGN(value, resolved_integer(document, limits, *wmode));
            dictionary_wmode = value.value_or(0);
        }
        DORV_TRY_ASSIGN(program, decode_font_stream(document, stream, limits));
        const std::string_view bytes = *program;
        DORV_TRY_ASSIGN(reference, resolved_cmap_reference_name(document, stream.dict, limits));
        // When the stream dictionary names no CMap outside the predefined set, the /UseCMap base
        // in the program text is checked instead. So a predefined dictionary reference with a
        // non-predefined usecmap in the text still makes the finding.
        bool outside = reference && !is_pdfa_2_3_predefined_cmap(*reference);
        if (!outside) {
            const auto base = cmap_usecmap_name(bytes);
            outside = base && !is_pdfa_2_3_predefined_cmap(*base);
        }
        if (outside)
            add(findings.invalid_cmap_references,
                "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set");
        // The maximal CID is memoised per stream in cmap_maximal_cids, so a CMap shared by several
        // fonts is scanned once.
        if (const auto maximum = memoised_cmap_maximal_cid(cmap_maximal_cids, stream, bytes);
            maximum && *maximum > 65535)
            add(findings.invalid_cmap_cids, "uses an embedded CMap with a CID greater than 65,535");
        // A program that sets no WMode counts as 0. So a program with WMode 1 and no dictionary
        // /WMode reports "embedded CMap WMode 1 but dictionary /WMode 0".
        const int64_t content_wmode = cmap_content_wmode(bytes).value_or(0);
        if (content_wmode != dictionary_wmode)
            add(findings.invalid_cmap_wmodes,
                "has embedded CMap WMode " + std::to_string(content_wmode) +
                    " but dictionary /WMode " + std::to_string(dictionary_wmode));
        return {};
    }
    // Each font that reaches here adds exactly one entry. A predefined name goes to the predefined
    // list. Any other name, an unresolved entry, or a non-stream object goes to the general list.
    const bool predefined_name = encoding != nullptr && encoding->is_name() &&
                                 is_pdfa_2_3_predefined_cmap(encoding->as_name());
    add(predefined_name ? findings.unembedded_predefined_cmaps : findings.unembedded_cmaps,
        kNotEmbeddedCmap);
    // For a name whose CMap text is known, the descendant's CIDSystemInfo is compared with the one
    // parsed from that text.
    if (descendant != nullptr && encoding != nullptr && encoding->is_name()) {
        if (const auto text = predefined_cmaps::get(encoding->as_name())) {
            DORV_TRY_ASSIGN(font_info, cid_system_info(document, *descendant, limits));
            record_type0_system_info(object_id, description, font_info,
                                     cmap_bytes_system_info(*text));
        }
    }
    return {};
}

// The PDF/A-1 check compares Registry and Ordering. The PDF/A-2 and -3 check also compares
// Supplement, and one failure of it is added to both the PDF/A-2 and PDF/UA-1 lists.
void Scanner::record_type0_system_info(std::optional<PdfObjectId> object_id,
                                       std::string_view description,
                                       const std::optional<CidSystemInfo>& font_info,
                                       const std::optional<CidSystemInfo>& cmap_info) {
    if (!CidSystemInfo::matches_pdfa1(font_info, cmap_info))
        findings.incompatible_type0_system_info.push_back(font_failure(
            object_id, description,
            "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"));
    if (!CidSystemInfo::matches_pdfa2_or_3(font_info, cmap_info)) {
        const auto finding = font_failure(object_id, description,
                                          "has incompatible CIDSystemInfo Registry, Ordering, or "
                                          "Supplement values in its CIDFont and CMap");
        findings.incompatible_type0_system_info_pdfa2.push_back(finding);
        findings.incompatible_type0_system_info_pdfua1.push_back(finding);
    }
}

}  // namespace dorv::font_embedding
