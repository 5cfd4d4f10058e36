#include "platform/pdf/parser.h"

#include <algorithm>
#include <cstring>
#include <forward_list>
#include <limits>
#include <utility>
#include <vector>

#include "platform/pdf/security.h"

namespace dorv::pdf::detail {

size_t find_bytes(std::string_view hay, std::string_view needle, size_t from) {
    if (from > hay.size() || needle.empty())
        return std::string_view::npos;
    const void* p = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data())
             : std::string_view::npos;
}

void Lexer::next(Token& t) {
    // Mostly a space or two: skipped here, and comments by the lexer.
    while (pos_ < buf_.size() && lex::is_white(static_cast<unsigned char>(buf_[pos_])))
        ++pos_;
    if (pos_ < buf_.size() && buf_[pos_] == '%')
        pos_ = lex::skip_white_and_comments(buf_, pos_);
    t.begin = pos_;
    // The commonest tokens are read here in place; strings, reals and whatever is
    // unusual take the scanner.
    const char c = pos_ < buf_.size() ? buf_[pos_] : '\0';
    switch (c) {
        case '/':
            t.type = TokenType::Name;
            if (const size_t e = lex::scan_plain_name(buf_, pos_, t.bytes);
                e != std::string_view::npos) {
                pos_ = e;
                t.in_scratch = false;
                return;
            }
            pos_ = lex::scan_name_view(buf_, pos_, scratch_.bytes, t.bytes).span.end;
            t.in_scratch = t.bytes.data() == scratch_.bytes.data();
            return;
        case '[':
        case ']':
            t.type = c == '[' ? TokenType::ArrayOpen : TokenType::ArrayClose;
            ++pos_;
            return;
        case '<':
        case '>':
            if (pos_ + 1 < buf_.size() && buf_[pos_ + 1] == c) {
                t.type = c == '<' ? TokenType::DictOpen : TokenType::DictClose;
                pos_ += 2;
                return;
            }
            break;
        default:
            if (pos_ < buf_.size() && lex::is_regular(static_cast<unsigned char>(c))) {
                if (const size_t e = lex::scan_short_integer(buf_, pos_, t.integer);
                    e != std::string_view::npos) {
                    t.type = TokenType::Integer;
                    pos_ = e;
                    return;
                }
                if (!lex::is_digit(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
                    c != '.') {
                    t.type = TokenType::Keyword;
                    const lex::Span run = lex::scan_regular(buf_, pos_).span;
                    t.keyword = run.in(buf_);
                    pos_ = run.end;
                    return;
                }
            }
    }
    // Hex strings stop at their first bad byte: such a string is an error here.
    constexpr lex::StringOptions kOptions{.stop_at_bad_hex_digit = true};
    lex::Scanner scanner(buf_, pos_, nullptr, kOptions);
    scanner.next(scratch_);
    pos_ = scanner.pos();
    t.begin = scratch_.span.begin;
    switch (scratch_.kind) {
        case lex::TokenKind::End:
            t.type = TokenType::End;
            return;
        case lex::TokenKind::Integer:
            t.type = TokenType::Integer;
            t.integer = scratch_.integer;
            return;
        case lex::TokenKind::Real:
            t.type = TokenType::Real;
            t.real = lex::to_float32(scratch_.real);
            return;
        case lex::TokenKind::Name:
            t.type = TokenType::Name;
            t.bytes = scratch_.bytes;
            t.in_scratch = true;
            return;
        case lex::TokenKind::LiteralString:
        case lex::TokenKind::HexString:
            if (scratch_.defects.has(lex::Defect::Unterminated) ||
                scratch_.defects.has(lex::Defect::BadHexDigit)) {
                t.type = TokenType::Error;
            } else {
                t.type = TokenType::String;
                t.bytes = scratch_.bytes;
                t.in_scratch = true;
            }
            return;
        case lex::TokenKind::ArrayOpen:
            t.type = TokenType::ArrayOpen;
            return;
        case lex::TokenKind::ArrayClose:
            t.type = TokenType::ArrayClose;
            return;
        case lex::TokenKind::DictOpen:
            t.type = TokenType::DictOpen;
            return;
        case lex::TokenKind::DictClose:
            t.type = TokenType::DictClose;
            return;
        case lex::TokenKind::Keyword:
            t.type = TokenType::Keyword;
            t.keyword = scratch_.raw;
            return;
        case lex::TokenKind::ProcOpen:
        case lex::TokenKind::ProcClose:
        case lex::TokenKind::Stray:
            t.type = TokenType::Error;
            return;
    }
}

// ---------------------------------------------------------------------------
// Objects

namespace {

// A dictionary's entries while it is read: keys in the buffer, or in the frame's
// own copies.
using OpenEntries = std::vector<std::pair<std::string_view, Object>>;

bool is_signature_dictionary(const OpenEntries& entries) {
    for (const auto& [key, value] : entries) {
        if (key == "ByteRange")
            return true;
        if (key == "Type") {
            std::string_view t = value.as_name();
            if (t == "Sig" || t == "DocTimeStamp")
                return true;
        }
    }
    return false;
}

// A string that does not decrypt (bad padding, wrong length) keeps its bytes.
void decrypt_item(Object& item, const StringDecryptor& d) {
    auto r = d.handler->decrypt_string(item.as_string(), d.ref.number, d.ref.generation);
    if (r)
        item = Object::string(*r);
}

struct Frame {
    bool dict = false;
    std::vector<Object> items;  // array elements
    OpenEntries entries;        // dictionary entries
    // Keys the lexer decoded into its scratch (names with escapes), kept for the
    // entries that view them; list nodes stay where they are when frames move.
    std::forward_list<std::string> decoded_keys;
    std::string_view key;  // a key waiting for its value
    bool have_key = false;
    // An integer where a key belongs: the generation of a reference whose
    // number was the last value (`/K 12 0 R`), unless no `R` follows.
    std::optional<int64_t> pending_generation;
};

Unexpected<ParseError> syntax_error(std::string text) {
    return Unexpected(ParseError{ParseError::Kind::Syntax, std::move(text)});
}

constexpr const char* kKeyIsNotAName = "dictionary key is not a name";

// Builds the container object of a finished frame.
Expected<Object, ParseError> close_frame(Frame& f, const StringDecryptor* d) {
    const bool decrypt = d && d->handler;
    if (!f.dict) {
        if (decrypt) {
            for (auto& item : f.items) {
                if (item.is_string())
                    decrypt_item(item, *d);
            }
        }
        // Exactly sized copies: the frame's vectors are reused.
        return Object::array(Array(std::make_move_iterator(f.items.begin()),
                                   std::make_move_iterator(f.items.end())));
    }
    if (f.have_key)
        return syntax_error("dictionary key without value");
    if (f.pending_generation)
        return syntax_error(kKeyIsNotAName);
    if (decrypt) {
        // Signature values are not encrypted.
        const bool signature = is_signature_dictionary(f.entries);
        for (auto& [key, value] : f.entries) {
            if (value.is_string() && !(signature && key == "Contents"))
                decrypt_item(value, *d);
        }
    }
    // An exactly sized vector: the frame's is reused.
    std::vector<Dictionary::Entry> entries;
    entries.reserve(f.entries.size());
    for (auto& [key, value] : f.entries)
        entries.emplace_back(std::string(key), std::move(value));
    return Object::dictionary(Dictionary(std::move(entries)));
}

// The open containers of one parse. Frames (and their vectors' capacity) are
// kept per thread between parses, so that parsing allocates little beyond the
// objects it builds.
class FrameStack {
  public:
    FrameStack() { frames_.swap(spare()); }
    ~FrameStack() {
        // Frames this parse did not reach were left clean by an earlier one.
        for (size_t i = 0; i < used_; ++i) {
            Frame& f = frames_[i];
            // Nothing of this parse stays alive (a failed parse leaves
            // elements behind); very large containers do not keep their memory.
            f.items.clear();
            f.entries.clear();
            f.key = {};
            f.pending_generation.reset();
            if (f.items.capacity() > kKeptCapacity)
                std::vector<Object>().swap(f.items);
            if (f.entries.capacity() > kKeptCapacity)
                OpenEntries().swap(f.entries);
            f.decoded_keys.clear();
        }
        if (frames_.size() > kKeptFrames)
            frames_.resize(kKeptFrames);
        frames_.swap(spare());
    }
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    bool empty() const { return depth_ == 0; }
    size_t size() const { return depth_; }
    Frame& back() { return frames_[depth_ - 1]; }
    void push(bool dict) {
        if (depth_ == frames_.size())
            frames_.emplace_back();
        Frame& f = frames_[depth_++];
        used_ = std::max(used_, depth_);
        f.dict = dict;
        f.items.clear();
        f.entries.clear();
        f.decoded_keys.clear();
        f.key = {};
        f.have_key = false;
        f.pending_generation.reset();
    }
    void pop() { --depth_; }

  private:
    static constexpr size_t kKeptCapacity = 4096;
    static constexpr size_t kKeptFrames = 64;
    static std::vector<Frame>& spare() {
        thread_local std::vector<Frame> frames;
        return frames;
    }
    std::vector<Frame> frames_;
    size_t depth_ = 0;
    size_t used_ = 0;  // the deepest this parse went
};

// What one parse builds, charged to its budget in steps. The bytes are estimates of the
// allocations behind the objects: exactness does not matter, proportion does.
class Charges {
  public:
    // An array element, while its array is open (the frame's buffer, up to twice the
    // elements) and in the closed array's exact copy.
    static constexpr int64_t kItemKept = sizeof(Object);
    static constexpr int64_t kItemHeld = 2 * sizeof(Object);
    // A dictionary entry, likewise; dictionaries larger than a few entries also keep
    // an index of their keys.
    static constexpr int64_t kEntryKept = sizeof(Dictionary::Entry);
    static constexpr int64_t kEntryHeld = 2 * sizeof(OpenEntries::value_type);
    static constexpr size_t kIndexedEntries = 16;
    static constexpr int64_t kIndexEntry = 64;
    // A closed container's shared payload.
    static constexpr int64_t kContainer = 64;

    explicit Charges(ObjectBudget* budget) : budget_(budget) {}
    ~Charges() {
        if (budget_ != nullptr)
            budget_->refund(static_cast<uint64_t>(held_ + (kept_ ? 0 : charged_kept_)));
    }
    Charges(const Charges&) = delete;
    Charges& operator=(const Charges&) = delete;

    // `kept`: bytes the object keeps; `held`: bytes held only while the parse runs.
    // Negative amounts take back an earlier charge. False once the budget is exceeded.
    bool add(int64_t kept, int64_t held) {
        pending_kept_ += kept;
        pending_held_ += held;
        if (budget_ == nullptr || pending_kept_ + pending_held_ < int64_t{ObjectBudget::kStep})
            return true;
        return flush();
    }
    // The parse built its object: what the object keeps stays charged.
    bool keep() {
        if (budget_ == nullptr)
            return true;
        if (!flush())
            return false;
        kept_ = true;
        return true;
    }

  private:
    bool flush() {
        const int64_t bytes = pending_kept_ + pending_held_;
        charged_kept_ += pending_kept_;
        held_ += pending_held_;
        pending_kept_ = pending_held_ = 0;
        if (bytes <= 0) {
            budget_->refund(static_cast<uint64_t>(-bytes));
            return true;
        }
        return budget_->charge(static_cast<uint64_t>(bytes));
    }

    ObjectBudget* budget_;
    int64_t pending_kept_ = 0;
    int64_t pending_held_ = 0;
    int64_t charged_kept_ = 0;
    int64_t held_ = 0;
    bool kept_ = false;
};

}  // namespace

ParseError too_deeply_nested() {
    return {ParseError::Kind::NestingLimit, "arrays and dictionaries nested more than " +
                                                std::to_string(kMaxNesting) + " levels deep"};
}

Expected<Object, ParseError> parse_object(Lexer& lexer, const StringDecryptor* decryptor,
                                          ObjectBudget* budget) {
    FrameStack stack;
    Token t;
    Charges charges(budget);
    const auto budget_exceeded = [] {
        return Unexpected(
            ParseError{ParseError::Kind::BudgetExceeded, "the objects built exceed the budget"});
    };
    for (;;) {
        lexer.next(t);
        Object value;
        bool have_value = false;
        switch (t.type) {
            case TokenType::End:
                return syntax_error("unexpected end of data");
            case TokenType::Error:
                return syntax_error("invalid token");
            case TokenType::Integer:
                value = Object::integer(t.integer);
                have_value = true;
                break;
            case TokenType::Real:
                value = Object::real(t.real);
                have_value = true;
                break;
            case TokenType::Name:
                if (!stack.empty() && stack.back().dict && !stack.back().have_key &&
                    !stack.back().pending_generation) {
                    Frame& f = stack.back();
                    if (t.in_scratch) {
                        f.key = f.decoded_keys.emplace_front(t.bytes);
                    } else {
                        f.key = t.bytes;
                    }
                    stack.back().have_key = true;
                    continue;
                }
                value = Object::name(t.bytes);
                have_value = true;
                break;
            case TokenType::String:
                value = Object::string(t.bytes);
                have_value = true;
                break;
            case TokenType::ArrayOpen:
            case TokenType::DictOpen:
                if (stack.size() >= kMaxNesting) {
                    return Unexpected(too_deeply_nested());
                }
                stack.push(t.type == TokenType::DictOpen);
                continue;
            case TokenType::ArrayClose:
            case TokenType::DictClose: {
                if (stack.empty() || stack.back().dict != (t.type == TokenType::DictClose)) {
                    return syntax_error("unbalanced brackets");
                }
                auto closed = close_frame(stack.back(), decryptor);
                if (!closed)
                    return closed;
                const Frame& f = stack.back();
                if (!charges.add(
                        Charges::kContainer +
                            (f.dict && f.entries.size() > Charges::kIndexedEntries
                                 ? Charges::kIndexEntry * static_cast<int64_t>(f.entries.size())
                                 : 0),
                        0)) {
                    return budget_exceeded();
                }
                stack.pop();
                value = std::move(*closed);
                have_value = true;
                break;
            }
            case TokenType::Keyword: {
                std::string_view k = t.keyword;
                if (k == "true" || k == "false") {
                    value = Object::boolean(k == "true");
                    have_value = true;
                } else if (k == "null") {
                    have_value = true;
                } else if (k == "R" && !stack.empty()) {
                    // The two integers before `R` become a reference.
                    Frame& f = stack.back();
                    Object* number = nullptr;
                    int64_t gen = -1;
                    if (f.dict) {
                        if (f.pending_generation && !f.entries.empty()) {
                            number = &f.entries.back().second;
                            gen = *f.pending_generation;
                        }
                    } else if (f.items.size() >= 2 && f.items.back().is_int()) {
                        gen = f.items.back().as_int();
                        number = &f.items[f.items.size() - 2];
                    }
                    if (!number || !number->is_int() || number->as_int() < 0 ||
                        number->as_int() > UINT32_MAX || gen < 0 || gen > UINT16_MAX) {
                        return syntax_error("invalid reference");
                    }
                    *number = Object::reference(ObjectRef{static_cast<uint32_t>(number->as_int()),
                                                          static_cast<uint16_t>(gen)});
                    if (f.dict) {
                        f.pending_generation.reset();
                    } else {
                        f.items.pop_back();
                        charges.add(-Charges::kItemKept, -Charges::kItemHeld);
                    }
                    continue;
                } else {
                    return syntax_error("unexpected keyword " + std::string(k.substr(0, 32)));
                }
                break;
            }
        }
        if (!have_value)
            continue;
        // Long names and strings keep their bytes beside the object.
        if ((t.type == TokenType::Name || t.type == TokenType::String) &&
            !charges.add(static_cast<int64_t>(t.bytes.size()), 0)) {
            return budget_exceeded();
        }
        if (!stack.empty()) {
            Frame& f = stack.back();
            if (!f.dict) {
                if (!charges.add(Charges::kItemKept, Charges::kItemHeld))
                    return budget_exceeded();
                f.items.push_back(std::move(value));
            } else if (f.have_key) {
                // Keys longer than a string keeps inline take their own bytes.
                const int64_t key = f.key.size() > 15 ? static_cast<int64_t>(f.key.size()) : 0;
                if (!charges.add(Charges::kEntryKept + key, Charges::kEntryHeld))
                    return budget_exceeded();
                f.entries.emplace_back(f.key, std::move(value));
                f.have_key = false;
            } else if (value.is_int() && !f.pending_generation && !f.entries.empty() &&
                       f.entries.back().second.is_int()) {
                f.pending_generation = value.as_int();
            } else {
                return syntax_error(kKeyIsNotAName);
            }
            continue;
        }
        // A top-level value: an integer may start a reference.
        if (value.is_int() && value.as_int() >= 0 && value.as_int() <= UINT32_MAX) {
            size_t save = lexer.pos();
            Token g;
            lexer.next(g);
            if (g.type == TokenType::Integer && g.integer >= 0 && g.integer <= UINT16_MAX) {
                Token r;
                lexer.next(r);
                if (r.type == TokenType::Keyword && r.keyword == "R") {
                    if (!charges.add(sizeof(Object), 0) || !charges.keep())
                        return budget_exceeded();
                    return Object::reference(ObjectRef{static_cast<uint32_t>(value.as_int()),
                                                       static_cast<uint16_t>(g.integer)});
                }
            }
            lexer.seek(save);
        } else if (value.is_string() && decryptor && decryptor->handler) {
            decrypt_item(value, *decryptor);
        }
        if (!charges.add(sizeof(Object), 0) || !charges.keep())
            return budget_exceeded();
        return value;
    }
}

std::optional<ObjectRef> parse_object_header(Lexer& lexer) {
    const std::string_view buf = lexer.buffer();
    const lex::ObjectHeader h =
        lex::scan_object_header(buf, lex::skip_white_and_comments(buf, lexer.pos()));
    // Each number a token of its own: the generation does not run into the keyword.
    if (!h.complete() || h.keyword.begin == h.generation.end)
        return std::nullopt;
    if (h.number_value < 0 || h.number_value > UINT32_MAX || h.generation_value < 0 ||
        h.generation_value > UINT16_MAX) {
        return std::nullopt;
    }
    lexer.seek(h.keyword.end);
    return ObjectRef{static_cast<uint32_t>(h.number_value),
                     static_cast<uint16_t>(h.generation_value)};
}

namespace {

// The position after `endstream` preceded by optional whitespace at `pos`, or npos.
size_t endstream_at(std::string_view buf, size_t pos) {
    pos = lex::skip_white(buf, pos);
    if (buf.substr(pos, 9) == "endstream")
        return pos + 9;
    return std::string_view::npos;
}

}  // namespace

size_t EndstreamIndex::next(size_t from) const {
    std::call_once(once_, [this] {
        for (size_t p = find_bytes(buf_, "endstream", 0); p != std::string_view::npos;
             p = find_bytes(buf_, "endstream", p + 9)) {
            positions_.push_back(p);
        }
    });
    auto it = std::lower_bound(positions_.begin(), positions_.end(), from);
    return it == positions_.end() ? std::string_view::npos : *it;
}

Expected<IndirectObject, ParseError> parse_indirect_object(std::string_view buf, size_t offset,
                                                           const ParseIndirectOptions& opt) {
    if (offset >= buf.size())
        return syntax_error(std::string(kOffsetBeyondTheEnd));
    Lexer lexer(buf.substr(0, std::min(opt.limit, buf.size())), offset);
    std::optional<ObjectRef> ref;
    if (opt.header && opt.header->end < lexer.buffer().size()) {
        // Every byte the header's reading looked at (the one after `obj` included) lies
        // within the limit, so reading it again within the limit would give the same.
        ref = opt.header->ref;
        lexer.seek(opt.header->end);
    } else {
        ref = parse_object_header(lexer);
    }
    if (!ref)
        return syntax_error("no object header");
    StringDecryptor dec;
    if (opt.decryptor) {
        dec = *opt.decryptor;
        dec.ref = *ref;
    }
    auto obj = parse_object(lexer, opt.decryptor ? &dec : nullptr, opt.budget);
    if (!obj)
        return Unexpected(std::move(obj.error()));
    IndirectObject out{*ref, std::move(*obj), lexer.pos()};
    size_t after_value = lexer.pos();
    Token t;
    lexer.next(t);
    if (t.type == TokenType::Keyword && t.keyword == "endobj") {
        out.end = lexer.pos();
        return out;
    }
    if (!(t.type == TokenType::Keyword && t.keyword == "stream") || !out.object.is_dict()) {
        // A missing `endobj` is left to the syntax checks.
        out.end = after_value;
        return out;
    }
    // Stream data starts after the EOL that follows `stream`.
    size_t start = lexer.pos();
    if (start < buf.size() && buf[start] == '\r')
        ++start;
    if (start < buf.size() && buf[start] == '\n')
        ++start;
    const Dictionary& dict = out.object.as_dict();
    std::optional<int64_t> length;
    if (const Object* l = dict.find("Length")) {
        if (l->is_int()) {
            length = l->as_int();
        } else if (l->is_ref() && opt.resolve_length) {
            length = (*opt.resolve_length)(l->as_ref());
        }
    }
    size_t data_end = std::string_view::npos;
    size_t after = std::string_view::npos;
    if (length && *length >= 0 && static_cast<uint64_t>(*length) <= buf.size() - start) {
        size_t e = start + static_cast<size_t>(*length);
        size_t k = endstream_at(buf, e);
        if (k != std::string_view::npos) {
            data_end = e;
            after = k;
        }
    }
    if (data_end == std::string_view::npos) {
        // Wrong or missing /Length: the data runs to `endstream`, without the
        // end-of-line marker in front of it.
        size_t k =
            opt.endstreams ? opt.endstreams->next(start) : find_bytes(buf, "endstream", start);
        if (k == std::string_view::npos)
            return syntax_error("stream without endstream");
        after = k + 9;
        data_end = k;
        if (data_end > start && buf[data_end - 1] == '\n')
            --data_end;
        if (data_end > start && buf[data_end - 1] == '\r')
            --data_end;
    }
    std::string_view data = buf.substr(start, data_end - start);
    // The dictionary was built for this stream alone: moved, not copied.
    Dictionary stream_dict = std::move(out.object).take_dictionary();
    Stream stream = opt.owner ? Stream(std::move(stream_dict), opt.owner, data, start)
                              : Stream(std::move(stream_dict), std::string(data), start);
    out.object = Object::stream(std::move(stream));
    lexer = Lexer(buf, after);
    size_t before_endobj = lexer.pos();
    lexer.next(t);
    out.end = (t.type == TokenType::Keyword && t.keyword == "endobj") ? lexer.pos() : before_endobj;
    return out;
}

}  // namespace dorv::pdf::detail
