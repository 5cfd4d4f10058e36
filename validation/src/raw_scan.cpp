/*
 * Scans the raw input bytes on their own, apart from the PDF reader, to index what the byte-level
 * rules need. It records the chain of cross-reference sections from the final startxref, the
 * positions of the endobj, endstream and xref keywords, every indirect object whose header opens a
 * line, and the byte range of every stream. RawParser reads values in two modes from one template,
 * building either a RawValue tree or only a RawSkim, and it counts the limit findings as it goes.
 * One ScanBudget, sized from the input, is charged by the revision pass and the object pass.
 * scan_raw_index runs the revisions, then the keyword index, then the object pass, which reads the
 * keyword positions; a depth cut is the only bound that becomes an error.
 */
#include "raw_scan.h"

#include "object_limits.h"
#include "platform/base/siphash.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>

namespace dorv {

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

uint8_t at(std::string_view bytes, std::size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view text) {
    return offset <= bytes.size() && bytes.size() - offset >= text.size() &&
           bytes.compare(offset, text.size(), text) == 0;
}

// Callers pass only digits. The test before each step rejects a value that would pass 2^64 - 1:
// "18446744073709551615" fits, and "18446744073709551616" gives none. An empty run also gives
// none.
std::optional<uint64_t> digits_to_u64(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (value > (kU64Max - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// The identity that two digit runs spell, when both numbers fit one.
std::optional<PdfObjectId> identity_of(std::string_view number, std::string_view generation) {
    // unsigned_of accepts digits only, so a signed spelling gives none. So do numbers above
    // 4294967295 and generations above 65535.
    const std::optional<uint64_t> n = syntax::unsigned_of(number);
    const std::optional<uint64_t> g = syntax::unsigned_of(generation);
    if (!n || !g || *n > UINT32_MAX || *g > UINT16_MAX)
        return std::nullopt;
    return PdfObjectId{static_cast<uint32_t>(*n), static_cast<uint16_t>(*g)};
}

// Bounds are [first, second) offsets into the same bytes.
std::string_view run(std::string_view bytes, std::pair<std::size_t, std::size_t> bounds) {
    return bytes.substr(bounds.first, bounds.second - bounds.first);
}

}  // namespace

// ---------------------------------------------------------------------------
// RawValue

RawValue RawValue::make(Kind kind) {
    RawValue v;
    v.kind = kind;
    return v;
}

// Searched from the back, so when a key is written twice the last value wins, as the override rule
// of close_dictionary does for findings. Any kind other than Dictionary gives null.
const RawValue* RawValue::dictionary_value(std::string_view key) const {
    if (kind != Kind::Dictionary)
        return nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->key == key)
            return &it->value;
    }
    return nullptr;
}

std::optional<RawInteger> RawValue::integer() const {
    if (kind != Kind::Integer)
        return std::nullopt;
    return integer_value;
}

namespace {

// Only an Integer from 0 to 2^64 - 1 converts; negative and wider values give none.
std::optional<uint64_t> unsigned_integer(RawValue::Kind kind, RawInteger value) {
    if (kind != RawValue::Kind::Integer || value < 0 || value > static_cast<RawInteger>(kU64Max))
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

// A value of the kind, as a parse of either sort returns it.
template <bool kTree>
std::conditional_t<kTree, RawValue, RawSkim> made(RawValue::Kind kind) {
    std::conditional_t<kTree, RawValue, RawSkim> value;
    value.kind = kind;
    return value;
}

// The counts of RawValueFindings, for arithmetic over all of them.
constexpr uint64_t RawValueFindings::*kFindingCounts[] = {
    &RawValueFindings::out_of_range_integers,
    &RawValueFindings::out_of_range_reals,
    &RawValueFindings::out_of_range_reals_pdfa_2,
    &RawValueFindings::underflow_reals_pdfa_2,
    &RawValueFindings::overlong_strings,
    &RawValueFindings::overlong_strings_pdfa_2,
    &RawValueFindings::overlong_names,
    &RawValueFindings::oversized_arrays,
    &RawValueFindings::oversized_dictionaries,
    &RawValueFindings::odd_hex_strings,
    &RawValueFindings::non_hex_strings,
};
// Fails to build when a count is added to RawValueFindings but not listed above, because the
// struct would then be larger than the listed fields.
static_assert(sizeof(RawValueFindings) == std::size(kFindingCounts) * sizeof(uint64_t));

}  // namespace

std::optional<uint64_t> RawValue::unsigned_integer() const {
    return dorv::unsigned_integer(kind, integer_value);
}

std::optional<uint64_t> RawSkim::unsigned_integer() const {
    return dorv::unsigned_integer(kind, integer_value);
}

RawValueFindings& RawValueFindings::operator+=(const RawValueFindings& other) {
    // Saturating, so repeated merges stay at the maximum instead of wrapping.
    for (uint64_t RawValueFindings::*count : kFindingCounts)
        this->*count = saturating_add(this->*count, other.*count);
    return *this;
}

RawValueFindings& RawValueFindings::operator-=(const RawValueFindings& other) {
    // Floors at zero: subtracting more than was counted leaves zero.
    for (uint64_t RawValueFindings::*count : kFindingCounts)
        this->*count -= std::min(this->*count, other.*count);
    return *this;
}

ScanBudget ScanBudget::for_input(std::size_t input_size) {
    // Eight steps per input byte plus 2^20, saturating: a 1000-byte input gets 8000 + 1048576 =
    // 1056576.
    uint64_t n = input_size;
    uint64_t eight_n = n > kU64Max / 8 ? kU64Max : n * 8;
    return ScanBudget(saturating_add(eight_n, uint64_t{1} << 20));
}

// ---------------------------------------------------------------------------
// RawParser

void RawParser::skip_blanks() {
    // Once the budget is spent, no blanks are skipped and the position stays where it is.
    if (spent())
        return;
    std::size_t start = position;
    position = pdf::lex::skip_white_and_comments(bytes, position);
    charge_from(start);
}

bool RawParser::consume_keyword(std::string_view keyword) {
    if (!pdf::lex::keyword_at(bytes, position, keyword))
        return false;
    position += keyword.size();
    return true;
}

// The header read part by part rather than with lex::scan_object_header, so
// that every part takes its share of the scan budget before the next is read:
// offsets from the cross-reference data may all point into one long run of
// blanks or digits.
RawParser::ObjectHeaderParts RawParser::consume_object_header() {
    ObjectHeaderParts parts;
    parts.number = consume_digits();
    skip_space_and_comments();
    parts.generation = consume_digits();
    skip_space_and_comments();
    parts.keyword_start = position;
    parts.has_obj = consume_keyword("obj");
    return parts;
}

// Exactly one byte between the number and the generation and between the generation and `obj`, and
// an EOL byte at `after`. "12 0 obj\n" passes; "12  0 obj\n" and "12 0 obj <<" do not.
bool RawParser::ObjectHeaderParts::well_spaced(std::string_view bytes, std::size_t after) const {
    return complete() && generation->first - number->second == 1 &&
           keyword_start - generation->second == 1 && after < bytes.size() &&
           syntax::is_eol_byte(at(bytes, after));
}

void RawParser::skip_to_boundary() {
    std::size_t start = position;
    // Moves over a run of regular characters and charges it. A delimiter that begins no value is
    // not part of such a run, so the position stays put, which parse_array detects.
    position = pdf::lex::scan_regular(bytes, position).span.end;
    charge_from(start);
}

std::optional<RawValue> RawParser::parse_value(uint64_t depth) {
    return parse<true>(depth);
}

// The skim starts at depth 0 and builds no tree: only the kind, the integer value and a
// reference's identity come back.
std::optional<RawSkim> RawParser::skim_value() {
    return parse<false>(0);
}

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse(uint64_t depth) {
    // The deepest level is recorded before the bound is checked, so it can report a level past the
    // bound.
    deepest = std::max(deepest, depth);
    // Bounds are checked in order: depth, node count, shared budget. Only the first cut is
    // recorded; later ones leave `cut` as it is, so the reason reported is the one that stopped
    // the parse first.
    if (depth > depth_bound()) {
        if (cut == Cut::None)
            cut = Cut::Depth;
        return std::nullopt;
    }
    if (nodes >= maximum_nodes) {
        if (cut == Cut::None)
            cut = Cut::Nodes;
        return std::nullopt;
    }
    if (budget_ != nullptr && !budget_->take()) {
        if (cut == Cut::None)
            cut = Cut::Budget;
        return std::nullopt;
    }
    // The node is counted once all the bounds have passed, before blanks are skipped.
    ++nodes;
    skip_space_and_comments();
    // The end of input or a spent budget after the blanks gives no value and sets no cut.
    if (at_end() || spent())
        return std::nullopt;
    uint8_t b = at(bytes, position);
    switch (b) {
        case '/':
            return parse_name<kTree>();
        case '(':
            return parse_literal_string<kTree>();
        case '<':
            // `<<` opens a dictionary, and a lone `<` opens a hex string.
            if (position + 1 < bytes.size() && bytes[position + 1] == '<') {
                if (!may_open_container(depth))
                    return std::nullopt;
                return parse_dictionary<kTree>(depth + 1);
            }
            return parse_hex_string<kTree>();
        case '[':
            if (!may_open_container(depth))
                return std::nullopt;
            return parse_array<kTree>(depth + 1);
        case 't':
        case 'f':
        case 'n': {
            // Any other word that begins with these letters reads as Other, after its run is
            // stepped over.
            if (consume_keyword("true") || consume_keyword("false")) {
                return made<kTree>(RawValue::Kind::Boolean);
            }
            if (consume_keyword("null"))
                return made<kTree>(RawValue::Kind::Null);
            skip_to_boundary();
            return made<kTree>(RawValue::Kind::Other);
        }
        default:
            break;
    }
    // A sign, point or digit starts a number, which may turn out to be the first part of a
    // reference.
    if (b == '+' || b == '-' || b == '.' || syntax::is_digit(b))
        return parse_number_or_reference<kTree>();
    // Anything else, a delimiter that begins no value included (which stays put).
    skip_to_boundary();
    return made<kTree>(RawValue::Kind::Other);
}

template <bool kTree>
std::string& RawParser::text_of(Parsed<kTree>& value) {
    // The tree keeps the decoded text in the value. The skim decodes into the scratch's text,
    // which every skimmed string and escaped name reuses, so a skim's text holds only until the
    // next one.
    if constexpr (kTree) {
        return value.bytes;
    } else {
        return scratch_->text;
    }
}

bool RawParser::may_open_container(uint64_t depth) {
    // The container would be level depth + 1; the reader takes no more than the cap.
    if (depth < kHardMaximumDepth)
        return true;
    // A container stopped by the hard cap counts as a depth cut, reported like one beyond the
    // bound.
    if (cut == Cut::None)
        cut = Cut::Depth;
    return false;
}

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse_name() {
    Parsed<kTree> value = made<kTree>(RawValue::Kind::Name);
    std::size_t size = 0;
    if constexpr (kTree) {
        read_name(value.bytes);
        size = value.bytes.size();
    } else {
        size = view_name().size();
    }
    if (size > object_limits::kMaxName)
        ++findings.overlong_names;
    return value;
}

void RawParser::read_name(std::string& decoded) {
    ChargeScope charge(*this);
    position = pdf::lex::scan_name(bytes, position, decoded).span.end;
}

std::string_view RawParser::view_name() {
    ChargeScope charge(*this);
    std::string_view decoded;
    // When scan_plain_name finds an end, the returned view lies in the input. Otherwise
    // scan_name_view writes into the scratch's text and the view may point there, which
    // parse_dictionary detects by comparing data pointers.
    if (const std::size_t end = pdf::lex::scan_plain_name(bytes, position, decoded);
        end != std::string_view::npos) {
        position = end;
    } else {
        position = pdf::lex::scan_name_view(bytes, position, scratch_->text, decoded).span.end;
    }
    return decoded;
}

void RawParser::count_string(uint64_t length) {
    // A string is checked against both limits, so one longer than both counts once in each.
    if (length > object_limits::kMaxStringPdfa1)
        ++findings.overlong_strings;
    if (length > object_limits::kMaxStringPdfa2)
        ++findings.overlong_strings_pdfa_2;
}

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse_literal_string() {
    ChargeScope charge(*this);
    Parsed<kTree> value = made<kTree>(RawValue::Kind::String);
    std::string& decoded = text_of<kTree>(value);
    // The lexer's nesting bound is the parser's own depth bound, so parentheses nested too deeply
    // end as a depth cut.
    const pdf::lex::Scan scan = pdf::lex::scan_literal_string(
        bytes, position, decoded, pdf::lex::StringOptions{.max_nesting = maximum_depth});
    position = scan.span.end;
    // A span holds no more `(` than it has bytes, so only a span longer than the current maximum
    // can raise it; shorter spans are not counted.
    if (scan.span.size() > most_parens) {
        const std::string_view spelling = scan.span.in(bytes);
        most_parens =
            std::max<uint64_t>(most_parens, std::count(spelling.begin(), spelling.end(), '('));
    }
    if (scan.defects.has(pdf::lex::Defect::TooDeep) && cut == Cut::None)
        cut = Cut::Depth;
    // An unterminated or too deeply nested string gives no value; only the second sets a cut.
    if (scan.defects.has(pdf::lex::Defect::Unterminated) ||
        scan.defects.has(pdf::lex::Defect::TooDeep)) {
        return std::nullopt;
    }
    count_string(decoded.size());
    if constexpr (kTree)
        value.decoded_length = decoded.size();
    return value;
}

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse_hex_string() {
    ChargeScope charge(*this);
    Parsed<kTree> value = made<kTree>(RawValue::Kind::String);
    std::string& decoded = text_of<kTree>(value);
    const pdf::lex::Scan scan = pdf::lex::scan_hex_string(bytes, position, decoded);
    position = scan.span.end;
    if (scan.defects.has(pdf::lex::Defect::Unterminated))
        return std::nullopt;
    // The odd and non-hex counts are independent, so one string may add to either or both: `<ABC>`
    // has three digits and counts as odd.
    const bool only_hex = !scan.defects.has(pdf::lex::Defect::BadHexDigit);
    count_string(decoded.size());
    if (scan.hex_digits % 2 == 1)
        ++findings.odd_hex_strings;
    if (!only_hex)
        ++findings.non_hex_strings;
    if constexpr (kTree) {
        value.is_hex = true;
        value.contains_only_hex = only_hex;
        value.hex_count = scan.hex_digits;
        value.decoded_length = decoded.size();
    }
    return value;
}

namespace {

// The values one container gathers in the scratch, above those of the containers
// that enclose it; they leave it however the container ends.
template <typename T>
class Gathering {
  public:
    // Records the scratch's size on entry as `base_`. Each open container pushes its values above
    // that point, and its nested containers push and remove theirs above those, so one vector
    // serves every level.
    explicit Gathering(std::vector<T>& scratch) : scratch_(scratch), base_(scratch.size()) {}
    // Runs on every exit, a failed or cut container included, so an abandoned container's values
    // do not remain for the enclosing one; after take() nothing is left to erase.
    ~Gathering() { scratch_.erase(scratch_.begin() + base_, scratch_.end()); }
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;
    template <typename... Parts>
    void add(Parts&&... parts) {
        // Braces: clang 14 does not build aggregates from parentheses.
        scratch_.push_back(T{std::forward<Parts>(parts)...});
    }
    // The values, moved out at their final size.
    std::vector<T> take() {
        std::vector<T> taken(std::make_move_iterator(scratch_.begin() + base_),
                             std::make_move_iterator(scratch_.end()));
        scratch_.erase(scratch_.begin() + base_, scratch_.end());
        return taken;
    }

  private:
    std::vector<T>& scratch_;
    std::size_t base_;
};

// The keys of one open dictionary in the scratch; they and their escaped spellings
// leave it however the dictionary ends.
class OpenKeys {
  public:
    // The same stack discipline, for the keys and for the escaped keys' text, whose size is
    // restored by resize.
    explicit OpenKeys(RawParseScratch& scratch)
        : scratch_(scratch), first_(scratch.keys.size()), escaped_(scratch.escaped_keys.size()) {}
    ~OpenKeys() {
        scratch_.keys.erase(scratch_.keys.begin() + first_, scratch_.keys.end());
        scratch_.escaped_keys.resize(escaped_);
    }
    OpenKeys(const OpenKeys&) = delete;
    OpenKeys& operator=(const OpenKeys&) = delete;
    std::size_t first() const { return first_; }

  private:
    RawParseScratch& scratch_;
    std::size_t first_;
    std::size_t escaped_;
};

// Equal for equal keys, and mostly different for different ones: the size (up to
// 255) and the first seven bytes, so that keys of up to seven bytes are equal
// exactly when their tags are.
uint64_t key_tag(std::string_view key) {
    // Bits 0-7 hold the size, capped at 255, and bytes 0-6 of the key go to bits 8-63. "Type"
    // gives 4 | 'T' << 8 | 'y' << 16 | 'p' << 24 | 'e' << 32. Keys of 255 bytes or more share one
    // size byte.
    uint64_t tag = std::min<std::size_t>(key.size(), 255);
    for (std::size_t i = 0; i < key.size() && i < 7; ++i)
        tag |= uint64_t{static_cast<uint8_t>(key[i])} << (8 * (i + 1));
    return tag;
}

// The same tag of a key after which the buffer it lies in has at least eight
// bytes from the key's start on: its first bytes read in one load.
uint64_t key_tag_in_buffer(std::string_view key, const char* buffer_end) {
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes are loaded only when the buffer has them from the key's start, even for a
        // shorter key.
        if (buffer_end - key.data() >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, key.data(), sizeof word);
            // A key shorter than eight bytes keeps only its own bytes: for size 3 the mask is (1
            // << 24) - 1, and for size 0 it is zero.
            if (key.size() < 8)
                word &= (uint64_t{1} << (8 * key.size())) - 1;
            // Shifting by 8 drops the eighth byte out of the word, which leaves the same seven
            // bytes in the same places as key_tag gives on a little-endian machine.
            return std::min<std::size_t>(key.size(), 255) | (word << 8);
        }
    }
    return key_tag(key);
}

std::string_view key_text(std::string_view input, const RawParseScratch& scratch,
                          const RawParseScratch::Key& key) {
    // An escaped key's offset counts into the scratch's escaped_keys, and any other key's offset
    // counts into the input.
    return std::string_view(key.escaped ? std::string_view(scratch.escaped_keys) : input)
        .substr(key.offset, key.size);
}

}  // namespace

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse_array(uint64_t depth) {
    ++position;  // '['
    Gathering<RawValue> elements(scratch_->elements);
    // Counted in both modes: the skim keeps no elements but still checks the array's length.
    uint64_t count = 0;
    // close builds the value from what has been gathered so far, both at the closing bracket and
    // after a node cut.
    auto close = [&] {
        if (count > object_limits::kMaxArray)
            ++findings.oversized_arrays;
        Parsed<kTree> value = made<kTree>(RawValue::Kind::Array);
        if constexpr (kTree)
            value.elements = elements.take();
        return value;
    };
    while (true) {
        skip_space_and_comments();
        // Input that ends inside the array gives no value.
        if (at_end())
            return std::nullopt;
        if (bytes[position] == ']') {
            ++position;
            return close();
        }
        std::size_t before = position;
        std::optional<Parsed<kTree>> element = parse<kTree>(depth);
        // At the node budget the part read so far stands: its elements are real
        // and already show what breaks a rule (an array that long is too long).
        if (!element && cut == Cut::Nodes)
            return close();
        if (!element)
            return std::nullopt;
        // A delimiter that begins no value is never consumed; parsing it again
        // could only repeat until the node budget is spent, and an exhausted
        // budget fails every enclosing container too. Fail at once instead.
        if (position == before)
            return std::nullopt;
        ++count;
        if constexpr (kTree)
            elements.add(std::move(*element));
        if (cut == Cut::Nodes)
            return close();  // the element was cut short
    }
}

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse_dictionary(uint64_t depth) {
    position += 2;  // '<<'
    // Entries (tree only) and keys (both modes) are gathered on the shared scratch and leave it on
    // any exit.
    Gathering<RawDictionaryEntry> entries(scratch_->entries);
    OpenKeys keys(*scratch_);
    auto close = [&] {
        close_dictionary(keys.first());
        Parsed<kTree> value = made<kTree>(RawValue::Kind::Dictionary);
        if constexpr (kTree)
            value.entries = entries.take();
        return value;
    };
    while (true) {
        skip_space_and_comments();
        if (at_end())
            return std::nullopt;
        if (bytes[position] == '>' && position + 1 < bytes.size() && bytes[position + 1] == '>') {
            position += 2;
            return close();
        }
        // Anything other than a name where a key belongs fails the dictionary.
        if (bytes[position] != '/')
            return std::nullopt;
        // The key as a view: into the input when its spelling is its bytes (no
        // escape), else into the scratch's escaped keys.
        const std::string_view name = view_name();
        // Taken among the keys before the value is read: the value's own keys, if it
        // is a dictionary, come after it and leave however the value ends.
        const std::size_t slot = scratch_->keys.size();
        {
            // The key's record holds its tag, where its text lies, and the findings so far; from
            // these, close_dictionary works out what this entry's value added.
            RawParseScratch::Key& key = scratch_->keys.emplace_back();
            key.size = name.size();
            // view_name wrote an escaped spelling into the scratch's text. It is copied to
            // escaped_keys because that text is overwritten by the next escaped name or skimmed
            // string.
            if (name.data() == scratch_->text.data()) {
                key.tag = key_tag(name);
                key.escaped = true;
                key.offset = scratch_->escaped_keys.size();
                scratch_->escaped_keys += name;
            } else {
                // An unescaped key stays in the input; its offset is taken only when the key has
                // bytes, and an empty name keeps the default offset.
                key.tag = key_tag_in_buffer(name, bytes.data() + bytes.size());
                if (!name.empty())
                    key.offset = static_cast<std::size_t>(name.data() - bytes.data());
            }
            key.before = findings;
        }
        // A top-level value no reader asks for is parsed as the skim parses it: the
        // same bounds, steps and findings, without its tree.
        bool kept = true;
        // Depth 1 is the top level of a value parsed from depth 0, because parse_dictionary is
        // given depth + 1. An empty kept_keys list keeps every entry.
        if constexpr (kTree) {
            kept = depth != 1 || kept_keys.empty() ||
                   std::find(kept_keys.begin(), kept_keys.end(), name) != kept_keys.end();
        }
        std::optional<Parsed<kTree>> entry = kept ? parse<kTree>(depth) : std::nullopt;
        std::optional<RawValue::Kind> kind;
        if (entry) {
            kind = entry->kind;
        } else if (!kept) {
            // An entry that is not kept is skimmed at the same depth, so it is held to the same
            // bounds and adds the same findings; only its kind is kept.
            if (const std::optional<RawSkim> skimmed = parse<false>(depth))
                kind = skimmed->kind;
        }
        if (!kind && cut == Cut::Nodes) {
            scratch_->keys.pop_back();  // the entry has no value
            return close();             // as for arrays
        }
        if (!kind)
            return std::nullopt;
        // Taken again by slot: the value's own keys were pushed onto the same vector and may have
        // moved it, so the reference taken before may no longer be valid.
        RawParseScratch::Key& key = scratch_->keys[slot];
        // Only non-null values count towards the dictionary's entry limit.
        key.non_null = *kind != RawValue::Kind::Null;
        const std::string_view text = key_text(bytes, *scratch_, key);
        if constexpr (kTree) {
            if (kept)
                entries.add(std::string(text), std::move(*entry));
        } else {
            // The skim records the top-level values of the watched keys, such as /Length, for a
            // stream that may follow; a later duplicate key overwrites an earlier one.
            for (std::size_t i = 0; depth == 1 && i < watched_keys.size(); ++i) {
                if (!watched_keys[i].empty() && text == watched_keys[i])
                    watched[i] = *entry;
            }
        }
        if (cut == Cut::Nodes)
            return close();  // the entry's value was cut short
    }
}

// Runs as each dictionary closes, while its keys are still on the scratch from `first` on; nested
// dictionaries have already closed and removed their keys.
void RawParser::close_dictionary(std::size_t first) {
    std::vector<RawParseScratch::Key>& keys = scratch_->keys;
    const std::size_t count = keys.size() - first;
    auto text = [&](std::size_t i) { return key_text(bytes, *scratch_, keys[i]); };
    // Equal tags settle equality for keys of up to seven bytes; longer keys that share a tag are
    // compared by text.
    auto same = [&](std::size_t i, std::size_t j) {
        return keys[i].tag == keys[j].tag && (keys[i].size <= 7 || text(i) == text(j));
    };
    // One value per key, the last written winning: the entries a later one
    // overrides hold no findings. A few keys are compared pairwise; more are
    // sorted by tag and key, equal keys in written order.
    if (count <= 16) {
        for (std::size_t i = first; i < keys.size(); ++i) {
            for (std::size_t j = i + 1; j < keys.size() && !keys[i].overridden; ++j)
                keys[i].overridden = same(i, j);
        }
    } else {
        // An index order is sorted rather than the keys themselves, because the findings snapshots
        // are read in written order through keys[i + 1].
        std::vector<std::size_t>& order = scratch_->key_order;
        order.clear();
        for (std::size_t i = first; i < keys.size(); ++i)
            order.push_back(i);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (keys[a].tag != keys[b].tag)
                return keys[a].tag < keys[b].tag;
            // Equal tags of keys up to seven bytes long are equal keys.
            const int compared = keys[a].size <= 7 ? 0 : text(a).compare(text(b));
            return compared < 0 || (compared == 0 && a < b);
        });
        // In sorted order, each key whose next neighbour is equal is marked overridden; the last
        // of a run of equal keys, the latest written, is not.
        for (std::size_t k = 0; k + 1 < order.size(); ++k)
            keys[order[k]].overridden = same(order[k], order[k + 1]);
    }
    RawValueFindings dropped;
    bool any_dropped = false;
    uint64_t non_null = 0;
    for (std::size_t i = first; i < keys.size(); ++i) {
        // Keys are names: a key beyond the name length counts like a name value.
        if (keys[i].size > object_limits::kMaxName)
            ++findings.overlong_names;
        if (keys[i].overridden) {
            // An overridden value's findings are those counted between its key's snapshot and the
            // next key's snapshot. With << /A [..] /A 1 >> the first /A is overridden, and
            // whatever its array added is removed.
            RawValueFindings added = i + 1 < keys.size() ? keys[i + 1].before : findings;
            added -= keys[i].before;
            dropped += added;
            any_dropped = true;
        } else if (keys[i].non_null) {
            ++non_null;
        }
    }
    // The subtraction floors each count at zero.
    if (any_dropped)
        findings -= dropped;
    // << /A 1 /A 2 /B null >> counts one non-null entry: the first /A is overridden and /B is
    // null.
    if (non_null > object_limits::kMaxDictionary)
        ++findings.oversized_dictionaries;
}

template <bool kTree>
std::optional<RawParser::Parsed<kTree>> RawParser::parse_number_or_reference() {
    std::size_t start = position;
    // Bare digits, as most numbers are written, are read here; any other spelling by
    // the lexical layer.
    std::size_t digits_end = start;
    while (digits_end < bytes.size() && syntax::is_digit(at(bytes, digits_end)))
        ++digits_end;
    pdf::lex::NumberSpelling spelling;
    // Digits followed by anything but `.` form a whole integer spelling: "12 0 R" takes this path,
    // while "12.5" and "-3" go to scan_number.
    if (digits_end > start && (digits_end == bytes.size() || bytes[digits_end] != '.')) {
        spelling.span = pdf::lex::Span{start, digits_end};
        spelling.digits = digits_end - start;
    } else {
        spelling = pdf::lex::scan_number(bytes, position);
    }
    position = spelling.span.end;
    charge_from(start);
    // A spelling that the lexer rejects gives no value; its bytes are still charged.
    if (!spelling.valid())
        return std::nullopt;
    std::string_view token = spelling.span.in(bytes);
    bool negative = spelling.negative;
    std::string_view unsigned_token =
        (token[0] == '-' || token[0] == '+') ? token.substr(1) : token;

    // An integer may be the object number of a reference, so a generation's digits and `R` are
    // looked for after it. When they are not both there, the position returns to the end of the
    // integer and the following bytes are read as values of their own.
    if (!spelling.has_point) {
        std::size_t token_end = position;
        skip_space_and_comments();
        if (const auto generation = consume_digits()) {
            skip_space_and_comments();
            if (!at_end() && bytes[position] == 'R' && consume_keyword("R")) {
                Parsed<kTree> reference = made<kTree>(RawValue::Kind::Reference);
                // The walks follow a reference only for a stream's /Length.
                if constexpr (!kTree)
                    reference.referenced = identity_of(token, run(bytes, *generation));
                return reference;
            }
        }
        position = token_end;
        // Signed 128-bit conversion; the magnitude of the most negative value is
        // one more than the largest positive one.
        __extension__ typedef unsigned __int128 RawUnsigned;
        // max_positive is 2^127 - 1; a negative value may reach a magnitude of 2^127.
        const RawUnsigned max_positive = (~RawUnsigned{0}) >> 1;
        const RawUnsigned limit = negative ? max_positive + 1 : max_positive;
        // Below this no digit can overflow, so the 128-bit division is skipped.
        const RawUnsigned always_fits = max_positive / 10 - 1;
        RawUnsigned magnitude = 0;
        // Up to 18 digits fit 64 bits; longer spellings take the 128-bit reading.
        if (unsigned_token.size() <= 18) {
            uint64_t small = 0;
            for (char c : unsigned_token)
                small = small * 10 + static_cast<unsigned>(c - '0');
            magnitude = small;
            // The short reading is complete, so clearing the token skips the 128-bit loop below.
            unsigned_token = {};
        }
        for (char c : unsigned_token) {
            unsigned d = static_cast<unsigned>(c - '0');
            if (magnitude > always_fits && magnitude > (limit - d) / 10) {
                // Beyond 128 bits, and so far beyond the 32-bit range: not an integer
                // any reading can use, but still one the range rule counts.
                ++findings.out_of_range_integers;
                return made<kTree>(RawValue::Kind::Other);
            }
            magnitude = magnitude * 10 + d;
        }
        Parsed<kTree> value = made<kTree>(RawValue::Kind::Integer);
        if (negative) {
            // A magnitude of 2^127 cannot be negated as a positive signed value, so the minimum,
            // ~max_positive, is written directly.
            value.integer_value = magnitude == max_positive + 1
                                      ? static_cast<RawInteger>(~max_positive)
                                      : -static_cast<RawInteger>(magnitude);
        } else {
            value.integer_value = static_cast<RawInteger>(magnitude);
        }
        // The value is kept even when it lies outside the object limits' integer range; only the
        // finding records that.
        if (value.integer_value < object_limits::kMinInteger ||
            value.integer_value > object_limits::kMaxInteger) {
            ++findings.out_of_range_integers;
        }
        return value;
    }

    // Each of the three counts takes what classify_real reports for this value.
    const double real = pdf::lex::real_value(token);
    const object_limits::RealFindings limits = object_limits::classify_real(real);
    findings.out_of_range_reals += limits.out_of_range;
    findings.out_of_range_reals_pdfa_2 += limits.out_of_range_pdfa_2;
    findings.underflow_reals_pdfa_2 += limits.underflow_pdfa_2;
    Parsed<kTree> value = made<kTree>(RawValue::Kind::Real);
    if constexpr (kTree)
        value.real_value = real;
    return value;
}

// ---------------------------------------------------------------------------
// Keyword positions and the stream index

namespace {

// `sorted` must be ascending for lower_bound. The keyword index pushes positions in increasing
// order, so its lists qualify.
std::optional<uint64_t> next_at_or_after(const std::vector<uint64_t>& sorted, uint64_t position) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), position);
    if (it == sorted.end())
        return std::nullopt;
    return *it;
}

}  // namespace

std::optional<uint64_t> RawKeywordPositions::next_endobj(uint64_t position) const {
    return next_at_or_after(endobj, position);
}

std::optional<uint64_t> RawKeywordPositions::next_endstream(uint64_t position) const {
    return next_at_or_after(endstream, position);
}

// A second stream with the same data start is ignored. ranges, by_start and locations grow
// together, so one slot indexes both ranges and locations, as locate expects.
void RawStreamIndexBuilder::push(const RawStreamLocation& location, std::string_view bytes) {
    if (index_.by_start.count(location.data_start) != 0)
        return;
    index_.ranges.push_back(syntax::raw_stream_range(bytes, location));
    index_.by_start.emplace(location.data_start, location);
    index_.locations.push_back(location);
}

const RawStreamLocation* RawStreamIndex::location_at(uint64_t data_start) const {
    auto it = by_start.find(data_start);
    return it == by_start.end() ? nullptr : &it->second;
}

// Finds an indexed stream, not yet claimed in `used`, whose raw bytes at its data start equal
// `data`. Candidates come from a hash of length and bytes, and claimed slots are passed over
// through links kept per hash in `used`.
std::optional<RawStreamLocation> RawStreamIndex::locate(std::string_view input,
                                                        std::string_view data,
                                                        UsedStreamStarts& used) const {
    // Built on the first call and kept. Each known range is hashed by its length and its bytes; a
    // range past the input's end is hashed with its length and no bytes.
    if (!by_content_hash) {
        auto& index = by_content_hash.emplace();
        for (std::size_t slot = 0; slot < ranges.size(); ++slot) {
            const std::optional<RawByteRange>& range = ranges[slot];
            if (!range)
                continue;
            uint64_t length = range->end - range->start;
            std::string_view raw;
            if (range->end <= input.size())
                raw = input.substr(range->start, length);
            index[syntax::raw_stream_content_hash(length, raw)].push_back(slot);
        }
    }
    // The data's hash uses its own size, so a bucket holds only ranges of that length unless
    // hashes collide.
    uint64_t hash = syntax::raw_stream_content_hash(data.size(), data);
    auto bucket_it = by_content_hash->find(hash);
    if (bucket_it == by_content_hash->end())
        return std::nullopt;
    const std::vector<std::size_t>& bucket = bucket_it->second;

    // next[k] points at a bucket slot >= k that is not known to be claimed;
    // slot bucket.size() is the end. Claims only grow during one check, so a
    // slot found claimed can be jumped over for good.
    std::vector<std::size_t>& next = used.next_unclaimed_[hash];
    // A new or resized bucket starts with every slot pointing at itself, that is, not known to be
    // claimed.
    if (next.size() != bucket.size() + 1) {
        next.resize(bucket.size() + 1);
        for (std::size_t k = 0; k <= bucket.size(); ++k)
            next[k] = k;
    }
    auto claimed = [&](std::size_t k) {
        std::size_t i = bucket[k];
        return i < locations.size() && used.contains(locations[i].data_start);
    };
    auto find = [&](std::size_t k) {
        std::size_t root = k;
        // Walks from k to the first slot that points at itself and is not claimed, following links
        // where they exist and stepping over a claimed slot by one.
        while (root < bucket.size() && (next[root] != root || claimed(root))) {
            root = next[root] != root ? next[root] : root + 1;
        }
        while (k != root) {  // path compression
            std::size_t following = next[k] != k ? next[k] : k + 1;
            // Every slot passed, claimed ones included, now points at the root, so later searches
            // jump past them.
            next[k] = root;
            k = following;
        }
        return root;
    };

    // A slot that fails the checks below is not claimed and stays reachable for later calls;
    // find(k + 1) moves past it in this one.
    for (std::size_t k = find(0); k < bucket.size(); k = find(k + 1)) {
        std::size_t i = bucket[k];
        if (i >= locations.size() || i >= ranges.size() || !ranges[i])
            continue;
        const RawStreamLocation& location = locations[i];
        const RawByteRange& range = *ranges[i];
        uint64_t s = location.data_start;
        // Guards s + data.size() against wrapping.
        if (s > kU64Max - data.size())
            continue;
        uint64_t end = s + data.size();
        // The range must start exactly at the stream's data start and hold the data within the
        // input. Equal hashes alone do not prove equal bytes, so the bytes are compared.
        if (range.start != s || end > range.end || end > input.size())
            continue;
        if (input.compare(s, data.size(), data) != 0)
            continue;
        return location;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// RawObjectTable and RawScanIndex

void RawObjectTable::append(uint64_t line_start, RawObjectLocation&& location) {
    // Entries must have increasing line starts for find's binary search, so one at or before the
    // last entry is dropped rather than inserted.
    if (!entries_.empty() && entries_.back().first >= line_start)
        return;
    entries_.emplace_back(line_start, std::move(location));
}

const RawObjectLocation* RawObjectTable::find(uint64_t line_start) const {
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), line_start,
                         [](const Entry& entry, uint64_t offset) { return entry.first < offset; });
    // Only an entry that starts exactly at `line_start` is found.
    return it != entries_.end() && it->first == line_start ? &it->second : nullptr;
}

uint64_t RawScanIndex::raw_object_count() const {
    // The larger of the revisions' declared counts, summed with saturation, and the number of
    // headers the object pass found: revisions declaring 10 and 5, with 12 headers found, give 15.
    uint64_t declared = 0;
    for (const Revision& revision : revisions) {
        declared = saturating_add(declared, revision.object_count);
    }
    return std::max(declared, object_header_count);
}

Expected<void, PdfError> RawScanIndex::enforce_object_limit(const SafetyLimits& limits) const {
    uint64_t count = raw_object_count();
    if (count > limits.max_object_count) {
        return Unexpected(PdfError(PdfError::TooManyObjects{count, limits.max_object_count}));
    }
    return {};
}

// ---------------------------------------------------------------------------
// Scanners

namespace syntax {

// A keyword standing alone needs a PDF boundary byte or the start of input before it, and a
// boundary or the end of input after it; offset <= size keeps the read of offset - 1 inside the
// bytes.
bool bounded_keyword_at(std::string_view bytes, std::size_t offset, std::string_view keyword) {
    // The byte before first: most candidates are letters inside a word.
    if (offset > 0 && offset <= bytes.size() && !is_pdf_boundary(at(bytes, offset - 1)))
        return false;
    if (!starts_with_at(bytes, offset, keyword))
        return false;
    std::size_t end = offset + keyword.size();
    return end == bytes.size() || is_pdf_boundary(at(bytes, end));
}

bool xref_line_at(std::string_view bytes, std::size_t offset) {
    // `xref` alone on its line needs the start of input or an EOL byte before it, and an EOL byte
    // or the end of input after it.
    return starts_with_at(bytes, offset, "xref") &&
           (offset == 0 || is_eol_byte(at(bytes, offset - 1))) &&
           (offset + 4 == bytes.size() || is_eol_byte(at(bytes, offset + 4)));
}

std::optional<std::size_t> find_bounded_keyword(std::string_view bytes, std::string_view keyword,
                                                std::size_t start) {
    // Each miss restarts one byte after the failed hit, so overlapping candidates are still tried.
    while (start <= bytes.size()) {
        std::size_t found = bytes.find(keyword, start);
        if (found == std::string_view::npos)
            return std::nullopt;
        if (bounded_keyword_at(bytes, found, keyword))
            return found;
        start = found + 1;
    }
    return std::nullopt;
}

std::optional<StartxrefParts> final_startxref_parts(std::string_view bytes) {
    std::size_t eof = bytes.rfind("%%EOF");
    // The last `%%EOF` in the input; fewer than nine bytes before it leave no room for
    // `startxref`.
    if (eof == std::string_view::npos || eof < 9)
        return std::nullopt;
    // rfind from eof - 9 finds the last `startxref` that starts at or before that point, so it
    // ends at or before the `%%EOF`.
    std::size_t keyword = bytes.rfind("startxref", eof - 9);
    if (keyword == std::string_view::npos)
        return std::nullopt;
    std::size_t p = keyword + 9;
    while (p < bytes.size() && is_pdf_whitespace(at(bytes, p)))
        ++p;
    std::size_t digits_start = p;
    while (p < bytes.size() && is_digit(at(bytes, p)))
        ++p;
    // No digits after the blanks, or a value past 2^64 - 1, gives none.
    std::optional<uint64_t> value = digits_to_u64(bytes.substr(digits_start, p - digits_start));
    if (!value)
        return std::nullopt;
    return StartxrefParts{digits_start, p, *value};
}

std::optional<uint64_t> final_startxref(std::string_view bytes) {
    std::optional<StartxrefParts> parts = final_startxref_parts(bytes);
    if (!parts)
        return std::nullopt;
    uint64_t offset = parts->value;
    // The offset may point at blanks before the section: startxref 100, with a line feed at 100
    // and `xref` at 101, yields 101.
    while (offset < bytes.size() && is_pdf_whitespace(at(bytes, offset)))
        ++offset;
    return offset;
}

std::optional<Line> read_line(std::string_view bytes, std::size_t position) {
    if (position > bytes.size())
        return std::nullopt;
    std::size_t end = position;
    while (end < bytes.size() && !is_eol_byte(at(bytes, end)))
        ++end;
    // A last line with no EOL after it gives none.
    if (end == bytes.size())
        return std::nullopt;
    return Line{end, single_eol_end(bytes, end)};
}

std::size_t single_eol_end(std::string_view bytes, std::size_t position) {
    if (position >= bytes.size())
        return position;
    // CR LF counts as one EOL, and so does a lone CR or LF. Anything else returns `position`
    // unchanged, which callers use to see that no EOL is there.
    if (bytes[position] == '\r') {
        return position + 1 < bytes.size() && bytes[position + 1] == '\n' ? position + 2
                                                                          : position + 1;
    }
    if (bytes[position] == '\n')
        return position + 1;
    return position;
}

std::optional<ObjectHeader> indirect_object_header(std::string_view bytes, std::size_t line_start) {
    // A header line holds `obj` before its first EOL. Most lines that start with a
    // digit (cross-reference entries, content) do not, and are passed over
    // without reading their numbers; each byte of such a line is read once.
    for (std::size_t p = line_start;; ++p) {
        // A header needs `obj` before the line's first EOL; reaching an EOL first, or having fewer
        // than three bytes left, ends the search.
        if (p + 3 > bytes.size() || bytes[p] == '\r' || bytes[p] == '\n')
            return std::nullopt;
        if (bytes[p] == 'o' && bytes[p + 1] == 'b' && bytes[p + 2] == 'j')
            break;
    }
    const pdf::lex::ObjectHeader header = pdf::lex::scan_object_header(bytes, line_start);
    // The lexer's header must be complete with unsigned numbers, the number within 32 bits and the
    // generation within 16 bits.
    if (!header.complete() || !header.unsigned_numbers(bytes))
        return std::nullopt;
    if (header.number_value > UINT32_MAX || header.generation_value > UINT16_MAX)
        return std::nullopt;
    // The header stands on one line: white space and comments between its
    // parts, but no EOL, and the line ends after the keyword.
    auto in_line_gap = [&](std::size_t from, std::size_t to) {
        return to > from &&
               bytes.substr(from, to - from).find_first_of("\r\n") == std::string_view::npos;
    };
    // Each gap must hold at least one byte and no CR or LF.
    if (!in_line_gap(header.number.end, header.generation.begin) ||
        !in_line_gap(header.generation.end, header.keyword.begin)) {
        return std::nullopt;
    }
    const std::size_t after = header.keyword.end;
    // After `obj`, only white space and comments may come before the EOL, because the search for
    // CR or LF stops where skip_white_and_comments stops. "1 0 obj % x\n" has an EOL there; "1 0
    // obj <<\n" does not.
    const std::size_t eol = bytes.substr(0, pdf::lex::skip_white_and_comments(bytes, after))
                                .find_first_of("\r\n", after);
    if (eol == std::string_view::npos)
        return std::nullopt;
    // next_line is where the line after the header starts.
    return ObjectHeader{static_cast<uint32_t>(header.number_value),
                        static_cast<uint16_t>(header.generation_value), single_eol_end(bytes, eol)};
}

std::optional<uint64_t> unsigned_of(std::string_view digits) {
    return is_digits(digits) ? digits_to_u64(digits) : std::nullopt;
}

std::optional<XrefEntryReader::Entry> XrefEntryReader::read(std::string_view line) {
    const LineFields fields(line);
    // Two all-digit fields are a subsection header: they set the number of the next entry and give
    // no entry. A first number at or above kNoNumber stops entries until the next header.
    if (fields.size() == 2 && is_digits(fields[0]) && is_digits(fields[1])) {
        const std::optional<uint64_t> first = unsigned_of(fields[0]);
        next_ = first && *first < kNoNumber ? *first : kNoNumber;
        return std::nullopt;
    }
    // An entry needs a third field of `n` or `f` and a current number. Each entry takes the next
    // number, so after "0 3" three entries read as objects 0, 1 and 2.
    if (fields.size() < 3 || (fields[2] != "n" && fields[2] != "f") || next_ >= kNoNumber)
        return std::nullopt;
    return Entry{static_cast<uint32_t>(next_++), fields};
}

std::optional<uint16_t> XrefEntryReader::Entry::generation() const {
    const std::optional<uint64_t> value = unsigned_of(fields[1]);
    if (!value || *value > UINT16_MAX)
        return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<ObjectHeaderAt> object_header_at(std::string_view bytes, std::size_t offset) {
    // With a depth bound and a node budget of zero, the parser reads only the header and no value.
    RawParser parser(bytes, offset, 0, 0);
    const RawParser::ObjectHeaderParts parts = parser.consume_object_header();
    if (!parts.complete())
        return std::nullopt;
    const std::optional<PdfObjectId> id =
        identity_of(run(bytes, *parts.number), run(bytes, *parts.generation));
    if (!id)
        return std::nullopt;
    // The position right after `obj`, where the object's value begins.
    return ObjectHeaderAt{*id, parser.position};
}

std::optional<SubsectionHeader> parse_subsection_header(std::string_view line) {
    // First number, then a separator of one or more non-digits, then the count up to the end of
    // the line. Only the count is returned, and the spacing is compliant only for a single blank:
    // "0 12" is, "0  12" is not.
    std::size_t p = 0;
    while (p < line.size() && is_digit(static_cast<uint8_t>(line[p])))
        ++p;
    if (p == 0)
        return std::nullopt;
    std::size_t separator_start = p;
    while (p < line.size() && !is_digit(static_cast<uint8_t>(line[p])))
        ++p;
    if (p == separator_start)
        return std::nullopt;
    std::string_view separator = line.substr(separator_start, p - separator_start);
    std::size_t count_start = p;
    while (p < line.size() && is_digit(static_cast<uint8_t>(line[p])))
        ++p;
    if (p != line.size() || p == count_start)
        return std::nullopt;
    std::optional<uint64_t> count = digits_to_u64(line.substr(count_start));
    if (!count)
        return std::nullopt;
    return SubsectionHeader{*count, separator == " "};
}

// The bytes of the /ID array's string elements, joined in order; other elements are skipped, and
// an empty array gives an empty string. A missing or non-array /ID gives none.
std::optional<std::string> trailer_id(const RawValue& trailer) {
    const RawValue* id = trailer.dictionary_value("ID");
    if (id == nullptr || id->kind != RawValue::Kind::Array)
        return std::nullopt;
    std::string out;
    for (const RawValue& element : id->elements) {
        if (element.kind == RawValue::Kind::String)
            out += element.bytes;
    }
    return out;
}

std::optional<std::size_t> stream_data_start_after_keyword(std::string_view bytes,
                                                           std::size_t keyword_offset) {
    if (!starts_with_at(bytes, keyword_offset, "stream"))
        return std::nullopt;
    std::size_t p = keyword_offset + 6;
    // Blanks and tabs may follow the keyword, an EOL must follow them, and the data begins after
    // that EOL, with CR LF counting as one.
    while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t'))
        ++p;
    if (p >= bytes.size() || !is_eol_byte(at(bytes, p)))
        return std::nullopt;
    return single_eol_end(bytes, p);
}

uint64_t stream_data_end_before_eol(std::string_view bytes, uint64_t endstream) {
    // A CR LF, or a single EOL byte, just before `endstream` is not counted as data.
    if (endstream >= 2 && endstream <= bytes.size() && bytes[endstream - 2] == '\r' &&
        bytes[endstream - 1] == '\n') {
        return endstream - 2;
    }
    if (endstream >= 1 && endstream <= bytes.size() && is_eol_byte(at(bytes, endstream - 1))) {
        return endstream - 1;
    }
    return endstream;
}

std::optional<uint64_t> endstream_after_length(std::string_view bytes, uint64_t data_start,
                                               uint64_t length) {
    // Fails when the declared data would run past the input.
    if (data_start > bytes.size() || length > bytes.size() - data_start)
        return std::nullopt;
    // One optional EOL may separate the data from `endstream`: data at 100 of length 20, with a
    // line feed at 120, finds the keyword at 121.
    const std::size_t keyword = single_eol_end(bytes, data_start + length);
    if (!starts_with_at(bytes, keyword, "endstream"))
        return std::nullopt;
    const std::size_t after = keyword + 9;
    // The keyword must end at a boundary or at the end of input.
    if (after < bytes.size() && !is_pdf_boundary(at(bytes, after)))
        return std::nullopt;
    return keyword;
}

std::optional<uint64_t> complete_raw_stream_location(std::string_view bytes,
                                                     const RawKeywordPositions& keywords,
                                                     uint64_t data_start,
                                                     std::optional<uint64_t> length) {
    // A length whose end would wrap is treated as no length. A declared length confirmed by
    // `endstream` wins; otherwise the first `endstream` at or after the declared end; otherwise,
    // and also without a length, the first one after the data start.
    if (length && data_start <= kU64Max - *length) {
        if (const auto keyword = endstream_after_length(bytes, data_start, *length))
            return keyword;
        if (const auto next = keywords.next_endstream(data_start + *length))
            return next;
    }
    return keywords.next_endstream(data_start);
}

std::optional<uint64_t> StreamLengths::of(const std::optional<RawSkim>& length,
                                          uint64_t data_start) {
    if (!length)
        return std::nullopt;
    // A direct unsigned integer is the length itself, and a reference is resolved; anything else,
    // a negative or real value included, gives none.
    if (const auto direct = length->unsigned_integer())
        return direct;
    if (length->referenced)
        return resolve(*length->referenced, data_start);
    return std::nullopt;
}

std::optional<uint64_t> StreamLengths::resolve(PdfObjectId length_object, uint64_t data_start) {
    // The cross-reference tables and the header scan are each read only when first needed, and
    // kept for later streams.
    if (!tables_read_)
        read_tables();
    std::optional<uint64_t> listed;
    // The tables' offset is tried first, when its generation matches. A value found there but not
    // confirmed by `endstream` is kept as the fallback.
    if (const auto entry = listed_.find(length_object.object_number);
        entry != listed_.end() && entry->second.generation == length_object.generation) {
        if (const auto length = usable(entry->second.offset, length_object, data_start))
            return length;
        listed = value_at(entry->second.offset, length_object);
    }
    if (!headers_read_)
        read_headers();
    // Headers are sorted, so lower_bound with line start 0 finds the first header of the object;
    // at most kMaxCandidates of its headers are tried, in sorted order.
    auto header = std::lower_bound(headers_.begin(), headers_.end(), Header{length_object, 0});
    for (std::size_t tried = 0;
         header != headers_.end() && header->id == length_object && tried < kMaxCandidates;
         ++header, ++tried) {
        if (const auto length = usable(header->line_start, length_object, data_start))
            return length;
    }
    // When no header confirmed a length, the result is the tables' unconfirmed value, if there is
    // one.
    return listed;
}

std::optional<uint64_t> StreamLengths::usable(uint64_t offset, PdfObjectId id,
                                              uint64_t data_start) {
    const std::optional<uint64_t> length = value_at(offset, id);
    if (!length || data_start > kU64Max - *length)
        return std::nullopt;
    // A header inside the data is the data's, as an embedded file's own objects are.
    if (offset >= data_start && offset < data_start + *length)
        return std::nullopt;
    // A length is confirmed only when `endstream` follows the data at that length.
    if (!endstream_after_length(bytes_, data_start, *length))
        return std::nullopt;
    return length;
}

std::optional<uint64_t> StreamLengths::value_at(uint64_t offset, PdfObjectId id) {
    // Each offset has one cache entry, kept even when nothing was found there, so each offset is
    // parsed at most once.
    auto [value, inserted] = values_.try_emplace(offset);
    if (inserted && offset < bytes_.size()) {
        // An entry may point at the blanks before its header, as readers allow.
        if (const std::optional<ObjectHeaderAt> header =
                object_header_at(bytes_, pdf::lex::skip_white_and_comments(bytes_, offset))) {
            // A number (and what follows it, should it be a reference): a few values.
            RawParser parser(bytes_, header->after, 1, 4);
            const std::optional<RawSkim> skim = parser.skim_value();
            // The identity is stored with the value, so a lookup at the same offset for another
            // object fails.
            if (const auto integer = skim ? skim->unsigned_integer() : std::nullopt)
                value->second.emplace(header->id, *integer);
        }
    }
    if (!value->second || value->second->first != id)
        return std::nullopt;
    return value->second->second;
}

void StreamLengths::read_tables() {
    tables_read_ = true;
    XrefEntryReader reader;
    for_each_table_line(bytes_, &keywords_.xref_lines, [&](std::size_t, std::string_view line) {
        // Each `xref` line restarts the numbering, and an entry listed again in a later table
        // replaces the earlier one.
        if (line == "xref") {
            reader = {};
            return;
        }
        const std::optional<XrefEntryReader::Entry> entry = reader.read(line);
        // Only in-use entries carry an offset; free ones are passed over.
        if (!entry || !entry->in_use())
            return;
        const std::optional<uint64_t> offset = unsigned_of(entry->fields[0]);
        const std::optional<uint16_t> generation = entry->generation();
        if (offset && generation)
            listed_.insert_or_assign(entry->number, Listed{*offset, *generation});
    });
}

void StreamLengths::read_headers() {
    headers_read_ = true;
    EolFinder eols(bytes_);
    std::size_t p = 0;
    while (p < bytes_.size()) {
        // Only line starts that begin with a digit are tried, and eols.next(p) + 1 moves to the
        // next line start.
        if (is_digit(at(bytes_, p))) {
            if (const std::optional<ObjectHeader> header = indirect_object_header(bytes_, p)) {
                headers_.push_back(
                    Header{PdfObjectId{header->object_number, header->generation}, p});
            }
        }
        p = eols.next(p) + 1;
    }
    // Sorted for the binary search in resolve.
    std::sort(headers_.begin(), headers_.end());
}

std::optional<RawByteRange> raw_stream_range(std::string_view bytes,
                                             const RawStreamLocation& location) {
    uint64_t s = location.data_start;
    // A declared length decides the range, even past the input's end; locate checks the end
    // against the input.
    if (location.declared_length) {
        if (s > kU64Max - *location.declared_length)
            return std::nullopt;
        return RawByteRange{s, s + *location.declared_length};
    }
    if (location.endstream) {
        // Data that ends before it starts (an `endstream` right after the EOL
        // of the `stream` keyword) is empty.
        return RawByteRange{s, std::max(s, stream_data_end_before_eol(bytes, *location.endstream))};
    }
    return std::nullopt;
}

// The length is hashed first, as eight bytes with the least significant first, then the bytes. A
// range past the input's end, hashed with no bytes, therefore still carries its length.
uint64_t raw_stream_content_hash(uint64_t length, std::string_view data) {
    char prefix[8];
    for (int i = 0; i < 8; ++i)
        prefix[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    SipHash13 h(0, 0);
    h.write(std::string_view(prefix, 8));
    h.write(data);
    return h.finish();
}

// ---------------------------------------------------------------------------
// Revisions

namespace {

// The trailer entries a revision's readers ask for (the chain, the object count, the
// file identifier); the trees of the others are not built.
constexpr std::string_view kTrailerKeys[] = {"ID", "Index", "Prev", "Size", "Type", "XRefStm"};

uint64_t trailer_node_budget(const SafetyLimits& limits) {
    // At least 1024 nodes, and more with a higher object limit.
    return std::max<uint64_t>(limits.max_object_count, 1024);
}

bool xref_entry_is_normal(std::string_view line) {
    // Fields split at whitespace other than NUL.
    auto is_separator = [](char c) {
        return c != '\0' && is_pdf_whitespace(static_cast<uint8_t>(c));
    };
    int field = 0;
    std::size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && is_separator(line[p]))
            ++p;
        if (p >= line.size())
            break;
        std::size_t start = p;
        while (p < line.size() && !is_separator(line[p]))
            ++p;
        // The third field decides: "0000000017 00000 n" is in use.
        if (++field == 3)
            return line.substr(start, p - start) == "n";
    }
    return false;
}

Revision empty_revision(uint64_t offset) {
    Revision revision;
    revision.offset = offset;
    return revision;
}

std::optional<Revision> parse_table(std::string_view bytes, uint64_t offset,
                                    const SafetyLimits& limits, ScanBudget& budget,
                                    RawParseScratch& scratch) {
    Revision revision;
    revision.offset = offset;
    // Just after the four bytes of `xref`.
    std::size_t p = offset + 4;
    int eols = 0;
    // Counts the EOLs that follow the keyword, CR LF as one.
    while (true) {
        std::size_t after = single_eol_end(bytes, p);
        if (after == p)
            break;
        ++eols;
        p = after;
    }
    bool leading_blank = p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t' ||
                                              bytes[p] == '\f' || bytes[p] == '\0');
    // Compliant with exactly one EOL and no blank, tab, form feed or NUL at the start of the next
    // line: "xref\r\n0 1" is, "xref\n\n0 1" is not.
    revision.eol_compliant = eols == 1 && !leading_blank;
    // Whitespace between the keyword and the first subsection header is what the flag
    // above judges; it does not make the table unreadable, or a table written
    // "xref SPACE EOL" or with an indented first header would vanish from the scan
    // and its layout would never be reported.
    const std::size_t blank_start = p;
    while (p < bytes.size() && is_pdf_whitespace(at(bytes, p)))
        ++p;
    budget.charge(p - blank_start);

    // Subsections are read until a line starts with `trailer`. Reaching the input's end, reading
    // an unreadable line or being refused a budget step makes the whole table unreadable.
    while (true) {
        if (p >= bytes.size())
            return std::nullopt;
        if (starts_with_at(bytes, p, "trailer"))
            break;
        // Each line costs one step plus its bytes.
        if (!budget.take())
            return std::nullopt;
        std::optional<Line> line = read_line(bytes, p);
        if (!line)
            return std::nullopt;
        budget.charge(line->end - p);
        // Empty lines between subsections are skipped.
        if (line->end == p) {
            p = line->next;
            continue;
        }
        std::optional<SubsectionHeader> header =
            parse_subsection_header(bytes.substr(p, line->end - p));
        if (!header)
            return std::nullopt;
        if (!header->single_space)
            revision.spacing_compliant = false;
        p = line->next;
        // Exactly `count` entry lines follow the header. A count larger than the lines present
        // fails on the first missing line or on the budget, with nothing allocated per entry.
        for (uint64_t i = 0; i < header->count; ++i) {
            if (!budget.take())
                return std::nullopt;
            std::optional<Line> entry = read_line(bytes, p);
            if (!entry)
                return std::nullopt;
            budget.charge(entry->end - p);
            if (xref_entry_is_normal(bytes.substr(p, entry->end - p))) {
                // Only lines whose third field is `n` add to the declared object count.
                revision.object_count = saturating_add(revision.object_count, 1);
            }
            p = entry->next;
        }
    }

    // The trailer dictionary starts after the seven bytes of `trailer`, and only its kept keys
    // become trees. A trailer that fails to parse leaves the revision without one, but the
    // revision is still returned.
    RawParser parser(bytes, p + 7, limits.max_reference_depth, trailer_node_budget(limits), &budget,
                     &scratch);
    parser.kept_keys = kTrailerKeys;
    parser.skip_space_and_comments();
    std::optional<RawValue> trailer = parser.parse_value(0);
    if (trailer) {
        if (const RawValue* prev = trailer->dictionary_value("Prev")) {
            revision.previous = prev->unsigned_integer();
        }
        if (const RawValue* stm = trailer->dictionary_value("XRefStm")) {
            revision.xref_stream = stm->unsigned_integer();
        }
        revision.trailer = std::move(trailer);
        revision.trailer_findings = parser.findings;
    }
    return revision;
}

std::optional<Revision> parse_section(std::string_view bytes, uint64_t offset,
                                      const SafetyLimits& limits, ScanBudget& budget,
                                      RawParseScratch& scratch) {
    // An offset past the input still counts as a revision, with nothing in it and no link onward.
    if (offset >= bytes.size())
        return empty_revision(offset);
    if (starts_with_at(bytes, offset, "xref"))
        return parse_table(bytes, offset, limits, budget, scratch);

    Revision revision = empty_revision(offset);
    RawParser parser(bytes, offset, limits.max_reference_depth, trailer_node_budget(limits),
                     &budget, &scratch);
    parser.kept_keys = kTrailerKeys;
    // Without an object header, a dictionary and /Type /XRef, the revision stays empty: it still
    // counts but links nowhere.
    if (!parser.consume_object_header().complete())
        return revision;
    parser.skip_space_and_comments();
    std::optional<RawValue> dictionary = parser.parse_value(0);
    if (!dictionary || dictionary->kind != RawValue::Kind::Dictionary)
        return revision;
    const RawValue* type = dictionary->dictionary_value("Type");
    if (type == nullptr || !type->is_name("XRef"))
        return revision;
    // Only /Prev is followed from a cross-reference stream.
    if (const RawValue* prev = dictionary->dictionary_value("Prev")) {
        revision.previous = prev->unsigned_integer();
    }
    revision.object_count = xref_stream_object_count(*dictionary);
    revision.trailer = std::move(dictionary);
    revision.trailer_findings = parser.findings;
    return revision;
}

}  // namespace

uint64_t xref_stream_object_count(const RawValue& dictionary) {
    const RawValue* index = dictionary.dictionary_value("Index");
    if (index != nullptr && index->kind == RawValue::Kind::Array) {
        auto non_negative = [](const RawValue& v) -> std::optional<uint64_t> {
            // Only integers from 0 to INT64_MAX count.
            if (v.kind != RawValue::Kind::Integer || v.integer_value < 0 ||
                v.integer_value > static_cast<RawInteger>(INT64_MAX)) {
                return std::nullopt;
            }
            return static_cast<uint64_t>(v.integer_value);
        };
        uint64_t total = 0;
        bool starts_at_zero = false;
        // Read as pairs of start and count: an odd last element is ignored, and a pair with a bad
        // member is skipped.
        for (std::size_t i = 0; i + 1 < index->elements.size(); i += 2) {
            std::optional<uint64_t> start = non_negative(index->elements[i]);
            std::optional<uint64_t> count = non_negative(index->elements[i + 1]);
            if (!start || !count)
                continue;
            total = saturating_add(total, *count);
            if (*start == 0)
                starts_at_zero = true;
        }
        // A subsection that starts at object 0 includes entry 0, which is taken out once: [0 10 20
        // 5] gives 15 - 1 = 14.
        if (starts_at_zero && total > 0)
            --total;
        return total;
    }
    const RawValue* size = dictionary.dictionary_value("Size");
    // Without /Index, the count is /Size minus one, for the same entry 0; a missing, non-integer
    // or non-positive /Size gives 0.
    if (size == nullptr || size->kind != RawValue::Kind::Integer || size->integer_value <= 0) {
        return 0;
    }
    if (size->integer_value > static_cast<RawInteger>(kU64Max))
        return kU64Max - 1;
    return static_cast<uint64_t>(size->integer_value) - 1;
}

Expected<std::vector<Revision>, PdfError> inspect_revisions(std::string_view bytes,
                                                            const SafetyLimits& limits,
                                                            ScanBudget& budget) {
    std::vector<Revision> revisions;
    // With no final startxref there are no revisions, and no error.
    std::optional<uint64_t> start = final_startxref(bytes);
    if (!start)
        return revisions;
    std::vector<uint64_t> pending{*start};
    std::set<uint64_t> visited;
    // The trailers' parses, one after the other, share their room.
    RawParseScratch scratch;
    while (!pending.empty()) {
        // Reading a section beyond the limit is refused as a reference-depth error: with a limit
        // of 2, a third pending section fails the whole scan.
        if (revisions.size() >= limits.max_xref_revisions) {
            return Unexpected(PdfError(PdfError::ReferenceDepth{limits.max_xref_revisions}));
        }
        uint64_t offset = pending.back();
        pending.pop_back();
        // An offset seen before ends the chain at once, other pending sections included.
        if (!visited.insert(offset).second)
            break;
        std::optional<Revision> revision = parse_section(bytes, offset, limits, budget, scratch);
        if (!revision)
            break;  // an unreadable table ends the chain
        // Both links go on a stack, so the /XRefStm section, pushed last, is read before the /Prev
        // one.
        if (revision->previous)
            pending.push_back(*revision->previous);
        if (revision->xref_stream)
            pending.push_back(*revision->xref_stream);
        revisions.push_back(std::move(*revision));
    }
    return revisions;
}

RawKeywordPositions index_raw_keyword_positions(std::string_view bytes) {
    RawKeywordPositions positions;
    const char* data = bytes.data();
    std::size_t p = 0;
    while (p < bytes.size()) {
        // memchr finds each `e`. `endobj` and `endstream` start with one, and `xref` has one as
        // its third byte, so p - 2 is the candidate xref line.
        const void* hit = std::memchr(data + p, 'e', bytes.size() - p);
        if (hit == nullptr)
            break;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        // Most hits are letters inside a word: `end...` has an `n` next and `xref` an `f`.
        const char next = p + 1 < bytes.size() ? bytes[p + 1] : '\0';
        if (next != 'n' && next != 'f') {
            ++p;
            continue;
        }
        // Positions are pushed in increasing order, so each list is sorted for next_at_or_after.
        if (bounded_keyword_at(bytes, p, "endobj")) {
            positions.endobj.push_back(p);
        } else if (bounded_keyword_at(bytes, p, "endstream")) {
            positions.endstream.push_back(p);
        } else if (p >= 2 && xref_line_at(bytes, p - 2)) {
            positions.xref_lines.push_back(p - 2);
        }
        ++p;
    }
    return positions;
}

namespace {

// The error for a value a bound cut short, or nothing when the bytes ended it.
std::optional<PdfError> refusal(const RawParser& parser) {
    // Only a depth cut becomes an error; node and budget cuts keep what was read.
    switch (parser.cut) {
        case RawParser::Cut::None:
            return std::nullopt;
        case RawParser::Cut::Depth:
            return PdfError(PdfError::ReferenceDepth{parser.depth_bound()});
        case RawParser::Cut::Nodes:
            // The containers keep the part read before the budget (see parse_array).
            return std::nullopt;
        case RawParser::Cut::Budget:
            // The shared work budget binds only on values that overlap again and
            // again; the findings made before it ran out are kept.
            return std::nullopt;
    }
    return std::nullopt;
}

// Indexes the object whose header line starts at `line_start`; the offset at
// which the pass continues. The pass only moves forward, so each object is the
// last one indexed yet.
std::size_t index_indirect_object(std::string_view bytes, std::size_t line_start,
                                  const ObjectHeader& header, const SafetyLimits& limits,
                                  RawScanIndex& index, RawStreamIndexBuilder& streams,
                                  StreamLengths& lengths, ScanBudget& budget,
                                  RawParseScratch& scratch) {
    RawObjectLocation location;
    location.object_number = header.object_number;
    location.generation = header.generation;
    // The node budget is the object limit, so the nodes of any one value are bounded by
    // max_object_count.
    RawParser parser(bytes, line_start, limits.max_reference_depth, limits.max_object_count,
                     &budget, &scratch);
    parser.skip_space_and_comments();
    const RawParser::ObjectHeaderParts parts = parser.consume_object_header();
    location.header_valid =
        parts.well_spaced(bytes, parser.position) && parts.number->first == line_start;
    // /Length at the top level of the value is captured for a stream that may follow.
    parser.watched_keys = {"Length"};
    if (const std::optional<RawSkim> value = parser.skim_value())
        location.value = RawObjectValue{value->kind, parser.findings};
    // Only the first refusal of the pass is kept, and only from an object whose value failed.
    if (!location.value && !index.refused)
        index.refused = refusal(parser);
    // The walk keeps the largest node count, depth and parenthesis count of any object, and
    // whether any parse was cut.
    RawScanIndex::ObjectWalk& walk = index.object_walk;
    walk.cut_short = walk.cut_short || parser.cut != RawParser::Cut::None;
    walk.most_nodes = std::max(walk.most_nodes, parser.nodes);
    walk.deepest = std::max(walk.deepest, parser.deepest);
    walk.most_parens = std::max(walk.most_parens, parser.most_parens);
    std::size_t search_from = parser.position;
    // Unless a stream follows, the pass resumes at the line after the header rather than after the
    // value, so headers on the value's own lines are still found.
    std::size_t continue_at = header.next_line;

    if (location.value && location.value->kind == RawValue::Kind::Dictionary) {
        parser.skip_space_and_comments();
        std::size_t keyword = parser.position;
        // A dictionary followed by `stream` and a valid EOL makes the object a stream. Without
        // that EOL it falls through, and the endobj search starts after the keyword.
        if (parser.consume_keyword("stream")) {
            search_from = parser.position;
            if (std::optional<std::size_t> data_start =
                    stream_data_start_after_keyword(bytes, keyword)) {
                RawStreamLocation stream;
                stream.data_start = *data_start;
                // The declared length is kept only when it is a direct unsigned integer; a
                // referenced one is resolved only to find `endstream`.
                if (parser.watched[0])
                    stream.declared_length = parser.watched[0]->unsigned_integer();
                stream.endstream =
                    complete_raw_stream_location(bytes, index.keyword_positions, *data_start,
                                                 lengths.of(parser.watched[0], *data_start));
                if (stream.endstream) {
                    // `endobj` is searched from just after the nine bytes of `endstream`.
                    location.endobj = index.keyword_positions.next_endobj(*stream.endstream + 9);
                    continue_at = *stream.endstream + 9;
                } else {
                    // With no `endstream` anywhere after, the rest of the input is taken as this
                    // stream's data and the pass ends.
                    continue_at = bytes.size();
                }
                streams.push(stream, bytes);
                location.stream = stream;
                index.objects.append(line_start, std::move(location));
                ++index.object_header_count;
                return continue_at;
            }
        }
    }
    location.endobj = index.keyword_positions.next_endobj(search_from);
    index.objects.append(line_start, std::move(location));
    ++index.object_header_count;
    return continue_at;
}

// The positions the object and stream scan acts on: an 's' (where `stream` may begin,
// so one with a 't' after it) or a digit right after a CR or LF (where an object header
// may begin). Each byte is found with memchr, and each found position is remembered
// until the scan passes it.
class ScanStarts {
  public:
    explicit ScanStarts(std::string_view bytes) : bytes_(bytes) {}

    // The first such position at or after `from` (from >= 1), or the buffer size.
    std::size_t next(std::size_t from) {
        // Both candidates are looked up from `from`. An `s` at or before the next line start is
        // returned, otherwise that line start if a digit stands there; a line start without a
        // digit moves the search past its EOL.
        while (from < bytes_.size()) {
            const std::size_t s = find(s_, 's', from);
            // An EOL byte at from - 1 makes `from` itself a line start.
            const std::size_t eol = std::min(find(cr_, '\r', from - 1), find(lf_, '\n', from - 1));
            // s <= eol + 1 covers an `s` that itself opens the line.
            if (s <= eol + 1)
                return s;
            if (eol + 1 < bytes_.size() && syntax::is_digit(at(bytes_, eol + 1)))
                return eol + 1;
            from = eol + 2;
        }
        return bytes_.size();
    }

  private:
    struct Found {
        std::size_t origin = 1;
        std::size_t at = 0;  // the first byte at or after `origin`; the size when none
    };
    std::size_t find(Found& found, char byte, std::size_t from) {
        // A cached answer holds for any query between its origin and its hit, because no such byte
        // lies in that range, so the memchr scan is not repeated for such queries.
        if (found.origin <= from && from <= found.at)
            return found.at;
        found.origin = from;
        found.at = bytes_.size();
        for (std::size_t p = from; p < bytes_.size(); ++p) {
            const void* hit = std::memchr(bytes_.data() + p, byte, bytes_.size() - p);
            if (hit == nullptr)
                break;
            p = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes_.data());
            // An `s` counts only with `t` after it, or as the last byte.
            if (byte != 's' || p + 1 == bytes_.size() || bytes_[p + 1] == 't') {
                found.at = p;
                break;
            }
        }
        return found.at;
    }

    std::string_view bytes_;
    Found s_, cr_, lf_;
};

}  // namespace

void index_raw_objects_and_streams(std::string_view bytes, const SafetyLimits& limits,
                                   RawScanIndex& index, ScanBudget& budget) {
    RawStreamIndexBuilder streams;
    RawParseScratch scratch;
    StreamLengths lengths(bytes, index.keyword_positions);
    ScanStarts starts(bytes);
    // Room for about one object per `endobj`, so that the table is not moved as it grows;
    // never more than a small share of the input's size, whatever the keywords.
    index.objects.reserve(
        std::min<std::size_t>(index.keyword_positions.endobj.size(), bytes.size() / 64));
    std::size_t p = 0;
    while (p < bytes.size()) {
        // Object headers are looked for only at the start of the input or after an EOL byte, and
        // only where a digit stands.
        bool line_start = p == 0 || is_eol_byte(at(bytes, p - 1));
        if (line_start && is_digit(at(bytes, p))) {
            if (std::optional<ObjectHeader> header = indirect_object_header(bytes, p)) {
                // The max with p + 1 keeps the pass moving forward, whatever the object reported.
                p = std::max(p + 1, index_indirect_object(bytes, p, *header, limits, index, streams,
                                                          lengths, budget, scratch));
                // Past the object limit the pass stops and marks the walk cut short. The raw
                // object count then exceeds the limit, which enforce_object_limit reports.
                if (index.object_header_count > limits.max_object_count) {
                    index.object_walk.cut_short = true;
                    break;
                }
                continue;
            }
        }
        // A `stream` keyword outside any indexed object is still indexed, ending at the next
        // `endstream`, and flagged; without an `endstream`, the pass moves on one byte past the
        // data start.
        if (bytes[p] == 's' && bounded_keyword_at(bytes, p, "stream")) {
            if (std::optional<std::size_t> data_start = stream_data_start_after_keyword(bytes, p)) {
                index.object_walk.skipped_loose_stream = true;
                RawStreamLocation stream;
                stream.data_start = *data_start;
                stream.endstream = index.keyword_positions.next_endstream(*data_start);
                streams.push(stream, bytes);
                p = stream.endstream ? *stream.endstream + 9 : *data_start + 1;
                continue;
            }
        }
        // Every byte before the next start is stepped over by the checks above.
        p = starts.next(p + 1);
    }
    index.streams = std::move(streams).finish();
    // Set also when the pass stopped at the object limit, since the loop's break still reaches
    // this point.
    index.object_walk.complete = true;
    // Once the shared budget is spent, parses and blank skips stop short.
    index.object_walk.cut_short = index.object_walk.cut_short || budget.exhausted();
}

Expected<RawScanIndex, PdfError> scan_raw_index(std::string_view bytes,
                                                const SafetyLimits& limits) {
    // One budget serves the whole scan and is shared by the revision pass and the object pass that
    // follows.
    ScanBudget budget = ScanBudget::for_input(bytes.size());
    RawScanIndex index;
    // A revision error (too many sections) returns before the object pass.
    auto revisions = inspect_revisions(bytes, limits, budget);
    DORV_TRY(revisions);
    index.revisions = std::move(*revisions);
    // The object pass reads these positions, so they are indexed first.
    index.keyword_positions = index_raw_keyword_positions(bytes);
    index_raw_objects_and_streams(bytes, limits, index, budget);
    // A depth refusal is returned only after the whole pass has run; the finished index is then
    // dropped.
    if (index.refused)
        return Unexpected(*index.refused);
    return index;
}

}  // namespace syntax
}  // namespace dorv
