/*
 * Implements the PDF object model. Object keeps its kind and any scalar inline, and keeps names
 * and strings of up to kInlineBytes bytes inline too; longer text, arrays, dictionaries and
 * streams sit behind payload_, and the kind says how that pointer is cast. Dictionary keeps its
 * entries in insertion order in a vector and searches them linearly until it has more than
 * kIndexThreshold entries; past that it uses a hash index of string_views into the entries' own
 * keys, which must be rebuilt whenever the vector may move those keys. Stream pairs a dictionary
 * with a view of its data, kept alive by an owner pointer that holds either its own string or the
 * caller's buffer.
 */
#include "platform/pdf/object.h"

#include <cstring>
#include <unordered_map>

namespace dorv::pdf {

namespace {

// Function-local statics give the total accessors a lasting reference to return for objects of
// another kind; each is built once and shared by all callers.
const Array& empty_array() {
    static const Array a;
    return a;
}
const Dictionary& empty_dictionary() {
    static const Dictionary d;
    return d;
}
const Stream& empty_stream() {
    static const Stream s;
    return s;
}

}  // namespace

Object Object::text(ObjectKind kind, std::string_view bytes) {
    Object o;
    // Example: a 14-byte name fits inline (kInlineBytes is 14), while a 15-byte one goes to the
    // heap, with its length stored in scalar.value.i for text_bytes to read back.
    if (bytes.size() <= kInlineBytes) {
        o.head_.text.kind = kind;
        o.head_.text.size = static_cast<uint8_t>(bytes.size());
        std::memcpy(o.head_.text.bytes, bytes.data(), bytes.size());
    } else {
        o.head_.scalar.kind = kind;
        o.head_.scalar.value.i = static_cast<int64_t>(bytes.size());
        // The buffer is not zeroed first, because memcpy fills every byte of it.
        auto chars = std::make_shared_for_overwrite<char[]>(bytes.size());
        std::memcpy(chars.get(), bytes.data(), bytes.size());
        o.payload_ = std::move(chars);
    }
    return o;
}

Object Object::name(std::string_view bytes) {
    return text(ObjectKind::Name, bytes);
}

Object Object::string(std::string_view bytes) {
    return text(ObjectKind::String, bytes);
}

Object Object::array(Array elements) {
    Object o;
    o.head_.scalar.kind = ObjectKind::Array;
    o.payload_ = std::make_shared<const Array>(std::move(elements));
    return o;
}

Object Object::dictionary(Dictionary dict) {
    Object o;
    o.head_.scalar.kind = ObjectKind::Dictionary;
    // Not const itself, so that take_dictionary() may move from it.
    o.payload_ = std::make_shared<Dictionary>(std::move(dict));
    return o;
}

Object Object::stream(Stream stream) {
    Object o;
    o.head_.scalar.kind = ObjectKind::Stream;
    o.payload_ = std::make_shared<const Stream>(std::move(stream));
    return o;
}

double Object::as_number() const {
    if (is_int())
        return static_cast<double>(head_.scalar.value.i);
    if (is_real())
        return head_.scalar.value.r;
    return 0.0;
}

std::string_view Object::text_bytes() const {
    // For names and strings, a non-null payload_ means out-of-line text, whose length is held in
    // scalar.value.i; otherwise the inline size byte gives the length.
    if (payload_) {
        return std::string_view(static_cast<const char*>(payload_.get()),
                                static_cast<size_t>(head_.scalar.value.i));
    }
    return std::string_view(head_.text.bytes, head_.text.size);
}

std::string_view Object::as_name() const {
    return is_name() ? text_bytes() : std::string_view();
}

std::string_view Object::as_string() const {
    return is_string() ? text_bytes() : std::string_view();
}

const Array& Object::as_array() const {
    return is_array() ? *static_cast<const Array*>(payload_.get()) : empty_array();
}

const Dictionary& Object::as_dict() const {
    return is_dict() ? *static_cast<const Dictionary*>(payload_.get()) : empty_dictionary();
}

const Stream& Object::as_stream() const {
    return is_stream() ? *static_cast<const Stream*>(payload_.get()) : empty_stream();
}

const Dictionary* Object::dictionary_based() const {
    if (is_dict())
        return static_cast<const Dictionary*>(payload_.get());
    if (is_stream())
        return &static_cast<const Stream*>(payload_.get())->dict;
    return nullptr;
}

Dictionary Object::take_dictionary() && {
    Dictionary taken;
    if (is_dict()) {
        // Another Object may share this payload, since copies share it; moving out then would
        // empty the dictionary those copies see, so the data is moved only when use_count is 1.
        if (payload_.use_count() == 1) {
            taken = std::move(*static_cast<Dictionary*>(const_cast<void*>(payload_.get())));
        } else {
            taken = as_dict();
        }
    }
    *this = Object();
    return taken;
}

bool operator==(const Object& a, const Object& b) {
    if (a.kind() != b.kind())
        return false;
    const auto& x = a.head_.scalar.value;
    const auto& y = b.head_.scalar.value;
    switch (a.kind()) {
        case ObjectKind::Null:
            return true;
        case ObjectKind::Boolean:
            return x.b == y.b;
        case ObjectKind::Integer:
            return x.i == y.i;
        case ObjectKind::Real:
            return x.r == y.r;
        case ObjectKind::Reference:
            return x.ref == y.ref;
        case ObjectKind::Name:
        case ObjectKind::String:
            return a.text_bytes() == b.text_bytes();
        case ObjectKind::Array:
            // Depth is bounded by the parser's nesting limit.
            return a.payload_ == b.payload_ || a.as_array() == b.as_array();
        case ObjectKind::Dictionary:
            return a.payload_ == b.payload_ || a.as_dict() == b.as_dict();
        case ObjectKind::Stream: {
            // Two objects sharing one payload are equal without a byte comparison; otherwise data
            // bytes and dictionary decide, and data_offset is ignored.
            if (a.payload_ == b.payload_)
                return true;
            const Stream& sa = a.as_stream();
            const Stream& sb = b.as_stream();
            return sa.data() == sb.data() && sa.dict == sb.dict;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Dictionary

namespace {
// Dictionaries up to this size are searched linearly; larger ones get a hash
// index so that building and looking up stay linear overall.
constexpr size_t kIndexThreshold = 16;
}  // namespace

struct Dictionary::Index {
    std::unordered_map<std::string_view, size_t> positions;
};

namespace {

// Whether two of the (few) entries share a key. A signature per key (its size and
// last byte) rules out most pairs without comparing them.
bool has_duplicate_keys(const std::vector<Dictionary::Entry>& entries) {
    // Each key sets one of 64 bits: (size * 7 + last byte) & 63. Example: "Type" gives 4 * 7 + 101
    // = 129, so bit 1. Earlier keys are compared only when that bit was already set, and callers
    // pass at most kIndexThreshold entries, so the worst case stays small.
    uint64_t seen = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& key = entries[i].first;
        const size_t last = key.empty() ? 0 : static_cast<unsigned char>(key.back());
        const uint64_t bit = uint64_t{1} << ((key.size() * 7 + last) & 63);
        if ((seen & bit) != 0) {
            for (size_t j = 0; j < i; ++j) {
                if (entries[j].first == key)
                    return true;
            }
        }
        seen |= bit;
    }
    return false;
}

}  // namespace

// Up to 16 entries with no duplicate key are adopted as they are; otherwise each entry goes
// through set, so a repeated key keeps its first position and takes the last value, and more than
// 16 entries build the index.
Dictionary::Dictionary(std::vector<Entry> entries) {
    if (entries.size() <= kIndexThreshold) {
        if (!has_duplicate_keys(entries)) {
            entries_ = std::move(entries);
            return;
        }
    }
    entries_.reserve(entries.size());
    for (auto& e : entries)
        set(std::move(e.first), std::move(e.second));
}

// The other dictionary's index cannot be shared, because its views point into the other's key
// strings; it is rebuilt over the copied keys.
Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_) {
    if (other.index_)
        rebuild_index();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        index_.reset();
        if (other.index_)
            rebuild_index();
    }
    return *this;
}

// A defaulted move transfers the vector's buffer, so the key bytes stay where they were and the
// moved index stays valid.
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;
Dictionary::Dictionary() = default;

void Dictionary::rebuild_index() {
    // The keys' bytes live in the entries; the index is rebuilt whenever the
    // vector may have moved them (growth, copy, erase).
    index_ = std::make_unique<Index>();
    // Reserving for the vector's capacity lets set add entries up to that capacity without growing
    // the table.
    index_->positions.reserve(entries_.capacity());
    for (size_t i = 0; i < entries_.size(); ++i) {
        index_->positions.emplace(std::string_view(entries_[i].first), i);
    }
}

void Dictionary::set(std::string key, Object value) {
    if (index_) {
        auto it = index_->positions.find(key);
        if (it != index_->positions.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
    } else {
        for (auto& e : entries_) {
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        }
    }
    // The check comes before emplace_back: growth reallocates, which can relocate short keys
    // stored inline in their strings, so every view must be rebuilt. Example: the 17th entry
    // creates the index for the first time.
    const bool grows = entries_.size() == entries_.capacity();
    entries_.emplace_back(std::move(key), std::move(value));
    if (entries_.size() > kIndexThreshold) {
        if (!index_ || grows) {
            rebuild_index();
        } else {
            index_->positions.emplace(std::string_view(entries_.back().first), entries_.size() - 1);
        }
    }
}

void Dictionary::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            // Erasing shifts every later entry's position, so the index is dropped and rebuilt
            // only while the dictionary still has more than 16 entries.
            entries_.erase(it);
            index_.reset();
            if (entries_.size() > kIndexThreshold)
                rebuild_index();
            return;
        }
    }
}

const Object* Dictionary::find(std::string_view key) const {
    if (index_) {
        auto it = index_->positions.find(key);
        return it == index_->positions.end() ? nullptr : &entries_[it->second].second;
    }
    // The size and the first byte rule out most keys without a byte comparison.
    for (const auto& e : entries_) {
        if (e.first.size() == key.size() && (key.empty() || e.first.front() == key.front()) &&
            e.first == key) {
            return &e.second;
        }
    }
    return nullptr;
}

const Object& Dictionary::get(std::string_view key) const {
    static const Object null_object;
    const Object* o = find(key);
    return o ? *o : null_object;
}

std::optional<std::string_view> Dictionary::type_name() const {
    // A /Type that is not a direct name (a reference, say) falls through to the /Linearized check
    // as if absent.
    if (const Object* t = find("Type"); t && t->is_name())
        return t->as_name();
    if (contains("Linearized"))
        return std::string_view("Linearized");
    return std::nullopt;
}

// Entries compare in order, so the same keys and values inserted in another order compare unequal.
bool operator==(const Dictionary& a, const Dictionary& b) {
    return a.entries_ == b.entries_;
}

// ---------------------------------------------------------------------------
// Stream

Stream::Stream(Dictionary d, std::string bytes, std::optional<uint64_t> offset)
    : dict(std::move(d)), data_offset(offset) {
    // The string's bytes live in the shared allocation; data_ views them and owner_ keeps them
    // alive, and moving the shared_ptr does not move the string.
    auto owned = std::make_shared<const std::string>(std::move(bytes));
    data_ = *owned;
    owner_ = std::move(owned);
}

// No copy is made: the caller's owner must keep `bytes` valid for the stream's whole life.
Stream::Stream(Dictionary d, std::shared_ptr<const void> owner, std::string_view bytes,
               std::optional<uint64_t> offset)
    : dict(std::move(d)), data_offset(offset), owner_(std::move(owner)), data_(bytes) {}

}  // namespace dorv::pdf
