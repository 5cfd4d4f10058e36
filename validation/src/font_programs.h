// Embedded font programs: whether a font carries a usable one, the one decode of
// every font-related stream per validation (the font-stream cache with its running
// total, which continues content execution's), and the recognition of Type 1, sfnt
// and CFF programs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error.h"
#include "object_id.h"
#include "platform/base/expected.h"
#include "platform/pdf/document.h"
#include "platform/pdf/object.h"
#include "safety_limits.h"

namespace dorv::font_embedding {

using SharedBytes = std::shared_ptr<const std::string>;
using FontStreamCache = std::unordered_map<PdfObjectId, SharedBytes>;

// While one is alive on a thread, the font-stream decodes of this module on that thread
// (decode_font_stream, valid_font_program, cached_font_stream) decode each stream once
// and share the result: a font program is read by several checks. The font stage holds
// one for its run; the streams must outlive it. Scopes nest (the innermost serves).
class FontStreamDecodes {
  public:
    FontStreamDecodes();
    ~FontStreamDecodes();
    FontStreamDecodes(const FontStreamDecodes&) = delete;
    FontStreamDecodes& operator=(const FontStreamDecodes&) = delete;

    struct Decoded {
        SharedBytes bytes;  // absent when the decode failed
        pdf::DecodeError error;
    };
    // The decode of `stream` under `cap` (the memo of the innermost scope when there is
    // one, else a decode of its own).
    static Decoded decode(const pdf::Document& document, const pdf::Stream& stream, uint64_t cap);

  private:
    struct Key {
        const pdf::Stream* stream;
        uint64_t cap;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<const void*>()(key.stream) ^ std::hash<uint64_t>()(key.cap);
        }
    };
    std::unordered_map<Key, Decoded, KeyHash> decoded_;
    FontStreamDecodes* outer_;
};

// All filters under max_decoded_stream_size. The cap exceeded, or undecodable raw data
// longer than the cap, is FontDecodeLimit; other undecodable data is used as stored.
// The bytes are shared with the memo, not copied.
Expected<SharedBytes, PdfError> decode_font_stream(const pdf::Document& document,
                                                   const pdf::Stream& stream,
                                                   const SafetyLimits& limits);

// The decoded bytes of a stream, decoded once per indirect object and counted once
// against max_total_decoded_content_size; a stream stored directly is decoded each
// time and not counted.
Expected<SharedBytes, PdfError> cached_font_stream(const pdf::Document& document,
                                                   FontStreamCache& cache, uint64_t& total,
                                                   const pdf::Object& source,
                                                   const pdf::Stream& stream,
                                                   const SafetyLimits& limits);

// The bytes open as an sfnt font (table directory).
bool valid_sfnt(std::string_view bytes);
// The bytes open as a CFF program (its first font). The CFF reader's seam.
bool valid_cff_program(std::string_view bytes);

// Recognition results already computed, per (stream identity, descriptor key).
struct FontProgramMemo {
    std::unordered_map<uint64_t, bool> valid;
};

// The stream holds a program of the kind that `key` (FontFile, FontFile2, FontFile3)
// announces. Decoded through the memo of a live FontStreamDecodes, uncounted; only the
// decode cap raises.
Expected<bool, PdfError> valid_font_program(const pdf::Document& document, std::string_view key,
                                            const pdf::Stream& stream, const SafetyLimits& limits);

// The font's descriptor has a FontFile, FontFile2 or FontFile3 stream holding a
// valid program. With a memo, each indirect font file is recognised once.
Expected<bool, PdfError> font_is_embedded(const pdf::Document& document,
                                          const pdf::Dictionary& font, const SafetyLimits& limits,
                                          FontProgramMemo* memo = nullptr);

}  // namespace dorv::font_embedding
