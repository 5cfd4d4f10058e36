/*
 * Parses CMap programs and turns shown strings into codes and CIDs. cmap_tokens feeds walk_blocks,
 * and parse_cmap_tokens collects code spaces, cidchar/cidrange mappings and notdef mappings into a
 * ParsedCmap. parse_cmap_with_bases follows usecmap through the predefined CMaps and merges each
 * base with inherit. CmapDecoder::parsed indexes the ranges by code length. decode and codes then
 * split a string with next_code and map each code with cid_for. Separate scanners read the WMode,
 * the largest CID, the CIDSystemInfo and the usecmap name, and one pass over the document reports
 * embedded CMaps with CIDs above 65535.
 */
#include "font_cmap.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "font_cmap_text.h"
#include "font_programs.h"
#include "predefined_cmaps.h"

namespace dorv::font_embedding {

namespace {

// parse_cmap_with_bases gives none once a usecmap chain is deeper than this.
constexpr size_t kMaxBaseDepth = 16;

enum class BlockKind : uint8_t { CodeSpace, CidChar, CidRange, NotDefChar, NotDefRange };

std::optional<BlockKind> block_kind(std::string_view keyword) {
    if (keyword == "begincodespacerange")
        return BlockKind::CodeSpace;
    if (keyword == "begincidchar")
        return BlockKind::CidChar;
    if (keyword == "begincidrange")
        return BlockKind::CidRange;
    if (keyword == "beginnotdefchar")
        return BlockKind::NotDefChar;
    if (keyword == "beginnotdefrange")
        return BlockKind::NotDefRange;
    return std::nullopt;
}

size_t entry_width(BlockKind kind) {
    // Range entries are lo, hi and CID; char entries are code and CID.
    return kind == BlockKind::CidRange || kind == BlockKind::NotDefRange ? 3 : 2;
}

// Walks the blocks of `tokens`, handing each entry's tokens to `visit`.
template <typename Visit>
void walk_blocks(const std::vector<std::string_view>& tokens, bool code_spaces, Visit&& visit) {
    // A block starts with a count token followed by a begin keyword. Any other token is stepped
    // over one at a time, which is how end keywords and stray words are skipped. For "2
    // begincidchar <01> 1 <02> 2 endcidchar", the entries start at tokens 2 and 4, and k then
    // lands on endcidchar, which is stepped over.
    size_t k = 0;
    while (k + 1 < tokens.size()) {
        const auto count = cmap_block_count(tokens[k]);
        const auto kind = count ? block_kind(tokens[k + 1]) : std::nullopt;
        // With code_spaces false, a codespacerange block is not treated as a block, so its tokens
        // are stepped over like any others.
        if (!kind || (!code_spaces && *kind == BlockKind::CodeSpace)) {
            ++k;
            continue;
        }
        const size_t width = entry_width(*kind);
        // The entry count comes from bounded_cmap_entry_count, given the token total, the first
        // entry token and the entry width. visit reads exactly `width` tokens per entry.
        const size_t entries = bounded_cmap_entry_count(*count, tokens.size(), k + 2, width);
        for (size_t e = 0; e < entries; ++e)
            visit(*kind, &tokens[k + 2 + e * width]);
        k = k + 2 + entries * width;
    }
}

// Takes the first usecmap that follows a name token and returns that name without its slash.
std::optional<std::string_view> usecmap_base(const std::vector<std::string_view>& tokens) {
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] == "usecmap" && tokens[i - 1].starts_with("/"))
            return tokens[i - 1].substr(1);
    }
    return std::nullopt;
}

// Callers pass at most four bytes that lie inside `bytes`, so the value fits in 32 bits.
uint32_t big_endian(std::string_view bytes, size_t position, size_t length) {
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i)
        value = (value << 8) | uint8_t(bytes[position + i]);
    return value;
}

}  // namespace

// The derived CMap's mappings take precedence. map::merge leaves keys that already exist in the
// target, so base chars that repeat an own code are dropped. Base ranges are appended after the
// own ones, so they get higher indices in CmapDecoder::parsed.
void ParsedCmap::inherit(ParsedCmap base) {
    if (code_spaces.empty()) {
        code_spaces = std::move(base.code_spaces);
    } else {
        code_spaces.insert(code_spaces.end(), base.code_spaces.begin(), base.code_spaces.end());
        // Code spaces are sorted by length, start and end, so duplicates become adjacent and
        // std::unique can remove them. Ordering by length first keeps next_code trying shorter
        // codes first.
        std::stable_sort(code_spaces.begin(), code_spaces.end(),
                         [](const CmapCodeSpace& a, const CmapCodeSpace& b) {
                             return std::tie(a.bytes, a.start, a.end) <
                                    std::tie(b.bytes, b.start, b.end);
                         });
        code_spaces.erase(std::unique(code_spaces.begin(), code_spaces.end()), code_spaces.end());
    }
    chars.merge(base.chars);
    notdef_chars.merge(base.notdef_chars);
    ranges.insert(ranges.end(), base.ranges.begin(), base.ranges.end());
    notdef_ranges.insert(notdef_ranges.end(), base.notdef_ranges.begin(), base.notdef_ranges.end());
}

namespace {

std::optional<ParsedCmap> parse_cmap_tokens(const std::vector<std::string_view>& tokens) {
    // Fewer than two tokens cannot hold a count and a begin keyword.
    if (tokens.size() < 2)
        return std::nullopt;
    ParsedCmap cmap;
    walk_blocks(tokens, true, [&](BlockKind kind, const std::string_view* entry) {
        switch (kind) {
            case BlockKind::CodeSpace: {
                const auto lo = parse_cmap_code(entry[0]);
                const auto hi = parse_cmap_code(entry[1]);
                // A parsed code is a byte length and a value. The bounds must have the same length
                // and must not be inverted, or the entry is dropped.
                if (lo && hi && lo->first == hi->first && hi->second >= lo->second)
                    cmap.code_spaces.push_back({lo->first, lo->second, hi->second});
                break;
            }
            case BlockKind::CidChar:
            case BlockKind::NotDefChar: {
                const auto code = parse_cmap_code(entry[0]);
                const auto cid = parse_cmap_integer(entry[1]);
                if (code && cid && *cid <= 65535) {
                    auto& target = kind == BlockKind::CidChar ? cmap.chars : cmap.notdef_chars;
                    // A later entry for the same code overwrites an earlier one.
                    target[*code] = static_cast<uint16_t>(*cid);
                }
                break;
            }
            case BlockKind::CidRange: {
                const auto lo = parse_cmap_code(entry[0]);
                const auto hi = parse_cmap_code(entry[1]);
                const auto cid = parse_cmap_integer(entry[2]);
                // The last CID of the range must fit in 16 bits, and the addition is done in 64
                // bits. For example, <0000> <00FF> with 65300 gives 65555 and is dropped.
                if (lo && hi && cid && lo->first == hi->first && hi->second >= lo->second &&
                    uint64_t{*cid} + (hi->second - lo->second) <= 65535)
                    cmap.ranges.push_back(
                        {lo->first, lo->second, hi->second, static_cast<uint16_t>(*cid)});
                break;
            }
            case BlockKind::NotDefRange: {
                const auto lo = parse_cmap_code(entry[0]);
                const auto hi = parse_cmap_code(entry[1]);
                const auto cid = parse_cmap_integer(entry[2]);
                // A notdef range maps every code to the same CID, so only that CID is checked.
                if (lo && hi && cid && lo->first == hi->first && hi->second >= lo->second &&
                    *cid <= 65535)
                    cmap.notdef_ranges.push_back(
                        {lo->first, lo->second, hi->second, static_cast<uint16_t>(*cid)});
                break;
            }
        }
    });
    // A CMap with nothing usable gives none, and parse_cmap_with_bases can then fall back to its
    // base alone.
    if (cmap.code_spaces.empty() && cmap.chars.empty() && cmap.ranges.empty() &&
        cmap.notdef_chars.empty() && cmap.notdef_ranges.empty())
        return std::nullopt;
    // A stable sort by length only keeps the file order within each code length.
    std::stable_sort(
        cmap.code_spaces.begin(), cmap.code_spaces.end(),
        [](const CmapCodeSpace& a, const CmapCodeSpace& b) { return a.bytes < b.bytes; });
    return cmap;
}

}  // namespace

std::optional<ParsedCmap> parse_cmap(std::string_view bytes) {
    return parse_cmap_tokens(cmap_tokens(bytes));
}

// Two-byte codes 0000..FFFF map to the CID equal to the code.
ParsedCmap identity_parsed_cmap() {
    ParsedCmap cmap;
    cmap.code_spaces.push_back({2, 0, 0xFFFF});
    cmap.ranges.push_back({2, 0, 0xFFFF, 0});
    return cmap;
}

std::optional<ParsedCmap> parse_cmap_with_bases(std::string_view bytes,
                                                std::set<std::string>& active_names, size_t depth) {
    if (depth > kMaxBaseDepth)
        return std::nullopt;
    const auto tokens = cmap_tokens(bytes);
    auto own = parse_cmap_tokens(tokens);
    const auto base_name = usecmap_base(tokens);
    if (!base_name)
        return own;
    std::optional<ParsedCmap> base;
    if (*base_name == "Identity-H" || *base_name == "Identity-V") {
        base = identity_parsed_cmap();
    } else {
        const std::string name(*base_name);
        // A name already being expanded further up the chain is a cycle, and the whole chain gives
        // none, even when this CMap parsed.
        if (!active_names.insert(name).second)
            return std::nullopt;
        // A base name that is not predefined leaves base as none, and the CMap's own mappings
        // stand alone.
        if (const auto text = predefined_cmaps::get(name))
            base = parse_cmap_with_bases(*text, active_names, depth + 1);
        // The name is removed once its branch is done, so only the names on the current chain
        // block recursion.
        active_names.erase(name);
    }
    if (own && base) {
        own->inherit(std::move(*base));
        return own;
    }
    // Returns whichever of the two exists, or none when neither does.
    return own ? std::move(own) : std::move(base);
}

std::optional<ParsedCmap> parse_cmap_with_predefined_bases(std::string_view bytes) {
    std::set<std::string> active;
    return parse_cmap_with_bases(bytes, active, 0);
}

CmapDecoder CmapDecoder::parsed(ParsedCmap cmap) {
    CmapDecoder decoder(Kind::Parsed);
    // Ranges and notdef ranges are indexed separately for each code length 1..4. A range of any
    // other length is never found by cid_for.
    std::vector<IntervalWinner::Interval> ranges[4];
    std::vector<IntervalWinner::Interval> notdefs[4];
    for (size_t i = 0; i < cmap.ranges.size(); ++i) {
        const CmapCidRange& r = cmap.ranges[i];
        if (r.bytes >= 1 && r.bytes <= 4)
            ranges[r.bytes - 1].push_back({r.start, r.end, i, static_cast<uint32_t>(i)});
    }
    for (size_t i = 0; i < cmap.notdef_ranges.size(); ++i) {
        const CmapNotDefRange& r = cmap.notdef_ranges[i];
        if (r.bytes >= 1 && r.bytes <= 4)
            notdefs[r.bytes - 1].push_back({r.start, r.end, i, static_cast<uint32_t>(i)});
    }
    for (size_t b = 0; b < 4; ++b) {
        decoder.range_index_[b] = IntervalWinner(std::move(ranges[b]));
        decoder.notdef_index_[b] = IntervalWinner(std::move(notdefs[b]));
    }
    decoder.cmap_ = std::move(cmap);
    return decoder;
}

std::optional<CmapCode> CmapDecoder::next_code(std::string_view shown, size_t position) const {
    // Code spaces are tried in sorted order, shortest first, and the first one whose length fits
    // and whose value lies in range wins. With spaces 1-byte 00..80 and 2-byte 8140..FFFF, the
    // bytes 81 40 fail as one byte (0x81 > 0x80) and match as the two-byte code 0x8140.
    for (const CmapCodeSpace& space : cmap_->code_spaces) {
        // Callers keep position below shown.size(), so the subtraction cannot wrap.
        if (space.bytes == 0 || space.bytes > shown.size() - position)
            continue;
        const uint32_t value = big_endian(shown, position, space.bytes);
        if (value >= space.start && value <= space.end)
            return CmapCode{space.bytes, value};
    }
    return std::nullopt;
}

std::optional<uint16_t> CmapDecoder::cid_for(CmapCode code) const {
    // The lookup order is single chars, then ranges, then notdef chars, then notdef ranges.
    if (auto found = cmap_->chars.find(code); found != cmap_->chars.end())
        return found->second;
    if (code.first >= 1 && code.first <= 4) {
        if (auto index = range_index_[code.first - 1].find(code.second)) {
            const CmapCidRange& range = cmap_->ranges[*index];
            // With a range <8140> <817E> starting at CID 633, the code 0x8145 gives 633 + 5 = 638.
            return static_cast<uint16_t>(range.first_cid + (code.second - range.start));
        }
    }
    if (auto found = cmap_->notdef_chars.find(code); found != cmap_->notdef_chars.end())
        return found->second;
    if (code.first >= 1 && code.first <= 4) {
        if (auto index = notdef_index_[code.first - 1].find(code.second))
            return cmap_->notdef_ranges[*index].cid;
    }
    return std::nullopt;
}

template <typename Take>
bool CmapDecoder::for_each_code(std::string_view shown, Take take) const {
    // An empty string succeeds with no codes, even when there are no code spaces.
    if (shown.empty())
        return true;
    if (cmap_->code_spaces.empty())
        return false;
    for (size_t position = 0; position < shown.size();) {
        const auto code = next_code(shown, position);
        // Stops at the first bytes that match no code space, or when `take` refuses a code.
        if (!code || !take(*code, position))
            return false;
        position += code->first;
    }
    return true;
}

std::optional<std::vector<std::string>> CmapDecoder::codes(std::string_view shown) const {
    std::vector<std::string> result;
    switch (kind_) {
        case Kind::Unavailable:
            return std::nullopt;
        case Kind::IdentityBytes:
            // Identity codes are pairs of bytes. A string shorter than two bytes gives none, and
            // an odd final byte is left out.
            if (shown.size() < 2)
                return std::nullopt;
            for (size_t i = 0; i + 1 < shown.size(); i += 2)
                result.emplace_back(shown.substr(i, 2));
            return result;
        case Kind::Parsed:
            break;
    }
    const bool whole = for_each_code(shown, [&](const CmapCode& code, size_t position) {
        result.emplace_back(shown.substr(position, code.first));
        return true;
    });
    if (!whole)
        return std::nullopt;
    return result;
}

std::optional<std::vector<uint16_t>> CmapDecoder::decode(std::string_view shown) const {
    std::vector<uint16_t> result;
    switch (kind_) {
        case Kind::Unavailable:
            return std::nullopt;
        case Kind::IdentityBytes:
            result.reserve((shown.size() + 1) / 2);
            for (size_t i = 0; i + 1 < shown.size(); i += 2)
                result.push_back(static_cast<uint16_t>(big_endian(shown, i, 2)));
            // Unlike codes(), an odd final byte becomes its own CID: 01 02 03 gives 0x0102 and
            // then 0x03.
            if (shown.size() % 2 != 0)
                result.push_back(uint8_t(shown.back()));
            return result;
        case Kind::Parsed:
            break;
    }
    // A single code without a CID makes the whole string none.
    const bool whole = for_each_code(shown, [&](const CmapCode& code, size_t) {
        const auto cid = cid_for(code);
        if (cid)
            result.push_back(*cid);
        return cid.has_value();
    });
    if (!whole)
        return std::nullopt;
    return result;
}

Expected<CmapDecoder, PdfError> resolve_cmap_decoder(const pdf::Document& document,
                                                     const pdf::Object& encoding,
                                                     const SafetyLimits& limits) {
    DORV_TRY_ASSIGN(
        value, object_resolution::resolve_optional(document, encoding, limits.max_reference_depth));
    // An absent or null /Encoding gives an unavailable decoder. Only resolution and
    // stream-decoding errors are returned as errors.
    if (value == nullptr)
        return CmapDecoder::unavailable();
    auto from_text = [](std::string_view text) {
        auto parsed = parse_cmap_with_predefined_bases(text);
        return parsed ? CmapDecoder::parsed(std::move(*parsed)) : CmapDecoder::unavailable();
    };
    if (value->is_name()) {
        const std::string_view name = value->as_name();
        if (name == "Identity-H" || name == "Identity-V")
            return CmapDecoder::identity_bytes();
        const auto text = predefined_cmaps::get(name);
        if (!text)
            return CmapDecoder::unavailable();
        return from_text(*text);
    }
    if (value->is_stream()) {
        DORV_TRY_ASSIGN(bytes, decode_font_stream(document, value->as_stream(), limits));
        const auto tokens = cmap_tokens(*bytes);
        bool identity_base = false;
        bool explicit_mappings = false;
        // Scans the whole token list, not the blocks. A stream that only usecmaps an Identity CMap
        // and adds no CID or notdef mappings is then decoded as Identity without being parsed.
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (i + 1 < tokens.size() && tokens[i + 1] == "usecmap" &&
                (tokens[i] == "/Identity-H" || tokens[i] == "/Identity-V"))
                identity_base = true;
            if (tokens[i] == "begincidchar" || tokens[i] == "begincidrange" ||
                tokens[i] == "beginnotdefchar" || tokens[i] == "beginnotdefrange")
                explicit_mappings = true;
        }
        if (identity_base && !explicit_mappings)
            return CmapDecoder::identity_bytes();
        return from_text(*bytes);
    }
    return CmapDecoder::unavailable();
}

std::optional<std::string> cmap_usecmap_name(std::string_view bytes) {
    // As usecmap_base, over the coarser words as they come.
    CmapWordReader reader(bytes);
    std::string_view previous;
    for (std::string_view token; reader.next(token); previous = token) {
        // Stops at the first match, reading no further words.
        if (token == "usecmap" && previous.starts_with("/"))
            return std::string(previous.substr(1));
    }
    return std::nullopt;
}

std::optional<int64_t> cmap_content_wmode(std::string_view bytes) {
    // The first /WMode decides: the tokens after it are not read.
    RawCmapTokenReader reader(bytes);
    std::string_view token;
    while (reader.next(token)) {
        if (token != "/WMode")
            continue;
        std::string_view value_token;
        if (!reader.next(value_token))
            return std::nullopt;
        std::string_view text = value_token;
        // from_chars takes no leading plus, so one plus is stripped. "+1" gives 1, while "+-1" is
        // rejected explicitly because stripping would leave "-1". "1.0" fails because not all of
        // the text is used.
        if (text.starts_with("+"))
            text.remove_prefix(1);
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() ||
            value_token.starts_with("+-"))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<uint32_t> cmap_maximal_cid(std::string_view bytes) {
    std::optional<uint32_t> maximum;
    auto candidate = [&](uint32_t cid) { maximum = std::max(maximum.value_or(0), cid); };
    // Uses raw tokens and skips codespacerange blocks. Unlike parse_cmap_tokens it drops no CID
    // above 65535, because those are the values this looks for.
    walk_blocks(raw_cmap_tokens(bytes), false, [&](BlockKind kind, const std::string_view* entry) {
        switch (kind) {
            case BlockKind::CidChar:
            case BlockKind::NotDefChar:
                if (auto cid = parse_cmap_integer(entry[1]))
                    candidate(*cid);
                break;
            case BlockKind::CidRange: {
                const auto lo = parse_cmap_hex(entry[0]);
                const auto hi = parse_cmap_hex(entry[1]);
                const auto cid = parse_cmap_integer(entry[2]);
                if (lo && hi && cid) {
                    // An inverted range counts as a single CID. <0000> <00FF> with 65500 gives
                    // 65755, and the sum is capped at UINT32_MAX.
                    const uint64_t span = *hi >= *lo ? *hi - *lo : 0;
                    candidate(static_cast<uint32_t>(
                        std::min<uint64_t>(uint64_t{*cid} + span, UINT32_MAX)));
                }
                break;
            }
            case BlockKind::NotDefRange:
                if (auto cid = parse_cmap_integer(entry[2]))
                    candidate(*cid);
                break;
            case BlockKind::CodeSpace:
                break;
        }
    });
    return maximum;
}

std::optional<uint32_t> memoised_cmap_maximal_cid(CmapMaximalCids& memo, const pdf::Stream& stream,
                                                  std::string_view bytes) {
    // Keyed by the stream's address, so entries only mean something for the document whose streams
    // filled the memo. A result of none is cached too.
    if (auto found = memo.find(&stream); found != memo.end())
        return found->second;
    const auto maximum = cmap_maximal_cid(bytes);
    memo.emplace(&stream, maximum);
    return maximum;
}

std::optional<CidSystemInfo> cmap_bytes_system_info(std::string_view bytes) {
    const auto tokens = cmap_words(bytes);
    std::optional<uint32_t> supplement;
    // Uses the first /Supplement followed by an integer. A /Supplement followed by anything else
    // is passed over and the search goes on.
    for (size_t i = 0; i + 1 < tokens.size() && !supplement; ++i) {
        if (tokens[i] == "/Supplement")
            supplement = parse_cmap_integer(tokens[i + 1]);
    }
    if (!supplement)
        return std::nullopt;
    auto string_after = [&](std::string_view key) -> std::optional<std::string> {
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            const std::string_view next = tokens[i + 1];
            // Takes the first occurrence of the key that is followed by a parenthesised word, and
            // strips the parentheses without further unescaping.
            if (tokens[i] == key && next.size() >= 2 && next.front() == '(' && next.back() == ')')
                return std::string(next.substr(1, next.size() - 2));
        }
        return std::nullopt;
    };
    auto registry = string_after("/Registry");
    // Registry, ordering and supplement must all be found, or the result is none.
    if (!registry)
        return std::nullopt;
    auto ordering = string_after("/Ordering");
    if (!ordering)
        return std::nullopt;
    return CidSystemInfo{std::move(*registry), std::move(*ordering), int64_t{*supplement}};
}

bool is_pdfa_2_3_predefined_cmap(std::string_view name) {
    static constexpr std::string_view kNames[] = {"GB-EUC-H",
                                                  "GB-EUC-V",
                                                  "GBpc-EUC-H",
                                                  "GBpc-EUC-V",
                                                  "GBK-EUC-H",
                                                  "GBK-EUC-V",
                                                  "GBKp-EUC-H",
                                                  "GBKp-EUC-V",
                                                  "GBK2K-H",
                                                  "GBK2K-V",
                                                  "UniGB-UCS2-H",
                                                  "UniGB-UCS2-V",
                                                  "UniGB-UTF16-H",
                                                  "UniGB-UTF16-V",
                                                  "B5pc-H",
                                                  "B5pc-V",
                                                  "HKscs-B5-H",
                                                  "HKscs-B5-V",
                                                  "ETen-B5-H",
                                                  "ETen-B5-V",
                                                  "ETenms-B5-H",
                                                  "ETenms-B5-V",
                                                  "CNS-EUC-H",
                                                  "CNS-EUC-V",
                                                  "UniCNS-UCS2-H",
                                                  "UniCNS-UCS2-V",
                                                  "UniCNS-UTF16-H",
                                                  "UniCNS-UTF16-V",
                                                  "83pv-RKSJ-H",
                                                  "90ms-RKSJ-H",
                                                  "90ms-RKSJ-V",
                                                  "90msp-RKSJ-H",
                                                  "90msp-RKSJ-V",
                                                  "90pv-RKSJ-H",
                                                  "Add-RKSJ-H",
                                                  "Add-RKSJ-V",
                                                  "EUC-H",
                                                  "EUC-V",
                                                  "Ext-RKSJ-H",
                                                  "Ext-RKSJ-V",
                                                  "H",
                                                  "V",
                                                  "UniJIS-UCS2-H",
                                                  "UniJIS-UCS2-V",
                                                  "UniJIS-UCS2-HW-H",
                                                  "UniJIS-UCS2-HW-V",
                                                  "UniJIS-UTF16-H",
                                                  "UniJIS-UTF16-V",
                                                  "KSC-EUC-H",
                                                  "KSC-EUC-V",
                                                  "KSCms-UHC-H",
                                                  "KSCms-UHC-V",
                                                  "KSCms-UHC-HW-H",
                                                  "KSCms-UHC-HW-V",
                                                  "KSCpc-EUC-H",
                                                  "UniKS-UCS2-H",
                                                  "UniKS-UCS2-V",
                                                  "UniKS-UTF16-H",
                                                  "UniKS-UTF16-V",
                                                  "Identity-H",
                                                  "Identity-V"};
    // Keeps the list at 61 names whenever it is edited.
    static_assert(std::size(kNames) == 61);
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

Expected<std::optional<std::string>, PdfError> resolved_cmap_reference_name(
    const pdf::Document& document, const pdf::Dictionary& dictionary, const SafetyLimits& limits) {
    using Result = std::optional<std::string>;
    const pdf::Object* use = dictionary.find("UseCMap");
    if (use == nullptr)
        return Result();
    DORV_TRY_ASSIGN(
        value, object_resolution::resolve_optional(document, *use, limits.max_reference_depth));
    // An absent or null /UseCMap gives none. A name is returned as it is, and a dictionary or
    // stream gives its /CMapName when that is a name.
    if (value == nullptr)
        return Result();
    if (value->is_name())
        return Result(std::string(value->as_name()));
    if (const pdf::Dictionary* dict = value->dictionary_based()) {
        DORV_TRY_ASSIGN(name, resolved_name(document, *dict, "CMapName", limits));
        if (name)
            return Result(std::string(*name));
    }
    return Result();
}

Expected<std::vector<RuleFailure>, PdfError> inspect_all_embedded_cmap_cids(
    const pdf::Document& document, const SafetyLimits& limits, CmapMaximalCids& memo) {
    std::vector<RuleFailure> findings;
    // Every stream in the document whose dictionary has a /CMapName key is treated as an embedded
    // CMap, whether or not a font uses it. A stream that fails to decode ends the whole scan with
    // that error.
    for (const auto& [ref, object] : document.objects()) {
        if (!object.is_stream() || !object.as_stream().dict.contains("CMapName"))
            continue;
        DORV_TRY_ASSIGN(bytes, decode_font_stream(document, object.as_stream(), limits));
        const auto maximum = memoised_cmap_maximal_cid(memo, object.as_stream(), *bytes);
        if (maximum && *maximum > 65535) {
            findings.push_back(font_failure(to_object_id(ref),
                                            "embedded CMap stream " + std::to_string(ref.number) +
                                                " " + std::to_string(ref.generation),
                                            "contains a CID greater than 65,535"));
        }
    }
    return findings;
}

}  // namespace dorv::font_embedding
