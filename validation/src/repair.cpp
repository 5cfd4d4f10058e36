#include "repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "object_id.h"
#include "raw_scan.h"

namespace dorv::syntax {

namespace {

// The raw parser of the repair: small fixed budgets, independent of the
// configured limits.
constexpr uint64_t kRepairParseDepth = 128;
constexpr uint64_t kRepairParseNodes = 32768;

std::string ten_digits(uint64_t value) {
    if (value >= 10'000'000'000ULL)
        return std::to_string(value);
    std::string text(10, '0');
    for (size_t i = 10; value != 0; value /= 10)
        text[--i] = static_cast<char>('0' + value % 10);
    return text;
}

// The final startxref value of `bytes`, advanced past whitespace.
std::optional<size_t> xref_start(std::string_view bytes) {
    const std::optional<uint64_t> start = final_startxref(bytes);
    if (!start || *start >= bytes.size())
        return std::nullopt;
    return static_cast<size_t>(*start);
}

bool starts_with_at(std::string_view bytes, size_t offset, std::string_view text) {
    return offset <= bytes.size() && bytes.substr(offset, text.size()) == text;
}

// Replaces the final startxref digits by `value`.
bool rewrite_final_startxref(std::string& copy, uint64_t value) {
    const std::optional<StartxrefParts> parts = final_startxref_parts(copy);
    if (!parts)
        return false;
    const std::string text = std::to_string(value);
    if (copy.compare(parts->digits_start, parts->digits_end - parts->digits_start, text) == 0) {
        return false;
    }
    copy.replace(parts->digits_start, parts->digits_end - parts->digits_start, text);
    return true;
}

// The bytes the steps work on: the input itself until a step first changes
// something, then a private copy (or a string the caller owns, edited in place).
// Steps read through view(), again after every edit, and change bytes through
// edit(); most inputs need no repair, and are then never copied.
class RepairCopy {
  public:
    explicit RepairCopy(std::string_view input) : input_(input) {}
    explicit RepairCopy(std::string& owned) : input_(owned), edited_(&owned) {}
    RepairCopy(const RepairCopy&) = delete;
    RepairCopy& operator=(const RepairCopy&) = delete;

    std::string_view view() const {
        return edited_ != nullptr ? std::string_view(*edited_) : input_;
    }
    std::string& edit() {
        if (edited_ == nullptr) {
            own_.assign(input_);
            edited_ = &own_;
        }
        return *edited_;
    }
    // For an edit that may move bytes (insert or remove some).
    std::string& edit_layout() {
        ++layout_;
        return edit();
    }
    // How often the bytes may have moved: offsets found in the copy hold while
    // this stays the same.
    uint64_t layout() const { return layout_; }
    // The private copy, once a step edited the input.
    std::string take() && { return std::move(own_); }

  private:
    std::string_view input_;
    std::string* edited_ = nullptr;
    std::string own_;
    uint64_t layout_ = 0;
};

// The streams whose data a step knows, by data start: the data runs up to the
// `endstream` keyword. No step reads a stream's data as file structure or changes
// a byte of it. The walks step over one stream's data before they look for the
// next stream, so no two streams' data overlap. Where the data of a stream
// without `endstream` ends is not known, and nothing is taken for its data (the
// tables after it stay tables).
using StreamStarts = std::map<uint64_t, RawStreamLocation>;

// Whether `offset` lies inside the data of a stream.
bool in_stream_data(const StreamStarts& streams, uint64_t offset) {
    auto it = streams.upper_bound(offset);
    if (it == streams.begin())
        return false;
    const std::optional<uint64_t> endstream = std::prev(it)->second.endstream;
    return endstream && offset < *endstream;
}

// Walks the object header lines of `bytes` in order, stepping over the data of
// their streams as the raw scan does (by a length an `endstream` confirms,
// else to the next `endstream`); `on_header(id, line_start)` for each header.
// Gives the extents of the streams stepped over.
template <typename OnHeader>
StreamStarts walk_object_headers(std::string_view bytes, const RawKeywordPositions& keywords,
                                 OnHeader&& on_header) {
    ScanBudget budget = ScanBudget::for_input(bytes.size());
    StreamLengths lengths(bytes, keywords);
    StreamStarts streams;
    EolFinder eols(bytes);
    size_t position = 0;
    while (position < bytes.size()) {
        const std::optional<ObjectHeader> header = indirect_object_header(bytes, position);
        if (!header) {
            const size_t end = eols.next(position);
            if (end >= bytes.size())
                break;
            position = single_eol_end(bytes, end);
            continue;
        }
        on_header(PdfObjectId{header->object_number, header->generation}, position);
        RawParser parser(bytes, header->next_line, kRepairParseDepth, kRepairParseNodes, &budget);
        parser.watched_keys = {"Length"};
        const std::optional<RawSkim> value = parser.skim_value();
        std::optional<size_t> data_start;
        if (value && value->kind == RawValue::Kind::Dictionary) {
            parser.skip_space_and_comments();
            if (bounded_keyword_at(bytes, parser.position, "stream")) {
                data_start = stream_data_start_after_keyword(bytes, parser.position);
            }
        }
        if (!data_start) {
            position = header->next_line;
            continue;
        }
        const std::optional<uint64_t> end = complete_raw_stream_location(
            bytes, keywords, *data_start, lengths.of(parser.watched[0], *data_start));
        streams.emplace_hint(streams.end(), *data_start, RawStreamLocation{*data_start, end, {}});
        if (!end)
            break;
        position = static_cast<size_t>(*end + 9);
    }
    return streams;
}

// The streams of the copy, worked out once for as long as its bytes stay in place:
// those a walk of the copy found, else those of the raw scan of the input while the
// copy keeps the input's layout, else those of a new walk of the copy.
class CopyStreams {
  public:
    explicit CopyStreams(const RawScanIndex* input_scan) : input_scan_(input_scan) {}

    const StreamStarts& of(const RepairCopy& copy) {
        if (walked_ && layout_ == copy.layout())
            return *walked_;
        if (input_scan_ != nullptr && copy.layout() == 0)
            return input_scan_->streams.by_start;
        found(copy, walk_object_headers(copy.view(), index_raw_keyword_positions(copy.view()),
                                        [](PdfObjectId, size_t) {}));
        return *walked_;
    }
    // The streams a step's own walk of the copy as it is now found.
    void found(const RepairCopy& copy, StreamStarts streams) {
        walked_ = std::move(streams);
        layout_ = copy.layout();
    }

  private:
    const RawScanIndex* input_scan_;
    std::optional<StreamStarts> walked_;
    uint64_t layout_ = 0;
};

// A step run on a string the caller owns.
template <typename Step>
bool edit_in_place(std::string& bytes, Step&& step) {
    RepairCopy copy(bytes);
    return step(copy);
}

// The `xref` lines of tables that stand outside stream data: an embedded file's
// own table is part of its data.
std::vector<uint64_t> outer_xref_lines(std::string_view bytes, const StreamStarts& streams) {
    std::vector<uint64_t> lines = index_raw_keyword_positions(bytes).xref_lines;
    std::erase_if(lines, [&](uint64_t line) { return in_stream_data(streams, line); });
    return lines;
}

}  // namespace

std::optional<size_t> header_offset(std::string_view bytes) {
    if (bytes.size() < 5)
        return std::nullopt;
    const size_t at = bytes.find("%PDF-");
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

bool header_is_offset(std::string_view bytes) {
    const std::optional<size_t> at = header_offset(bytes);
    return at && *at > 0;
}

namespace {

bool header_syntax(RepairCopy& copy) {
    bool changed = false;
    if (const std::optional<size_t> at = header_offset(copy.view()); at && *at > 0) {
        copy.edit_layout().erase(0, *at);
        changed = true;
    }
    std::string_view bytes = copy.view();
    if (bytes.substr(0, 5) != "%PDF-")
        return changed;
    size_t line_end = 5;
    while (line_end < bytes.size() && !is_eol_byte(bytes[line_end]))
        ++line_end;
    if (line_end >= bytes.size())
        return changed;
    // Bytes 6 and 7 need not lie on the header line: a line ended at byte 5
    // by an EOL in place of the major version is mended the same way.
    if (bytes.size() > 7 && bytes[6] == '.' && is_digit(bytes[7]) && !is_digit(bytes[5])) {
        copy.edit()[5] = '1';
        bytes = copy.view();
        changed = true;
    }
    if (line_end > 8 && std::all_of(bytes.begin() + 8, bytes.begin() + line_end,
                                    [](char c) { return c == ' ' || c == '\t'; })) {
        copy.edit()[8] = '\n';
        changed = true;
    }
    return changed;
}

// Only ever run after the header step dropped the junk, that is on a copy.
bool offsets_for_header(RepairCopy& repair_copy, size_t header_offset, CopyStreams& extents) {
    if (header_offset == 0)
        return false;
    const std::vector<uint64_t> tables =
        outer_xref_lines(repair_copy.view(), extents.of(repair_copy));
    std::string& copy = repair_copy.edit();
    bool changed = false;
    bool in_table = false;
    std::vector<size_t> entry_starts;
    for_each_table_line(copy, &tables, [&](size_t start, std::string_view line) {
        if (line == "xref") {
            in_table = true;
        } else if (is_trailer_line(line)) {
            in_table = false;
        } else if (in_table && line.size() > 17 && is_digits(line.substr(0, 10)) &&
                   line[10] == ' ' && line[16] == ' ' && (line[17] == 'n' || line[17] == 'f')) {
            entry_starts.push_back(start);
        }
    });
    for (const size_t start : entry_starts) {
        const uint64_t value = *unsigned_of(std::string_view(copy).substr(start, 10));
        if (value < header_offset)
            continue;
        copy.replace(start, 10, ten_digits(value - header_offset));
        changed = true;
    }

    const size_t keyword = copy.rfind("startxref");
    if (keyword == std::string::npos)
        return changed;
    size_t digits = keyword + 9;
    while (digits < copy.size() && !is_digit(copy[digits]))
        ++digits;
    size_t end = digits;
    while (end < copy.size() && is_digit(copy[end]))
        ++end;
    const std::optional<uint64_t> value =
        unsigned_of(std::string_view(copy).substr(digits, end - digits));
    if (!value || *value < header_offset)
        return changed;
    repair_copy.edit_layout().replace(digits, end - digits, std::to_string(*value - header_offset));
    return true;
}

bool startxref_whitespace(RepairCopy& copy) {
    const std::string_view bytes = copy.view();
    const std::optional<StartxrefParts> parts = final_startxref_parts(bytes);
    if (!parts || parts->value >= bytes.size())
        return false;
    size_t at = static_cast<size_t>(parts->value);
    if (!is_pdf_whitespace(bytes[at]))
        return false;
    while (at < bytes.size() && is_pdf_whitespace(bytes[at]))
        ++at;
    if (!starts_with_at(bytes, at, "xref"))
        return false;
    const std::string text = std::to_string(at);
    if (text.size() != parts->digits_end - parts->digits_start)
        return false;
    copy.edit().replace(parts->digits_start, text.size(), text);
    return true;
}

bool xref_entry_eols(RepairCopy& repair_copy) {
    const std::string_view copy = repair_copy.view();
    const std::optional<size_t> xref = xref_start(copy);
    if (!xref || !starts_with_at(copy, *xref, "xref"))
        return false;
    // Lines after the `xref` line, each with its EOL.
    std::optional<Line> line = read_line(copy, *xref);
    if (!line)
        return false;
    std::vector<size_t> insert_at;
    size_t position = line->next;
    while ((line = read_line(copy, position))) {
        const std::string_view text = std::string_view(copy).substr(position, line->end - position);
        if (is_trailer_line(text))
            break;
        const LineFields fields(text);
        const bool crlf = line->next - line->end == 2;
        if (fields.size() >= 3 && (fields[2] == "n" || fields[2] == "f") && !crlf &&
            (text.empty() || text.back() != ' ')) {
            insert_at.push_back(line->end);
        }
        position = line->next;
    }
    if (insert_at.empty())
        return false;
    std::string repaired;
    repaired.reserve(copy.size() + insert_at.size());
    size_t from = 0;
    for (const size_t at : insert_at) {
        repaired.append(copy, from, at - from);
        repaired.push_back(' ');
        from = at;
    }
    repaired.append(copy.substr(from));
    std::string& edited = repair_copy.edit_layout();
    edited = std::move(repaired);
    rewrite_final_startxref(edited, *xref);
    return true;
}

bool xref_syntax(RepairCopy& copy) {
    bool changed = false;
    // Every edit keeps the length, so offsets hold across them; `bytes` is read
    // again after each.
    std::string_view bytes = copy.view();
    std::unordered_set<size_t> visited;
    std::optional<size_t> table = xref_start(bytes);
    ScanBudget budget = ScanBudget::for_input(bytes.size());
    // Lines read or skipped over all tables of the chain. Tables of a sound
    // file do not overlap, so this only binds when subsection counts make
    // every table of a long /Prev chain run over the rest of the file.
    uint64_t line_budget = bytes.size() + 1;
    while (table && visited.insert(*table).second && starts_with_at(bytes, *table, "xref")) {
        const size_t after_keyword = *table + 4;
        table.reset();
        if (starts_with_at(bytes, after_keyword, "\n\n")) {
            copy.edit()[after_keyword] = ' ';
            bytes = copy.view();
            changed = true;
        }
        const size_t first_lf = bytes.find('\n', after_keyword);
        if (first_lf == std::string_view::npos)
            break;
        size_t position = first_lf + 1;
        while (position < bytes.size() && line_budget > 0) {
            --line_budget;
            // A blank run before a digit at the line start (possibly across
            // empty lines) becomes leading zeros.
            size_t run_end = position;
            while (run_end < bytes.size() &&
                   (bytes[run_end] == ' ' || bytes[run_end] == '\t' || bytes[run_end] == '\n' ||
                    bytes[run_end] == '\f' || bytes[run_end] == '\r')) {
                ++run_end;
            }
            if (run_end > position && run_end < bytes.size() && is_digit(bytes[run_end])) {
                std::string& edited = copy.edit();
                std::fill(edited.begin() + position, edited.begin() + run_end, '0');
                bytes = copy.view();
                changed = true;
            }
            size_t line_end = position;
            while (line_end < bytes.size() && !is_eol_byte(bytes[line_end]))
                ++line_end;
            std::string_view line = bytes.substr(position, line_end - position);
            const size_t next_line = single_eol_end(bytes, line_end);
            if (is_trailer_line(line)) {
                RawParser parser(bytes, position + 7, kRepairParseDepth, kRepairParseNodes,
                                 &budget);
                parser.watched_keys = {"Prev"};
                const std::optional<RawSkim> trailer = parser.skim_value();
                if (!trailer || trailer->kind != RawValue::Kind::Dictionary)
                    break;
                const std::optional<uint64_t> offset =
                    parser.watched[0] ? parser.watched[0]->unsigned_integer() : std::nullopt;
                if (offset && *offset < bytes.size())
                    table = static_cast<size_t>(*offset);
                break;
            }
            if (line.empty()) {
                if (next_line == position)
                    break;  // end of the copy
                position = next_line;
                continue;
            }
            size_t first_end = 0;
            while (first_end < line.size() && is_digit(line[first_end]))
                ++first_end;
            // A line that does not start with a number is no subsection
            // header (a trailer dictionary reached through a wrong count, for
            // one): rewriting it would only damage the copy.
            if (first_end == 0 || first_end == line.size())
                break;
            size_t run = first_end;
            while (run < line.size() && !is_digit(line[run]))
                ++run;
            if (run == line.size())
                break;
            const size_t run_length = run - first_end;
            if (!(run_length == 1 && line[first_end] == ' ')) {
                // Same length, same values: zeros, the first number, one SPACE.
                std::string rewritten(run_length - 1, '0');
                rewritten.append(line.substr(0, first_end));
                rewritten.push_back(' ');
                copy.edit().replace(position, rewritten.size(), rewritten);
                bytes = copy.view();
                changed = true;
            }
            const std::optional<SubsectionHeader> header =
                parse_subsection_header(bytes.substr(position, line_end - position));
            if (!header)
                break;
            position = next_line;
            bool ended = false;
            for (uint64_t skipped = 0; skipped < header->count; ++skipped) {
                if (line_budget == 0) {
                    ended = true;
                    break;
                }
                --line_budget;
                const std::optional<Line> entry = read_line(bytes, position);
                if (!entry) {
                    ended = true;
                    break;
                }
                position = entry->next;
            }
            if (ended || next_line == line_end)
                break;
        }
    }
    return changed;
}

// The walk's bounds on each object it parses are a fixed 128 levels and 32768 values
// and a budget of its own; the raw scan's walk parsed the same values under the
// configured limits and a budget it shared with more parses. Where that walk met no
// bound, stepped over no stream outside an object and its figures stay within these
// bounds, every parse here would repeat one of its parses step by step, and the budget
// here, charged with a part of what that one was, cannot run out either: the two
// walks visit the same headers and skip the same stream data.
bool walk_repeats_raw_scan(const RawScanIndex::ObjectWalk& walk) {
    return walk.complete && !walk.skipped_loose_stream && !walk.cut_short &&
           walk.most_nodes <= kRepairParseNodes && walk.deepest <= kRepairParseDepth &&
           walk.most_parens <= kRepairParseDepth;
}

// The line offset of the last object header of each wanted identity, UINT64_MAX
// while none is known: the identities sorted, found by binary search.
class HeaderOffsets {
  public:
    explicit HeaderOffsets(std::vector<PdfObjectId> wanted) : ids_(std::move(wanted)) {
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        offsets_.assign(ids_.size(), UINT64_MAX);
    }
    // The offset kept for `id`, or nullptr when it is not wanted.
    uint64_t* find(PdfObjectId id) {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? &offsets_[static_cast<size_t>(it - ids_.begin())]
                                             : nullptr;
    }

  private:
    std::vector<PdfObjectId> ids_;
    std::vector<uint64_t> offsets_;
};

bool xref_offsets(RepairCopy& copy, const RawScanIndex* raw_scan, CopyStreams& extents) {
    const std::string_view bytes = copy.view();

    // The in-use entries of every table, with the identity each stands for and
    // where its table starts.
    struct Entry {
        size_t line_start;
        PdfObjectId id;
        size_t table;
    };
    std::vector<Entry> entries;
    bool in_table = false;
    size_t table = 0;
    XrefEntryReader reader;
    for_each_table_line(
        bytes, raw_scan != nullptr ? &raw_scan->keyword_positions.xref_lines : nullptr,
        [&](size_t start, std::string_view line) {
            if (line == "xref") {
                in_table = true;
                table = start;
                reader = {};
                return;
            }
            if (is_trailer_line(line)) {
                in_table = false;
                return;
            }
            if (!in_table)
                return;
            const std::optional<XrefEntryReader::Entry> entry = reader.read(line);
            if (!entry || !entry->in_use() || line.size() <= 9)
                return;
            if (const std::optional<uint16_t> generation = entry->generation())
                entries.push_back({start, PdfObjectId{entry->number, *generation}, table});
        });
    if (entries.empty())
        return false;

    // The line offset of each wanted object's last header.
    std::vector<PdfObjectId> wanted;
    wanted.reserve(entries.size());
    for (const Entry& entry : entries)
        wanted.push_back(entry.id);
    HeaderOffsets headers(std::move(wanted));
    const auto record = [&](PdfObjectId id, size_t line_start) {
        if (uint64_t* offset = headers.find(id))
            *offset = line_start;
    };
    if (raw_scan != nullptr && walk_repeats_raw_scan(raw_scan->object_walk)) {
        for (const auto& [line_start, location] : raw_scan->objects)
            record(PdfObjectId{location.object_number, location.generation}, line_start);
    } else if (raw_scan != nullptr) {
        extents.found(copy, walk_object_headers(bytes, raw_scan->keyword_positions, record));
    } else {
        extents.found(copy, walk_object_headers(bytes, index_raw_keyword_positions(bytes), record));
    }
    const StreamStarts& streams = extents.of(copy);

    bool changed = false;
    for (const Entry& entry : entries) {
        if (in_stream_data(streams, entry.table))
            continue;  // an embedded file's own table
        const uint64_t offset = *headers.find(entry.id);
        if (offset >= 10'000'000'000ULL)
            continue;  // no header, or too far for 10 digits
        const std::string digits = ten_digits(offset);
        if (copy.view().compare(entry.line_start, 10, digits) == 0)
            continue;
        // An entry that finds its own object's header already is right, whatever
        // other header of that identity the file holds.
        if (const std::optional<uint64_t> listed =
                unsigned_of(copy.view().substr(entry.line_start, 10));
            listed && *listed < copy.view().size()) {
            const std::optional<ObjectHeaderAt> header =
                object_header_at(copy.view(), static_cast<size_t>(*listed));
            if (header && header->id == entry.id)
                continue;
        }
        copy.edit().replace(entry.line_start, 10, digits);
        changed = true;
    }
    return changed;
}

// Up to five bytes to look for: by a table one byte at a time, or 16 bytes at a time
// by comparing with each of them (a set of fewer repeats its first byte).
struct ByteSet {
    constexpr explicit ByteSet(std::string_view bytes) {
        for (size_t k = 0; k < sizeof members; ++k) {
            members[k] = bytes[k < bytes.size() ? k : 0];
            in[static_cast<uint8_t>(members[k])] = true;
        }
    }
    bool contains(char c) const { return in[static_cast<uint8_t>(c)]; }
    // The first position from `i` on that holds one of the bytes, or the end.
    size_t find_from(std::string_view bytes, size_t i) const {
#if defined(__SSE2__)
        const __m128i m0 = _mm_set1_epi8(members[0]);
        const __m128i m1 = _mm_set1_epi8(members[1]);
        const __m128i m2 = _mm_set1_epi8(members[2]);
        const __m128i m3 = _mm_set1_epi8(members[3]);
        const __m128i m4 = _mm_set1_epi8(members[4]);
        while (i + 16 <= bytes.size()) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, m0), _mm_cmpeq_epi8(block, m1)),
                             _mm_or_si128(_mm_cmpeq_epi8(block, m2), _mm_cmpeq_epi8(block, m3))),
                _mm_cmpeq_epi8(block, m4));
            if (const int mask = _mm_movemask_epi8(hits); mask != 0)
                return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            i += 16;
        }
#endif
        while (i < bytes.size() && !contains(bytes[i]))
            ++i;
        return i;
    }
    char members[5] = {};
    bool in[256] = {};
};

// The bytes the hex string pass acts on inside a literal string and outside one; every
// other byte is stepped over.
constexpr ByteSet kLiteralStringBytes("\\()");
constexpr ByteSet kSyntaxBytes("()%<s");

bool hex_strings(RepairCopy& copy, const RawKeywordPositions* keywords, CopyStreams& extents) {
    const StreamStarts& streams = extents.of(copy);
    bool changed = false;
    std::string_view bytes = copy.view();
    const size_t n = bytes.size();
    uint64_t string_depth = 0;
    size_t i = 0;
    while (i < n) {
        const ByteSet& acted_on = string_depth > 0 ? kLiteralStringBytes : kSyntaxBytes;
        i = acted_on.find_from(bytes, i);
        if (i >= n)
            break;
        const char c = bytes[i];
        if (string_depth > 0) {
            if (c == '\\') {
                i += 2;
            } else {
                if (c == '(')
                    ++string_depth;
                if (c == ')')
                    --string_depth;
                ++i;
            }
            continue;
        }
        if (c == '(') {
            string_depth = 1;
            ++i;
        } else if (c == ')') {
            ++i;  // the depth never drops below 0
        } else if (c == '%') {
            while (i < n && !is_eol_byte(bytes[i]))
                ++i;
            if (i >= n)
                break;
        } else if (c == '<') {
            if (i + 1 < n && bytes[i + 1] == '<') {
                i += 2;
                continue;
            }
            ++i;
            while (i < n && bytes[i] != '>') {
                if (!is_pdf_whitespace(bytes[i]) && !is_hex_digit(bytes[i])) {
                    copy.edit()[i] = '0';
                    bytes = copy.view();
                    changed = true;
                }
                ++i;
            }
        } else if (c == 's' && bounded_keyword_at(bytes, i, "stream")) {
            // A stream the walks know ends where they found it; any other, at the next
            // `endstream`. The pass has changed nothing from here on and moves no byte,
            // so the given positions still hold.
            const std::optional<size_t> data_start = stream_data_start_after_keyword(bytes, i);
            const auto known = data_start ? streams.find(*data_start) : streams.end();
            const std::optional<uint64_t> end =
                known != streams.end() ? known->second.endstream
                : keywords != nullptr  ? keywords->next_endstream(i + 6)
                                       : find_bounded_keyword(bytes, "endstream", i + 6);
            if (!end)
                break;
            i = *end + 9;
        } else {
            ++i;
        }
    }
    return changed;
}

}  // namespace

bool repair_header_syntax(std::string& copy) {
    return edit_in_place(copy, header_syntax);
}

bool repair_offsets_for_header(std::string& copy, size_t header_offset) {
    CopyStreams extents(nullptr);
    return edit_in_place(
        copy, [&](RepairCopy& c) { return offsets_for_header(c, header_offset, extents); });
}

bool repair_startxref_whitespace(std::string& copy) {
    return edit_in_place(copy, startxref_whitespace);
}

bool repair_xref_entry_eols(std::string& copy) {
    return edit_in_place(copy, xref_entry_eols);
}

bool repair_xref_syntax(std::string& copy) {
    return edit_in_place(copy, xref_syntax);
}

bool repair_xref_offsets(std::string& copy, const RawScanIndex* raw_scan) {
    CopyStreams extents(raw_scan);
    return edit_in_place(copy, [&](RepairCopy& c) { return xref_offsets(c, raw_scan, extents); });
}

bool repair_hex_strings(std::string& copy, const RawKeywordPositions* keywords) {
    CopyStreams extents(nullptr);
    return edit_in_place(copy, [&](RepairCopy& c) { return hex_strings(c, keywords, extents); });
}

std::optional<std::string> repair_for_reader(std::string_view bytes,
                                             const RawScanIndex* input_scan) {
    const std::optional<size_t> offset = header_offset(bytes);
    RepairCopy copy(bytes);
    CopyStreams extents(input_scan);
    bool changed = header_syntax(copy);
    if (offset && *offset > 0)
        changed |= offsets_for_header(copy, *offset, extents);
    changed |= startxref_whitespace(copy);
    changed |= xref_entry_eols(copy);
    changed |= xref_syntax(copy);
    // Every step reports each edit, so an unchanged copy is still the input.
    changed |= xref_offsets(copy, changed ? nullptr : input_scan, extents);
    changed |= hex_strings(
        copy, changed || input_scan == nullptr ? nullptr : &input_scan->keyword_positions, extents);
    if (!changed)
        return std::nullopt;
    return std::move(copy).take();
}

}  // namespace dorv::syntax
