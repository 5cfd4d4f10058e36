// Cross-reference data: tables, cross-reference streams, and the /Prev chain
// from the last startxref, merged newest first.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/pdf/loader.h"

namespace dorv::pdf {

// The loader's own helpers (loader.h).
using namespace detail;

namespace {

constexpr const char* kTooManyEntries = "too many cross-reference entries";
constexpr const char* kInvalidW = "invalid /W";
constexpr const char* kInvalidIndex = "invalid /Index";
constexpr const char* kInvalidPrev = "invalid /Prev offset";

// A table row as nearly every writer lays it out, `nnnnnnnnnn ggggg n` (ten digits,
// five, and the type, one space apart), at `pos` after white space and comments:
// read without the tokenizer, with the result the three tokens would give. False
// for any other spelling, which is left to the tokens.
bool classic_row(std::string_view buf, size_t& pos, uint64_t& offset, uint16_t& generation,
                 bool& in_use) {
    // Ten offset digits, a space, five generation digits, a space and the type letter make 10 + 1
    // + 5 + 1 + 1 = 18 bytes, so the spaces sit at 10 and 16 and the letter at 17.
    constexpr size_t kRow = 18;
    const size_t p = lex::skip_white_and_comments(buf, pos);
    // The size check keeps every index inside `buf`. The byte after the row must not be a regular
    // character, so a spelling such as `0000000000 00000 nx` falls to the tokens.
    if (buf.size() - p < kRow || buf[p + 10] != ' ' || buf[p + 16] != ' ' ||
        (buf[p + 17] != 'n' && buf[p + 17] != 'f') ||
        (p + kRow < buf.size() && lex::is_regular(static_cast<unsigned char>(buf[p + kRow])))) {
        return false;
    }
    // Read as the tokenizer reads integers, each filling its field exactly.
    int64_t off = 0;
    int64_t gen = 0;
    // Each scan must stop exactly at its field's end. If the returned position differs, the row is
    // refused here and read by the tokenizer instead.
    if (lex::scan_short_integer(buf, p, off) != p + 10 ||
        lex::scan_short_integer(buf, p + 11, gen) != p + 16 || off < 0 || gen < 0 ||
        gen > UINT16_MAX) {
        return false;
    }
    offset = static_cast<uint64_t>(off);
    generation = static_cast<uint16_t>(gen);
    in_use = buf[p + 17] == 'n';
    // `pos` moves only on success. On any false return the caller still reads from the same place.
    pos = p + kRow;
    return true;
}

}  // namespace

// Reads `xref`, then subsections of `start count` each followed by `count` rows, until the
// `trailer` keyword, and then the trailer dictionary. Rows are appended to `entries` in file
// order, numbered from `start`.
Expected<void, LoadError> Loader::read_xref_table(size_t offset, std::vector<XrefEntry>& entries,
                                                  Dictionary& trailer) {
    Lexer lx(buf_, offset);
    Token t;
    lx.next(t);
    if (t.type != TokenType::Keyword || t.keyword != "xref") {
        return Unexpected(
            other_error("no cross-reference table at offset " + std::to_string(offset)));
    }
    auto bad = [&] {
        return Unexpected(
            other_error("invalid cross-reference table at offset " + std::to_string(offset)));
    };
    for (;;) {
        lx.next(t);
        if (t.type == TokenType::Keyword && t.keyword == "trailer")
            break;
        if (t.type != TokenType::Integer || t.integer < 0)
            return bad();
        int64_t start = t.integer;
        lx.next(t);
        if (t.type != TokenType::Integer || t.integer < 0)
            return bad();
        int64_t count = t.integer;
        // The last number, start + count - 1, must fit in 32 bits. With start = 4294967290,
        // UINT32_MAX - start + 1 is 6: a count of 6 passes and 7 is refused.
        if (start > UINT32_MAX || count > static_cast<int64_t>(UINT32_MAX) - start + 1)
            return bad();
        for (int64_t i = 0; i < count; ++i) {
            // The cap is checked before each row, so a huge declared count fails here instead of
            // looping over rows that are not there.
            if (entries.size() >= kMaxXrefEntries)
                return Unexpected(other_error(kTooManyEntries));
            uint64_t offset_value = 0;
            uint16_t generation = 0;
            bool in_use = false;
            // The fixed-layout fast path is tried first. Only when it refuses does the lexer read
            // three tokens from the same position.
            if (size_t row = lx.pos(); classic_row(buf_, row, offset_value, generation, in_use)) {
                lx.seek(row);
            } else {
                Token off, gen, kind;
                lx.next(off);
                lx.next(gen);
                lx.next(kind);
                if (off.type != TokenType::Integer || gen.type != TokenType::Integer ||
                    kind.type != TokenType::Keyword || off.integer < 0 || gen.integer < 0 ||
                    gen.integer > UINT16_MAX || (kind.keyword != "n" && kind.keyword != "f")) {
                    return bad();
                }
                offset_value = static_cast<uint64_t>(off.integer);
                generation = static_cast<uint16_t>(gen.integer);
                in_use = kind.keyword == "n";
            }
            XrefEntry e;
            e.number = static_cast<uint32_t>(start + i);
            e.generation = generation;
            // Only an `n` row for a number other than 0 becomes InUse with an offset. `f` rows and
            // object 0 keep the entry's default type and carry only the generation.
            if (in_use && e.number != 0) {
                e.type = XrefEntry::Type::InUse;
                e.offset = offset_value;
            }
            entries.push_back(e);
        }
    }
    // The lexer stands just after `trailer`. Running over the memory budget is reported as a limit
    // error, apart from plain syntax failures.
    auto dict = detail::parse_object(lx, nullptr, &memory_);
    if (!dict && dict.error().kind == detail::ParseError::Kind::BudgetExceeded)
        return Unexpected(decode_limit_error());
    if (!dict || !dict->is_dict()) {
        return Unexpected(other_error("invalid trailer dictionary"));
    }
    trailer = dict->as_dict();
    return {};
}

// Parses the indirect object at `offset` and decodes its stream data. It reads fixed-width rows,
// whose field widths come from /W, for the number ranges in /Index, or [0 Size] when /Index is
// absent. The whole stream dictionary becomes the section's trailer.
Expected<void, LoadError> Loader::read_xref_stream(size_t offset, std::vector<XrefEntry>& entries,
                                                   Dictionary& trailer) {
    auto bad = [&](const char* what) {
        return Unexpected(other_error(std::string(what) + " at offset " + std::to_string(offset)));
    };
    detail::ParseIndirectOptions o;
    o.owner = owner_;
    o.endstreams = &endstreams_;
    o.budget = &memory_;
    auto parsed = detail::parse_indirect_object(buf_, offset, o);
    if (!parsed && parsed.error().kind == detail::ParseError::Kind::BudgetExceeded)
        return Unexpected(decode_limit_error());
    if (!parsed || !parsed->object.is_stream())
        return bad("no cross-reference stream");
    const Stream& s = parsed->object.as_stream();
    const Dictionary& d = s.dict;
    const Object* w = d.find("W");
    // Only the first three /W items are read; any extra ones are ignored.
    if (!w || !w->is_array() || w->as_array().size() < 3)
        return bad(kInvalidW);
    size_t widths[3];
    for (int i = 0; i < 3; ++i) {
        const Object& x = w->as_array()[i];
        // At most 8 bytes per field, so a field fits in the 64-bit value built by shifting.
        if (!x.is_int() || x.as_int() < 0 || x.as_int() > 8)
            return bad(kInvalidW);
        widths[i] = static_cast<size_t>(x.as_int());
    }
    const size_t row = widths[0] + widths[1] + widths[2];
    // A zero-width row would consume no bytes and never reach the end of the data.
    if (row == 0)
        return bad(kInvalidW);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (const Object* index = d.find("Index"); index && index->is_array()) {
        const Array& a = index->as_array();
        // Pairs are read two at a time; a trailing odd item is ignored.
        for (size_t i = 0; i + 1 < a.size(); i += 2) {
            if (!a[i].is_int() || !a[i + 1].is_int() || a[i].as_int() < 0 ||
                a[i + 1].as_int() < 0) {
                return bad(kInvalidIndex);
            }
            ranges.emplace_back(a[i].as_int(), a[i + 1].as_int());
        }
    } else {
        const Object* size = d.find("Size");
        if (!size || !size->is_int() || size->as_int() < 0)
            return bad("invalid /Size");
        ranges.emplace_back(0, size->as_int());
    }
    auto data = decode_with(s, opt_.max_decoded_stream_size, Lookup());
    if (!data) {
        if (data.error().kind == DecodeError::Kind::CapExceeded) {
            return Unexpected(decode_limit_error());
        }
        return bad("undecodable cross-reference stream");
    }
    // The decoded size also counts toward the loader's total decode budget, not just the
    // per-stream cap.
    if (!charge_decoded(data->size()))
        return Unexpected(decode_limit_error());
    const std::string& bytes = *data;
    size_t pos = 0;
    // Fields are big-endian: width 2 with bytes 0x01 0x2C gives 300. An absent field (width 0)
    // gives the fallback, so a missing type reads as 1.
    auto field = [&](size_t width, uint64_t fallback) {
        if (width == 0)
            return fallback;
        uint64_t v = 0;
        for (size_t k = 0; k < width; ++k)
            v = (v << 8) | static_cast<unsigned char>(bytes[pos++]);
        return v;
    };
    // Short data gives the entries there are.
    for (auto [start, count] : ranges) {
        // `pos` carries over from one range to the next. When fewer than `row` bytes remain, the
        // remaining ranges yield nothing.
        for (int64_t i = 0; i < count && bytes.size() - pos >= row; ++i) {
            if (start + i > UINT32_MAX)
                return bad(kInvalidIndex);
            if (entries.size() >= kMaxXrefEntries)
                return bad(kTooManyEntries);
            uint64_t type = field(widths[0], 1);
            uint64_t f2 = field(widths[1], 0);
            uint64_t f3 = field(widths[2], 0);
            XrefEntry e;
            e.number = static_cast<uint32_t>(start + i);
            if (type == 0) {
                e.generation = static_cast<uint16_t>(f3);
            } else if (type == 1) {
                // The row's bytes were already consumed by `field`, so skipping it keeps the
                // following rows aligned.
                if (e.number == 0)
                    continue;
                e.type = XrefEntry::Type::InUse;
                e.offset = f2;
                e.generation = static_cast<uint16_t>(f3);
            } else if (type == 2) {
                // For type 2, f2 is the containing stream's number and f3 the index inside it;
                // either value above 32 bits drops the entry.
                if (e.number == 0 || f2 > UINT32_MAX || f3 > UINT32_MAX)
                    continue;
                e.type = XrefEntry::Type::Compressed;
                e.stream_number = static_cast<uint32_t>(f2);
                e.index = static_cast<uint32_t>(f3);
            } else {
                continue;  // unknown types read as references to null
            }
            entries.push_back(e);
        }
    }
    trailer = d;
    // The cross-reference stream object itself is recorded along with its offset.
    xref_streams_.push_back(Parsed{parsed->ref, offset, parsed->object});
    return {};
}

// Starts at the last `startxref` and follows each section's /Prev. Entries are gathered newest
// section first, so after merging the newest entry for each number is the one kept.
Expected<void, LoadError> Loader::read_xref_chain() {
    size_t sx = buf_.rfind("startxref");
    if (sx == std::string_view::npos)
        return Unexpected(other_error("no startxref"));
    Lexer lx(buf_, sx + 9);
    Token t;
    lx.next(t);
    // The start offset must lie inside the buffer.
    if (t.type != TokenType::Integer || t.integer < 0 ||
        static_cast<uint64_t>(t.integer) >= buf_.size()) {
        return Unexpected(other_error("invalid startxref"));
    }
    // Entries in order newest section first; within a section the order
    // decides precedence (first wins).
    std::vector<XrefEntry> all;
    // Keeps the first (newest) entry of each number, in ascending order.
    auto merge = [&all] {
        // The stable sort keeps newest-first order among equal numbers, so `unique` keeps the
        // newest one.
        std::stable_sort(all.begin(), all.end(), [](const XrefEntry& a, const XrefEntry& b) {
            return a.number < b.number;
        });
        all.erase(std::unique(
                      all.begin(), all.end(),
                      [](const XrefEntry& a, const XrefEntry& b) { return a.number == b.number; }),
                  all.end());
        return all.size() <= kMaxXrefEntries;
    };
    // Merging waits until the list passes a threshold, which is then set to twice the merged size.
    // For example, 5000 entries after a merge put the next merge past 10000, when that is above
    // kXrefMergeMin.
    size_t merge_at = kXrefMergeMin;
    std::unordered_set<uint64_t> visited;
    std::unordered_set<int64_t> hidden_read;
    uint64_t offset = static_cast<uint64_t>(t.integer);
    bool first = true;
    for (;;) {
        if (offset >= buf_.size())
            return Unexpected(other_error(kInvalidPrev));
        // A section offset seen twice means /Prev leads back to itself.
        if (!visited.insert(offset).second) {
            return Unexpected(other_error("cross-reference sections form a loop"));
        }
        Lexer peek(buf_, offset);
        peek.skip_whitespace();
        Dictionary trailer;
        std::vector<XrefEntry> section;
        // Anything other than `xref` at the offset is read as a cross-reference stream.
        bool is_stream = buf_.substr(peek.pos(), 4) != "xref";
        if (!is_stream) {
            if (auto r = read_xref_table(offset, section, trailer); !r) {
                return Unexpected(std::move(r).error());
            }
            // Hybrid file: the /XRefStm entries come after the table's in-use
            // entries but before its free ones, which they are meant to replace.
            // A stream a newer section already read adds nothing: its
            // entries are in `all` ahead of anything this section has.
            if (const Object* xs = trailer.find("XRefStm");
                xs && xs->is_int() && !hidden_read.count(xs->as_int())) {
                if (xs->as_int() < 0 || static_cast<uint64_t>(xs->as_int()) >= buf_.size()) {
                    return Unexpected(other_error("invalid /XRefStm"));
                }
                hidden_read.insert(xs->as_int());
                std::vector<XrefEntry> hidden;
                Dictionary ignored;
                if (auto r = read_xref_stream(static_cast<size_t>(xs->as_int()), hidden, ignored);
                    !r) {
                    return Unexpected(std::move(r).error());
                }
                // Free rows move behind the others with their order kept. The stream's entries go
                // between the two groups, so within this section they beat the table's free rows
                // but not its in-use ones.
                std::stable_partition(section.begin(), section.end(), [](const XrefEntry& e) {
                    return e.type != XrefEntry::Type::Free;
                });
                auto free_begin = std::find_if(section.begin(), section.end(), [](auto& e) {
                    return e.type == XrefEntry::Type::Free;
                });
                section.insert(free_begin, hidden.begin(), hidden.end());
            }
        } else if (auto r = read_xref_stream(offset, section, trailer); !r) {
            return Unexpected(std::move(r).error());
        }
        // Appending after the newer sections gives those sections precedence at merge.
        all.insert(all.end(), section.begin(), section.end());
        if (all.size() > merge_at) {
            if (!merge())
                return Unexpected(other_error(kTooManyEntries));
            merge_at = std::max(kXrefMergeMin, 2 * all.size());
        }
        // The trailer of the newest section, the one `startxref` points to, becomes the document
        // trailer.
        if (first) {
            doc_->trailer_ = trailer;
            doc_->xref_kind_ = is_stream ? XrefKind::Stream : XrefKind::Table;
            first = false;
        }
        const Object* prev = trailer.find("Prev");
        // A missing or non-integer /Prev ends the chain normally.
        if (!prev || !prev->is_int())
            break;
        if (prev->as_int() < 0)
            return Unexpected(other_error(kInvalidPrev));
        offset = static_cast<uint64_t>(prev->as_int());
    }
    // The final merge leaves one entry per number, in ascending order.
    if (!merge())
        return Unexpected(other_error(kTooManyEntries));
    entries_ = std::move(all);
    return {};
}

}  // namespace dorv::pdf
