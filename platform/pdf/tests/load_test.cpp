// Loading documents: cross-reference tables and streams, object streams,
// hybrid files, update chains, strict versus lenient mode, decoding caps.
#include <gtest/gtest.h>

#include <map>

#include "platform/pdf/document.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

using testing::PdfBuilder;
using testing::render;
using testing::stream_body;

LoadOptions strict_mode() {
    return LoadOptions{};
}
LoadOptions lenient_mode() {
    LoadOptions o;
    o.lenient = true;
    return o;
}

std::string object_text(const Document& doc, uint32_t number, uint16_t gen = 0) {
    const Object* o = doc.find(ObjectRef{number, gen});
    return o ? render(*o) : "MISSING";
}

std::vector<uint32_t> numbers(const Document& doc) {
    std::vector<uint32_t> out;
    for (const auto& [ref, obj] : doc.objects())
        out.push_back(ref.number);
    return out;
}

// A file with a cross-reference stream: `direct` objects written plainly, and
// `packed` objects inside object stream `objstm` (optionally Flate-compressed).
// With `hybrid`, a classic table lists the direct objects and the trailer's
// /XRefStm points to a stream holding the entries of the packed ones.
struct XrefStreamFile {
    std::vector<std::pair<int, std::string>> direct;
    std::vector<std::pair<int, std::string>> packed;
    int objstm = 0;
    bool flate = false;
    bool hybrid = false;
    std::string trailer = "/Root 1 0 R";

    std::string build() const {
        std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        std::map<int, std::pair<int, uint64_t>> entries;  // number -> (type, field2/3)
        std::map<int, int> index_in_stream;
        for (const auto& [n, body] : direct) {
            entries[n] = {1, out.size()};
            out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        }
        int max_number = 0;
        for (const auto& [n, b] : direct)
            max_number = std::max(max_number, n);
        for (const auto& [n, b] : packed)
            max_number = std::max(max_number, n);
        if (!packed.empty()) {
            std::string head, body;
            for (size_t i = 0; i < packed.size(); ++i) {
                head += std::to_string(packed[i].first) + " " + std::to_string(body.size()) + " ";
                body += packed[i].second + "\n";
                entries[packed[i].first] = {2, static_cast<uint64_t>(objstm)};
                index_in_stream[packed[i].first] = static_cast<int>(i);
            }
            std::string data = head + body;
            std::string dict = "/Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
                               std::to_string(head.size());
            if (flate) {
                data = testing::zlib_compress(data);
                dict += " /Filter /FlateDecode";
            }
            entries[objstm] = {1, out.size()};
            out += std::to_string(objstm) + " 0 obj\n" + stream_body(dict, data) + "\nendobj\n";
            max_number = std::max(max_number, objstm);
        }
        const int xref_number = max_number + 1;
        const size_t xref_offset = out.size();
        auto row = [](int type, uint64_t f2, uint64_t f3) {
            std::string r(7, '\0');
            r[0] = static_cast<char>(type);
            for (int k = 0; k < 4; ++k)
                r[1 + k] = static_cast<char>((f2 >> (8 * (3 - k))) & 0xFF);
            r[5] = static_cast<char>((f3 >> 8) & 0xFF);
            r[6] = static_cast<char>(f3 & 0xFF);
            return r;
        };
        std::string rows;
        std::string index;
        if (hybrid) {
            for (const auto& [n, b] : packed) {
                index += std::to_string(n) + " 1 ";
                rows += row(2, static_cast<uint64_t>(objstm),
                            static_cast<uint64_t>(index_in_stream[n]));
            }
        } else {
            entries[xref_number] = {1, xref_offset};
            for (int n = 0; n <= xref_number; ++n) {
                auto it = entries.find(n);
                if (it == entries.end()) {
                    rows += row(0, 0, n == 0 ? 65535 : 0);
                } else if (it->second.first == 1) {
                    rows += row(1, it->second.second, 0);
                } else {
                    rows += row(2, it->second.second, static_cast<uint64_t>(index_in_stream[n]));
                }
            }
            index = "0 " + std::to_string(xref_number + 1);
        }
        out += std::to_string(xref_number) + " 0 obj\n" +
               stream_body("/Type /XRef /Size " + std::to_string(xref_number + 1) +
                               " /W [1 4 2] /Index [" + index + "] " + (hybrid ? "" : trailer),
                           rows) +
               "\nendobj\n";
        if (!hybrid) {
            return out + "startxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
        }
        const size_t table = out.size();
        out += "xref\n0 " + std::to_string(xref_number + 1) + "\n";
        for (int n = 0; n <= xref_number; ++n) {
            char line[32];
            auto it = entries.find(n);
            if (it != entries.end() && it->second.first == 1) {
                std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                              static_cast<unsigned long long>(it->second.second));
            } else {
                std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 0);
            }
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(xref_number + 1) + " " + trailer +
               " /XRefStm " + std::to_string(xref_offset) + " >>\nstartxref\n" +
               std::to_string(table) + "\n%%EOF\n";
        return out;
    }
};

TEST(PdfLoad, ReadsClassicFile) {
    std::vector<size_t> offsets;
    std::string bytes = testing::minimal_document().build(&offsets);
    auto r = load(bytes, strict_mode());
    ASSERT_TRUE(r) << r.error().text;
    const Document& doc = **r;
    EXPECT_EQ(doc.version(), "1.7");
    EXPECT_EQ(doc.xref_kind(), XrefKind::Table);
    EXPECT_EQ(numbers(doc), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(render(*doc.trailer().find("Root")), "1 0 R");
    EXPECT_EQ(object_text(doc, 1), "<</Type /Catalog /Pages 2 0 R >>");
    const Stream& s = doc.find({4, 0})->as_stream();
    EXPECT_EQ(s.data(), "BT /F1 12 Tf (Hello) Tj ET");
    EXPECT_EQ(bytes.substr(*s.data_offset, s.data().size()), s.data());
    ASSERT_EQ(doc.xref_entries().size(), 5u);
    EXPECT_EQ(doc.xref_entry(0)->type, XrefEntry::Type::Free);
    EXPECT_EQ(doc.xref_entry(3)->type, XrefEntry::Type::InUse);
    EXPECT_EQ(doc.xref_entry(3)->offset, offsets[3]);
    EXPECT_EQ(doc.find({9, 0}), nullptr);
    EXPECT_EQ(doc.find({1, 1}), nullptr);
    EXPECT_FALSE(doc.decrypted());
}

TEST(PdfLoad, ReadsTableRowsHoweverTheyAreSpelled) {
    std::vector<size_t> off;
    const std::string good = testing::minimal_document().build(&off);
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n", off[2]);
    const std::string usual = row;
    struct Case {
        std::string row;  // object 2's row instead of the usual one
        bool loads;
    };
    const Case cases[] = {
        {usual, true},
        {std::to_string(off[2]) + " 0 n", true},
        {"0" + usual, true},
        {usual.substr(0, 10) + "  00000\tn", true},
        {"%note\n" + usual, true},
        {usual.substr(0, 11) + "70000 n", false},
        {usual + "x", false},
        {usual.substr(0, 17) + "x", false},
        {usual.substr(0, 5) + "-" + usual.substr(6), false},
    };
    for (const auto& c : cases) {
        // The table follows the objects, so no offset but the trailer's moves.
        std::string bytes = good;
        bytes.replace(bytes.find(usual), usual.size(), c.row);
        auto r = load(bytes, strict_mode());
        ASSERT_EQ(static_cast<bool>(r), c.loads) << c.row;
        if (!r)
            continue;
        const XrefEntry* e = (*r)->xref_entry(2);
        ASSERT_NE(e, nullptr) << c.row;
        EXPECT_EQ(e->type, XrefEntry::Type::InUse) << c.row;
        EXPECT_EQ(e->offset, off[2]) << c.row;
        EXPECT_EQ(e->generation, 0) << c.row;
        EXPECT_EQ(numbers(**r), (std::vector<uint32_t>{1, 2, 3, 4})) << c.row;
    }
}

TEST(PdfLoad, StreamsPointIntoBytesTheCallerKeeps) {
    auto bytes = std::make_shared<std::string>(testing::minimal_document().build());
    auto data_of = [](const Document& doc) { return doc.find({4, 0})->as_stream().data(); };
    auto within = [&](std::string_view data) {
        return data.data() >= bytes->data() && data.data() < bytes->data() + bytes->size();
    };

    // Without an owner the document reads from a copy of its own.
    auto copied = load(*bytes, strict_mode());
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_FALSE(within(data_of(**copied)));

    // With one, it points into the caller's bytes, which the owner keeps alive.
    LoadOptions shared = strict_mode();
    shared.bytes_owner = bytes;
    auto kept = load(*bytes, shared);
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_TRUE(within(data_of(**kept)));
    std::weak_ptr<std::string> watch = bytes;
    shared.bytes_owner.reset();
    bytes.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(data_of(**kept), "BT /F1 12 Tf (Hello) Tj ET");
    EXPECT_EQ((*kept)->objects(), (*copied)->objects());
}

TEST(PdfLoad, ReadsCrossReferenceStreamsAndObjectStreams) {
    for (bool flate : {false, true}) {
        for (bool hybrid : {false, true}) {
            XrefStreamFile f;
            f.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {4, stream_body("", "q Q")}};
            f.packed = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                        {6, "(packed string)"}};
            f.objstm = 5;
            f.flate = flate;
            f.hybrid = hybrid;
            std::string bytes = f.build();
            SCOPED_TRACE(std::string("flate ") + (flate ? "yes" : "no") + ", hybrid " +
                         (hybrid ? "yes" : "no"));
            auto r = load(bytes, strict_mode());
            ASSERT_TRUE(r) << r.error().text;
            const Document& doc = **r;
            EXPECT_EQ(doc.xref_kind(), hybrid ? XrefKind::Table : XrefKind::Stream);
            // Object 7, the cross-reference stream, is in the map even where
            // the cross-reference data does not list it (hybrid).
            EXPECT_EQ(numbers(doc), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
            EXPECT_EQ(doc.find({7, 0})->as_stream().dict.type_name(),
                      std::optional<std::string_view>("XRef"));
            EXPECT_EQ(object_text(doc, 3), "<</Type /Page /Parent 2 0 R /Contents 4 0 R >>");
            EXPECT_EQ(object_text(doc, 6), "(packed string)");
            const XrefEntry* e = doc.xref_entry(6);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->type, XrefEntry::Type::Compressed);
            EXPECT_EQ(e->stream_number, 5u);
            EXPECT_EQ(e->index, 2u);
            EXPECT_TRUE(doc.trailer().contains("Root"));
            // The same map in lenient mode.
            auto l = load(bytes, lenient_mode());
            ASSERT_TRUE(l);
            EXPECT_EQ((*l)->objects(), doc.objects());
        }
    }
}

TEST(PdfLoad, FollowsUpdateChains) {
    // An incremental update replaces object 3 and deletes object 4.
    PdfBuilder b = testing::minimal_document();
    std::string base = b.build();
    size_t prev = std::stoul(base.substr(base.rfind("startxref") + 10));
    std::string update = base;
    size_t obj3 = update.size();
    update += "3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 90 >>\nendobj\n";
    size_t xref = update.size();
    char line[64];
    update += "xref\n3 2\n";
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", obj3);
    update += line;
    update += "0000000000 00001 f\r\n";
    update += "trailer\n<< /Size 5 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n";
    auto r = load(update, strict_mode());
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(object_text(**r, 3), "<</Type /Page /Parent 2 0 R /Rotate 90 >>");
    EXPECT_EQ((*r)->find({4, 0}), nullptr);
    EXPECT_EQ((*r)->xref_entry(4)->type, XrefEntry::Type::Free);
    EXPECT_EQ((*r)->xref_entry(4)->generation, 1);
    EXPECT_EQ(numbers(**r), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE((*r)->trailer().contains("Prev"));

    // /Prev pointing at itself: a loop, not a hang.
    std::string loop = base;
    size_t at = loop.rfind("trailer\n<<") + 10;
    loop.insert(at, " /Prev " + std::to_string(prev));
    loop.replace(loop.rfind("startxref\n") + 10, std::to_string(prev).size(), std::to_string(prev));
    auto l = load(loop, strict_mode());
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().kind, LoadError::Kind::Other);
    EXPECT_TRUE(load(loop, lenient_mode()));
}

struct ModeCase {
    std::string name;
    std::string bytes;
    // Strict: "ok", "invalid N" (invalid indirect object N 0) or "other".
    std::string strict;
    // Lenient: the object numbers loaded, or "other".
    std::string lenient;
};

std::string outcome(const Expected<std::shared_ptr<const Document>, LoadError>& r) {
    if (r) {
        std::string s;
        for (uint32_t n : numbers(**r))
            s += (s.empty() ? "" : " ") + std::to_string(n);
        return s;
    }
    if (r.error().kind == LoadError::Kind::InvalidIndirectObject) {
        return "invalid " + std::to_string(r.error().object.number);
    }
    return "other";
}

// The minimal document with its page written again after every object, with
// no cross-reference data.
std::string page_written_twice() {
    std::string bytes = testing::minimal_document().build_without_xref();
    bytes.insert(bytes.rfind("%%EOF"),
                 "3 0 obj\n<< /Type /Page /Parent 2 0 R /Later true >>\nendobj\n");
    return bytes;
}

std::vector<ModeCase> mode_cases() {
    std::vector<ModeCase> cases;
    PdfBuilder good = testing::minimal_document();
    cases.push_back({"good", good.build(), "1 2 3 4", "1 2 3 4"});

    std::string shifted = good.build();
    // Object 2's entry points into the middle of object 1.
    std::vector<size_t> off;
    good.build(&off);
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n", off[2]);
    char wrong[32];
    std::snprintf(wrong, sizeof wrong, "%010zu 00000 n", off[1] + 3);
    shifted.replace(shifted.find(entry), strlen(entry), wrong);
    cases.push_back({"entry offset wrong", shifted, "invalid 2", "1 2 3 4"});

    std::string beyond = good.build();
    std::snprintf(wrong, sizeof wrong, "%010d 00000 n", 99999999);
    beyond.replace(beyond.find(entry), strlen(entry), wrong);
    cases.push_back({"entry offset beyond the file", beyond, "invalid 2", "1 2 3 4"});

    std::string mismatch = good.build();
    std::snprintf(wrong, sizeof wrong, "%010zu 00000 n", off[3]);
    mismatch.replace(mismatch.find(entry), strlen(entry), wrong);
    cases.push_back({"header of another object", mismatch, "invalid 2", "1 2 3 4"});

    cases.push_back({"no cross-reference data", good.build_without_xref(), "other", "1 2 3 4"});

    std::string bad_table = good.build();
    bad_table.replace(bad_table.find("xref\n0 5"), 8, "xref\n0 X");
    cases.push_back({"broken table", bad_table, "other", "1 2 3 4"});

    std::string no_startxref = good.build();
    no_startxref.erase(no_startxref.find("startxref"));
    cases.push_back({"no startxref", no_startxref, "other", "1 2 3 4"});

    // A later header of the same number wins in lenient mode.
    cases.push_back({"object written twice", page_written_twice(), "other", "1 2 3 4"});

    PdfBuilder broken = testing::minimal_document();
    broken.add(5, "<< /A [1 2 >>");
    cases.push_back({"unparsable object", broken.build(), "invalid 5", "1 2 3 4"});

    // Stream data containing something that looks like an object header.
    PdfBuilder fake = testing::minimal_document();
    fake.add(5, stream_body("", "\n9 0 obj\n(inside data)\nendobj\n"));
    cases.push_back({"header inside stream data", fake.build_without_xref(), "other", "1 2 3 4 5"});
    // A string quoting an object header: the header is a (broken) candidate
    // of its own, which must not cost the object holding it.
    PdfBuilder quoting = testing::minimal_document();
    quoting.add(5, "<< /Text (see\n7 0 obj\n<< /A [ >>) >>");
    cases.push_back(
        {"string quoting a header", quoting.build_without_xref(), "other", "1 2 3 4 5"});
    cases.push_back({"empty input", "", "other", ""});
    cases.push_back({"garbage", "%PDF-1.4\nhello", "other", ""});
    return cases;
}

TEST(PdfLoad, StrictAndLenientModes) {
    for (const auto& c : mode_cases()) {
        EXPECT_EQ(outcome(load(c.bytes, strict_mode())), c.strict == "ok" ? c.lenient : c.strict)
            << c.name;
        EXPECT_EQ(outcome(load(c.bytes, lenient_mode())), c.lenient) << c.name;
    }
}

TEST(PdfLoad, LenientModeRebuildsTrailerAndPicksLaterHeaders) {
    auto r = load(page_written_twice(), lenient_mode());
    ASSERT_TRUE(r);
    EXPECT_EQ(object_text(**r, 3), "<</Type /Page /Parent 2 0 R /Later true >>");
    // No trailer anywhere: the catalog found by scanning becomes /Root.
    EXPECT_EQ(render(*(*r)->trailer().find("Root")), "1 0 R");

    // `trailer` inside stream data is not a trailer.
    std::string quoted = testing::minimal_document().build_without_xref();
    quoted += "trailer\n<< /Root 1 0 R /Size 6 >>\n";
    quoted += "5 0 obj\n" + stream_body("", "trailer\n<< /Root 99 0 R >>") + "\nendobj\n";
    auto q = load(quoted, lenient_mode());
    ASSERT_TRUE(q);
    EXPECT_EQ(render((*q)->trailer().get("Root")), "1 0 R");
    EXPECT_EQ(render((*q)->trailer().get("Size")), "6");

    // A damaged table: the trailer dictionary after `trailer` is still used.
    std::string bytes = testing::minimal_document().build();
    bytes.replace(bytes.find("xref\n0 5"), 8, "xref\n0 X");
    bytes.insert(bytes.rfind(">>\nstartxref"), " /Info 3 0 R");
    auto l = load(bytes, lenient_mode());
    ASSERT_TRUE(l);
    EXPECT_TRUE((*l)->trailer().contains("Info"));
    EXPECT_EQ((*l)->xref_entry(2)->type, XrefEntry::Type::InUse);
}

TEST(PdfLoad, InvalidIndirectObjectCarriesIdentityAndOffset) {
    PdfBuilder b = testing::minimal_document();
    b.add(7, "<< /Broken [ >>");
    std::vector<size_t> off;
    std::string bytes = b.build(&off);
    auto r = load(bytes, strict_mode());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LoadError::Kind::InvalidIndirectObject);
    EXPECT_EQ(r.error().object, (ObjectRef{7, 0}));
    EXPECT_EQ(r.error().offset, off[7]);
    EXPECT_FALSE(r.error().text.empty());
}

TEST(PdfLoad, StreamsWithWrongLengthStillLoad) {
    struct Case {
        std::string dict;
        std::string expected_data;
    };
    const Case cases[] = {
        {"/Length 5", "hello"},      {"/Length 500", "hello"},
        {"/Length 2", "hello"},      {"", "hello"},
        {"/Length 9 0 R", "hello"},  {"/Length 8 0 R", "hello"},  // refers to a non-integer
        {"/Length 99 0 R", "hello"},                              // refers to nothing
    };
    for (const auto& c : cases) {
        PdfBuilder b = testing::minimal_document();
        b.add(5, "<< " + c.dict + " >>\nstream\nhello\nendstream");
        b.add(8, "(x)");
        b.add(9, "5");
        for (bool lenient : {false, true}) {
            auto r = load(b.build(), lenient ? lenient_mode() : strict_mode());
            ASSERT_TRUE(r) << c.dict;
            EXPECT_EQ((*r)->find({5, 0})->as_stream().data(), c.expected_data) << c.dict;
        }
    }
    // An indirect /Length shorter than the data, and `endstream` inside the data.
    PdfBuilder b = testing::minimal_document();
    b.add(5, "<< /Length 9 0 R >>\nstream\nab endstream cd\nendstream");
    b.add(9, "15");
    auto r = load(b.build(), strict_mode());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->find({5, 0})->as_stream().data(), "ab endstream cd");
}

TEST(PdfLoad, DecodesUnderTheCap) {
    const std::string plain(1000, 'a');
    PdfBuilder b = testing::minimal_document();
    b.add(5, stream_body("/Filter /FlateDecode", testing::zlib_compress(plain)));
    b.add(6, stream_body("/Filter [/FlateDecode /DCTDecode]", testing::zlib_compress("jpeg")));
    b.add(7, stream_body("/Filter /Unknown", "x"));
    b.add(8, stream_body("/Filter 9 0 R", testing::zlib_compress("via reference")));
    b.add(9, "/FlateDecode");
    b.add(10, stream_body("/Filter /FlateDecode", "not zlib data"));
    auto r = load(b.build(), strict_mode());
    ASSERT_TRUE(r);
    const Document& doc = **r;
    const Stream& flate = doc.find({5, 0})->as_stream();
    EXPECT_EQ(doc.decode(flate, 1000).value(), plain);
    auto over = doc.decode(flate, 999);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, DecodeError::Kind::CapExceeded);
    EXPECT_EQ(over.error().text, "couldn't decompress stream");
    const Stream& raw = doc.find({4, 0})->as_stream();
    EXPECT_TRUE(doc.decode(raw, raw.data().size()));
    EXPECT_EQ(doc.decode(raw, raw.data().size() - 1).error().kind, DecodeError::Kind::CapExceeded);
    EXPECT_EQ(doc.decode(doc.find({6, 0})->as_stream(), 100).value(), "jpeg");
    auto unknown = doc.decode(doc.find({7, 0})->as_stream(), 100);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, DecodeError::Kind::Failed);
    EXPECT_EQ(doc.decode(doc.find({8, 0})->as_stream(), 100).value(), "via reference");
    auto corrupt = doc.decode(doc.find({10, 0})->as_stream(), 100);
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().kind, DecodeError::Kind::Failed);
    EXPECT_EQ(corrupt.error().text, "couldn't decompress stream");
}

TEST(PdfLoad, CapBreachDuringLoadKeepsItsKind) {
    XrefStreamFile f;
    f.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    f.packed = {{2, "<< /Type /Pages /Kids [] /Count 0 /Pad (" + std::string(5000, 'x') + ") >>"}};
    f.objstm = 3;
    f.flate = true;
    std::string bytes = f.build();
    for (bool lenient : {false, true}) {
        LoadOptions o = lenient ? lenient_mode() : strict_mode();
        o.max_decoded_stream_size = 1000;
        auto r = load(bytes, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, LoadError::Kind::DecodeLimit);
        o.max_decoded_stream_size = 100000;
        EXPECT_TRUE(load(bytes, o));
    }
}

std::string repeated(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// The objects a load builds count against a memory budget (LoadOptions::object_memory_floor
// plus 16 times the input): numbers from a few kilobytes of compressed data, or a few bytes
// of plain syntax each (`[0]`), end the load as a decode limit, in every mode and on every
// path that builds objects; under the budget the same objects load whole.
TEST(PdfLoad, ObjectsCountAgainstTheMemoryBudget) {
    const auto packed = [](size_t numbers) {
        XrefStreamFile f;
        f.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
        f.packed = {
            {2, "<< /Type /Pages /Kids [] /Count 0 /Big [" + repeated("1 ", numbers) + "] >>"}};
        f.objstm = 3;
        f.flate = true;
        return f.build();
    };
    const auto direct = [](size_t arrays) {
        PdfBuilder b = testing::minimal_document();
        b.add(7, "[" + repeated("[0]", arrays) + "]");
        return b.build();
    };
    // No usable cross-reference data: the lenient load reads the objects by scanning.
    const auto scanned = [&](size_t arrays) {
        std::string bytes = direct(arrays);
        bytes.replace(bytes.rfind("startxref") + 10, 1, "9");
        return bytes;
    };
    struct Case {
        const char* name;
        std::string over, under;
        bool strict = true;
    };
    const Case cases[] = {
        {"object stream", packed(200'000), packed(20'000)},
        {"direct object", direct(100'000), direct(10'000)},
        {"scanned object", scanned(100'000), scanned(10'000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool lenient : {false, true}) {
            if (!lenient && !c.strict)
                continue;
            LoadOptions o = lenient ? lenient_mode() : strict_mode();
            o.object_memory_floor = 4 << 20;
            auto r = load(c.over, o);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, LoadError::Kind::DecodeLimit);
            EXPECT_EQ(r.error().text, "couldn't decompress stream");
            ASSERT_TRUE(load(c.under, o));
            o.object_memory_floor = 64 << 20;
            ASSERT_TRUE(load(c.over, o));
        }
    }
    LoadOptions o;
    o.object_memory_floor = 64 << 20;
    auto doc = load(packed(200'000), o);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)->find({2, 0})->as_dict().find("Big")->as_array().size(), 200'000u);
    doc = load(direct(100'000), o);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)->find({7, 0})->as_array().size(), 100'000u);
}

// What a parse holds only while it runs (its open containers) is given back when it ends:
// ten arrays, each held at three times what it keeps while it is read, fit a budget that
// their kept sizes fit with one array's reading beside them, but not ten.
TEST(PdfLoad, TheMemoryBudgetTakesBackWhatAParseHeldWhileItRan) {
    PdfBuilder b = testing::minimal_document();
    for (uint32_t n = 10; n < 20; ++n)
        b.add(n, "[" + repeated("1 ", 20'000) + "]");
    const std::string bytes = b.build();
    LoadOptions o;
    o.use_worker_pool = false;
    // Kept: about 10 x 640 KB; held while one is read: 1.3 MB more.
    o.object_memory_floor = 2 << 20;
    auto doc = load(bytes, o);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)->find({19, 0})->as_array().size(), 20'000u);
    o.object_memory_floor = 0;
    EXPECT_FALSE(load(bytes, o));
}

// Object streams that decode to more than a megabyte are read after the others, one at a
// time on the loading thread: the objects are the same as when every stream is read in
// order on one thread.
TEST(PdfLoad, LargeObjectStreamsReadOnTheLoadingThreadGiveTheSameObjects) {
    XrefStreamFile f;
    // Incompressible padding makes the file large enough for the workers.
    std::string pad;
    uint32_t x = 12345;
    for (int i = 0; i < 400'000; ++i) {
        x = x * 1103515245u + 12345u;
        pad += static_cast<char>('a' + (x >> 16) % 26);
    }
    f.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {4, "(" + pad + ")"}};
    f.packed = {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    for (int n = 10; n < 400; ++n)
        f.packed.emplace_back(n, "[" + repeated(std::to_string(n) + " ", 1000) + "]");
    f.objstm = 3;
    f.flate = true;
    const std::string bytes = f.build();
    LoadOptions alone;
    alone.use_worker_pool = false;
    auto one = load(bytes, alone);
    auto pooled = load(bytes, LoadOptions{});
    ASSERT_TRUE(one);
    ASSERT_TRUE(pooled);
    ASSERT_EQ((*one)->objects().size(), (*pooled)->objects().size());
    for (size_t i = 0; i < (*one)->objects().size(); ++i)
        EXPECT_EQ((*one)->objects()[i], (*pooled)->objects()[i]);
    EXPECT_EQ((*pooled)->find({399, 0})->as_array().size(), 1000u);
}

TEST(PdfLoad, ObjectsBeyondTheNestingBoundFailTheLoadInEveryMode) {
    // An object nested deeper than the reader takes is never left out as if the
    // file had not held it: strict or lenient, direct or in an object stream.
    const auto nested = [](size_t levels) {
        return "<< /Deep " + std::string(levels, '[') + std::string(levels, ']') + " >>";
    };
    const size_t bound = kMaxObjectNesting;
    struct Case {
        const char* name;
        std::string bytes;
        ObjectRef object;
    };
    PdfBuilder direct = testing::minimal_document();
    direct.add(7, nested(bound));
    PdfBuilder within = testing::minimal_document();
    within.add(7, nested(bound - 1));
    XrefStreamFile packed;
    packed.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    packed.packed = {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {4, nested(1000)}};
    packed.objstm = 3;
    const Case cases[] = {
        {"direct object", direct.build(), {7, 0}},
        {"in an object stream", packed.build(), {4, 0}},
    };
    for (const Case& c : cases) {
        for (const bool lenient : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lenient ? ", lenient" : ", strict"));
            auto r = load(c.bytes, lenient ? lenient_mode() : strict_mode());
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, LoadError::Kind::NestingLimit);
            EXPECT_EQ(r.error().object, c.object);
            EXPECT_NE(r.error().text.find("nested more than 500 levels deep"), std::string::npos)
                << r.error().text;
        }
    }
    // Within the bound, one level less: loaded in both modes.
    for (const bool lenient : {false, true}) {
        auto r = load(within.build(), lenient ? lenient_mode() : strict_mode());
        ASSERT_TRUE(r);
        EXPECT_NE((*r)->find(ObjectRef{7, 0}), nullptr);
    }
    // A broken object before it sends the load to the lenient scan, which meets the
    // deep object there: the load fails rather than leaving it out.
    PdfBuilder after_broken = testing::minimal_document();
    after_broken.add(6, "<< /Broken [ >>");
    after_broken.add(7, nested(bound));
    auto strict = load(after_broken.build(), strict_mode());
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, LoadError::Kind::InvalidIndirectObject);
    auto lenient = load(after_broken.build(), lenient_mode());
    ASSERT_FALSE(lenient);
    EXPECT_EQ(lenient.error().kind, LoadError::Kind::NestingLimit);
    EXPECT_EQ(lenient.error().object, (ObjectRef{7, 0}));
}

TEST(PdfLoad, ParallelLoadMatchesAndReportsLowestOffsetFailure) {
    // Large enough for the worker pool; objects written in descending number
    // order so that the lowest offset is not the lowest number.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog >>");
    b.order.push_back(1);
    for (uint32_t n = 3000; n >= 2; --n) {
        b.add(n, "<< /N " + std::to_string(n) + " /Pad (" + std::string(100, 'p') + ") >>");
        b.order.push_back(n);
    }
    std::string good = b.build();
    ASSERT_GT(good.size(), 300000u);
    auto r = load(good, strict_mode());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->object_count(), 3000u);
    EXPECT_EQ(object_text(**r, 1234).substr(0, 12), "<</N 1234 /P");

    for (auto& [n, body] : b.objects) {
        if (n == 2000 || n == 100)
            body = "<< /Broken [ >>";
    }
    std::vector<size_t> off;
    std::string bad = b.build(&off);
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto e = load(bad, strict_mode());
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().object, (ObjectRef{2000, 0}));
        EXPECT_EQ(e.error().offset, off[2000]);
    }
    auto l = load(bad, lenient_mode());
    ASSERT_TRUE(l);
    EXPECT_EQ((*l)->object_count(), 2998u);
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

// Inputs built so that a naive reader rescans the rest of the file for each of
// thousands of objects; each must load (or fail) after a linear amount of work.
TEST(PdfLoad, OverlappingObjectsDoNotMakeLoadingQuadratic) {
    const int n = 20000;
    // Headers inside one never-ending string, each starting its own string.
    std::string nested = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    std::string xref_entries;
    std::vector<size_t> offsets;
    for (int k = 2; k < n; ++k) {
        offsets.push_back(nested.size());
        nested += std::to_string(k) + " 0 obj (\n";
    }
    size_t xref = nested.size();
    nested += "xref\n0 " + std::to_string(n) + "\n0000000000 65535 f\r\n0000000009 00000 n\r\n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
        nested += line;
    }
    nested += "trailer << /Size " + std::to_string(n) + " /Root 1 0 R >>\nstartxref\n" +
              std::to_string(xref) + "\n%%EOF\n";
    auto strict = load(nested, {});
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, LoadError::Kind::InvalidIndirectObject);
    EXPECT_EQ(strict.error().object, (ObjectRef{2, 0}));
    LoadOptions lenient;
    lenient.lenient = true;
    auto l = load(nested, lenient);
    ASSERT_TRUE(l);
    EXPECT_NE((*l)->find({1, 0}), nullptr);

    // Streams without /Length and without `endstream`, and comments that never end.
    std::string streams = "%PDF-1.4\n";
    for (int k = 1; k < n; ++k)
        streams += std::to_string(k) + " 0 obj << >> stream\n%";
    auto s = load(streams, lenient);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->object_count(), 0u);
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

// The minimal document's objects followed by cross-reference streams, oldest
// first, each (dictionary entries, rows) and Flate-compressed; stream k is
// object 10 + k and points to the one before with /Prev.
std::string with_xref_streams(const std::vector<std::pair<std::string, std::string>>& sections) {
    std::string out = testing::minimal_document().build();
    out.erase(out.rfind("\nxref\n") + 1);
    size_t prev = 0;
    for (size_t k = 0; k < sections.size(); ++k) {
        const size_t at = out.size();
        std::string dict = "/Type /XRef /Size 5 /Root 1 0 R /Filter /FlateDecode " +
                           sections[k].first + (k ? " /Prev " + std::to_string(prev) : "");
        out += std::to_string(10 + k) + " 0 obj\n" +
               stream_body(dict, testing::zlib_compress(sections[k].second)) + "\nendobj\n";
        prev = at;
    }
    return out + "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
}

// Rows (/W [1 4 2]) listing the minimal document's objects 0 to 4.
std::pair<std::string, std::string> minimal_rows(const std::string& index = "0 5") {
    std::vector<size_t> off;
    testing::minimal_document().build(&off);
    std::string rows("\0\0\0\0\0\xff\xff", 7);
    for (int n = 1; n <= 4; ++n) {
        rows += '\x01';
        for (int k = 3; k >= 0; --k)
            rows += static_cast<char>((off[n] >> (8 * k)) & 0xFF);
        rows += std::string(2, '\0');
    }
    return {"/W [1 4 2] /Index [" + index + "]", rows};
}

// Hostile cross-reference and object stream data: each file loads or fails
// after work and memory bounded by its size (or by the entry limit), never
// what its numbers claim.
TEST(PdfLoad, HostileNumbersStayBounded) {
    std::vector<ModeCase> cases;
    // One compressed byte per entry: 2^23 entries from a few kilobytes.
    const std::string many_free((size_t{1} << 23) + 1, '\0');
    cases.push_back({"/Index with a huge count",
                     with_xref_streams({{"/W [1 0 0] /Index [0 4294967295]", many_free}}), "other",
                     "1 2 3 4 10"});
    // Older sections list a million free entries each; the newest lists the
    // objects, and wins.
    const std::string million_free(size_t{1} << 20, '\0');
    std::vector<std::pair<std::string, std::string>> chain(
        3, {"/W [1 0 0] /Index [0 1048576]", million_free});
    chain.push_back(minimal_rows());
    cases.push_back({"sections naming the same numbers", with_xref_streams(chain), "ok",
                     "1 2 3 4 10 11 12 13"});
    cases.push_back({"/W field wider than 8 bytes",
                     with_xref_streams({{"/W [1 9 2] /Index [0 5]", minimal_rows().second}}),
                     "other", "1 2 3 4 10"});
    cases.push_back(
        {"/W with a width beyond any integer",
         with_xref_streams({{"/W [1 4294967297 2] /Index [0 5]", minimal_rows().second}}), "other",
         "1 2 3 4 10"});
    cases.push_back({"/Index past the last object number",
                     with_xref_streams({minimal_rows("4294967294 5")}), "other", "1 2 3 4 10"});
    // Rows missing at the end: the entries there are, and the dictionary
    // still serves as the trailer.
    cases.push_back({"/Index counting more rows than there are",
                     with_xref_streams({minimal_rows("0 6")}), "ok", "1 2 3 4 10"});
    cases.push_back({"/Index with a negative count", with_xref_streams({minimal_rows("0 -5")}),
                     "other", "1 2 3 4 10"});

    // 20000 table sections chained by /Prev, each listing object 0 only.
    std::string table_chain = testing::minimal_document().build();
    size_t prev = std::stoul(table_chain.substr(table_chain.rfind("startxref") + 10));
    for (int k = 0; k < 20000; ++k) {
        const size_t at = table_chain.size();
        table_chain += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 5 /Root 1 0 R /Prev " +
                       std::to_string(prev) + " >>\n";
        prev = at;
    }
    table_chain += "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
    cases.push_back({"/Prev chain of 20000 sections", table_chain, "ok", "1 2 3 4"});

    // Hybrid sections all pointing to one /XRefStm listing a million
    // entries: read once, not once per section.
    std::string shared = testing::minimal_document().build();
    prev = std::stoul(shared.substr(shared.rfind("startxref") + 10));
    shared.erase(shared.rfind("startxref"));
    const size_t stm_at = shared.size();
    auto [w_index, rows] = minimal_rows("0 5 5 1000000");
    rows += std::string(7 * 1000000, '\0');
    shared += "9 0 obj\n" +
              stream_body("/Type /XRef /Size 5 /Filter /FlateDecode " + w_index,
                          testing::zlib_compress(rows)) +
              "\nendobj\n";
    for (int k = 0; k < 100; ++k) {
        const size_t at = shared.size();
        shared += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 5 /Root 1 0 R /Prev " +
                  std::to_string(prev) + " /XRefStm " + std::to_string(stm_at) + " >>\n";
        prev = at;
    }
    shared += "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
    cases.push_back({"hybrid sections sharing one /XRefStm", shared, "ok", "1 2 3 4 9"});

    XrefStreamFile objstm;
    objstm.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    objstm.packed = {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "(three)"}};
    objstm.objstm = 4;
    std::string huge_n = objstm.build();
    huge_n.replace(huge_n.find("/N 2 "), 5, "/N 4000000000 ");
    cases.push_back({"object stream /N in the billions", huge_n, "other", "1 2 3 4 5"});

    for (const auto& c : cases) {
        EXPECT_EQ(outcome(load(c.bytes, strict_mode())), c.strict == "ok" ? c.lenient : c.strict)
            << c.name;
        auto lenient = load(c.bytes, lenient_mode());
        EXPECT_EQ(outcome(lenient), c.lenient) << c.name;
        if (lenient) {
            EXPECT_TRUE((*lenient)->trailer().contains("Root")) << c.name;
        }
    }
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

// An update adds object stream 8 extending object stream 5 of the original
// file. Cross-reference entries name the stream holding each object, so
// /Extends is never followed: whatever it says (the stream it extends, the
// stream itself, nothing), every object loads in both modes.
TEST(PdfLoad, ExtendedObjectStreamsLoadWhateverTheirExtendsSays) {
    XrefStreamFile f;
    f.direct = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {4, stream_body("", "q Q")}};
    f.packed = {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"}};
    f.objstm = 5;
    const std::string base = f.build();
    const size_t prev = std::stoul(base.substr(base.rfind("startxref") + 10));
    for (const std::string extends : {"5 0 R", "8 0 R", "99 0 R", "(not a reference)"}) {
        SCOPED_TRACE(extends);
        std::string bytes = base;
        const size_t stm_at = bytes.size();
        const std::string members = "6 0 (six)";
        bytes += "8 0 obj\n" +
                 stream_body("/Type /ObjStm /N 1 /First 4 /Extends " + extends, members) +
                 "\nendobj\n";
        const size_t xref_at = bytes.size();
        auto row = [](int type, size_t f2) {
            std::string r(1, static_cast<char>(type));
            for (int k = 3; k >= 0; --k)
                r += static_cast<char>((f2 >> (8 * k)) & 0xFF);
            return r + std::string(2, '\0');
        };
        bytes += "9 0 obj\n" +
                 stream_body("/Type /XRef /Size 10 /Root 1 0 R /W [1 4 2] /Index [6 1 8 2] /Prev " +
                                 std::to_string(prev),
                             row(2, 8) + row(1, stm_at) + row(1, xref_at)) +
                 "\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
        for (bool lenient : {false, true}) {
            auto r = load(bytes, lenient ? lenient_mode() : strict_mode());
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(object_text(**r, 6), "(six)") << "lenient " << lenient;
            EXPECT_EQ(object_text(**r, 3), "<</Type /Page /Parent 2 0 R /Contents 4 0 R >>")
                << "lenient " << lenient;
            EXPECT_EQ((*r)->xref_entry(6)->stream_number, 8u);
        }
    }
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

// Many entries naming one offset, where a large object sits: the object is
// parsed once, not once per entry (which would be quadratic in the file size).
TEST(PdfLoad, EntriesSharingAnOffsetParseItOnce) {
    const int n = 30000;
    std::string big = "[";
    for (int k = 0; k < n; ++k)
        big += std::to_string(k) + " ";
    big += "]";

    // Cross-reference entries 2 to n + 1 all pointing at object 2.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog >>");
    b.add(2, big);
    std::vector<size_t> off;
    std::string table = b.build(&off);
    const size_t xref = table.size();
    table += "xref\n0 " + std::to_string(n + 2) + "\n0000000000 65535 f\r\n";
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off[1]);
    table += line;
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off[2]);
    for (int k = 0; k < n; ++k)
        table += line;
    table += "trailer\n<< /Size " + std::to_string(n + 2) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    auto strict = load(table, strict_mode());
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, LoadError::Kind::InvalidIndirectObject);
    EXPECT_EQ(strict.error().object, (ObjectRef{3, 0}));
    auto lenient = load(table, lenient_mode());
    ASSERT_TRUE(lenient);
    EXPECT_EQ((*lenient)->object_count(), 2u);

    // An object stream whose header places objects 2 to n + 1 at offset 0.
    std::string header;
    for (int k = 0; k < n; ++k)
        header += std::to_string(k + 2) + " 0 ";
    PdfBuilder s;
    s.add(1, "<< /Type /Catalog >>");
    s.add(n + 2, stream_body("/Type /ObjStm /N " + std::to_string(n) + " /First " +
                                 std::to_string(header.size()),
                             header + big));
    // Without cross-reference data, so that lenient mode reads every object stream.
    auto packed = load(s.build_without_xref(), lenient_mode());
    ASSERT_TRUE(packed) << packed.error().text;
    EXPECT_EQ((*packed)->object_count(), static_cast<size_t>(n + 2));
    const Object* first = (*packed)->find({2, 0});
    const Object* last = (*packed)->find({static_cast<uint32_t>(n + 1), 0});
    ASSERT_TRUE(first && last && first->is_array());
    EXPECT_EQ(*first, *last);
    // One parse, shared.
    EXPECT_EQ(&first->as_array(), &last->as_array());
}

}  // namespace
}  // namespace dorv::pdf
