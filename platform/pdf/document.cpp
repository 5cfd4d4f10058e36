#include "platform/pdf/document.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/pdf/filters.h"
#include "platform/pdf/parser.h"
#include "platform/pdf/security.h"
#include "platform/pdf/worker_pool.h"

namespace dorv::pdf {

namespace {

constexpr const char* kDecodeFailure = "couldn't decompress stream";
// Files smaller than this, or with fewer objects, are parsed on the calling
// thread only: handing them to the pool costs more than it saves.
constexpr size_t kParallelMinBytes = 256 * 1024;
constexpr size_t kParallelMinObjects = 128;
// Objects handed to a worker at a time.
constexpr size_t kChunk = 64;
// Objects parsed a second time without the bound of the next object's offset
// (see parse_indirect_object's limit); each may cost a scan of the file.
constexpr size_t kMaxRetries = 16;
// Each object or cross-reference stream is held to the caller's cap; all of
// them together to this budget, so that many small bombs cannot exhaust memory:
// the larger of 256 MiB and 16 times the input size.
constexpr uint64_t kDecodedBudgetFloor = uint64_t{256} << 20;
constexpr uint64_t kDecodedBudgetFactor = 16;
// Cross-reference entries a document may have: PDF's own limit on object
// numbers (8,388,607) plus the entry of object 0. Data claiming more is broken;
// the bound keeps hostile /Index counts (one compressed byte can stand for
// thousands of entries) and long /Prev chains from claiming memory without end.
constexpr size_t kMaxXrefEntries = size_t{1} << 23;
// The entries of a /Prev chain are merged (newest wins) once this many have
// been gathered, and again each time their number doubles.
constexpr size_t kXrefMergeMin = size_t{1} << 20;

using detail::IndirectObject;
using detail::Lexer;
using detail::Token;
using detail::TokenType;

LoadError other_error(std::string text) {
    return LoadError{LoadError::Kind::Other, std::move(text), {}, 0};
}

LoadError decode_limit_error() {
    return LoadError{LoadError::Kind::DecodeLimit, kDecodeFailure, {}, 0};
}

std::string ref_text(ObjectRef r) {
    return std::to_string(r.number) + " " + std::to_string(r.generation);
}

// Resolves references one hop through a lookup (document map or loader state).
using Lookup = std::function<const Object*(ObjectRef)>;

const Object* follow(const Object* o, const Lookup& lookup) {
    // Bounded: a chain of references ends after a few hops or counts as absent.
    for (int hops = 0; o && o->is_ref(); ++hops) {
        if (hops == 8 || !lookup)
            return nullptr;
        o = lookup(o->as_ref());
    }
    return o;
}

int64_t int_param(const Dictionary* d, std::string_view key, int64_t fallback,
                  const Lookup& lookup) {
    if (!d)
        return fallback;
    const Object* o = follow(d->find(key), lookup);
    return o && o->is_int() ? o->as_int() : fallback;
}

// Translates /Filter and /DecodeParms into filter steps; nullopt when they are
// malformed (a filter that is not a name, for instance).
std::optional<std::vector<FilterStep>> filter_steps(const Dictionary& dict, const Lookup& lookup) {
    std::vector<FilterStep> steps;
    const Object* filter = follow(dict.find("Filter"), lookup);
    if (!filter || filter->is_null())
        return steps;
    const Object* parms = follow(dict.find("DecodeParms"), lookup);
    auto params_for = [&](const Object* p) {
        FilterParams fp;
        p = follow(p, lookup);
        const Dictionary* d = p && p->is_dict() ? &p->as_dict() : nullptr;
        fp.predictor = int_param(d, "Predictor", fp.predictor, lookup);
        fp.colors = int_param(d, "Colors", fp.colors, lookup);
        fp.bits_per_component = int_param(d, "BitsPerComponent", fp.bits_per_component, lookup);
        fp.columns = int_param(d, "Columns", fp.columns, lookup);
        fp.early_change = int_param(d, "EarlyChange", fp.early_change, lookup);
        return fp;
    };
    if (filter->is_name()) {
        const Object* p = parms;
        if (p && p->is_array())
            p = p->as_array().empty() ? nullptr : &p->as_array()[0];
        steps.push_back(FilterStep{std::string(filter->as_name()), params_for(p)});
        return steps;
    }
    if (!filter->is_array())
        return std::nullopt;
    const Array& names = filter->as_array();
    for (size_t i = 0; i < names.size(); ++i) {
        const Object* n = follow(&names[i], lookup);
        if (!n || !n->is_name())
            return std::nullopt;
        const Object* p = nullptr;
        if (parms && parms->is_array()) {
            if (i < parms->as_array().size())
                p = &parms->as_array()[i];
        } else if (i == 0) {
            p = parms;
        }
        steps.push_back(FilterStep{std::string(n->as_name()), params_for(p)});
    }
    return steps;
}

Expected<std::string, DecodeError> decode_with(const Stream& stream, uint64_t cap,
                                               const Lookup& lookup) {
    auto steps = filter_steps(stream.dict, lookup);
    if (!steps)
        return Unexpected(DecodeError{DecodeError::Kind::Failed, kDecodeFailure});
    DecodeOutput out = decode_filters(stream.data(), *steps, cap);
    switch (out.status) {
        case DecodeStatus::Ok:
            return std::move(out.data);
        case DecodeStatus::CapExceeded:
            return Unexpected(DecodeError{DecodeError::Kind::CapExceeded, kDecodeFailure});
        case DecodeStatus::Failed:
            break;
    }
    return Unexpected(DecodeError{DecodeError::Kind::Failed, kDecodeFailure});
}

// The crypt filter a stream names through a /Crypt filter, if any; "" means
// the document's default stream method.
std::string stream_crypt_filter(const Dictionary& dict) {
    const Object* filter = dict.find("Filter");
    const Object* parms = dict.find("DecodeParms");
    auto name_of = [](const Object* p) -> std::string {
        if (p && p->is_dict()) {
            const Object* n = p->as_dict().find("Name");
            if (n && n->is_name())
                return std::string(n->as_name());
        }
        return "Identity";
    };
    if (!filter)
        return {};
    if (filter->is_name() && filter->as_name() == "Crypt") {
        return name_of(parms && parms->is_array() && !parms->as_array().empty()
                           ? &parms->as_array()[0]
                           : parms);
    }
    if (filter->is_array()) {
        const Array& a = filter->as_array();
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].is_name() && a[i].as_name() == "Crypt") {
                const Object* p = nullptr;
                if (parms && parms->is_array()) {
                    if (i < parms->as_array().size())
                        p = &parms->as_array()[i];
                } else if (i == 0) {
                    p = parms;
                }
                return name_of(p);
            }
        }
    }
    return {};
}

struct ObjectRefHash {
    size_t operator()(ObjectRef r) const {
        return std::hash<uint64_t>()(uint64_t{r.number} << 16 | r.generation);
    }
};

bool is_xref_stream(const Object& o) {
    return o.is_stream() && o.as_stream().dict.type_name() == "XRef";
}

void run_tasks(size_t count, bool parallel, const std::function<void(size_t)>& task) {
    if (parallel && count > 1) {
        detail::parallel_for(count, task);
    } else {
        for (size_t i = 0; i < count; ++i)
            task(i);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Document

const Object* Document::find(ObjectRef ref) const {
    auto it = std::lower_bound(objects_.begin(), objects_.end(), ref,
                               [](const auto& e, ObjectRef r) { return e.first < r; });
    return it != objects_.end() && it->first == ref ? &it->second : nullptr;
}

const Object* Document::follow(const Object& obj) const {
    return obj.is_ref() ? find(obj.as_ref()) : &obj;
}

const XrefEntry* Document::xref_entry(uint32_t number) const {
    auto it = std::lower_bound(xref_.begin(), xref_.end(), number,
                               [](const XrefEntry& e, uint32_t n) { return e.number < n; });
    return it != xref_.end() && it->number == number ? &*it : nullptr;
}

namespace {

thread_local DecodeObserver decode_observer = nullptr;
thread_local void* decode_observer_context = nullptr;

}  // namespace

void set_decode_observer(DecodeObserver observer, void* context) {
    decode_observer = observer;
    decode_observer_context = context;
}

Expected<std::string, DecodeError> Document::decode(const Stream& stream, uint64_t cap) const {
    if (decode_observer != nullptr)
        decode_observer(stream, decode_observer_context);
    return decode_with(stream, cap, [this](ObjectRef r) { return find(r); });
}

// ---------------------------------------------------------------------------
// Loader

class Loader {
  public:
    Loader(std::string_view input, const LoadOptions& options)
        : owner_(std::make_shared<const std::string>(input)), buf_(*owner_), opt_(options) {}

    Expected<std::shared_ptr<const Document>, LoadError> run();

  private:
    struct Section {
        Dictionary trailer;
        bool is_stream = false;
    };
    // A parsed object with where it was found.
    struct Parsed {
        ObjectRef ref;
        uint64_t offset = 0;
        Object object;
        // For objects read from an object stream: that stream's number.
        uint32_t in_stream = 0;
    };

    void read_version();
    Expected<void, LoadError> read_xref_chain();
    Expected<void, LoadError> read_xref_table(size_t offset, std::vector<XrefEntry>& entries,
                                              Dictionary& trailer);
    Expected<void, LoadError> read_xref_stream(size_t offset, std::vector<XrefEntry>& entries,
                                               Dictionary& trailer);
    Expected<void, LoadError> load_from_xref();
    Expected<void, LoadError> reconstruct();
    void setup_encryption(const Lookup& lookup);
    Object decrypt_stream_object(const Object& obj, ObjectRef ref,
                                 bool embedded_file = false) const;
    // Decrypts a stream just parsed, unless its decryption waits for
    // decrypt_deferred().
    Object decrypt_parsed(const Object& obj, ObjectRef ref) const;
    void decrypt_deferred(std::vector<Parsed>& direct, const std::vector<Parsed>& compressed);
    Expected<void, LoadError> load_object_streams(std::vector<Parsed>& direct, bool strict,
                                                  std::vector<Parsed>& out);
    const XrefEntry* entry(uint32_t number) const;
    // Counts bytes the loader decoded (object and cross-reference streams)
    // against a budget for the whole load; false once it is exceeded.
    bool charge_decoded(uint64_t bytes) {
        const uint64_t budget =
            std::max<uint64_t>(kDecodedBudgetFloor, kDecodedBudgetFactor * buf_.size());
        return decoded_total_.fetch_add(bytes) + bytes <= budget;
    }
    std::optional<int64_t> resolve_length(ObjectRef ref) const;
    bool parallel(size_t objects) const {
        return buf_.size() >= kParallelMinBytes && objects >= kParallelMinObjects;
    }
    void finish(std::vector<Parsed>& objects);

    std::shared_ptr<const std::string> owner_;
    std::string_view buf_;
    detail::EndstreamIndex endstreams_{buf_};
    LoadOptions opt_;
    std::shared_ptr<Document> doc_ = std::make_shared<Document>();
    std::vector<XrefEntry> entries_;  // sorted by number
    std::optional<SecurityHandler> security_;
    std::optional<ObjectRef> encrypt_ref_;
    // Embedded file streams take their own crypt filter, and a stream is one
    // when it is an /EF value even without /Type /EmbeddedFile: streams other
    // than object streams are then decrypted once every object is known.
    bool defer_streams_ = false;
    // Object streams named by the cross-reference data, ascending, for
    // deferred decryption.
    std::vector<uint32_t> object_stream_numbers_;
    bool decrypted_on_parse(const Object& obj, ObjectRef ref) const {
        return obj.as_stream().dict.type_name() == "ObjStm" ||
               std::binary_search(object_stream_numbers_.begin(), object_stream_numbers_.end(),
                                  ref.number);
    }
    // Lenient scan: number -> offset of the last header with that number.
    std::unordered_map<uint32_t, uint64_t> scanned_;
    // Objects read on their own before the main parse (encryption dictionary).
    std::deque<Object> side_objects_;
    // The cross-reference streams read, which belong in the object map even
    // when the cross-reference data does not list them.
    std::vector<Parsed> xref_streams_;
    std::atomic<uint64_t> decoded_total_{0};
};

void Loader::read_version() {
    size_t limit = std::min<size_t>(buf_.size(), 1024);
    size_t h = detail::find_bytes(buf_.substr(0, limit), "%PDF-", 0);
    if (h == std::string_view::npos)
        return;
    size_t p = h + 5;
    size_t e = p;
    while (e < buf_.size() && ((buf_[e] >= '0' && buf_[e] <= '9') || buf_[e] == '.'))
        ++e;
    doc_->version_ = std::string(buf_.substr(p, e - p));
}

const XrefEntry* Loader::entry(uint32_t number) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), number,
                               [](const XrefEntry& e, uint32_t n) { return e.number < n; });
    return it != entries_.end() && it->number == number ? &*it : nullptr;
}

std::optional<int64_t> Loader::resolve_length(ObjectRef ref) const {
    uint64_t offset;
    if (!scanned_.empty()) {
        auto it = scanned_.find(ref.number);
        if (it == scanned_.end())
            return std::nullopt;
        offset = it->second;
    } else {
        const XrefEntry* e = entry(ref.number);
        if (!e || e->type != XrefEntry::Type::InUse || e->generation != ref.generation) {
            return std::nullopt;
        }
        offset = e->offset;
    }
    // Only `n g obj <integer>` not followed by `<integer> R`: a few tokens,
    // however large the object at that offset is.
    if (offset >= buf_.size())
        return std::nullopt;
    Lexer lx(buf_, static_cast<size_t>(offset));
    if (detail::parse_object_header(lx) != std::optional<ObjectRef>(ref))
        return std::nullopt;
    Token value, next;
    lx.next(value);
    if (value.type != TokenType::Integer)
        return std::nullopt;
    lx.next(next);
    if (next.type == TokenType::Integer)
        return std::nullopt;
    return value.integer;
}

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
        if (start > UINT32_MAX || count > static_cast<int64_t>(UINT32_MAX) - start + 1)
            return bad();
        for (int64_t i = 0; i < count; ++i) {
            if (entries.size() >= kMaxXrefEntries)
                return Unexpected(other_error("too many cross-reference entries"));
            Token off, gen, kind;
            lx.next(off);
            lx.next(gen);
            lx.next(kind);
            if (off.type != TokenType::Integer || gen.type != TokenType::Integer ||
                kind.type != TokenType::Keyword || off.integer < 0 || gen.integer < 0 ||
                gen.integer > UINT16_MAX || (kind.keyword != "n" && kind.keyword != "f")) {
                return bad();
            }
            XrefEntry e;
            e.number = static_cast<uint32_t>(start + i);
            e.generation = static_cast<uint16_t>(gen.integer);
            if (kind.keyword == "n" && e.number != 0) {
                e.type = XrefEntry::Type::InUse;
                e.offset = static_cast<uint64_t>(off.integer);
            }
            entries.push_back(e);
        }
    }
    auto dict = detail::parse_object(lx, nullptr);
    if (!dict || !dict->is_dict()) {
        return Unexpected(other_error("invalid trailer dictionary"));
    }
    trailer = dict->as_dict();
    return {};
}

Expected<void, LoadError> Loader::read_xref_stream(size_t offset, std::vector<XrefEntry>& entries,
                                                   Dictionary& trailer) {
    auto bad = [&](const char* what) {
        return Unexpected(other_error(std::string(what) + " at offset " + std::to_string(offset)));
    };
    detail::ParseIndirectOptions o;
    o.owner = owner_;
    o.endstreams = &endstreams_;
    auto parsed = detail::parse_indirect_object(buf_, offset, o);
    if (!parsed || !parsed->object.is_stream())
        return bad("no cross-reference stream");
    const Stream& s = parsed->object.as_stream();
    const Dictionary& d = s.dict;
    const Object* w = d.find("W");
    if (!w || !w->is_array() || w->as_array().size() < 3)
        return bad("invalid /W");
    size_t widths[3];
    for (int i = 0; i < 3; ++i) {
        const Object& x = w->as_array()[i];
        if (!x.is_int() || x.as_int() < 0 || x.as_int() > 8)
            return bad("invalid /W");
        widths[i] = static_cast<size_t>(x.as_int());
    }
    const size_t row = widths[0] + widths[1] + widths[2];
    if (row == 0)
        return bad("invalid /W");
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (const Object* index = d.find("Index"); index && index->is_array()) {
        const Array& a = index->as_array();
        for (size_t i = 0; i + 1 < a.size(); i += 2) {
            if (!a[i].is_int() || !a[i + 1].is_int() || a[i].as_int() < 0 ||
                a[i + 1].as_int() < 0) {
                return bad("invalid /Index");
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
    if (!charge_decoded(data->size()))
        return Unexpected(decode_limit_error());
    const std::string& bytes = *data;
    size_t pos = 0;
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
        for (int64_t i = 0; i < count && bytes.size() - pos >= row; ++i) {
            if (start + i > UINT32_MAX)
                return bad("invalid /Index");
            if (entries.size() >= kMaxXrefEntries)
                return bad("too many cross-reference entries");
            uint64_t type = field(widths[0], 1);
            uint64_t f2 = field(widths[1], 0);
            uint64_t f3 = field(widths[2], 0);
            XrefEntry e;
            e.number = static_cast<uint32_t>(start + i);
            if (type == 0) {
                e.generation = static_cast<uint16_t>(f3);
            } else if (type == 1) {
                if (e.number == 0)
                    continue;
                e.type = XrefEntry::Type::InUse;
                e.offset = f2;
                e.generation = static_cast<uint16_t>(f3);
            } else if (type == 2) {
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
    xref_streams_.push_back(Parsed{parsed->ref, offset, parsed->object});
    return {};
}

Expected<void, LoadError> Loader::read_xref_chain() {
    size_t sx = buf_.rfind("startxref");
    if (sx == std::string_view::npos)
        return Unexpected(other_error("no startxref"));
    Lexer lx(buf_, sx + 9);
    Token t;
    lx.next(t);
    if (t.type != TokenType::Integer || t.integer < 0 ||
        static_cast<uint64_t>(t.integer) >= buf_.size()) {
        return Unexpected(other_error("invalid startxref"));
    }
    // Entries in order newest section first; within a section the order
    // decides precedence (first wins).
    std::vector<XrefEntry> all;
    // Keeps the first (newest) entry of each number, in ascending order.
    auto merge = [&all] {
        std::stable_sort(all.begin(), all.end(), [](const XrefEntry& a, const XrefEntry& b) {
            return a.number < b.number;
        });
        all.erase(std::unique(
                      all.begin(), all.end(),
                      [](const XrefEntry& a, const XrefEntry& b) { return a.number == b.number; }),
                  all.end());
        return all.size() <= kMaxXrefEntries;
    };
    size_t merge_at = kXrefMergeMin;
    std::unordered_set<uint64_t> visited;
    std::unordered_set<int64_t> hidden_read;
    uint64_t offset = static_cast<uint64_t>(t.integer);
    bool first = true;
    for (;;) {
        if (offset >= buf_.size())
            return Unexpected(other_error("invalid /Prev offset"));
        if (!visited.insert(offset).second) {
            return Unexpected(other_error("cross-reference sections form a loop"));
        }
        Lexer peek(buf_, offset);
        peek.skip_whitespace();
        Dictionary trailer;
        std::vector<XrefEntry> section;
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
        all.insert(all.end(), section.begin(), section.end());
        if (all.size() > merge_at) {
            if (!merge())
                return Unexpected(other_error("too many cross-reference entries"));
            merge_at = std::max(kXrefMergeMin, 2 * all.size());
        }
        if (first) {
            doc_->trailer_ = trailer;
            doc_->xref_kind_ = is_stream ? XrefKind::Stream : XrefKind::Table;
            first = false;
        }
        const Object* prev = trailer.find("Prev");
        if (!prev || !prev->is_int())
            break;
        if (prev->as_int() < 0)
            return Unexpected(other_error("invalid /Prev offset"));
        offset = static_cast<uint64_t>(prev->as_int());
    }
    if (!merge())
        return Unexpected(other_error("too many cross-reference entries"));
    entries_ = std::move(all);
    return {};
}

namespace {

EncryptionParams encryption_params(const Dictionary& enc, const Lookup& lookup) {
    EncryptionParams p;
    auto get = [&](std::string_view key) { return follow(enc.find(key), lookup); };
    auto str = [&](std::string_view key) {
        const Object* o = get(key);
        return o && o->is_string() ? std::string(o->as_string()) : std::string();
    };
    auto num = [&](std::string_view key, int64_t fallback) {
        const Object* o = get(key);
        return o && o->is_int() ? o->as_int() : fallback;
    };
    if (const Object* f = get("Filter"); f && f->is_name())
        p.filter = std::string(f->as_name());
    p.v = num("V", 0);
    p.r = num("R", 0);
    p.length_bits = num("Length", 40);
    p.p = num("P", 0);
    p.o = str("O");
    p.u = str("U");
    p.oe = str("OE");
    p.ue = str("UE");
    p.perms = str("Perms");
    if (const Object* em = get("EncryptMetadata"); em && em->is_bool()) {
        p.encrypt_metadata = em->as_bool();
    }
    if (const Object* cf = get("CF"); cf && cf->is_dict()) {
        for (const auto& [name, value] : cf->as_dict()) {
            const Object* v = follow(&value, lookup);
            if (!v || !v->is_dict())
                continue;
            const Object* cfm = follow(v->as_dict().find("CFM"), lookup);
            p.crypt_filter_methods[name] =
                cfm && cfm->is_name() ? std::string(cfm->as_name()) : std::string("None");
            const Object* len = follow(v->as_dict().find("Length"), lookup);
            if (len && len->is_int())
                p.crypt_filter_lengths[name] = len->as_int();
        }
    }
    if (const Object* s = get("StmF"); s && s->is_name())
        p.stm_f = std::string(s->as_name());
    if (const Object* s = get("StrF"); s && s->is_name())
        p.str_f = std::string(s->as_name());
    if (const Object* s = get("EFF"); s && s->is_name())
        p.eff = std::string(s->as_name());
    return p;
}

}  // namespace

void Loader::setup_encryption(const Lookup& lookup) {
    const Object* enc = doc_->trailer_.find("Encrypt");
    if (!enc || enc->is_null())
        return;
    if (enc->is_ref())
        encrypt_ref_ = enc->as_ref();
    const Object* dict = follow(enc, lookup);
    if (!dict || !dict->is_dict())
        return;
    std::string id;
    if (const Object* ids = follow(doc_->trailer_.find("ID"), lookup);
        ids && ids->is_array() && !ids->as_array().empty()) {
        const Object* first = follow(&ids->as_array()[0], lookup);
        if (first && first->is_string())
            id = std::string(first->as_string());
    }
    security_ = SecurityHandler::open(encryption_params(dict->as_dict(), lookup), id);
    if (!security_)
        return;
    doc_->decrypted_ = true;
    defer_streams_ = security_->embedded_files_differ();
    doc_->encryption_id_ = encrypt_ref_;
    doc_->permissions_ = security_->permissions();
}

Object Loader::decrypt_stream_object(const Object& obj, ObjectRef ref, bool embedded_file) const {
    if (!security_ || !obj.is_stream())
        return obj;
    const Stream& s = obj.as_stream();
    auto type = s.dict.type_name();
    if (type == "XRef")
        return obj;
    if (type == "Metadata" && !security_->encrypt_metadata())
        return obj;
    auto plain =
        security_->decrypt_stream(s.data(), ref.number, ref.generation, stream_crypt_filter(s.dict),
                                  embedded_file || type == "EmbeddedFile");
    // Data that does not decrypt (bad padding) is kept as stored.
    if (!plain)
        return obj;
    return Object::stream(Stream(s.dict, std::move(*plain), s.data_offset));
}

Object Loader::decrypt_parsed(const Object& obj, ObjectRef ref) const {
    // Object streams are decrypted at once: their objects are needed to find
    // the embedded files.
    if (defer_streams_ && obj.is_stream() && !decrypted_on_parse(obj, ref))
        return obj;
    return decrypt_stream_object(obj, ref);
}

void Loader::decrypt_deferred(std::vector<Parsed>& direct, const std::vector<Parsed>& compressed) {
    if (!defer_streams_)
        return;
    std::unordered_map<ObjectRef, const Object*, ObjectRefHash> by_ref;
    for (const std::vector<Parsed>* list : {&std::as_const(direct), &compressed}) {
        for (const Parsed& p : *list)
            by_ref.emplace(p.ref, &p.object);
    }
    // The values of every /EF dictionary, found over all objects (an explicit
    // stack: nesting is bounded by the parser, but not small).
    std::unordered_set<ObjectRef, ObjectRefHash> embedded;
    std::vector<const Object*> stack;
    for (const auto& [ref, obj] : by_ref)
        stack.push_back(obj);
    while (!stack.empty()) {
        const Object* o = stack.back();
        stack.pop_back();
        if (o->is_array()) {
            for (const Object& item : o->as_array())
                stack.push_back(&item);
            continue;
        }
        const Dictionary* d = o->dictionary_based();
        if (!d)
            continue;
        for (const auto& [key, value] : *d) {
            stack.push_back(&value);
            if (key != "EF")
                continue;
            const Object* ef = &value;
            if (ef->is_ref()) {
                auto it = by_ref.find(ef->as_ref());
                ef = it == by_ref.end() ? nullptr : it->second;
            }
            if (!ef || !ef->is_dict())
                continue;
            for (const auto& [name, file] : ef->as_dict()) {
                if (file.is_ref())
                    embedded.insert(file.as_ref());
            }
        }
    }
    const size_t chunks = (direct.size() + kChunk - 1) / kChunk;
    run_tasks(chunks, parallel(direct.size()), [&](size_t c) {
        for (size_t i = c * kChunk; i < std::min(direct.size(), (c + 1) * kChunk); ++i) {
            Parsed& p = direct[i];
            if (p.object.is_stream() && !decrypted_on_parse(p.object, p.ref) &&
                !(encrypt_ref_ && *encrypt_ref_ == p.ref)) {
                p.object = decrypt_stream_object(p.object, p.ref, embedded.count(p.ref) != 0);
            }
        }
    });
}

Expected<void, LoadError> Loader::load_object_streams(std::vector<Parsed>& direct, bool strict,
                                                      std::vector<Parsed>& out) {
    // Object streams, by the number of the stream object; in strict mode only
    // those the cross-reference data names, each contributing the objects the
    // entries place in it.
    std::vector<const Parsed*> streams;
    if (strict) {
        std::vector<uint32_t> numbers;
        for (const auto& e : entries_) {
            if (e.type == XrefEntry::Type::Compressed)
                numbers.push_back(e.stream_number);
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (uint32_t n : numbers) {
            auto it =
                std::lower_bound(direct.begin(), direct.end(), n,
                                 [](const Parsed& p, uint32_t x) { return p.ref.number < x; });
            if (it == direct.end() || it->ref.number != n || !it->object.is_stream()) {
                return Unexpected(other_error("object stream " + std::to_string(n) +
                                              " is missing or not a stream"));
            }
            streams.push_back(&*it);
        }
    } else {
        for (const auto& p : direct) {
            if (p.object.is_stream() && p.object.as_stream().dict.type_name() == "ObjStm") {
                streams.push_back(&p);
            }
        }
        // Later object streams in the file win over earlier ones.
        std::stable_sort(streams.begin(), streams.end(),
                         [](const Parsed* a, const Parsed* b) { return a->offset < b->offset; });
    }
    struct Result {
        std::optional<LoadError> error;
        std::vector<Parsed> objects;
    };
    std::vector<Result> results(streams.size());
    auto lookup = [&direct](ObjectRef r) -> const Object* {
        auto it = std::lower_bound(direct.begin(), direct.end(), r,
                                   [](const Parsed& p, ObjectRef x) { return p.ref < x; });
        return it != direct.end() && it->ref == r ? &it->object : nullptr;
    };
    size_t total = 0;
    for (const auto& e : entries_)
        total += e.type == XrefEntry::Type::Compressed;
    run_tasks(streams.size(), parallel(std::max(total, streams.size() * 16)), [&](size_t k) {
        const Parsed& sp = *streams[k];
        const Stream& s = sp.object.as_stream();
        Result& res = results[k];
        auto fail = [&](const std::string& what) {
            res.error = other_error("object stream " + std::to_string(sp.ref.number) + ": " + what);
        };
        const Object* n = follow(s.dict.find("N"), lookup);
        const Object* first = follow(s.dict.find("First"), lookup);
        if (!n || !n->is_int() || n->as_int() < 0 || !first || !first->is_int() ||
            first->as_int() < 0) {
            return fail("invalid /N or /First");
        }
        auto data = decode_with(s, opt_.max_decoded_stream_size, lookup);
        if (!data) {
            if (data.error().kind == DecodeError::Kind::CapExceeded) {
                res.error = decode_limit_error();
                return;
            }
            return fail("cannot be decoded");
        }
        if (!charge_decoded(data->size())) {
            res.error = decode_limit_error();
            return;
        }
        auto bytes = std::make_shared<const std::string>(std::move(*data));
        std::string_view view(*bytes);
        const uint64_t first_off = static_cast<uint64_t>(first->as_int());
        if (first_off > view.size())
            return fail("/First beyond the data");
        // N is bounded by the header's size: each pair takes at least 4 bytes.
        const uint64_t count =
            std::min<uint64_t>(static_cast<uint64_t>(n->as_int()), first_off / 4 + 1);
        Lexer header(view.substr(0, first_off));
        Token a, b;
        std::vector<std::pair<uint32_t, uint64_t>> members;
        for (uint64_t i = 0; i < count; ++i) {
            header.next(a);
            header.next(b);
            if (a.type != TokenType::Integer || b.type != TokenType::Integer || a.integer <= 0 ||
                a.integer > UINT32_MAX || b.integer < 0 ||
                static_cast<uint64_t>(b.integer) > view.size()) {
                if (strict)
                    return fail("invalid header");
                break;
            }
            members.emplace_back(static_cast<uint32_t>(a.integer),
                                 first_off + static_cast<uint64_t>(b.integer));
        }
        // Each member ends where the next one (by offset) starts.
        std::vector<uint64_t> member_starts;
        for (const auto& m : members)
            member_starts.push_back(m.second);
        std::sort(member_starts.begin(), member_starts.end());
        std::unordered_set<uint32_t> seen;
        // Members placed at one offset share one parse.
        std::unordered_map<uint64_t, Expected<Object, std::string>> parsed_at;
        for (const auto& [num, at] : members) {
            if (strict) {
                const XrefEntry* e = entry(num);
                if (!e || e->type != XrefEntry::Type::Compressed ||
                    e->stream_number != sp.ref.number) {
                    continue;
                }
            }
            if (!seen.insert(num).second)
                continue;
            if (at >= view.size()) {
                if (strict)
                    return fail("object " + std::to_string(num) + " beyond the data");
                continue;
            }
            auto it = parsed_at.find(at);
            if (it == parsed_at.end()) {
                auto next = std::upper_bound(member_starts.begin(), member_starts.end(), at);
                Lexer lx(view.substr(0, next == member_starts.end() ? view.size()
                                                                    : static_cast<size_t>(*next)),
                         static_cast<size_t>(at));
                it = parsed_at.emplace(at, detail::parse_object(lx, nullptr)).first;
            }
            const auto& obj = it->second;
            if (!obj) {
                if (strict)
                    return fail("object " + std::to_string(num) + ": " + obj.error());
                continue;
            }
            res.objects.push_back(Parsed{ObjectRef{num, 0}, sp.offset, *obj, sp.ref.number});
        }
    });
    // Object streams of a document that could not be decrypted are unreadable;
    // their objects are then absent rather than making the load fail.
    const Object* enc = doc_->trailer_.find("Encrypt");
    const bool undecryptable = enc && !enc->is_null() && !doc_->decrypted_;
    for (auto& r : results) {
        if (r.error) {
            if (r.error->kind == LoadError::Kind::DecodeLimit || (strict && !undecryptable)) {
                return Unexpected(std::move(*r.error));
            }
            continue;
        }
        for (auto& p : r.objects)
            out.push_back(std::move(p));
    }
    return {};
}

Expected<void, LoadError> Loader::load_from_xref() {
    if (auto r = read_xref_chain(); !r)
        return r;
    setup_encryption([this](ObjectRef r) -> const Object* {
        // The encryption dictionary and /ID are read before anything else:
        // parse them on their own, undecrypted.
        const XrefEntry* e = entry(r.number);
        if (!e || e->type != XrefEntry::Type::InUse || e->generation != r.generation)
            return nullptr;
        detail::ParseIndirectOptions o;
        o.owner = owner_;
        auto p = detail::parse_indirect_object(buf_, e->offset, o);
        if (!p || p->ref != r)
            return nullptr;
        side_objects_.push_back(std::move(p->object));
        return &side_objects_.back();
    });
    std::vector<const XrefEntry*> in_use;
    for (const auto& e : entries_) {
        if (e.type == XrefEntry::Type::InUse)
            in_use.push_back(&e);
        if (defer_streams_ && e.type == XrefEntry::Type::Compressed)
            object_stream_numbers_.push_back(e.stream_number);
    }
    std::sort(object_stream_numbers_.begin(), object_stream_numbers_.end());
    object_stream_numbers_.erase(
        std::unique(object_stream_numbers_.begin(), object_stream_numbers_.end()),
        object_stream_numbers_.end());
    std::vector<uint64_t> starts;
    starts.reserve(in_use.size());
    for (const XrefEntry* e : in_use)
        starts.push_back(e->offset);
    std::sort(starts.begin(), starts.end());
    std::vector<Parsed> direct(in_use.size());
    std::vector<std::optional<std::string>> failures(in_use.size());
    const bool par = parallel(in_use.size());
    detail::LengthResolver length = [this](ObjectRef r) { return resolve_length(r); };
    detail::StringDecryptor decryptor{security_ ? &*security_ : nullptr, {}};
    // Parses entry i; with `bounded`, its tokens must end before the next
    // entry's offset.
    auto parse_entry = [&](size_t i, bool bounded) {
        detail::ParseIndirectOptions o;
        o.owner = owner_;
        o.resolve_length = &length;
        o.endstreams = &endstreams_;
        const XrefEntry& e = *in_use[i];
        if (bounded) {
            auto next = std::upper_bound(starts.begin(), starts.end(), e.offset);
            if (next != starts.end())
                o.limit = static_cast<size_t>(*next);
        }
        ObjectRef ref{e.number, e.generation};
        bool plain = !security_ || (encrypt_ref_ && *encrypt_ref_ == ref);
        o.decryptor = plain ? nullptr : &decryptor;
        failures[i].reset();
        if (e.offset >= buf_.size()) {
            failures[i] = "offset beyond the end of the file";
            return;
        }
        // The header first: entries naming the offset of another object
        // (perhaps thousands of them, at one large object) fail without
        // parsing it.
        Lexer header(buf_, static_cast<size_t>(e.offset));
        if (auto h = detail::parse_object_header(header); h && *h != ref) {
            failures[i] = "object header " + ref_text(*h) + " does not match";
            return;
        }
        auto p = detail::parse_indirect_object(buf_, static_cast<size_t>(e.offset), o);
        if (p && !plain && is_xref_stream(p->object)) {
            // Cross-reference streams, dictionary included, are not encrypted.
            o.decryptor = nullptr;
            plain = true;
            p = detail::parse_indirect_object(buf_, static_cast<size_t>(e.offset), o);
        }
        if (!p) {
            failures[i] = std::move(p.error());
            return;
        }
        if (p->ref != ref) {
            failures[i] = "object header " + ref_text(p->ref) + " does not match";
            return;
        }
        direct[i] =
            Parsed{ref, e.offset, plain ? std::move(p->object) : decrypt_parsed(p->object, ref)};
    };
    const size_t chunks = (in_use.size() + kChunk - 1) / kChunk;
    run_tasks(chunks, par, [&](size_t c) {
        for (size_t i = c * kChunk; i < std::min(in_use.size(), (c + 1) * kChunk); ++i) {
            parse_entry(i, true);
        }
    });
    // The failing object with the lowest offset is reported, as a sequential
    // load in offset order would. An object may have failed only because a
    // wrong entry points inside it (cutting it short): failures are parsed
    // again without the bound, in offset order, a bounded number of times.
    std::vector<size_t> failed;
    for (size_t i = 0; i < in_use.size(); ++i) {
        if (failures[i])
            failed.push_back(i);
    }
    std::sort(failed.begin(), failed.end(), [&](size_t a, size_t b) {
        return std::make_pair(in_use[a]->offset, in_use[a]->number) <
               std::make_pair(in_use[b]->offset, in_use[b]->number);
    });
    std::optional<size_t> worst;
    size_t retries = 0;
    for (size_t i : failed) {
        if (retries++ < kMaxRetries)
            parse_entry(i, false);
        if (failures[i]) {
            worst = i;
            break;
        }
    }
    if (worst) {
        const XrefEntry& e = *in_use[*worst];
        ObjectRef ref{e.number, e.generation};
        return Unexpected(LoadError{LoadError::Kind::InvalidIndirectObject,
                                    "invalid indirect object " + ref_text(ref) + " at offset " +
                                        std::to_string(e.offset) + ": " + *failures[*worst],
                                    ref, e.offset});
    }
    std::vector<Parsed> compressed;
    if (auto r = load_object_streams(direct, /*strict=*/true, compressed); !r)
        return r;
    decrypt_deferred(direct, compressed);
    for (auto& p : compressed)
        direct.push_back(std::move(p));
    for (auto& p : xref_streams_) {
        const XrefEntry* e = entry(p.ref.number);
        if (!e || e->type == XrefEntry::Type::Free)
            direct.push_back(std::move(p));
    }
    doc_->xref_ = entries_;
    finish(direct);
    return {};
}

// Lenient recovery: every `n g obj` header in the file, the last parsable one
// of each object number winning; stream data is skipped so that bytes inside
// it are not taken for headers.
Expected<void, LoadError> Loader::reconstruct() {
    doc_->trailer_ = Dictionary();
    doc_->xref_kind_ = XrefKind::Table;
    doc_->decrypted_ = false;
    doc_->encryption_id_.reset();
    doc_->permissions_.reset();
    security_.reset();
    encrypt_ref_.reset();
    defer_streams_ = false;
    object_stream_numbers_.clear();
    entries_.clear();
    decoded_total_ = 0;

    struct Candidate {
        ObjectRef ref;
        size_t offset;
    };
    std::vector<Candidate> candidates;
    std::vector<size_t> trailers;
    auto regular_at = [&](size_t i) {
        return i < buf_.size() && detail::is_regular(static_cast<unsigned char>(buf_[i]));
    };
    for (size_t p = detail::find_bytes(buf_, "obj", 0); p != std::string_view::npos;
         p = detail::find_bytes(buf_, "obj", p + 3)) {
        if (regular_at(p + 3) || p == 0 || !detail::is_white(buf_[p - 1]))
            continue;
        size_t i = p;
        while (i > 0 && detail::is_white(buf_[i - 1]))
            --i;
        size_t gen_end = i;
        while (i > 0 && buf_[i - 1] >= '0' && buf_[i - 1] <= '9')
            --i;
        if (i == gen_end || i == 0 || !detail::is_white(buf_[i - 1]))
            continue;
        while (i > 0 && detail::is_white(buf_[i - 1]))
            --i;
        size_t num_end = i;
        while (i > 0 && buf_[i - 1] >= '0' && buf_[i - 1] <= '9')
            --i;
        if (i == num_end || (i > 0 && regular_at(i - 1)))
            continue;
        Lexer lx(buf_, i);
        if (auto ref = detail::parse_object_header(lx); ref && lx.pos() == p + 3) {
            candidates.push_back(Candidate{*ref, i});
        }
    }
    for (size_t p = detail::find_bytes(buf_, "trailer", 0); p != std::string_view::npos;
         p = detail::find_bytes(buf_, "trailer", p + 7)) {
        if (!regular_at(p + 7) && (p == 0 || !regular_at(p - 1)))
            trailers.push_back(p);
    }
    for (const auto& c : candidates)
        scanned_[c.ref.number] = c.offset;

    // Parse every candidate, undecrypted first (the encryption dictionary and
    // the trailer come from among them).
    std::vector<std::optional<IndirectObject>> parsed(candidates.size());
    detail::LengthResolver length = [this](ObjectRef r) { return resolve_length(r); };
    // Candidates parsed without the bound of the next candidate's offset.
    std::vector<char> unbounded(candidates.size(), 0);
    auto parse_all = [&](const detail::StringDecryptor* dec, const std::vector<size_t>& which) {
        const size_t chunks = (which.size() + kChunk - 1) / kChunk;
        run_tasks(chunks, parallel(which.size()), [&](size_t c) {
            detail::ParseIndirectOptions o;
            o.owner = owner_;
            o.resolve_length = &length;
            o.endstreams = &endstreams_;
            for (size_t k = c * kChunk; k < std::min(which.size(), (c + 1) * kChunk); ++k) {
                size_t i = which[k];
                // Candidates are in file order; the next one further on ends this one.
                o.limit = std::string_view::npos;
                for (size_t n = i + 1; !unbounded[i] && n < candidates.size(); ++n) {
                    if (candidates[n].offset > candidates[i].offset) {
                        o.limit = candidates[n].offset;
                        break;
                    }
                }
                bool plain = !dec || (encrypt_ref_ && *encrypt_ref_ == candidates[i].ref);
                o.decryptor = plain ? nullptr : dec;
                auto p = detail::parse_indirect_object(buf_, candidates[i].offset, o);
                if (p && !plain && is_xref_stream(p->object)) {
                    o.decryptor = nullptr;
                    plain = true;
                    p = detail::parse_indirect_object(buf_, candidates[i].offset, o);
                }
                if (p && p->ref == candidates[i].ref) {
                    if (!plain)
                        p->object = decrypt_parsed(p->object, p->ref);
                    parsed[i] = std::move(*p);
                } else {
                    parsed[i].reset();
                }
            }
        });
    };
    std::vector<size_t> everything(candidates.size());
    for (size_t i = 0; i < everything.size(); ++i)
        everything[i] = i;
    parse_all(nullptr, everything);
    // A candidate may have failed only because text inside it looks like an
    // object header (a string quoting PDF syntax): the first few failures are
    // parsed again without the bound.
    std::vector<size_t> retry;
    for (size_t i = 0; i + 1 < candidates.size() && retry.size() < kMaxRetries; ++i) {
        if (!parsed[i]) {
            unbounded[i] = 1;
            retry.push_back(i);
        }
    }
    parse_all(nullptr, retry);

    // Keep candidates outside the data of streams kept before them; the last
    // kept candidate of each number wins.
    std::vector<size_t> kept;
    size_t covered = 0;
    std::unordered_map<uint32_t, size_t> winner;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!parsed[i] || candidates[i].offset < covered)
            continue;
        if (parsed[i]->object.is_stream()) {
            const Stream& s = parsed[i]->object.as_stream();
            covered = std::max<size_t>(covered, *s.data_offset + s.data().size());
        }
        winner[candidates[i].ref.number] = i;
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto it = winner.find(candidates[i].ref.number);
        if (it != winner.end() && it->second == i)
            kept.push_back(i);
    }
    auto find_kept = [&](ObjectRef r) -> const Object* {
        auto it = winner.find(r.number);
        if (it == winner.end() || candidates[it->second].ref != r)
            return nullptr;
        return &parsed[it->second]->object;
    };

    // The trailer: the last trailer dictionary or cross-reference stream
    // dictionary in the file.
    // `trailer` inside the data of a kept stream does not count.
    std::vector<std::pair<size_t, size_t>> stream_data;
    for (size_t i : kept) {
        const Object& o = parsed[i]->object;
        if (o.is_stream()) {
            const Stream& st = o.as_stream();
            stream_data.emplace_back(*st.data_offset, *st.data_offset + st.data().size());
        }
    }
    auto inside_stream_data = [&](size_t pos) {
        auto it = std::upper_bound(stream_data.begin(), stream_data.end(),
                                   std::make_pair(pos, std::numeric_limits<size_t>::max()));
        return it != stream_data.begin() && pos < std::prev(it)->second;
    };
    std::optional<size_t> trailer_at;
    for (size_t k = trailers.size(); k-- > 0;) {
        const size_t t = trailers[k];
        if (inside_stream_data(t))
            continue;
        // A trailer dictionary ends before the next `trailer`.
        Lexer lx(buf_.substr(0, k + 1 < trailers.size() ? trailers[k + 1] : buf_.size()), t + 7);
        auto d = detail::parse_object(lx, nullptr);
        if (d && d->is_dict()) {
            doc_->trailer_ = d->as_dict();
            trailer_at = t;
            break;
        }
    }
    for (size_t i : kept) {
        const Object& o = parsed[i]->object;
        if (o.is_stream() && o.as_stream().dict.type_name() == "XRef" &&
            (!trailer_at || candidates[i].offset > *trailer_at)) {
            doc_->trailer_ = o.as_stream().dict;
            doc_->xref_kind_ = XrefKind::Stream;
            trailer_at = candidates[i].offset;
        }
    }
    if (!doc_->trailer_.contains("Root")) {
        std::optional<size_t> catalog;
        for (size_t i : kept) {
            const Dictionary* d = parsed[i]->object.dictionary_based();
            if (d && parsed[i]->object.is_dict() && d->type_name() == "Catalog")
                catalog = i;
        }
        if (catalog)
            doc_->trailer_.set("Root", Object::reference(candidates[*catalog].ref));
    }
    setup_encryption(find_kept);
    if (security_) {
        detail::StringDecryptor dec{&*security_, {}};
        parse_all(&dec, kept);
    }

    std::vector<Parsed> direct;
    direct.reserve(kept.size());
    for (size_t i : kept) {
        if (!parsed[i])
            continue;
        direct.push_back(
            Parsed{candidates[i].ref, candidates[i].offset, std::move(parsed[i]->object)});
    }
    std::sort(direct.begin(), direct.end(),
              [](const Parsed& a, const Parsed& b) { return a.ref < b.ref; });
    std::vector<Parsed> compressed;
    if (auto r = load_object_streams(direct, /*strict=*/false, compressed); !r)
        return r;
    decrypt_deferred(direct, compressed);

    // Cross-reference entries as found; objects written directly win over
    // copies in object streams, and later object streams over earlier ones.
    std::unordered_map<uint32_t, size_t> from_stream;
    for (size_t k = 0; k < compressed.size(); ++k)
        from_stream[compressed[k].ref.number] = k;
    std::vector<Parsed> all;
    all.reserve(direct.size() + from_stream.size());
    for (auto& p : direct) {
        XrefEntry e;
        e.number = p.ref.number;
        e.type = XrefEntry::Type::InUse;
        e.generation = p.ref.generation;
        e.offset = p.offset;
        entries_.push_back(e);
        from_stream.erase(p.ref.number);
    }
    for (size_t k = 0; k < compressed.size(); ++k) {
        auto it = from_stream.find(compressed[k].ref.number);
        if (it == from_stream.end() || it->second != k)
            continue;
        XrefEntry e;
        e.number = compressed[k].ref.number;
        e.type = XrefEntry::Type::Compressed;
        e.stream_number = compressed[k].in_stream;
        entries_.push_back(e);
        all.push_back(std::move(compressed[k]));
    }
    for (auto& p : direct)
        all.push_back(std::move(p));
    std::sort(entries_.begin(), entries_.end(),
              [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
    doc_->xref_ = entries_;
    finish(all);
    return {};
}

void Loader::finish(std::vector<Parsed>& objects) {
    std::sort(objects.begin(), objects.end(),
              [](const Parsed& a, const Parsed& b) { return a.ref < b.ref; });
    doc_->objects_.clear();
    doc_->objects_.reserve(objects.size());
    for (auto& p : objects) {
        if (!doc_->objects_.empty() && doc_->objects_.back().first == p.ref)
            continue;
        doc_->objects_.emplace_back(p.ref, std::move(p.object));
    }
    if (doc_->decrypted_)
        doc_->trailer_.erase("Encrypt");
}

Expected<std::shared_ptr<const Document>, LoadError> Loader::run() {
    read_version();
    auto r = load_from_xref();
    if (!r) {
        if (!opt_.lenient || r.error().kind == LoadError::Kind::DecodeLimit) {
            return Unexpected(std::move(r).error());
        }
        if (auto rr = reconstruct(); !rr)
            return Unexpected(std::move(rr).error());
    }
    return std::shared_ptr<const Document>(std::move(doc_));
}

Expected<std::shared_ptr<const Document>, LoadError> load(std::string_view bytes,
                                                          const LoadOptions& options) {
    Loader loader(bytes, options);
    return loader.run();
}

}  // namespace dorv::pdf
