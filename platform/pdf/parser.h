// Internal: the object parser used by the loader, over the PDF tokens of lex.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/pdf/lex.h"
#include "platform/pdf/object.h"

namespace dorv::pdf {
class SecurityHandler;
}

namespace dorv::pdf::detail {

// Arrays and dictionaries nested deeper than this make the object unparsable.
// The parser itself uses an explicit stack; the bound keeps every recursive
// consumer (destruction, comparison, callers walking objects) shallow.
constexpr size_t kMaxNesting = kMaxObjectNesting;

// Why an object could not be read.
struct ParseError {
    enum class Kind {
        // The bytes hold no object (or no `n g obj` header, or a stream without
        // `endstream`).
        Syntax,
        // Arrays and dictionaries nested deeper than kMaxNesting: a bound of the reader,
        // not a syntax fault, so the loader does not recover from it by dropping the
        // object.
        NestingLimit,
        // The objects built ran over the caller's ObjectBudget.
        BudgetExceeded,
    };
    Kind kind = Kind::Syntax;
    // A short description, for the load error's text.
    std::string text;
};

// The error of an object nested deeper than kMaxNesting.
ParseError too_deeply_nested();
// The text of the error of an object said to start beyond the end of the file.
inline constexpr std::string_view kOffsetBeyondTheEnd = "offset beyond the end of the file";

using lex::is_delimiter;
using lex::is_regular;
using lex::is_white;

enum class TokenType {
    End,
    Error,
    Integer,
    Real,
    Name,
    String,
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    Keyword
};

struct Token {
    TokenType type = TokenType::End;
    size_t begin = 0;
    int64_t integer = 0;
    float real = 0;
    // Name (decoded, without '/') and String (decoded): in the buffer or in the
    // lexer's scratch, valid until the lexer reads on.
    std::string_view bytes;
    bool in_scratch = false;   // whether `bytes` are in the lexer's scratch
    std::string_view keyword;  // Keyword: its bytes in the buffer
};

// The object reader's view of the tokens: strings that do not end or hold a
// byte that is no hex digit, stray delimiters and braces are errors.
class Lexer {
  public:
    explicit Lexer(std::string_view buffer, size_t pos = 0) : buf_(buffer), pos_(pos) {}

    size_t pos() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }
    std::string_view buffer() const { return buf_; }

    // Skips whitespace and comments.
    void skip_whitespace() { pos_ = lex::skip_white_and_comments(buf_, pos_); }
    // Reads the next token; End at the end of the buffer, Error on bad syntax.
    void next(Token& token);

  private:
    std::string_view buf_;
    size_t pos_;
    lex::Token scratch_;
};

// Decrypts the strings of one indirect object while it is parsed.
struct StringDecryptor {
    const SecurityHandler* handler = nullptr;
    ObjectRef ref;
};

// The memory the objects of one load take, shared by every parse of that load, on any
// thread. A parse charges what it builds as it goes, in steps of kStep, and ends with
// BudgetExceeded once the total passes the limit, so it stops before building what it
// may not keep; what it held only while it ran (its open containers, or everything, when
// it fails) it gives back at its end. The caller may charge other memory of the load
// beside the objects (add) and give it back when it is released (refund).
class ObjectBudget {
  public:
    static constexpr uint64_t kStep = uint64_t{1} << 16;

    explicit ObjectBudget(uint64_t limit) : limit_(limit) {}
    ObjectBudget(const ObjectBudget&) = delete;
    ObjectBudget& operator=(const ObjectBudget&) = delete;

    // False once the total passes the limit (the bytes stay counted).
    bool charge(uint64_t bytes) {
        return used_.fetch_add(bytes, std::memory_order_relaxed) + bytes <= limit_;
    }
    void add(uint64_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
    void refund(uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
    void reset() { used_.store(0, std::memory_order_relaxed); }

  private:
    uint64_t limit_;
    std::atomic<uint64_t> used_{0};
};

// Parses one object at the lexer's position (a reference `n g R` included).
Expected<Object, ParseError> parse_object(Lexer& lexer, const StringDecryptor* decryptor,
                                          ObjectBudget* budget = nullptr);

// Integer `n g obj` header at `offset` (after optional whitespace); gives the
// identity and leaves the lexer after `obj`.
std::optional<ObjectRef> parse_object_header(Lexer& lexer);

// Resolves an indirect /Length while a stream is read; nullopt when unknown.
using LengthResolver = std::function<std::optional<int64_t>(ObjectRef)>;

struct IndirectObject {
    ObjectRef ref;
    Object object;
    // Where the object's `endobj` (or, failing that, its last token) ends.
    size_t end = 0;
};

// The positions of every `endstream` in a buffer, found in one pass on first
// use, so that streams with a wrong /Length find their end without scanning.
class EndstreamIndex {
  public:
    explicit EndstreamIndex(std::string_view buffer) : buf_(buffer) {}
    // The first `endstream` at or after `from`, or npos.
    size_t next(size_t from) const;

  private:
    std::string_view buf_;
    mutable std::once_flag once_;
    mutable std::vector<size_t> positions_;
};

// An object header the caller has read: its identity, and where it ends.
struct ReadHeader {
    ObjectRef ref;
    size_t end = 0;
};

struct ParseIndirectOptions {
    const StringDecryptor* decryptor = nullptr;  // strings
    const LengthResolver* resolve_length = nullptr;
    const EndstreamIndex* endstreams = nullptr;
    // The object's tokens (not its stream data) must end before this offset:
    // the next known object's offset. This keeps objects whose strings or
    // comments never end from scanning the rest of the file again and again.
    size_t limit = std::string_view::npos;
    // Owner of the buffer, shared with stream data so streams do not copy.
    std::shared_ptr<const void> owner;
    // The header at the offset, when the caller has read it from the whole buffer.
    std::optional<ReadHeader> header;
    // Charged with the memory of the object built (see ObjectBudget); none when null.
    ObjectBudget* budget = nullptr;
};

// Parses `n g obj ... endobj` at `offset`, including stream data (which runs
// for /Length when that is right, and to `endstream` otherwise). Stream data is
// not decrypted here.
Expected<IndirectObject, ParseError> parse_indirect_object(std::string_view buffer, size_t offset,
                                                           const ParseIndirectOptions& options);

// Finds `needle` in `hay` from `from`; npos when absent.
size_t find_bytes(std::string_view hay, std::string_view needle, size_t from);

}  // namespace dorv::pdf::detail
