// A second, byte-exact reading of the input: the object reader normalises what
// it reads (offsets, EOL markers, number spellings, hex-string defects, xref
// layout), and the byte-level conformance rules need exactly those facts.
//
// Everything here reads the input bytes as given and never fails: a construct
// that cannot be read is absent from the index. Every parse is bounded by a
// depth limit, a node budget and a budget shared by one whole scan, so hostile
// nesting, stray delimiters or overlapping values cannot run away.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/base/saturating.h"
#include "platform/pdf/lex.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv {

__extension__ typedef __int128 RawInteger;

struct RawDictionaryEntry;

// A PDF value as written.
struct RawValue {
    enum class Kind {
        Null,
        Boolean,
        Integer,
        Real,
        Name,
        String,
        Array,
        Dictionary,
        Reference,
        Other,
    };

    // The 16-byte integer first and the small members last, so that no padding
    // sits between them: values are moved often while containers are built.
    RawInteger integer_value = 0;  // Integer
    double real_value = 0;         // Real
    std::string bytes;             // Name, String: the decoded bytes
    // String only.
    uint64_t decoded_length = 0;
    uint64_t hex_count = 0;                   // digit characters written; 0 for a literal string
    std::vector<RawValue> elements;           // Array
    std::vector<RawDictionaryEntry> entries;  // Dictionary, in written order
    Kind kind = Kind::Null;
    bool is_hex = false;            // String only
    bool contains_only_hex = true;  // String only

    static RawValue make(Kind kind);

    // The value of the last entry whose key equals `key`; nothing for a
    // non-dictionary or an absent key.
    const RawValue* dictionary_value(std::string_view key) const;
    std::optional<RawInteger> integer() const;
    // An Integer from 0 to 2^64 - 1, as offsets and counts are accepted.
    std::optional<uint64_t> unsigned_integer() const;
    bool is_name(std::string_view name) const { return kind == Kind::Name && bytes == name; }
};

struct RawDictionaryEntry {
    std::string key;
    RawValue value;
};

// What a parse that builds no value keeps of one: its kind and, for an
// Integer, its value; for a Reference, the object it names.
struct RawSkim {
    RawInteger integer_value = 0;
    // A Reference whose numbers fit an object identity: that identity.
    std::optional<PdfObjectId> referenced;
    RawValue::Kind kind = RawValue::Kind::Null;

    std::optional<uint64_t> unsigned_integer() const;
};

// The implementation-limit findings of one parsed value, counted as the parse
// meets them: every value in it counts, except a dictionary entry that a later
// entry under the same key overrides (the entry's key still counts as a name).
struct RawValueFindings {
    uint64_t out_of_range_integers = 0;
    uint64_t out_of_range_reals = 0;
    uint64_t out_of_range_reals_pdfa_2 = 0;
    uint64_t underflow_reals_pdfa_2 = 0;
    uint64_t overlong_strings = 0;
    uint64_t overlong_strings_pdfa_2 = 0;
    uint64_t overlong_names = 0;
    uint64_t oversized_arrays = 0;
    uint64_t oversized_dictionaries = 0;
    uint64_t odd_hex_strings = 0;  // hex strings of an odd digit count
    uint64_t non_hex_strings = 0;  // hex strings holding a byte that is no digit

    RawValueFindings& operator+=(const RawValueFindings& other);
    RawValueFindings& operator-=(const RawValueFindings& other);
    friend bool operator==(const RawValueFindings&, const RawValueFindings&) = default;
};

// Work shared by every parse of one scan, counted in values started and bytes
// read. Overlapping parses (values that run across later object headers,
// tables that enclose other tables, offsets that all point into one long run
// of digits or blanks) would otherwise multiply; legitimate files use a few
// steps per input byte, so the budget only ever binds on hostile input. Once
// it is spent every further parse fails at once.
class ScanBudget {
  public:
    explicit ScanBudget(uint64_t steps) : remaining_(steps) {}
    static ScanBudget for_input(std::size_t input_size);
    static ScanBudget unbounded() { return ScanBudget(UINT64_MAX); }
    bool take() {
        if (remaining_ == 0)
            return false;
        --remaining_;
        return true;
    }
    void charge(uint64_t steps) { remaining_ = steps >= remaining_ ? 0 : remaining_ - steps; }
    bool exhausted() const { return remaining_ == 0; }
    uint64_t remaining() const { return remaining_; }

  private:
    uint64_t remaining_;
};

// Room for the values of the containers a parse has open. A container's values
// gather here and move into it once it closes, at their final size; reused from
// one parse to the next, the room is allocated only a few times in a whole scan.
struct RawParseScratch {
    std::vector<RawValue> elements;
    std::vector<RawDictionaryEntry> entries;
    // The keys of the open dictionaries, each with what its findings need.
    struct Key {
        std::size_t offset = 0;  // in the input, or in `escaped_keys` when `escaped`
        std::size_t size = 0;
        uint64_t tag = 0;  // the size and the first bytes: equal keys have equal tags
        bool escaped = false;
        bool non_null = false;
        bool overridden = false;  // a later entry has the same key
        RawValueFindings before;  // the parse's findings when the entry's value began
    };
    std::vector<Key> keys;
    std::string escaped_keys;  // decoded keys whose spelling holds an escape
    std::vector<std::size_t> key_order;
    std::string text;  // the decoded bytes of a name or string no value keeps
};

// The bounded raw value parser. Nesting deeper than `maximum_depth` (or the
// hard internal cap below, whichever is smaller), more than `maximum_nodes`
// values, or an exhausted shared budget make the value absent; `cut` tells
// which bound it was.
class RawParser {
  public:
    // Recursion guard: whatever the configured depth, no container opens beyond
    // this many levels, so that parsing, destroying and walking a value stay
    // within the stack. It is the object reader's own bound, counted the same
    // way: a value the reader refuses for its nesting is one this parser
    // refuses too, and so never vanishes from the checks unreported.
    static constexpr uint64_t kHardMaximumDepth = pdf::kMaxObjectNesting;

    // `scratch`, when given, is shared with other parsers (one at a time).
    RawParser(std::string_view bytes, std::size_t position, uint64_t maximum_depth,
              uint64_t maximum_nodes, ScanBudget* budget = nullptr,
              RawParseScratch* scratch = nullptr)
        : bytes(bytes),
          position(position),
          maximum_depth(maximum_depth),
          maximum_nodes(maximum_nodes),
          budget_(budget),
          scratch_(scratch != nullptr ? scratch : &own_scratch_) {}
    RawParser(const RawParser&) = delete;
    RawParser& operator=(const RawParser&) = delete;

    // The value at the position, built; the findings of everything it holds
    // are added to `findings`.
    std::optional<RawValue> parse_value(uint64_t depth);
    // The same parse, under the same bounds, building nothing: the value's
    // kind, and when it is a dictionary, the last of its entries under each
    // non-empty key of `watched_keys` into the same place of `watched`.
    std::optional<RawSkim> skim_value();
    // Tokens often follow one another without a blank (nothing to skip or charge), or
    // with a single SPACE.
    [[gnu::always_inline]] void skip_space_and_comments() {
        if (position >= bytes.size() || !starts_blank(bytes[position]))
            return;
        if (bytes[position] == ' ' && position + 1 < bytes.size() &&
            !starts_blank(bytes[position + 1]) && !spent()) {
            ++position;
            charge_from(position - 1);
            return;
        }
        skip_blanks();
    }
    bool consume_keyword(std::string_view keyword);
    // A non-empty run of digits at the position, consumed; its bounds.
    [[gnu::always_inline]] std::optional<std::pair<std::size_t, std::size_t>> consume_digits() {
        if (spent())
            return std::nullopt;
        std::size_t start = position;
        while (position < bytes.size() && pdf::lex::is_digit(static_cast<uint8_t>(bytes[position])))
            ++position;
        charge_from(start);
        if (position == start)
            return std::nullopt;
        return std::make_pair(start, position);
    }

    // The parts of an object header `n g obj` from the position, consumed as
    // far as they go (white space and comments between them skipped).
    struct ObjectHeaderParts {
        std::optional<std::pair<std::size_t, std::size_t>> number;
        std::optional<std::pair<std::size_t, std::size_t>> generation;
        std::size_t keyword_start = 0;
        bool has_obj = false;

        bool complete() const { return number && generation && has_obj; }
        // Complete, with a single byte between the parts and an EOL right
        // after `obj` (at `after`).
        bool well_spaced(std::string_view bytes, std::size_t after) const;
    };
    ObjectHeaderParts consume_object_header();
    bool at_end() const { return position >= bytes.size(); }

    std::string_view bytes;
    std::size_t position;
    uint64_t maximum_depth;
    uint64_t maximum_nodes;
    uint64_t nodes = 0;
    // How close the parse came to the depth bounds: the deepest level a value
    // was asked for, and the most `(` bytes in one literal string (at least
    // its nesting). A parse that met no bound reads the same under any other
    // bounds these figures and `nodes` stay within.
    uint64_t deepest = 0;
    uint64_t most_parens = 0;
    // The findings of the values parsed; meaningful when the parse gave a value.
    RawValueFindings findings;
    std::array<std::string_view, 2> watched_keys;
    // When not empty, a value parse builds of its top-level dictionary only the
    // entries under these keys; the others count as the skim counts them (the same
    // bounds, steps and findings) and are left out of the tree.
    std::span<const std::string_view> kept_keys;
    std::array<std::optional<RawSkim>, 2> watched;

    // Why a parse stopped before its value was complete, when a bound (not the
    // bytes) stopped it: a value cut short must not read as an absent one.
    enum class Cut : uint8_t { None, Depth, Nodes, Budget };
    Cut cut = Cut::None;
    // The depth bound in force: the configured depth or the hard cap.
    uint64_t depth_bound() const { return std::min(maximum_depth, kHardMaximumDepth); }

  private:
    // One parse serves both: `kTree` builds the value, otherwise only its skim.
    template <bool kTree>
    using Parsed = std::conditional_t<kTree, RawValue, RawSkim>;
    template <bool kTree>
    std::optional<Parsed<kTree>> parse(uint64_t depth);
    template <bool kTree>
    std::string& text_of(Parsed<kTree>& value);
    bool may_open_container(uint64_t depth);
    template <bool kTree>
    std::optional<Parsed<kTree>> parse_name();
    // A name at the position, its decoded bytes into `decoded`.
    void read_name(std::string& decoded);
    // The same, its decoded bytes viewed in the input when the name has no
    // escape, else in the scratch.
    std::string_view view_name();
    template <bool kTree>
    std::optional<Parsed<kTree>> parse_literal_string();
    template <bool kTree>
    std::optional<Parsed<kTree>> parse_hex_string();
    template <bool kTree>
    std::optional<Parsed<kTree>> parse_array(uint64_t depth);
    template <bool kTree>
    std::optional<Parsed<kTree>> parse_dictionary(uint64_t depth);
    template <bool kTree>
    std::optional<Parsed<kTree>> parse_number_or_reference();
    void count_string(uint64_t length);
    // The findings of a dictionary whose keys from `first` on are its entries.
    void close_dictionary(std::size_t first);
    void skip_to_boundary();
    // skip_space_and_comments at a blank or a comment.
    void skip_blanks();
    static bool starts_blank(char c) {
        return pdf::lex::is_white(static_cast<uint8_t>(c)) || c == '%';
    }
    bool spent() const { return budget_ != nullptr && budget_->exhausted(); }
    void charge_from(std::size_t start) {
        if (budget_ != nullptr && position > start)
            budget_->charge(position - start);
    }
    // Charges the bytes one scan read, however it ends.
    struct ChargeScope {
        explicit ChargeScope(RawParser& parser) : parser(parser), start(parser.position) {}
        ~ChargeScope() { parser.charge_from(start); }
        RawParser& parser;
        std::size_t start;
    };

    ScanBudget* budget_;
    RawParseScratch own_scratch_;
    RawParseScratch* scratch_;
};

struct Revision {
    std::optional<uint64_t> previous;
    std::optional<uint64_t> xref_stream;
    std::optional<RawValue> trailer;
    RawValueFindings trailer_findings;
    uint64_t offset = 0;
    uint64_t object_count = 0;
    bool spacing_compliant = true;
    bool eol_compliant = true;
};

struct RawKeywordPositions {
    std::vector<uint64_t> endobj;
    std::vector<uint64_t> endstream;
    // Where each line that is exactly `xref` starts (lines split at every CR
    // and every LF), found in the same pass.
    std::vector<uint64_t> xref_lines;

    std::optional<uint64_t> next_endobj(uint64_t position) const;
    std::optional<uint64_t> next_endstream(uint64_t position) const;
};

struct RawStreamLocation {
    uint64_t data_start = 0;
    std::optional<uint64_t> endstream;
    std::optional<uint64_t> declared_length;

    friend bool operator==(const RawStreamLocation&, const RawStreamLocation&) = default;
};

// What the checks read of an object's value.
struct RawObjectValue {
    RawValue::Kind kind = RawValue::Kind::Null;
    RawValueFindings findings;
};

struct RawObjectLocation {
    uint32_t object_number = 0;
    uint16_t generation = 0;
    std::optional<uint64_t> endobj;
    std::optional<RawObjectValue> value;
    std::optional<RawStreamLocation> stream;
    bool header_valid = false;
};

// The indexed objects by the offset of their header line, kept in a vector in
// offset order, the order in which the walk finds them.
class RawObjectTable {
  public:
    using Entry = std::pair<uint64_t, RawObjectLocation>;

    // Takes an object whose line starts after every one taken before; any
    // other is ignored.
    void append(uint64_t line_start, RawObjectLocation&& location);
    void reserve(std::size_t count) { entries_.reserve(count); }
    const RawObjectLocation* find(uint64_t line_start) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::vector<Entry>::const_reverse_iterator rbegin() const { return entries_.rbegin(); }
    std::vector<Entry>::const_reverse_iterator rend() const { return entries_.rend(); }

  private:
    std::vector<Entry> entries_;
};

struct RawByteRange {
    uint64_t start = 0;
    uint64_t end = 0;
    friend bool operator==(const RawByteRange&, const RawByteRange&) = default;
};

// The data starts already claimed by reader streams during one stream check,
// with the lookup state that keeps content lookups linear overall: claimed
// candidates are skipped by path-compressed jumps instead of being rescanned.
class UsedStreamStarts {
  public:
    bool contains(uint64_t start) const { return starts_.count(start) != 0; }
    void insert(uint64_t start) { starts_.insert(start); }

  private:
    friend struct RawStreamIndex;
    std::set<uint64_t> starts_;
    // Per content hash: for each candidate slot, a slot at or after it that
    // is not known to be claimed (claims only ever grow during one check).
    std::map<uint64_t, std::vector<std::size_t>> next_unclaimed_;
};

struct RawStreamIndex {
    std::vector<RawStreamLocation> locations;
    std::vector<std::optional<RawByteRange>> ranges;
    std::map<uint64_t, RawStreamLocation> by_start;
    // Slots by the content hash of their raw data. Built by the first locate()
    // from the input it is given: most documents never need a content lookup,
    // and hashing every stream up front would read all stream data once more.
    mutable std::optional<std::map<uint64_t, std::vector<std::size_t>>> by_content_hash;

    // The location indexed under exactly this data start.
    const RawStreamLocation* location_at(uint64_t data_start) const;
    // The first unclaimed location, in indexing order, whose raw data equals
    // `data` (found through the content hash).
    std::optional<RawStreamLocation> locate(std::string_view input, std::string_view data,
                                            UsedStreamStarts& used) const;
};

class RawStreamIndexBuilder {
  public:
    void push(const RawStreamLocation& location, std::string_view bytes);
    RawStreamIndex finish() && { return std::move(index_); }

  private:
    RawStreamIndex index_;
};

struct RawScanIndex {
    std::vector<Revision> revisions;
    RawStreamIndex streams;
    RawKeywordPositions keyword_positions;
    RawObjectTable objects;
    uint64_t object_header_count = 0;
    // How the object walk went, so that another walk over the same bytes that
    // visits the same headers (the repair's offset check) can take its
    // findings instead of parsing every object again under its own bounds.
    struct ObjectWalk {
        bool complete = false;  // the walk ran to the end of the input
        // Stream data after a `stream` keyword outside any object was stepped over.
        bool skipped_loose_stream = false;
        // A bound or the shared budget stopped some parse.
        bool cut_short = false;
        // The largest figures of all object value parses (see RawParser).
        uint64_t most_nodes = 0;
        uint64_t deepest = 0;
        uint64_t most_parens = 0;
    };
    ObjectWalk object_walk;
    // The first object whose value nested beyond the depth bound: the scan ends
    // with this error instead of leaving the value out of every check. (At the
    // node budget a value keeps the part read; the shared work budget keeps the
    // findings made before it ran out.)
    std::optional<PdfError> refused;

    // The larger of the revisions' declared object counts (saturating sum) and
    // the number of headers found.
    uint64_t raw_object_count() const;
    // TooManyObjects when the raw object count exceeds `max_object_count`.
    Expected<void, PdfError> enforce_object_limit(const SafetyLimits& limits) const;
};

namespace syntax {

// The byte classes of the lexical layer, under the names the byte-level
// checks use.
inline bool is_pdf_whitespace(uint8_t b) {
    return pdf::lex::is_white(b);
}
inline bool is_pdf_delimiter(uint8_t b) {
    return pdf::lex::is_delimiter(b);
}
inline bool is_pdf_boundary(uint8_t b) {
    return pdf::lex::is_boundary(b);
}
inline bool is_digit(uint8_t b) {
    return pdf::lex::is_digit(b);
}
inline bool is_hex_digit(uint8_t b) {
    return pdf::lex::is_hex_digit(b);
}
inline bool is_eol_byte(uint8_t b) {
    return pdf::lex::is_eol(b);
}

inline bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return is_digit(static_cast<uint8_t>(c)); });
}

// The number a run of decimal digits spells; nothing for anything else (an empty
// run included) or a number beyond 64 bits.
std::optional<uint64_t> unsigned_of(std::string_view digits);

// A line's fields, split at whitespace other than NUL: the count of all of them,
// and the first three.
class LineFields {
  public:
    explicit LineFields(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_field_space(line[i]))
                ++i;
            const std::size_t start = i;
            while (i < line.size() && !is_field_space(line[i]))
                ++i;
            if (i > start) {
                if (count_ < kKept)
                    first_[count_] = line.substr(start, i - start);
                ++count_;
            }
        }
    }
    std::size_t size() const { return count_; }
    // One of the first three fields (i < min(size(), 3)).
    std::string_view operator[](std::size_t i) const { return first_[i]; }

  private:
    // Whitespace other than NUL within a line (CR and LF end lines).
    static bool is_field_space(char c) { return c == '\t' || c == '\f' || c == ' '; }
    static constexpr std::size_t kKept = 3;
    std::string_view first_[kKept];
    std::size_t count_ = 0;
};

// Finds line ends over one buffer with memchr. The next CR and the next LF are
// each remembered and searched again only once a query passes them, so a pass
// of ascending queries reads every byte at most twice in all.
class EolFinder {
  public:
    explicit EolFinder(std::string_view bytes) : bytes_(bytes) {}

    // The first CR or LF at or after `from`, or the buffer size when none.
    std::size_t next(std::size_t from) {
        refresh(cr_, cr_origin_, from, '\r');
        refresh(lf_, lf_origin_, from, '\n');
        return std::min(cr_, lf_);
    }

  private:
    void refresh(std::size_t& found, std::size_t& origin, std::size_t from, char byte) {
        // The remembered position is the first `byte` at or after `origin`: it still
        // answers for any `from` between the two.
        if (origin <= from && from <= found)
            return;
        origin = from;
        found = bytes_.size();
        if (from >= bytes_.size())
            return;
        const void* hit = std::memchr(bytes_.data() + from, byte, bytes_.size() - from);
        if (hit != nullptr)
            found = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes_.data());
    }

    std::string_view bytes_;
    std::size_t cr_ = 0, cr_origin_ = 1;
    std::size_t lf_ = 0, lf_origin_ = 1;
};

bool bounded_keyword_at(std::string_view bytes, std::size_t offset, std::string_view keyword);
// Whether a line that is exactly `xref` (between EOL bytes or the ends of `bytes`)
// starts at `offset`.
bool xref_line_at(std::string_view bytes, std::size_t offset);

// The line that ends a cross-reference table: `trailer` alone, or followed
// on the same line by its dictionary (taking that line for a subsection
// header or an entry would rewrite the trailer itself).
inline bool is_trailer_line(std::string_view line) {
    constexpr std::string_view kTrailer = "trailer";
    if (line.substr(0, kTrailer.size()) != kTrailer)
        return false;
    return line.size() == kTrailer.size() ||
           is_pdf_boundary(static_cast<uint8_t>(line[kTrailer.size()]));
}

// Lines split at every CR and every LF, so CR LF yields an empty line in
// between; `f(line_start, line)` sees every line from each line that is exactly
// `xref` up to the trailer line that ends its table (both included), or to the
// last line. The rest of the file is not split. `xref_lines`, when given, are
// the starts of the `xref` lines of exactly these bytes, in order.
template <typename F>
void for_each_table_line(std::string_view bytes, const std::vector<uint64_t>* xref_lines, F&& f) {
    EolFinder eols(bytes);
    std::size_t from = 0;
    while (true) {
        std::size_t at = 0;
        if (xref_lines != nullptr) {
            const auto next = std::lower_bound(xref_lines->begin(), xref_lines->end(), from);
            if (next == xref_lines->end())
                return;
            at = static_cast<std::size_t>(*next);
            from = at + 1;
        } else {
            at = bytes.find("xref", from);
            if (at == std::string_view::npos)
                return;
            from = at + 1;
            if (!xref_line_at(bytes, at))
                continue;
        }
        std::size_t start = at;
        while (true) {
            const std::size_t end = eols.next(start);
            const std::string_view line = bytes.substr(start, end - start);
            f(start, line);
            if (end >= bytes.size())
                return;
            start = end + 1;
            if (is_trailer_line(line))
                break;
        }
        from = start;
    }
}

// The entries of one cross-reference table, read line by line: a line of two
// digit fields starts a subsection at the first one's object number; a line of
// three or more fields whose third is `n` or `f` is the entry of the
// subsection's next object number.
class XrefEntryReader {
  public:
    struct Entry {
        uint32_t number;
        LineFields fields;
        bool in_use() const { return fields[2] == "n"; }
        // The generation field, when it is a generation number.
        std::optional<uint16_t> generation() const;
    };
    std::optional<Entry> read(std::string_view line);

  private:
    // Above UINT32_MAX: no number (before a subsection header, or past the last number).
    static constexpr uint64_t kNoNumber = uint64_t{UINT32_MAX} + 1;
    uint64_t next_ = kNoNumber;
};
std::optional<std::size_t> find_bounded_keyword(std::string_view bytes, std::string_view keyword,
                                                std::size_t start);

struct StartxrefParts {
    std::size_t digits_start;
    std::size_t digits_end;
    uint64_t value;
};
std::optional<StartxrefParts> final_startxref_parts(std::string_view bytes);
std::optional<uint64_t> final_startxref(std::string_view bytes);

struct Line {
    std::size_t end;   // offset of the line's first EOL byte
    std::size_t next;  // offset after its EOL
};
// The line from `position` to its EOL; nothing when no EOL follows.
std::optional<Line> read_line(std::string_view bytes, std::size_t position);
// The position after the single EOL at `position` (CR LF counts as one);
// `position` itself when no EOL is there.
std::size_t single_eol_end(std::string_view bytes, std::size_t position);

struct ObjectHeader {
    uint32_t object_number;
    uint16_t generation;
    std::size_t next_line;
};
std::optional<ObjectHeader> indirect_object_header(std::string_view bytes, std::size_t line_start);

// An object header `n g obj` whose number starts exactly at `offset`, white space
// and comments between its parts: its identity and the offset after `obj`.
struct ObjectHeaderAt {
    PdfObjectId id;
    std::size_t after;
};
std::optional<ObjectHeaderAt> object_header_at(std::string_view bytes, std::size_t offset);

struct SubsectionHeader {
    uint64_t count;
    bool single_space;
};
std::optional<SubsectionHeader> parse_subsection_header(std::string_view line);

std::optional<std::string> trailer_id(const RawValue& trailer);

// The offset after `stream`, any SPACE and TAB bytes and one EOL, when the
// keyword is at `keyword_offset` and followed so.
std::optional<std::size_t> stream_data_start_after_keyword(std::string_view bytes,
                                                           std::size_t keyword_offset);
// The `endstream` keyword that stands right after `length` bytes of data from
// `data_start`, behind at most one EOL (CR, LF or CR LF), whatever byte ends the
// data: binary data often runs straight into the keyword.
std::optional<uint64_t> endstream_after_length(std::string_view bytes, uint64_t data_start,
                                               uint64_t length);

// The lengths of streams whose /Length is a reference, read from the integer
// object it names, so that the walks over the raw bytes can step over stream
// data by its length rather than to the next `endstream`, which embedded files
// and other binary data may hold. The object is the one the cross-reference
// tables give (a later table, as an update appends it, over an earlier one);
// failing that, one whose header stands outside the stream's data. A length is
// taken only when an `endstream` keyword stands where it ends the data
// (`endstream_after_length`); a table's value without one is still given, to be
// used as a direct /Length would be. Tables and headers are read once, the first
// time a reference is resolved, and each object's value once.
class StreamLengths {
  public:
    // `keywords` are the keyword positions of exactly these bytes.
    StreamLengths(std::string_view bytes, const RawKeywordPositions& keywords)
        : bytes_(bytes), keywords_(keywords) {}
    StreamLengths(const StreamLengths&) = delete;
    StreamLengths& operator=(const StreamLengths&) = delete;

    std::optional<uint64_t> resolve(PdfObjectId length_object, uint64_t data_start);
    // The length a walk steps over a stream by: a direct non-negative /Length,
    // else the one a reference resolves to.
    std::optional<uint64_t> of(const std::optional<RawSkim>& length, uint64_t data_start);

    // Headers of one identity tried for one stream, at the most: more copies of an
    // object than that are no file a writer made, and each try reads a value.
    static constexpr std::size_t kMaxCandidates = 16;

  private:
    struct Header {
        PdfObjectId id;
        uint64_t line_start;
        friend auto operator<=>(const Header&, const Header&) = default;
    };
    struct Listed {
        uint64_t offset;
        uint16_t generation;
    };
    void read_tables();
    void read_headers();
    // The non-negative integer that the object `id`, whose header starts at
    // `offset`, holds.
    std::optional<uint64_t> value_at(uint64_t offset, PdfObjectId id);
    // That value, when it ends the data from `data_start` at an `endstream` and the
    // header lies outside that data.
    std::optional<uint64_t> usable(uint64_t offset, PdfObjectId id, uint64_t data_start);

    std::string_view bytes_;
    const RawKeywordPositions& keywords_;
    bool tables_read_ = false;
    bool headers_read_ = false;
    std::map<uint32_t, Listed> listed_;  // the last table entry of each object number
    std::vector<Header> headers_;        // sorted
    std::map<uint64_t, std::optional<std::pair<PdfObjectId, uint64_t>>> values_;
};

// The `endstream` that ends the data of a stream from `data_start`: with a
// length, the one right after it (`endstream_after_length`), else the first
// bounded one at or after its end; without a length, or when there is none that
// far, the first bounded one at or after the data start.
std::optional<uint64_t> complete_raw_stream_location(std::string_view bytes,
                                                     const RawKeywordPositions& keywords,
                                                     uint64_t data_start,
                                                     std::optional<uint64_t> length);

// Where stream data ends when its `endstream` keyword is at `endstream`: the
// keyword offset less the EOL right before it.
uint64_t stream_data_end_before_eol(std::string_view bytes, uint64_t endstream);
std::optional<RawByteRange> raw_stream_range(std::string_view bytes,
                                             const RawStreamLocation& location);
// The content hash of stream data: SipHash-1-3, key (0, 0), over the length as
// an 8-byte little-endian number followed by the data.
uint64_t raw_stream_content_hash(uint64_t length, std::string_view data);

// The raw revisions reached from the final startxref; fails only when more
// sections are pending after `max_xref_revisions` were recorded.
Expected<std::vector<Revision>, PdfError> inspect_revisions(std::string_view bytes,
                                                            const SafetyLimits& limits,
                                                            ScanBudget& budget);
uint64_t xref_stream_object_count(const RawValue& dictionary);
RawKeywordPositions index_raw_keyword_positions(std::string_view bytes);
void index_raw_objects_and_streams(std::string_view bytes, const SafetyLimits& limits,
                                   RawScanIndex& index, ScanBudget& budget);

Expected<RawScanIndex, PdfError> scan_raw_index(std::string_view bytes, const SafetyLimits& limits);

}  // namespace syntax

}  // namespace dorv
