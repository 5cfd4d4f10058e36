// Decryption while loading: the security handler from the encryption
// dictionary, strings decrypted as objects are parsed, and streams decrypted
// on parse or, when embedded files take their own crypt filter, once every
// object is known.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/pdf/loader.h"

namespace dorv::pdf {

// The loader's own helpers (loader.h).
using namespace detail;

namespace {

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
        // A Crypt filter whose parameters give no /Name selects "Identity". That differs from the
        // empty result, which means the stream names no Crypt filter at all.
        return "Identity";
    };
    if (!filter)
        return {};
    // A single filter name pairs with the first parameters entry. In an array, the first "Crypt"
    // entry pairs with the parameters at its own index, so /Filter [/FlateDecode /Crypt] reads the
    // parameters at index 1.
    if (filter->is_name() && filter->as_name() == "Crypt") {
        return name_of(decode_parms_at(parms, 0));
    }
    if (filter->is_array()) {
        const Array& a = filter->as_array();
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].is_name() && a[i].as_name() == "Crypt") {
                return name_of(decode_parms_at(parms, i));
            }
        }
    }
    return {};
}

// Every entry is first followed through `lookup`, so indirect values count. A missing or wrongly
// typed entry falls back: V, R and P to 0, Length to 40 bits, and the strings to empty.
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
    // When /EncryptMetadata is absent or not a boolean, the EncryptionParams default is kept.
    if (const Object* em = get("EncryptMetadata"); em && em->is_bool()) {
        p.encrypt_metadata = em->as_bool();
    }
    if (const Object* cf = get("CF"); cf && cf->is_dict()) {
        for (const auto& [name, value] : cf->as_dict()) {
            const Object* v = follow(&value, lookup);
            if (!v || !v->is_dict())
                continue;
            const Object* cfm = follow(v->as_dict().find("CFM"), lookup);
            // A crypt filter without a /CFM name is recorded with the method "None". Its length is
            // recorded only when /Length is an integer, so filters can appear in the methods map
            // but not in the lengths map.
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

// Nothing is set up when the trailer has no /Encrypt or it is null. When /Encrypt is a reference,
// that reference is kept even if it does not resolve to a dictionary.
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
    // The handler is opened with the first /ID string, or with an empty one when the trailer gives
    // none.
    if (const Object* ids = follow(doc_->trailer_.find("ID"), lookup);
        ids && ids->is_array() && !ids->as_array().empty()) {
        const Object* first = follow(&ids->as_array()[0], lookup);
        if (first && first->is_string())
            id = std::string(first->as_string());
    }
    security_ = SecurityHandler::open(encryption_params(dict->as_dict(), lookup), id);
    // When the handler cannot be opened, `security_` stays empty, the document is not marked
    // decrypted, and the decrypt methods below return objects as stored.
    if (!security_)
        return;
    doc_->decrypted_ = true;
    // Streams are deferred only when embedded files use a different method. Which streams are
    // embedded files is known only once every object is parsed.
    defer_streams_ = security_->embedded_files_differ();
    doc_->encryption_id_ = encrypt_ref_;
    doc_->permissions_ = security_->permissions();
}

// Cross-reference streams are never decrypted, and metadata streams are left as stored when the
// handler says metadata is not encrypted. A stream counts as an embedded file by the caller's flag
// or by its /Type.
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
    // Only the data is replaced. The dictionary and the data offset are kept as parsed.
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
    // Direct objects are entered first, and emplace keeps the first entry for a reference. So a
    // direct object wins over a compressed object with the same reference.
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
            // Each value is pushed before the key is checked, so dictionaries nested under /EF are
            // searched too.
            stack.push_back(&value);
            if (key != "EF")
                continue;
            const Object* ef = &value;
            // An indirect /EF is resolved one level, through the parsed objects. Only file values
            // given as references are recorded, since only those are separate stream objects.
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
    // Chunks are rounded up: with 10 objects and a chunk size of 4 there are 3 chunks, covering
    // 0–3, 4–7 and 8–9. Each task writes only the elements of its own chunk.
    const size_t chunks = (direct.size() + kChunk - 1) / kChunk;
    run_tasks(chunks, parallel(direct.size()), [&](size_t c) {
        for (size_t i = c * kChunk; i < std::min(direct.size(), (c + 1) * kChunk); ++i) {
            Parsed& p = direct[i];
            // These are the streams decrypt_parsed left encrypted. The encryption dictionary's own
            // object is skipped even when it is a stream.
            if (p.object.is_stream() && !decrypted_on_parse(p.object, p.ref) &&
                !(encrypt_ref_ && *encrypt_ref_ == p.ref)) {
                p.object = decrypt_stream_object(p.object, p.ref, embedded.count(p.ref) != 0);
            }
        }
    });
}

}  // namespace dorv::pdf
