// Internal to the document loader, whose parts live in document.cpp (the
// order of a load, the object map), load_xref.cpp (cross-reference tables,
// streams and the /Prev chain), load_object_streams.cpp,
// load_decryption.cpp and load_reconstruct.cpp (lenient recovery).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/filters.h"
#include "platform/pdf/parser.h"
#include "platform/pdf/security.h"

namespace dorv::pdf {

namespace detail {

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
// The objects a load builds may take LoadOptions::object_memory_floor and this many
// times the input size.
constexpr uint64_t kObjectMemoryFactor = 16;
// Object streams decoding to more than this are read one at a time (see
// load_object_streams); smaller ones, the usual kind, on the workers.
constexpr uint64_t kSharedDecodeBytes = uint64_t{1} << 20;
// Cross-reference entries a document may have: PDF's own limit on object
// numbers (8,388,607) plus the entry of object 0. Data claiming more is broken;
// the bound keeps hostile /Index counts (one compressed byte can stand for
// thousands of entries) and long /Prev chains from claiming memory without end.
constexpr size_t kMaxXrefEntries = size_t{1} << 23;
// The entries of a /Prev chain are merged (newest wins) once this many have
// been gathered, and again each time their number doubles.
constexpr size_t kXrefMergeMin = size_t{1} << 20;

// Resolves references one hop through a lookup (document map or loader state).
using Lookup = std::function<const Object*(ObjectRef)>;

LoadError other_error(std::string text);
LoadError decode_limit_error();
std::string ref_text(ObjectRef r);
// "invalid indirect object {n g} at offset {offset}: {why}", about `ref` at `offset`.
LoadError object_error(LoadError::Kind kind, ObjectRef ref, uint64_t offset,
                       const std::string& why);
// Follows references a few hops through `lookup`; null when the chain does
// not end in an object.
const Object* follow(const Object* o, const Lookup& lookup);
// Decodes a stream's data through its filters, resolving references in its
// filter parameters through `lookup`.
Expected<std::string, DecodeError> decode_with(const Stream& stream, uint64_t cap,
                                               const Lookup& lookup);
// The /DecodeParms entry of the filter at `i` in a /Filter list (a single
// filter is at 0): an array's element, or for the first filter a value that
// is no array; null when there is none.
const Object* decode_parms_at(const Object* parms, size_t i);
// Runs task(0) ... task(count - 1), on the worker pool when `parallel`.
void run_tasks(size_t count, bool parallel, const std::function<void(size_t)>& task);

struct ObjectRefHash {
    size_t operator()(ObjectRef r) const {
        return std::hash<uint64_t>()(uint64_t{r.number} << 16 | r.generation);
    }
};

inline bool is_xref_stream(const Object& o) {
    return o.is_stream() && o.as_stream().dict.type_name() == "XRef";
}

}  // namespace detail

class Loader {
  public:
    Loader(std::string_view input, const LoadOptions& options)
        : owner_(options.bytes_owner ? options.bytes_owner
                                     : std::make_shared<const std::string>(input)),
          buf_(options.bytes_owner
                   ? input
                   : std::string_view(*static_cast<const std::string*>(owner_.get()))),
          opt_(options),
          memory_(options.object_memory_floor + detail::kObjectMemoryFactor * buf_.size()) {}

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
    void setup_encryption(const detail::Lookup& lookup);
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
        const uint64_t budget = std::max<uint64_t>(detail::kDecodedBudgetFloor,
                                                   detail::kDecodedBudgetFactor * buf_.size());
        return decoded_total_.fetch_add(bytes) + bytes <= budget;
    }
    std::optional<int64_t> resolve_length(ObjectRef ref) const;
    bool parallel(size_t objects) const {
        return opt_.use_worker_pool && buf_.size() >= detail::kParallelMinBytes &&
               objects >= detail::kParallelMinObjects;
    }
    void finish(std::vector<Parsed>& objects);

    // The bytes: the caller's (LoadOptions::bytes_owner) or a copy.
    std::shared_ptr<const void> owner_;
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
    // The memory of the objects built (see LoadOptions::object_memory_floor); every
    // parse of the load charges it.
    detail::ObjectBudget memory_;
};

}  // namespace dorv::pdf
