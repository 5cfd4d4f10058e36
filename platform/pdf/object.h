// The PDF object model: the ten kinds of objects a PDF file is made of.
//
// Objects are immutable once built and cheap to copy: scalars live inline, and
// names, strings, arrays, dictionaries and streams sit behind a shared pointer
// to an immutable payload, so copying an Object never copies bytes or elements.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv::pdf {

enum class ObjectKind : uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    Name,
    String,
    Array,
    Dictionary,
    Stream,
    Reference
};

// Arrays and dictionaries nest at most this many levels within one object. The object
// reader refuses a deeper object; every other reader of PDF values (the validator's raw
// scan) keeps to the same bound, so that no object one of them takes is one another
// drops unseen.
inline constexpr std::size_t kMaxObjectNesting = 500;

// The identity of an indirect object; ordered by number, then generation.
struct ObjectRef {
    uint32_t number = 0;
    uint16_t generation = 0;

    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
    friend auto operator<=>(const ObjectRef&, const ObjectRef&) = default;
};

class Object;
class Dictionary;
struct Stream;
using Array = std::vector<Object>;

class Object {
  public:
    // A null object.
    Object() = default;

    static Object null() { return Object(); }
    static Object boolean(bool value) {
        Object o;
        o.head_.scalar.kind = ObjectKind::Boolean;
        o.head_.scalar.value.b = value;
        return o;
    }
    static Object integer(int64_t value) {
        Object o;
        o.head_.scalar.kind = ObjectKind::Integer;
        o.head_.scalar.value.i = value;
        return o;
    }
    static Object real(float value) {
        Object o;
        o.head_.scalar.kind = ObjectKind::Real;
        o.head_.scalar.value.r = value;
        return o;
    }
    // Name bytes with #xx escapes already decoded, without the leading '/'.
    static Object name(std::string_view bytes);
    // String bytes after escape or hex decoding (and decryption).
    static Object string(std::string_view bytes);
    static Object array(Array elements);
    static Object dictionary(Dictionary dict);
    static Object stream(Stream stream);
    static Object reference(ObjectRef ref) {
        Object o;
        o.head_.scalar.kind = ObjectKind::Reference;
        o.head_.scalar.value.ref = ref;
        return o;
    }

    ObjectKind kind() const { return head_.scalar.kind; }
    bool is_null() const { return kind() == ObjectKind::Null; }
    bool is_bool() const { return kind() == ObjectKind::Boolean; }
    bool is_int() const { return kind() == ObjectKind::Integer; }
    bool is_real() const { return kind() == ObjectKind::Real; }
    // Integer or Real.
    bool is_number() const { return is_int() || is_real(); }
    bool is_name() const { return kind() == ObjectKind::Name; }
    bool is_string() const { return kind() == ObjectKind::String; }
    bool is_array() const { return kind() == ObjectKind::Array; }
    bool is_dict() const { return kind() == ObjectKind::Dictionary; }
    bool is_stream() const { return kind() == ObjectKind::Stream; }
    bool is_ref() const { return kind() == ObjectKind::Reference; }

    // Typed accessors. Each is total: on an object of another kind it gives the
    // empty value of its type (false, 0, 0.0f, "", an empty array, dictionary
    // or stream, reference 0 0), so check kind() first where it matters.
    bool as_bool() const { return is_bool() && head_.scalar.value.b; }
    int64_t as_int() const { return is_int() ? head_.scalar.value.i : 0; }
    float as_real() const { return is_real() ? head_.scalar.value.r : 0.0f; }
    // Integer or Real as a double; 0 for other kinds.
    double as_number() const;
    std::string_view as_name() const;
    std::string_view as_string() const;
    const Array& as_array() const;
    const Dictionary& as_dict() const;
    const Stream& as_stream() const;
    ObjectRef as_ref() const { return is_ref() ? head_.scalar.value.ref : ObjectRef{}; }

    // The dictionary of a Dictionary or of a Stream; nullptr for other kinds.
    const Dictionary* dictionary_based() const;

    // The dictionary of a Dictionary object, moved out when no other object
    // shares it and copied when one does; an empty dictionary for other kinds.
    // This object is left null.
    Dictionary take_dictionary() &&;

    // Equality by kind and value: Integer 1 differs from Real 1.0. Arrays and
    // dictionaries compare element by element (dictionaries in order), streams
    // by dictionary and data bytes (not by where the data was found).
    friend bool operator==(const Object& a, const Object& b);

  private:
    static Object text(ObjectKind kind, std::string_view bytes);
    std::string_view text_bytes() const;

    // Names and strings of up to this many bytes are kept inline.
    static constexpr size_t kInlineBytes = 14;
    union Scalar {
        bool b;
        int64_t i;
        float r;
        ObjectRef ref;
    };
    // Both members start with the kind, which may be read through either.
    union Head {
        struct {
            ObjectKind kind;
            Scalar value;
        } scalar;
        struct {
            ObjectKind kind;
            uint8_t size;
            char bytes[kInlineBytes];
        } text;
    } head_{{ObjectKind::Null, {}}};
    // The bytes of longer names and strings (their size in the head's scalar, as an
    // integer), in one allocation with the count; Array, Dictionary or Stream.
    std::shared_ptr<const void> payload_;
};

// A dictionary: keys (name bytes without '/') in insertion order, looked up by
// exact key bytes. A key whose value is a direct null stays present. Setting a
// key that is already present keeps its first position and takes the new value.
class Dictionary {
  public:
    using Entry = std::pair<std::string, Object>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary();
    // From entries in order; duplicate keys as with set().
    explicit Dictionary(std::vector<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();

    // Inserts or replaces (see above).
    void set(std::string key, Object value);
    // Removes the key if present (keeping the order of the others).
    void erase(std::string_view key);

    const Object* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value of `key`, or a null object when absent.
    const Object& get(std::string_view key) const;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // The object type: /Type when it is a direct name; otherwise "Linearized"
    // when the dictionary holds /Linearized; otherwise nothing.
    std::optional<std::string_view> type_name() const;

    friend bool operator==(const Dictionary& a, const Dictionary& b);

  private:
    struct Index;
    void rebuild_index();

    std::vector<Entry> entries_;
    // Built only for large dictionaries, so lookups stay fast without costing
    // small dictionaries anything.
    std::unique_ptr<Index> index_;
};

// A stream: its dictionary, its data as stored in the file (after decryption,
// before any filter), and the absolute offset in the loaded bytes at which that
// data starts (absent when the reader did not find it in the bytes, e.g. for
// streams it built itself).
struct Stream {
    Dictionary dict;
    std::optional<uint64_t> data_offset;

    Stream() = default;
    Stream(Dictionary d, std::string bytes, std::optional<uint64_t> offset = std::nullopt);
    // Data that lives inside `owner` (no copy).
    Stream(Dictionary d, std::shared_ptr<const void> owner, std::string_view bytes,
           std::optional<uint64_t> offset);

    std::string_view data() const { return data_; }

  private:
    std::shared_ptr<const void> owner_;
    std::string_view data_;
};

}  // namespace dorv::pdf
