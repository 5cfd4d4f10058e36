// Lenient recovery when the cross-reference data cannot be read: the objects
// are found by their headers.
#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pdf/lex.h"
#include "platform/pdf/loader.h"

namespace dorv::pdf {

// The loader's own helpers (loader.h).
using namespace detail;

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
    memory_.reset();

    struct Candidate {
        ObjectRef ref;
        size_t offset;
    };
    std::vector<Candidate> candidates;
    std::vector<size_t> trailers;
    for (size_t p = detail::find_bytes(buf_, "obj", 0); p != std::string_view::npos;
         p = detail::find_bytes(buf_, "obj", p + 3)) {
        const size_t start = lex::object_header_start(buf_, p);
        if (start == std::string_view::npos)
            continue;
        Lexer lx(buf_, start);
        if (auto ref = detail::parse_object_header(lx); ref && lx.pos() == p + 3) {
            candidates.push_back(Candidate{*ref, start});
        }
    }
    auto regular_at = [&](size_t i) {
        return i < buf_.size() && lex::is_regular(static_cast<unsigned char>(buf_[i]));
    };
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
    // Candidates that failed on the nesting bound (not on their syntax).
    std::vector<char> too_deep(candidates.size(), 0);
    // Set when a candidate ran over the memory budget, which ends the load.
    std::atomic<bool> over_budget{false};
    auto parse_all = [&](const detail::StringDecryptor* dec, const std::vector<size_t>& which) {
        const size_t chunks = (which.size() + kChunk - 1) / kChunk;
        run_tasks(chunks, parallel(which.size()), [&](size_t c) {
            detail::ParseIndirectOptions o;
            o.owner = owner_;
            o.resolve_length = &length;
            o.endstreams = &endstreams_;
            o.budget = &memory_;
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
                too_deep[i] = !p && p.error().kind == detail::ParseError::Kind::NestingLimit;
                if (!p && p.error().kind == detail::ParseError::Kind::BudgetExceeded)
                    over_budget = true;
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
    if (over_budget)
        return Unexpected(decode_limit_error());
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
    if (over_budget)
        return Unexpected(decode_limit_error());

    // Keep candidates outside the data of streams kept before them; the last
    // kept candidate of each number wins.
    std::vector<size_t> kept;
    size_t covered = 0;
    std::unordered_map<uint32_t, size_t> winner;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // An object refused for its nesting is not left out as unreadable: the
        // document would read as if it had never held it.
        if (too_deep[i] && candidates[i].offset >= covered) {
            return Unexpected(detail::object_error(LoadError::Kind::NestingLimit, candidates[i].ref,
                                                   candidates[i].offset,
                                                   detail::too_deeply_nested().text));
        }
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
        auto d = detail::parse_object(lx, nullptr, &memory_);
        if (!d && d.error().kind == detail::ParseError::Kind::BudgetExceeded)
            return Unexpected(decode_limit_error());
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
        if (over_budget)
            return Unexpected(decode_limit_error());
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

}  // namespace dorv::pdf
