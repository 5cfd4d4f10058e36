// Loading a PDF document from memory: cross-reference data, the complete map
// of indirect objects, the trailer, decryption, and stream decoding on request.
//
// Loading is eager: once load() returns, every indirect object (including the
// objects inside object streams) has been parsed, decrypted where the document
// is encrypted with the empty user password, and placed into one immutable
// object map. Large files are parsed on a process-wide worker pool; the result
// is identical to a sequential load.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/expected.h"
#include "platform/pdf/object.h"

namespace dorv::pdf {

// Where the document's cross-reference data came from: a classic `xref` table
// or a cross-reference stream (hybrid files count as tables). Lenient loads
// that had to scan the file report the kind of the data they found last.
enum class XrefKind { Table, Stream };

// One object number's entry of the cross-reference data. When several
// revisions list the same number, the newest revision's entry is kept.
struct XrefEntry {
    enum class Type { Free, InUse, Compressed };
    uint32_t number = 0;
    Type type = Type::Free;
    // InUse: the generation; Free: the next generation as written; Compressed: 0.
    uint16_t generation = 0;
    // InUse: absolute byte offset of the `n g obj` header.
    uint64_t offset = 0;
    // Compressed: the object stream's number and the index within it.
    uint32_t stream_number = 0;
    uint32_t index = 0;
};

struct DecodeError {
    enum class Kind { CapExceeded, Failed };
    Kind kind = Kind::Failed;
    // Always kDecodeFailureText (filters.h).
    std::string text;
};

class Document {
  public:
    using ObjectMap = std::vector<std::pair<ObjectRef, Object>>;

    // Every indirect object, ascending by (number, generation), one entry per
    // identity. Free and unreadable (lenient) objects are not in it.
    const ObjectMap& objects() const { return objects_; }
    size_t object_count() const { return objects_.size(); }
    // The object with this identity, or nullptr when there is none (which is
    // distinct from an object that is null).
    const Object* find(ObjectRef ref) const;
    // Follows `obj` if it is a reference (one hop); a reference to a missing
    // object gives nullptr. Any other object gives itself.
    const Object* follow(const Object& obj) const;

    // The trailer dictionary (for cross-reference streams, the stream's
    // dictionary). /Encrypt is removed when the document was decrypted.
    const Dictionary& trailer() const { return trailer_; }
    // The version text of the `%PDF-` header ("1.7"), empty without a header.
    const std::string& version() const { return version_; }
    XrefKind xref_kind() const { return xref_kind_; }
    // The cross-reference entries, ascending by object number.
    const std::vector<XrefEntry>& xref_entries() const { return xref_; }
    const XrefEntry* xref_entry(uint32_t number) const;

    // Whether strings and streams were decrypted with the empty user password.
    bool decrypted() const { return decrypted_; }
    // The identity of the encryption dictionary when /Encrypt was a reference
    // and the document was decrypted.
    std::optional<ObjectRef> encryption_id() const { return encryption_id_; }
    // The /P value of the encryption dictionary, when the document was decrypted.
    std::optional<int64_t> permissions() const { return permissions_; }

    // Applies all filters of `stream` in order (resolving /Filter and
    // /DecodeParms references through this document), no stage producing more
    // than `cap` bytes. An unfiltered stream gives its data, held to the cap as
    // well. Decoding stops before the first image filter (DCT, JPX, JBIG2,
    // CCITTFax) and gives the bytes so far.
    Expected<std::string, DecodeError> decode(const Stream& stream, uint64_t cap) const;

  private:
    friend class Loader;

    ObjectMap objects_;
    Dictionary trailer_;
    std::string version_;
    XrefKind xref_kind_ = XrefKind::Table;
    std::vector<XrefEntry> xref_;
    bool decrypted_ = false;
    std::optional<ObjectRef> encryption_id_;
    std::optional<int64_t> permissions_;
};

// Test and benchmark hook: while an observer is set on a thread, every call of
// Document::decode() on that thread reports the stream it was asked for, so that
// a caller can check that each stream is decoded once. Null removes the observer.
using DecodeObserver = void (*)(const Stream& stream, void* context);
void set_decode_observer(DecodeObserver observer, void* context);

struct LoadOptions {
    // Recover from broken cross-reference data by scanning the file.
    bool lenient = false;
    // Cap on the decoded size of any stream the loader decodes (object streams,
    // cross-reference streams).
    uint64_t max_decoded_stream_size = std::numeric_limits<uint64_t>::max();
    // When set, keeps the bytes given to load() alive and unchanged for as long as
    // the document lives (it may own nothing where the caller guarantees that
    // itself): streams then point into those bytes instead of into a copy.
    std::shared_ptr<const void> bytes_owner;
    // Large files are parsed on the process-wide worker pool. A caller whose own
    // threads already keep the processors busy turns this off: the workers would
    // only take processors from those threads, and the load would wait for a
    // worker that is not running.
    bool use_worker_pool = true;
    // The objects a load builds (with the decoded data of the object stream being
    // read) may take this much memory plus 16 times the input size; beyond that the
    // load fails with DecodeLimit. A few bytes of compressed data, or of plain syntax
    // (`[0]`), can stand for objects many times their size. Tests set it lower.
    uint64_t object_memory_floor = uint64_t{384} << 20;
};

struct LoadError {
    enum class Kind {
        // An in-use cross-reference entry whose offset holds no parsable
        // object; `object` and `offset` say which.
        InvalidIndirectObject,
        // An object nests arrays and dictionaries deeper than kMaxObjectNesting:
        // a bound of the reader, which the lenient load does not recover from by
        // leaving the object out; `object` and `offset` say which.
        NestingLimit,
        // A stream the loader had to decode exceeded max_decoded_stream_size, or the
        // streams or objects it built exceeded their budget for a file of its size.
        DecodeLimit,
        // Everything else.
        Other
    };
    Kind kind = Kind::Other;
    std::string text;
    ObjectRef object;
    uint64_t offset = 0;
};

// Loads a document from `bytes` (which need not outlive the call, unless
// `options.bytes_owner` says it keeps them for the document). Only the
// empty user password is tried: a document that cannot be decrypted still loads,
// undecrypted and with /Encrypt kept in the trailer.
Expected<std::shared_ptr<const Document>, LoadError> load(std::string_view bytes,
                                                          const LoadOptions& options);

}  // namespace dorv::pdf
