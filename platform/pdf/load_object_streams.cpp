// Objects compressed in object streams: each stream decoded once, its pairs
// of object numbers and offsets read, and its objects parsed.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/pdf/loader.h"

namespace dorv::pdf {

// The loader's own helpers (loader.h).
using namespace detail;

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
    // Streams that decode to more than kSharedDecodeBytes are read afterwards, one at a
    // time on this thread: many at once on the workers would each hold a stream's worth
    // of decoded data and objects (and leave it in that worker's heap when freed).
    std::vector<char> large(streams.size(), 0);
    const auto read_stream = [&](size_t k, bool on_worker) {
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
        const bool bounded = on_worker && opt_.max_decoded_stream_size > kSharedDecodeBytes;
        auto data =
            decode_with(s, bounded ? kSharedDecodeBytes : opt_.max_decoded_stream_size, lookup);
        if (!data) {
            if (bounded && data.error().kind == DecodeError::Kind::CapExceeded) {
                large[k] = 1;
                return;
            }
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
        // The decoded data counts beside the objects built from it while they are read.
        memory_.add(bytes->size());
        const struct Release {
            detail::ObjectBudget& memory;
            uint64_t bytes;
            ~Release() { memory.refund(bytes); }
        } release{memory_, bytes->size()};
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
        std::unordered_map<uint64_t, Expected<Object, detail::ParseError>> parsed_at;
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
                it = parsed_at.emplace(at, detail::parse_object(lx, nullptr, &memory_)).first;
            }
            const auto& obj = it->second;
            if (!obj && obj.error().kind == detail::ParseError::Kind::BudgetExceeded) {
                res.error = decode_limit_error();
                return;
            }
            if (!obj && obj.error().kind == detail::ParseError::Kind::NestingLimit) {
                // Never left out, strict or not (see LoadError::Kind::NestingLimit).
                res.error =
                    LoadError{LoadError::Kind::NestingLimit,
                              "object stream " + std::to_string(sp.ref.number) + ": object " +
                                  std::to_string(num) + ": " + obj.error().text,
                              ObjectRef{num, 0}, sp.offset};
                return;
            }
            if (!obj) {
                if (strict)
                    return fail("object " + std::to_string(num) + ": " + obj.error().text);
                continue;
            }
            res.objects.push_back(Parsed{ObjectRef{num, 0}, sp.offset, *obj, sp.ref.number});
        }
    };
    const bool par = parallel(std::max(total, streams.size() * 16));
    run_tasks(streams.size(), par, [&](size_t k) { read_stream(k, par); });
    for (size_t k = 0; k < streams.size(); ++k) {
        if (large[k])
            read_stream(k, false);
    }
    // Object streams of a document that could not be decrypted are unreadable;
    // their objects are then absent rather than making the load fail.
    const Object* enc = doc_->trailer_.find("Encrypt");
    const bool undecryptable = enc && !enc->is_null() && !doc_->decrypted_;
    for (auto& r : results) {
        if (r.error) {
            if (r.error->kind == LoadError::Kind::DecodeLimit ||
                r.error->kind == LoadError::Kind::NestingLimit || (strict && !undecryptable)) {
                return Unexpected(std::move(*r.error));
            }
            continue;
        }
        for (auto& p : r.objects)
            out.push_back(std::move(p));
    }
    return {};
}

}  // namespace dorv::pdf
