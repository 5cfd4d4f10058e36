// The shared sample files: every one loads or fails cleanly in both modes, and
// the real-world files that qpdf accepts load to the objects qpdf sees.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/pdf/document.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

using testing::read_file;
using testing::render;
using testing::run_command;

#if defined(__SANITIZE_ADDRESS__)
// Set when the build defines __SANITIZE_ADDRESS__; AgreesWithQpdfOnRealFiles then checks only
// every eighth real file.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Gives full paths of every entry readdir lists except ".", ".." and README.md, sorted so each run
// visits files in the same order. A directory that cannot be opened yields an empty list, not an
// error.
std::vector<std::string> list_files(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "README.md")
                out.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each sample under malformed and real is loaded strictly and leniently. A failed load must carry
// a non-empty message, a successful one must decode every stream, and a lenient load must give the
// same object map twice.
TEST(PdfSamples, EveryFileLoadsOrFailsCleanlyInBothModes) {
    DORV_SAMPLES_DIR_OR_SKIP(root);
    size_t files = 0;
    for (const char* sub : {"/malformed", "/real"}) {
        for (const auto& path : list_files(root + sub)) {
            ++files;
            const std::string bytes = read_file(path);
            for (bool lenient : {false, true}) {
                LoadOptions o;
                o.lenient = lenient;
                // 16 << 20 is 16,777,216 bytes, the same cap used for the per-stream decodes
                // below.
                o.max_decoded_stream_size = 16 << 20;
                auto r = load(bytes, o);
                if (!r) {
                    EXPECT_FALSE(r.error().text.empty()) << path;
                    continue;
                }
                // Decode results are discarded: what is checked is that decoding every stream of a
                // loaded file returns within the cap instead of crashing.
                for (const auto& [ref, obj] : (*r)->objects()) {
                    if (obj.is_stream())
                        (void)(*r)->decode(obj.as_stream(), 16 << 20);
                }
                // Determinism is checked only in lenient mode, where recovery from broken
                // cross-reference data could otherwise depend on the run.
                if (lenient) {
                    // Deterministic: the same bytes give the same map.
                    auto again = load(bytes, o);
                    ASSERT_TRUE(again) << path;
                    EXPECT_TRUE((*again)->objects() == (*r)->objects()) << path;
                }
            }
        }
    }
    // Counts files across both subdirectories, so an empty sample tree fails instead of passing
    // with nothing checked.
    EXPECT_GT(files, 0u);
}

// ---------------------------------------------------------------------------
// Agreement with qpdf (its JSON output as the oracle).
//
// Deliberate differences, not counted as disagreement:
// - Stream dictionaries: qpdf leaves out /Length, and /Filter and /DecodeParms
//   when it decoded the data; those keys are not compared.
// - Dictionary entries whose value is null (directly or through a reference)
//   are dropped by qpdf; ours keep them (they count for "has this key").
// - Text strings: qpdf gives them as Unicode ("u:"); they are compared only
//   when they are plain ASCII or UTF-16BE with a byte order mark.
// - Reals: qpdf keeps the written digits; ours are 32-bit floats, compared
//   with a relative tolerance.
// - A file without a readable `%PDF-x.y` header: qpdf assumes version 1.2,
//   we give no version.
// - Streams qpdf decodes but we do not (RunLength is not in qpdf's generalized
//   level, so none expected) or whose data we cannot decode are reported.

std::string utf16be_to_utf8(std::string_view s) {
    // Starts at index 2 to skip the FE FF byte order mark the caller has already checked. A high
    // surrogate followed by two more bytes is joined with them: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, written as four UTF-8 bytes. A trailing odd byte is dropped.
    std::string out;
    for (size_t i = 2; i + 1 < s.size(); i += 2) {
        uint32_t c = (static_cast<unsigned char>(s[i]) << 8) | static_cast<unsigned char>(s[i + 1]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < s.size()) {
            uint32_t lo =
                (static_cast<unsigned char>(s[i + 2]) << 8) | static_cast<unsigned char>(s[i + 3]);
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Turns qpdf's "b:" hex into bytes two digits at a time, so "3082" gives 0x30 0x82; an odd final
// digit is ignored.
std::string unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Characters outside the alphabet, including '=' padding and line breaks, are skipped. Each kept
// character adds 6 bits, and a byte is emitted whenever 8 are pending: "TWE=" gives 'M' after W,
// 'a' after E, leaving 2 unused bits. Only the low bits of acc are read, so older bits shifted out
// of 32 do no harm.
std::string base64_decode(std::string_view in) {
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        size_t v = kAlphabet.find(c);
        if (v == std::string::npos)
            continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// qpdf's name form: '/' and the bytes, with # escapes for unusual bytes.
std::string qpdf_name_bytes(const std::string& s) {
    // Drops the leading '/' at index 0 and turns each #XX into its byte, so "/A#20B" gives "A B".
    // A '#' without two following characters is kept as it is.
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '#' && i + 2 < s.size() + 1 && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// qpdf writes name bytes as they are, so its JSON is not always UTF-8; bytes
// that break UTF-8 become DEL (0x7F), which matches any non-ASCII byte below.
std::string sanitize_utf8(const std::string& in) {
    // Every input byte maps to exactly one output byte: a well-formed lead-plus-continuation
    // sequence is copied whole, any other byte becomes one DEL. Lengths are therefore kept, which
    // name_matches relies on. Only the byte structure is checked, not overlong forms or surrogate
    // code points.
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 2;
        }
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out.push_back('\x7F');
            ++i;
        }
    }
    return out;
}

// Names must have equal length; a DEL on qpdf's side stands for any byte at or above 0x80 on ours,
// while all other bytes must be equal.
bool name_matches(std::string_view ours, std::string_view theirs) {
    if (ours.size() != theirs.size())
        return false;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] == theirs[i])
            continue;
        if (theirs[i] == '\x7F' && static_cast<unsigned char>(ours[i]) >= 0x80)
            continue;
        return false;
    }
    return true;
}

// Walks qpdf's JSON for one file alongside our Document, collecting problems with their path (such
// as "12 0/Kids[3]") and counting streams whose data was compared. doc is borrowed and must
// outlive the comparison.
struct Comparison {
    const Document& doc;
    std::vector<std::string> problems;
    size_t streams_compared = 0;

    // Only the first 20 problems are kept, so one badly disagreeing file does not flood the
    // output; later ones are dropped silently.
    void note(const std::string& where, const std::string& what) {
        if (problems.size() < 20)
            problems.push_back(where + ": " + what);
    }

    // Chooses the check by the JSON value's type, since qpdf's JSON encodes references, names and
    // strings all as prefixed strings. Past depth 600 it stops without a note, bounding recursion
    // on deeply nested values.
    void value(const std::string& where, const Object& o, const nlohmann::json& j, int depth) {
        if (depth > 600)
            return;
        if (j.is_null()) {
            if (!o.is_null())
                note(where, "expected null, got " + render(o).substr(0, 80));
        } else if (j.is_boolean()) {
            if (!o.is_bool() || o.as_bool() != j.get<bool>())
                note(where, "boolean differs");
        } else if (j.is_number_integer()) {
            if (!o.is_int() || o.as_int() != j.get<int64_t>()) {
                note(where, "integer " + j.dump() + " vs " + render(o).substr(0, 80));
            }
        } else if (j.is_number_float()) {
            double want = j.get<double>();
            if (!o.is_real() ||
                std::fabs(o.as_real() - want) > 1e-5 * std::max(1.0, std::fabs(want))) {
                note(where, "real " + j.dump() + " vs " + render(o).substr(0, 80));
            }
        } else if (j.is_string()) {
            const std::string s = j.get<std::string>();
            unsigned num, gen;
            char tail;
            // "12 0 R" gives 2 conversions since nothing follows R; "12 0 Rx" fills tail and gives
            // 3. The back() test rejects text where the literal R failed to match.
            if (std::sscanf(s.c_str(), "%u %u R%c", &num, &gen, &tail) == 2 && s.back() == 'R') {
                if (!o.is_ref() || o.as_ref() != ObjectRef{num, static_cast<uint16_t>(gen)}) {
                    note(where, "reference " + s + " vs " + render(o).substr(0, 80));
                }
            } else if (s.rfind("/", 0) == 0 || s.rfind("n:/", 0) == 0) {
                // For the "n:" form only the kind is checked, not the bytes; plain "/" names are
                // compared through name_matches.
                std::string bytes = qpdf_name_bytes(s[0] == 'n' ? s.substr(2) : s);
                if (!o.is_name() || (s[0] == '/' && !name_matches(o.as_name(), bytes))) {
                    note(where, "name " + s + " vs " + render(o).substr(0, 80));
                }
            } else if (s.rfind("b:", 0) == 0) {
                if (!o.is_string() || o.as_string() != unhex(s.substr(2))) {
                    note(where, "string " + s.substr(0, 80) + " vs " + render(o).substr(0, 80));
                }
            } else if (s.rfind("u:", 0) == 0) {
                if (!o.is_string()) {
                    note(where, "expected string, got " + render(o).substr(0, 80));
                    return;
                }
                // qpdf's "u:" text is compared only when our bytes are all printable ASCII (0x20
                // to 0x7E) or start with a UTF-16BE byte order mark; other strings are only
                // checked to be strings.
                std::string_view b = o.as_string();
                std::string text = s.substr(2);
                bool ascii = std::all_of(b.begin(), b.end(), [](char c) {
                    return static_cast<unsigned char>(c) >= 0x20 &&
                           static_cast<unsigned char>(c) < 0x7F;
                });
                if (ascii && b != text)
                    note(where, "text " + text.substr(0, 80) + " vs " + render(o));
                if (b.size() >= 2 && b[0] == '\xFE' && b[1] == '\xFF' &&
                    utf16be_to_utf8(b) != text) {
                    note(where, "UTF-16 text " + text.substr(0, 80));
                }
            } else {
                note(where, "unknown qpdf value " + s.substr(0, 40));
            }
        } else if (j.is_array()) {
            // Sizes are compared first so that indexing o.as_array() below stays in range.
            if (!o.is_array() || o.as_array().size() != j.size()) {
                note(where, "array differs: " + render(o).substr(0, 80));
                return;
            }
            for (size_t i = 0; i < j.size(); ++i) {
                value(where + "[" + std::to_string(i) + "]", o.as_array()[i], j[i], depth + 1);
            }
        } else if (j.is_object()) {
            if (!o.is_dict()) {
                note(where, "expected dictionary, got " + render(o).substr(0, 80));
                return;
            }
            dictionary(where, o.as_dict(), j, {}, depth);
        }
    }

    // Compares key sets before values; keys in ignored are left out on both sides. References are
    // resolved one level through doc.find, so a key pointing at an absent or null object is
    // dropped, as qpdf drops it.
    void dictionary(const std::string& where, const Dictionary& d, const nlohmann::json& j,
                    const std::set<std::string>& ignored, int depth) {
        // Keys by their qpdf form (sanitized the same way as qpdf's output);
        // keys with null values are left out, as qpdf drops them.
        std::map<std::string, std::string> our_keys;
        std::set<std::string> ours, theirs;
        for (const auto& [k, v] : d) {
            const Object* target = v.is_ref() ? doc.find(v.as_ref()) : &v;
            if (ignored.count(k) || !target || target->is_null())
                continue;
            // our_keys maps each sanitized key back to our original so that the lookup below finds
            // the entry even when sanitizing changed its bytes.
            std::string key = sanitize_utf8(k);
            our_keys[key] = k;
            ours.insert(key);
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            std::string k = qpdf_name_bytes(it.key());
            if (!ignored.count(k))
                theirs.insert(k);
        }
        // On any key difference both sets are reported and no values are compared, since values
        // could not be paired reliably.
        if (ours != theirs) {
            std::string o, t;
            for (const auto& k : ours)
                o += "/" + k;
            for (const auto& k : theirs)
                t += "/" + k;
            note(where, "keys " + o + " vs " + t);
            return;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            std::string k = qpdf_name_bytes(it.key());
            if (ignored.count(k))
                continue;
            value(where + "/" + k, *d.find(our_keys[k]), it.value(), depth + 1);
        }
    }

    // Stream dictionaries skip /Length, /Filter and /DecodeParms. Streams without "data" are
    // compared by dictionary only and not counted.
    void stream(const std::string& where, const Stream& s, const nlohmann::json& j) {
        const auto& dict = j.at("dict");
        dictionary(where, s.dict, dict, {"Length", "Filter", "DecodeParms"}, 0);
        if (!j.contains("data"))
            return;
        std::string data = base64_decode(j.at("data").get<std::string>());
        // A /Filter left in qpdf's dictionary means qpdf did not decode, so its data is compared
        // with our stored bytes.
        if (dict.contains("/Filter")) {
            // qpdf did not decode: its data is the stored data.
            if (s.data() != data)
                note(where, "stored stream data differs");
            ++streams_compared;
            return;
        }
        // 1u << 30 is 1 GiB, a cap meant not to limit decoding of real files.
        auto decoded = doc.decode(s, 1u << 30);
        if (!decoded) {
            note(where, "qpdf decodes this stream, we do not");
            return;
        }
        ++streams_compared;
        if (*decoded != data) {
            note(where, "decoded data differs (" + std::to_string(decoded->size()) + " vs " +
                            std::to_string(data.size()) + " bytes)");
        }
    }
};

TEST(PdfSamples, AgreesWithQpdfOnRealFiles) {
    DORV_SAMPLES_DIR_OR_SKIP(root);
    if (run_command("qpdf --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf missing";
    size_t checked = 0, streams = 0;
    auto files = list_files(root + "/real");
    for (size_t i = 0; i < files.size(); ++i) {
        // Under the sanitizers the robustness test covers every file; here a
        // sample keeps the run short.
        if (kSanitized && i % 8 != 0)
            continue;
        const std::string& path = files[i];
        // qpdf accepts the file: no errors (0), or warnings only (3).
        const int check = run_command("qpdf --check '" + path + "' >/dev/null 2>&1");
        if (check != 0 && check != 3)
            continue;
        std::string json_text;
        // Asks for base64 stream data inline and decoding of generalized filters, with everything
        // under key "qpdf": element 0 carries the header with pdfversion, element 1 the objects.
        // stderr is discarded.
        run_command(
            "qpdf --json --json-key=qpdf --json-stream-data=inline "
            "--decode-level=generalized '" +
                path + "' 2>/dev/null",
            &json_text);
        // The text is sanitized first since qpdf can write name bytes that are not UTF-8. With no
        // callback and exceptions off, a parse error gives a discarded value instead of throwing.
        auto json = nlohmann::json::parse(sanitize_utf8(json_text), nullptr, false);
        if (json.is_discarded()) {
            ADD_FAILURE() << path << ": qpdf JSON unreadable";
            continue;
        }
        const auto& objects = json.at("qpdf").at(1);
        const std::string version = json.at("qpdf").at(0).value("pdfversion", "");
        auto r = load(read_file(path), {});
        ASSERT_TRUE(r) << path << ": " << r.error().text;
        const Document& doc = **r;
        Comparison cmp{doc, {}, 0};
        // Without a readable header qpdf assumes 1.2; we report no version.
        if (doc.version() != version && !(doc.version().empty() && version == "1.2")) {
            cmp.note("header", "version " + doc.version() + " vs " + version);
        }
        std::set<ObjectRef> theirs;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            unsigned num, gen;
            // Object keys look like "obj:12 0 R"; of the other keys only "trailer" is compared, as
            // a dictionary.
            if (std::sscanf(it.key().c_str(), "obj:%u %u R", &num, &gen) != 2) {
                if (it.key() == "trailer") {
                    cmp.dictionary("trailer", doc.trailer(), it.value().at("value"), {}, 0);
                }
                continue;
            }
            ObjectRef ref{num, static_cast<uint16_t>(gen)};
            theirs.insert(ref);
            const Object* o = doc.find(ref);
            const std::string where = std::to_string(num) + " " + std::to_string(gen);
            // An object qpdf lists as null counts as absent, matching our not having it.
            if (!o) {
                // qpdf lists objects that are absent as null.
                if (!it.value().contains("value") || !it.value().at("value").is_null()) {
                    cmp.note(where, "missing");
                }
                continue;
            }
            if (it.value().contains("stream")) {
                if (!o->is_stream()) {
                    cmp.note(where, "expected stream");
                    continue;
                }
                cmp.stream(where, o->as_stream(), it.value().at("stream"));
            } else {
                cmp.value(where, *o, it.value().at("value"), 0);
            }
        }
        // Checks the other direction: objects we loaded that qpdf did not list.
        for (const auto& [ref, obj] : doc.objects()) {
            if (!theirs.count(ref)) {
                cmp.note(std::to_string(ref.number) + " " + std::to_string(ref.generation),
                         "not listed by qpdf");
            }
        }
        ++checked;
        streams += cmp.streams_compared;
        // The lambda is called at once to join the problems into one failure message.
        EXPECT_TRUE(cmp.problems.empty()) << path << ":\n  " << [&] {
            std::string s;
            for (const auto& p : cmp.problems)
                s += p + "\n  ";
            return s;
        }();
    }
    EXPECT_GT(checked, 0u);
    // The counts go into the test result output as properties of this test.
    RecordProperty("files", static_cast<int>(checked));
    RecordProperty("streams", static_cast<int>(streams));
}

}  // namespace
}  // namespace dorv::pdf
