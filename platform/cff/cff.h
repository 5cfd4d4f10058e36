// Our reader of Compact Font Format programs (the first font of a FontSet) and
// its Type 2 charstring interpreter. Everything works on borrowed bytes and is
// total: damaged data reads as absent, never as an error value or a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv::cff {

using Bytes = std::span<const std::uint8_t>;

// A byte range [begin, end) of the program.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// An INDEX read without copying: the items are found through the offset
// array, which `read_index` has checked whole.
struct Index {
    std::size_t count = 0;
    std::size_t off_size = 0;
    std::size_t offsets = 0;  // first byte of the offset array
    std::size_t data = 0;     // byte before the first item (offsets are 1-based)
    std::size_t end = 0;      // first byte after the INDEX

    std::optional<Range> item(Bytes bytes, std::size_t i) const;
};

// The INDEX at `offset`: none when the count, offSize (1 to 4) or any offset is
// unreadable, an offset is 0, offsets decrease, or an item runs past the data.
std::optional<Index> read_index(Bytes bytes, std::size_t offset);

// One DICT operand at the start of `bytes`: its value and the bytes it uses.
// Reals are read from their nibbles with std::from_chars (no locale); a real
// whose nibbles form no decimal number reads as 0.
std::optional<std::pair<double, std::size_t>> read_number(Bytes bytes);

// A DICT: operator (two-byte operators 12 b as 1200 + b) to its operands; a later
// occurrence of an operator replaces the earlier, trailing operands are dropped.
using Dict = std::map<std::uint16_t, std::vector<double>>;
Dict read_dict(Bytes bytes);

// The first operand of `op` as a non-negative offset (truncated, saturating).
std::optional<std::size_t> dict_offset(const Dict& dict, std::uint16_t op);

// The Font DICT index of `glyph` in the FDSelect data at `offset` (formats 0, 3).
std::optional<std::uint8_t> fd_select(Bytes bytes, std::size_t offset, std::uint16_t glyph);

// The standard string of a SID below 391.
std::optional<std::string_view> standard_string(std::uint16_t sid);

// Receives the outline of an evaluated charstring, in glyph units.
class CharstringSink {
  public:
    virtual ~CharstringSink() = default;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void close_path() = 0;
};

enum class EncodingKind : std::uint8_t { Standard, Expert, Custom, Unreadable };

// A FontMatrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f. Elements the
// DICT does not give are 0.
struct FontMatrix {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    friend bool operator==(const FontMatrix&, const FontMatrix&) = default;
};

// The Type 2 limits: argument stack depth and subroutine nesting. A glyph's
// evaluation (accent components included) also runs at most
// kMaxCharstringOperations operators, so nested subroutine calls cannot blow up.
inline constexpr std::size_t kMaxStack = 48;
inline constexpr std::size_t kMaxSubrNesting = 10;
inline constexpr std::size_t kMaxCharstringOperations = 200'000;

// The first font of a CFF FontSet.
class Font {
  public:
    // Reads the header, the Name, Top DICT, String and Global Subr INDEXes, the
    // Top DICT and the CharStrings INDEX; none when any of them is unreadable,
    // the major version is not 1, or the charstrings are not of type 2.
    static std::optional<Font> open(Bytes bytes);

    Bytes bytes() const { return bytes_; }
    const Dict& top_dict() const { return top_; }
    bool is_cid_keyed() const { return top_.contains(1230); }
    std::size_t glyph_count() const { return charstrings_.count; }
    bool has_fd_select() const { return fd_select_.has_value(); }

    // Glyph id to SID (name-keyed) or CID (CID-keyed), glyph 0 first; none when
    // the charset cannot be read (a CID-keyed program needs a charset of its own).
    std::optional<std::vector<std::uint16_t>> charset() const;

    // A SID's string: the standard strings below 391, the String INDEX above.
    std::optional<std::string_view> string_for_sid(std::uint16_t sid) const;

    // The built-in encoding. For `Custom`, code -> glyph id through the
    // encoding's code list and ranges; its supplements give code -> SID, in
    // `supplements`. The predefined kinds leave both empty.
    struct Encoding {
        EncodingKind kind = EncodingKind::Unreadable;
        std::map<std::uint8_t, std::uint16_t> glyphs;
        std::map<std::uint8_t, std::uint16_t> supplements;
    };
    Encoding encoding() const;

    // The Font DICT index of a glyph (through FDSelect; 0 without one).
    std::optional<std::uint8_t> fd_index(std::uint16_t glyph) const;

    // The first element of the Top DICT FontMatrix, when there is one.
    std::optional<double> font_matrix_scale() const;
    // The first element of the FontMatrix of Font DICT `fd` (CID-keyed), when
    // that Font DICT has one.
    std::optional<double> fd_font_matrix_scale(std::uint8_t fd) const;
    // The whole Top DICT FontMatrix, and that of Font DICT `fd`, when there is one.
    std::optional<FontMatrix> font_matrix() const;
    std::optional<FontMatrix> fd_font_matrix(std::uint8_t fd) const;

    // Evaluates the charstring of `glyph` with the subroutines and widths of
    // its Private DICT, sending the outline to `sink` and composing seac
    // accents. The advance width in glyph units: nominalWidthX plus the width
    // operand of the first stack-clearing operator that carries one, else
    // defaultWidthX. None on any evaluation error.
    std::optional<double> evaluate(std::uint16_t glyph, CharstringSink& sink) const;

  private:
    struct Private {
        double default_width = 0;
        double nominal_width = 0;
        std::optional<Index> subrs;
    };
    std::optional<Private> private_for(std::uint16_t glyph) const;
    // The Private DICT of Font DICT `slot`, or of the Top DICT for kTopPrivate.
    std::optional<Private> read_private(std::size_t slot) const;
    std::optional<Private> private_from(const Dict& dict) const;
    static constexpr std::size_t kTopPrivate = 256;

    Bytes bytes_;
    Dict top_;
    Index strings_;
    Index global_subrs_;
    Index charstrings_;
    std::optional<std::size_t> fd_select_;
    std::optional<Index> fd_array_;
    // The Private DICTs read so far, by slot (every glyph evaluation needs one): a
    // cache of pure readings filled by const calls, so one Font is not for use by
    // several threads at once.
    mutable std::vector<std::optional<std::optional<Private>>> privates_;
};

// A sink that records nothing.
class NullSink final : public CharstringSink {
  public:
    void move_to(double, double) override {}
    void line_to(double, double) override {}
    void curve_to(double, double, double, double, double, double) override {}
    void close_path() override {}
};

}  // namespace dorv::cff
