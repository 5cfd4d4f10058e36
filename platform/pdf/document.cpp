/*
 * Loads a PDF from bytes into a Document and decodes its streams. load() runs one Loader: run()
 * reads the header version, then loads through the cross-reference data, and only in lenient mode,
 * and only when the error is not the decode limit, falls back to reconstruct. load_from_xref sets
 * up encryption, parses every in-use object in chunks (possibly in parallel), retries failures in
 * offset order, merges object streams, and finish() stores one object per reference sorted by
 * reference, which find binary-searches. Decoding turns /Filter and /DecodeParms into filter steps
 * run under a size cap, and first notifies the calling thread's decode observer.
 */
#include "platform/pdf/document.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/loader.h"
#include "platform/pdf/worker_pool.h"

namespace dorv::pdf {

// The loader's own helpers (loader.h).
using namespace detail;

namespace detail {

LoadError other_error(std::string text) {
    return LoadError{LoadError::Kind::Other, std::move(text), {}, 0};
}

// run() returns this kind at once even in lenient mode, so a load over the limit is never retried
// by reconstruction.
LoadError decode_limit_error() {
    return LoadError{LoadError::Kind::DecodeLimit, std::string(kDecodeFailureText), {}, 0};
}

std::string ref_text(ObjectRef r) {
    return std::to_string(r.number) + " " + std::to_string(r.generation);
}

// For example, reference 12 0 at offset 4096 with why "x" gives "invalid indirect object 12 0 at
// offset 4096: x".
LoadError object_error(LoadError::Kind kind, ObjectRef ref, uint64_t offset,
                       const std::string& why) {
    return LoadError{kind,
                     "invalid indirect object " + ref_text(ref) + " at offset " +
                         std::to_string(offset) + ": " + why,
                     ref, offset};
}

// A null pointer or a non-reference object is returned unchanged. A reference yields null when no
// lookup is given, or on the eighth hop: a reference to itself, for instance, ends as null.
const Object* follow(const Object* o, const Lookup& lookup) {
    // Bounded: a chain of references ends after a few hops or counts as absent.
    for (int hops = 0; o && o->is_ref(); ++hops) {
        if (hops == 8 || !lookup)
            return nullptr;
        o = lookup(o->as_ref());
    }
    return o;
}

// An array of parameters is indexed in step with the filter array, and a missing element gives
// null (defaults). A non-array value applies only to the first filter.
const Object* decode_parms_at(const Object* parms, size_t i) {
    if (parms && parms->is_array())
        return i < parms->as_array().size() ? &parms->as_array()[i] : nullptr;
    return i == 0 ? parms : nullptr;
}

namespace {

// An entry that is absent, or is not an integer after its references are followed, keeps the
// fallback.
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
    // An absent or null /Filter gives an empty list of steps rather than an error.
    if (!filter || filter->is_null())
        return steps;
    const Object* parms = follow(dict.find("DecodeParms"), lookup);
    auto params_for = [&](const Object* p) {
        FilterParams fp;
        // Each element is followed again because it may itself be a reference; anything that is
        // not a dictionary leaves every parameter at its default.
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
        steps.push_back(
            FilterStep{std::string(filter->as_name()), params_for(decode_parms_at(parms, 0))});
        return steps;
    }
    if (!filter->is_array())
        return std::nullopt;
    const Array& names = filter->as_array();
    for (size_t i = 0; i < names.size(); ++i) {
        const Object* n = follow(&names[i], lookup);
        // One element that is not a name makes the whole /Filter malformed, even if the other
        // elements are valid.
        if (!n || !n->is_name())
            return std::nullopt;
        steps.push_back(
            FilterStep{std::string(n->as_name()), params_for(decode_parms_at(parms, i))});
    }
    return steps;
}

}  // namespace

Expected<std::string, DecodeError> decode_with(const Stream& stream, uint64_t cap,
                                               const Lookup& lookup) {
    auto steps = filter_steps(stream.dict, lookup);
    // A malformed filter list reports Failed with the same text a decoder failure uses, so callers
    // see no difference between the two.
    if (!steps)
        return Unexpected(DecodeError{DecodeError::Kind::Failed, std::string(kDecodeFailureText)});
    DecodeOutput out = decode_filters(stream.data(), *steps, cap);
    switch (out.status) {
        case DecodeStatus::Ok:
            return std::move(out.data);
        // The cap error keeps its own kind, so callers can tell oversized output from corrupt
        // data.
        case DecodeStatus::CapExceeded:
            return Unexpected(
                DecodeError{DecodeError::Kind::CapExceeded, std::string(kDecodeFailureText)});
        case DecodeStatus::Failed:
            break;
    }
    return Unexpected(DecodeError{DecodeError::Kind::Failed, std::string(kDecodeFailureText)});
}

// The tasks run in parallel only when that is asked for and there is more than one; otherwise they
// run in index order on the calling thread.
void run_tasks(size_t count, bool parallel, const std::function<void(size_t)>& task) {
    if (parallel && count > 1) {
        detail::parallel_for(count, task);
    } else {
        for (size_t i = 0; i < count; ++i)
            task(i);
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Document

const Object* Document::find(ObjectRef ref) const {
    // This relies on objects_ being sorted by reference, which finish() ensures. lower_bound gives
    // the first entry not less than ref, so equality must still be checked.
    auto it = std::lower_bound(objects_.begin(), objects_.end(), ref,
                               [](const auto& e, ObjectRef r) { return e.first < r; });
    return it != objects_.end() && it->first == ref ? &it->second : nullptr;
}

// Only one level is followed: a reference to a reference returns the inner reference object, and
// an unknown reference gives null.
const Object* Document::follow(const Object& obj) const {
    return obj.is_ref() ? find(obj.as_ref()) : &obj;
}

// This relies on xref_ being sorted by number, the same assumption entry() makes about entries_,
// from which xref_ is copied.
const XrefEntry* Document::xref_entry(uint32_t number) const {
    auto it = std::lower_bound(xref_.begin(), xref_.end(), number,
                               [](const XrefEntry& e, uint32_t n) { return e.number < n; });
    return it != xref_.end() && it->number == number ? &*it : nullptr;
}

namespace {

// The observer is per thread: setting it on one thread has no effect on decodes made by other
// threads, such as parallel workers.
thread_local DecodeObserver decode_observer = nullptr;
thread_local void* decode_observer_context = nullptr;

}  // namespace

void set_decode_observer(DecodeObserver observer, void* context) {
    decode_observer = observer;
    decode_observer_context = context;
}

Expected<std::string, DecodeError> Document::decode(const Stream& stream, uint64_t cap) const {
    // The observer is called before decoding, so it sees streams whose decode then fails.
    if (decode_observer != nullptr)
        decode_observer(stream, decode_observer_context);
    // References inside /Filter and /DecodeParms are resolved through this document's own objects.
    return decode_with(stream, cap, [this](ObjectRef r) { return find(r); });
}

// ---------------------------------------------------------------------------
// Loader: the order of a load

void Loader::read_version() {
    // The %PDF- marker is searched for only in the first 1024 bytes, but the version may run past
    // them. "%PDF-1.7\n" gives "1.7"; without a marker the version stays unchanged.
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
    // When scanned_ holds offsets, they are looked up by object number alone and the generation is
    // not checked. Otherwise the xref entry must be in use and its generation must match.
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
    // An integer followed by another integer may be the start of "n g R". So "5 0 obj 12 0 R"
    // gives nothing rather than 12.
    if (next.type == TokenType::Integer)
        return std::nullopt;
    return value.integer;
}

Expected<void, LoadError> Loader::load_from_xref() {
    if (auto r = read_xref_chain(); !r)
        return r;
    // This lookup parses an object without a decryptor or a length resolver, and keeps the result
    // in side_objects_ so the returned pointer has an owner.
    setup_encryption([this](ObjectRef r) -> const Object* {
        // The encryption dictionary and /ID are read before anything else:
        // parse them on their own, undecrypted.
        const XrefEntry* e = entry(r.number);
        if (!e || e->type != XrefEntry::Type::InUse || e->generation != r.generation)
            return nullptr;
        detail::ParseIndirectOptions o;
        o.owner = owner_;
        o.budget = &memory_;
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
        // Only when streams are deferred are the numbers of object streams that hold compressed
        // entries gathered; they are then sorted and deduplicated.
        if (defer_streams_ && e.type == XrefEntry::Type::Compressed)
            object_stream_numbers_.push_back(e.stream_number);
    }
    std::sort(object_stream_numbers_.begin(), object_stream_numbers_.end());
    object_stream_numbers_.erase(
        std::unique(object_stream_numbers_.begin(), object_stream_numbers_.end()),
        object_stream_numbers_.end());
    // These are the sorted offsets of all in-use objects, used to bound each parse at the next
    // higher offset.
    std::vector<uint64_t> starts;
    starts.reserve(in_use.size());
    for (const XrefEntry* e : in_use)
        starts.push_back(e->offset);
    std::sort(starts.begin(), starts.end());
    std::vector<Parsed> direct(in_use.size());
    std::vector<std::optional<detail::ParseError>> failures(in_use.size());
    const bool par = parallel(in_use.size());
    detail::LengthResolver length = [this](ObjectRef r) { return resolve_length(r); };
    detail::StringDecryptor decryptor{security_ ? &*security_ : nullptr, {}};
    auto header_mismatch = [](ObjectRef found) {
        return detail::ParseError{detail::ParseError::Kind::Syntax,
                                  "object header " + ref_text(found) + " does not match"};
    };
    // Parses entry i; with `bounded`, its tokens must end before the next
    // entry's offset.
    auto parse_entry = [&](size_t i, bool bounded) {
        detail::ParseIndirectOptions o;
        o.owner = owner_;
        o.resolve_length = &length;
        o.endstreams = &endstreams_;
        o.budget = &memory_;
        const XrefEntry& e = *in_use[i];
        if (bounded) {
            // upper_bound finds the first offset strictly above this one, so entries sharing an
            // offset do not bound each other. With offsets 100, 250 and 400, the entry at 250
            // stops at 400, and the entry at 400 is unbounded.
            auto next = std::upper_bound(starts.begin(), starts.end(), e.offset);
            if (next != starts.end())
                o.limit = static_cast<size_t>(*next);
        }
        ObjectRef ref{e.number, e.generation};
        // An object is parsed plain when there is no security handler or when it is the encryption
        // dictionary itself.
        bool plain = !security_ || (encrypt_ref_ && *encrypt_ref_ == ref);
        o.decryptor = plain ? nullptr : &decryptor;
        // The failure slot is reset because the retry pass parses the same entry a second time.
        failures[i].reset();
        if (e.offset >= buf_.size()) {
            failures[i] = detail::ParseError{detail::ParseError::Kind::Syntax,
                                             std::string(detail::kOffsetBeyondTheEnd)};
            return;
        }
        // The header first: entries naming the offset of another object
        // (perhaps thousands of them, at one large object) fail without
        // parsing it.
        Lexer header(buf_, static_cast<size_t>(e.offset));
        const auto h = detail::parse_object_header(header);
        // A header that cannot be read is not a failure here: the full parse runs and reports its
        // own error.
        if (h && *h != ref) {
            failures[i] = header_mismatch(*h);
            return;
        }
        // Read once: the parse goes on after it.
        if (h)
            o.header = detail::ReadHeader{*h, header.pos()};
        auto p = detail::parse_indirect_object(buf_, static_cast<size_t>(e.offset), o);
        if (p && !plain && is_xref_stream(p->object)) {
            // Cross-reference streams, dictionary included, are not encrypted.
            o.decryptor = nullptr;
            plain = true;
            // The second parse repeats the first without a decryptor, so the cross-reference
            // stream's dictionary and data stay unchanged.
            p = detail::parse_indirect_object(buf_, static_cast<size_t>(e.offset), o);
        }
        if (!p) {
            failures[i] = std::move(p.error());
            return;
        }
        if (p->ref != ref) {
            failures[i] = header_mismatch(p->ref);
            return;
        }
        direct[i] =
            Parsed{ref, e.offset, plain ? std::move(p->object) : decrypt_parsed(p->object, ref)};
    };
    // This is ceiling division, so a partial last chunk is included. Each task writes only its own
    // indices of direct and failures.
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
    // Ties on offset are broken by object number, so the reported failure does not depend on task
    // scheduling.
    std::sort(failed.begin(), failed.end(), [&](size_t a, size_t b) {
        return std::make_pair(in_use[a]->offset, in_use[a]->number) <
               std::make_pair(in_use[b]->offset, in_use[b]->number);
    });
    // Objects beyond the memory budget end the load: no other reading of them is smaller.
    const auto over_budget = [&](size_t i) {
        return failures[i] && failures[i]->kind == detail::ParseError::Kind::BudgetExceeded;
    };
    // A budget failure anywhere ends the load before any retry, since an unbounded reparse could
    // only use more memory.
    if (std::any_of(failed.begin(), failed.end(), over_budget))
        return Unexpected(decode_limit_error());
    std::optional<size_t> worst;
    size_t retries = 0;
    for (size_t i : failed) {
        // After kMaxRetries attempts, a failure is kept as its bounded parse left it.
        if (retries++ < kMaxRetries)
            parse_entry(i, false);
        if (over_budget(i))
            return Unexpected(decode_limit_error());
        // The first object still failing in offset order is reported; the failures after it are
        // not retried.
        if (failures[i]) {
            worst = i;
            break;
        }
    }
    if (worst) {
        const XrefEntry& e = *in_use[*worst];
        ObjectRef ref{e.number, e.generation};
        // A nesting-limit error keeps its own kind; every other parse error becomes an invalid
        // indirect object.
        const LoadError::Kind kind =
            failures[*worst]->kind == detail::ParseError::Kind::NestingLimit
                ? LoadError::Kind::NestingLimit
                : LoadError::Kind::InvalidIndirectObject;
        return Unexpected(object_error(kind, ref, e.offset, failures[*worst]->text));
    }
    std::vector<Parsed> compressed;
    if (auto r = load_object_streams(direct, /*strict=*/true, compressed); !r)
        return r;
    // Deferred decryption runs before the compressed objects are merged into the list.
    decrypt_deferred(direct, compressed);
    for (auto& p : compressed)
        direct.push_back(std::move(p));
    // A cross-reference stream is added here only when its number has no entry or a free entry.
    for (auto& p : xref_streams_) {
        const XrefEntry* e = entry(p.ref.number);
        if (!e || e->type == XrefEntry::Type::Free)
            direct.push_back(std::move(p));
    }
    // The document keeps a copy of the entries, which xref_entry searches.
    doc_->xref_ = entries_;
    finish(direct);
    return {};
}

void Loader::finish(std::vector<Parsed>& objects) {
    std::sort(objects.begin(), objects.end(),
              [](const Parsed& a, const Parsed& b) { return a.ref < b.ref; });
    doc_->objects_.clear();
    doc_->objects_.reserve(objects.size());
    for (auto& p : objects) {
        // After the sort, equal references are adjacent, so this keeps one object per reference.
        if (!doc_->objects_.empty() && doc_->objects_.back().first == p.ref)
            continue;
        doc_->objects_.emplace_back(p.ref, std::move(p.object));
    }
    // Once the objects are decrypted, /Encrypt is removed from the trailer.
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
        // An error from reconstruction replaces the original xref error.
        if (auto rr = reconstruct(); !rr)
            return Unexpected(std::move(rr).error());
    }
    return std::shared_ptr<const Document>(std::move(doc_));
}

Expected<std::shared_ptr<const Document>, LoadError> load(std::string_view bytes,
                                                          const LoadOptions& options) {
    // Each load uses a fresh loader, whose run() hands its document to the caller.
    Loader loader(bytes, options);
    return loader.run();
}

}  // namespace dorv::pdf
