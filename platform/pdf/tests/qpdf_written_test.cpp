// Files written by qpdf at test time must load to the same object graph as the
// same document written plainly: every revision of the standard security
// handler, linearized files, object streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "platform/pdf/document.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

using testing::read_file;
using testing::render;
using testing::run_command;

class PdfQpdfWritten : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_command("qpdf --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "qpdf missing";
        char tmpl[] = "/tmp/dorv-pdf-enc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        testing::PdfBuilder b;
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /Lang (en-GB) >>");
        b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.add(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Metadata 7 0 R /Annots [<< /Subtype /Text /Contents (a note \\(with parens\\)) "
              "/Rect [0 0 1 1] >>] >>");
        b.add(4, testing::stream_body("/Filter /FlateDecode",
                                      testing::zlib_compress("BT (Hello, world) Tj ET")));
        b.add(5, testing::stream_body("/Type /Metadata /Subtype /XML",
                                      "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"));
        b.add(6, "<< /Title <FEFF00480069> /Author (Someone) >>");
        // Metadata streams other than the catalog's are left unencrypted with
        // /EncryptMetadata false too.
        b.add(7, testing::stream_body("/Type /Metadata /Subtype /XML",
                                      "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                                      "<!-- page -->"));
        b.trailer = "/Root 1 0 R /Info 6 0 R";
        source_ = dir_ + "/source.pdf";
        testing::write_file(source_, b.build());
    }
    void TearDown() override {
        if (!dir_.empty())
            run_command("rm -rf '" + dir_ + "'");
    }

    // Runs qpdf with `options` on `input` (default: the source); gives the
    // output's path. Streams are not recompressed, so that the plain and the
    // encrypted file hold the same stream data.
    std::string qpdf(const std::string& options, const std::string& name,
                     const std::string& input = {}) {
        std::string out = dir_ + "/" + name + ".pdf";
        int rc = run_command("qpdf --static-id --compress-streams=n " + options + " '" +
                             (input.empty() ? source_ : input) + "' '" + out + "' 2>&1");
        EXPECT_TRUE(rc == 0 || rc == 3) << options;
        return out;
    }

    std::string dir_;
    std::string source_;
};

// Whether two documents hold the same object graph, reached from the
// trailer's /Root and /Info; object numbers may differ (qpdf renumbers when it
// builds object streams). Streams compare by dictionary (without /Length,
// /Filter and /DecodeParms) and decoded data; the catalog's /Extensions (qpdf
// declares AES-256 there) is ignored.
::testing::AssertionResult same_graph(const Document& a, const Document& b) {
    std::map<ObjectRef, ObjectRef> pairs;
    std::vector<std::pair<ObjectRef, ObjectRef>> work;
    auto pair_refs = [&](ObjectRef x, ObjectRef y) {
        auto [it, added] = pairs.emplace(x, y);
        if (added)
            work.emplace_back(x, y);
        return it->second == y;
    };
    std::function<bool(const Object&, const Object&)> same = [&](const Object& x, const Object& y) {
        if (x.kind() != y.kind())
            return false;
        switch (x.kind()) {
            case ObjectKind::Reference:
                return pair_refs(x.as_ref(), y.as_ref());
            case ObjectKind::Array: {
                if (x.as_array().size() != y.as_array().size())
                    return false;
                for (size_t i = 0; i < x.as_array().size(); ++i) {
                    if (!same(x.as_array()[i], y.as_array()[i]))
                        return false;
                }
                return true;
            }
            case ObjectKind::Dictionary:
            case ObjectKind::Stream: {
                const std::set<std::string> ignored =
                    x.is_stream() ? std::set<std::string>{"Length", "Filter", "DecodeParms"}
                                  : std::set<std::string>{"Extensions"};
                auto keys = [&](const Dictionary& d) {
                    std::set<std::string> k;
                    for (const auto& e : d) {
                        if (!ignored.count(e.first))
                            k.insert(e.first);
                    }
                    return k;
                };
                const Dictionary& dx = *x.dictionary_based();
                const Dictionary& dy = *y.dictionary_based();
                if (keys(dx) != keys(dy))
                    return false;
                for (const auto& k : keys(dx)) {
                    if (!same(*dx.find(k), *dy.find(k)))
                        return false;
                }
                if (!x.is_stream())
                    return true;
                auto ddx = a.decode(x.as_stream(), 1 << 24);
                auto ddy = b.decode(y.as_stream(), 1 << 24);
                return ddx && ddy && *ddx == *ddy;
            }
            default:
                return x == y;
        }
    };
    for (const char* key : {"Root", "Info"}) {
        if (!same(a.trailer().get(key), b.trailer().get(key))) {
            return ::testing::AssertionFailure() << "trailer /" << key << " differs";
        }
    }
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        const Object* ox = a.find(x);
        const Object* oy = b.find(y);
        if (!ox || !oy || !same(*ox, *oy)) {
            return ::testing::AssertionFailure()
                   << "object " << x.number << " differs from " << y.number << ": "
                   << (ox ? render(*ox).substr(0, 300) : "missing") << " vs "
                   << (oy ? render(*oy).substr(0, 300) : "missing");
        }
    }
    if (pairs.size() < 6)
        return ::testing::AssertionFailure() << "graph too small";
    return ::testing::AssertionSuccess();
}

TEST_F(PdfQpdfWritten, EveryRevisionDecryptsToThePlainObjects) {
    struct Case {
        std::string name;
        std::string options;  // qpdf options for both files
        std::string encrypt;  // the encryption options
        int64_t revision;
    };
    const Case cases[] = {
        {"rc4-40-r2", "", "--allow-weak-crypto --encrypt '' owner 40 --", 2},
        {"rc4-128-r3", "", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", 3},
        {"rc4-128-v4", "", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --force-V4 --",
         4},
        {"aes-128-r4", "", "--encrypt '' owner 128 --use-aes=y --", 4},
        {"aes-128-clear-metadata", "", "--encrypt '' owner 128 --use-aes=y --cleartext-metadata --",
         4},
        // RC4 has no padding to reject: metadata decrypted by mistake would differ.
        {"rc4-128-v4-clear-metadata", "",
         "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --force-V4 --cleartext-metadata "
         "--",
         4},
        {"aes-256-r5", "", "--allow-weak-crypto --encrypt '' owner 256 --force-R5 --", 5},
        {"aes-256-r6", "", "--encrypt '' owner 256 --", 6},
        {"aes-256-r6-objstm", "--object-streams=generate", "--encrypt '' owner 256 --print=none --",
         6},
        {"rc4-128-objstm", "--object-streams=generate",
         "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain_bytes = read_file(qpdf(c.options, c.name + "-plain"));
        std::string enc_bytes = read_file(qpdf(c.options + " " + c.encrypt, c.name));
        auto plain = load(plain_bytes, {});
        auto enc = load(enc_bytes, {});
        ASSERT_TRUE(plain) << plain.error().text;
        ASSERT_TRUE(enc) << enc.error().text;
        const Document& p = **plain;
        const Document& e = **enc;
        EXPECT_TRUE(e.decrypted());
        EXPECT_FALSE(e.trailer().contains("Encrypt"));
        ASSERT_TRUE(e.encryption_id().has_value());
        const Object* enc_dict = e.find(*e.encryption_id());
        ASSERT_NE(enc_dict, nullptr);
        EXPECT_EQ(enc_dict->as_dict().get("R").as_int(), c.revision);
        ASSERT_TRUE(e.permissions().has_value());
        EXPECT_EQ(*e.permissions(), enc_dict->as_dict().get("P").as_int());
        EXPECT_TRUE(same_graph(p, e));
        // Cross-reference streams are not encrypted: their /ID stays as written.
        for (const auto& [ref, obj] : e.objects()) {
            if (obj.is_stream() && obj.as_stream().dict.type_name() == "XRef") {
                EXPECT_EQ(obj.as_stream().dict.get("ID"), e.trailer().get("ID"));
            }
        }
        // The encryption dictionary's strings stay as stored.
        EXPECT_EQ(enc_dict->as_dict().get("O").as_string().size(), c.revision >= 5 ? 48u : 32u);
    }
}

TEST_F(PdfQpdfWritten, NonEmptyUserPasswordLoadsUndecrypted) {
    for (const std::string& encrypt :
         {std::string("--encrypt user owner 256 --"),
          std::string("--allow-weak-crypto --encrypt user owner 128 --use-aes=n --")}) {
        SCOPED_TRACE(encrypt);
        for (bool lenient : {false, true}) {
            LoadOptions o;
            o.lenient = lenient;
            auto r = load(read_file(qpdf(encrypt + " --object-streams=generate", "secret")), o);
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_FALSE((*r)->decrypted());
            EXPECT_TRUE((*r)->trailer().contains("Encrypt"));
            EXPECT_FALSE((*r)->permissions().has_value());
        }
    }
}

TEST_F(PdfQpdfWritten, LenientLoadDecryptsToo) {
    std::string plain_path = qpdf("", "undamaged-plain");
    std::string bytes = read_file(qpdf("--encrypt '' owner 256 --", "damaged", plain_path));
    // Damage the cross-reference data so that the file must be scanned.
    size_t x = bytes.rfind("startxref");
    ASSERT_NE(x, std::string::npos);
    bytes.replace(x, 9, "startxrex");
    auto strict = load(bytes, {});
    EXPECT_FALSE(strict);
    LoadOptions o;
    o.lenient = true;
    auto r = load(bytes, o);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE((*r)->decrypted());
    auto plain = load(read_file(plain_path), {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(same_graph(**plain, **r));
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

TEST_F(PdfQpdfWritten, LinearizedAndObjectStreamLayoutsMatchThePlainFile) {
    auto plain = load(read_file(qpdf("", "layout-plain")), {});
    ASSERT_TRUE(plain);
    const std::string layouts[] = {
        "--linearize",
        "--object-streams=generate",
        "--linearize --object-streams=generate",
        "--qdf",
    };
    for (const auto& options : layouts) {
        SCOPED_TRACE(options);
        std::string bytes = read_file(qpdf(options, "layout"));
        for (bool lenient : {false, true}) {
            LoadOptions o;
            o.lenient = lenient;
            auto r = load(bytes, o);
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_TRUE(same_graph(**plain, **r));
        }
        if (options.find("linearize") != std::string::npos) {
            auto r = load(bytes, {});
            // The first object is the linearization dictionary.
            bool found = false;
            for (const auto& [ref, obj] : (*r)->objects()) {
                if (obj.is_dict() && obj.as_dict().type_name() == "Linearized")
                    found = true;
            }
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

// Embedded file streams take the crypt filter named by /EFF, which may differ
// from the one for other streams (/StmF). qpdf writes both the same, so the
// files are put together here: qpdf's encryption dictionary and /ID, its
// encrypted stream data under the object numbers it was encrypted for, plain
// data where a case wants it, and edited crypt filter entries (a duplicate key
// in the appended text overrides the value qpdf wrote). RC4 shows a wrong
// decryption plainly; AES may take it for bad padding and keep the bytes.
TEST_F(PdfQpdfWritten, EmbeddedFileStreamsUseTheirOwnCryptFilter) {
    const std::string content = "BT (Hello, world) Tj ET";
    const std::string attached = "attached bytes, 32 of them here.";
    testing::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AF [5 0 R] >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.add(4, testing::stream_body("", content));
    b.add(5, "<< /Type /Filespec /EF << /F 6 0 R >> >>");
    b.add(6, testing::stream_body("/Type /EmbeddedFile", attached));
    testing::write_file(source_, b.build());

    struct Encryption {
        std::string name, options, std_cf;  // std_cf: qpdf's /StdCF entries
    };
    const Encryption encryptions[] = {
        {"AES-256", "--encrypt '' owner 256 --", "/CFM /AESV3 /Length 32"},
        {"RC4-128", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --force-V4 --",
         "/CFM /V2 /Length 16"},
    };
    for (const auto& enc : encryptions) {
        SCOPED_TRACE(enc.name);
        std::string bytes = read_file(qpdf(enc.options, "eff-source"));
        auto source = load(bytes, {});
        ASSERT_TRUE(source) << source.error().text;
        const Document& s = **source;
        ASSERT_TRUE(s.decrypted() && s.encryption_id());
        // The number and stored (encrypted) data of the stream whose
        // decryption is `plain`.
        auto stored = [&](const std::string& plain) -> std::pair<std::string, std::string> {
            for (const auto& [ref, obj] : s.objects()) {
                if (obj.is_stream() && obj.as_stream().data() == plain) {
                    const Stream& st = obj.as_stream();
                    auto length = static_cast<size_t>(st.dict.get("Length").as_int());
                    return {std::to_string(ref.number), bytes.substr(*st.data_offset, length)};
                }
            }
            ADD_FAILURE() << "no stream holds " << plain;
            return {};
        };
        const auto [content_num, content_enc] = stored(content);
        const auto [attached_num, attached_enc] = stored(attached);
        const size_t enc_at = s.xref_entry(s.encryption_id()->number)->offset;
        const size_t dict_at = bytes.find("obj", enc_at) + 3;
        const size_t dict_end = bytes.rfind(">>", bytes.find("endobj", dict_at));
        // Without its closing ">>": the cases append entries.
        const std::string enc_dict = bytes.substr(dict_at, dict_end - dict_at);
        const size_t id_at = bytes.find("/ID", bytes.rfind("trailer"));
        const std::string id = bytes.substr(id_at, bytes.find(']', id_at) + 1 - id_at);
        const std::string two_filters =
            " /CF << /StdCF << " + enc.std_cf + " >> /Plain << /CFM /None >> >>";
        const std::string to_attached = attached_num + " 0 R";

        struct Case {
            std::string name;
            std::string encrypt_entries;  // appended to qpdf's encryption dictionary
            bool content_encrypted, attached_encrypted;
            // The embedded file stream's dictionary entries besides /Length.
            std::string attached_entries = "/Type /EmbeddedFile";
            // The file specification's /EF value; object 108 is << /F (the stream) >>.
            std::string ef = "";
        };
        const Case cases[] = {
            {"no /EFF: /StmF applies", "", true, true},
            {"/EFF /StdCF with /StmF /Plain", two_filters + " /StmF /Plain /EFF /StdCF", false,
             true},
            {"/EFF /StdCF with /StmF /Identity", " /StmF /Identity /EFF /StdCF", false, true},
            {"/EFF /Plain with /StmF /StdCF", two_filters + " /EFF /Plain", true, false},
            {"/EFF /Identity", " /EFF /Identity", true, false},
            {"the stream's own crypt filter wins", " /EFF /StdCF", true, false,
             "/Type /EmbeddedFile /Filter /Crypt /DecodeParms << /Name /Identity >>"},
            // /Type is optional in an embedded file stream: being an /EF value
            // makes it one.
            {"no /Type, reached through /EF", " /StmF /Identity /EFF /StdCF", false, true, ""},
            {"no /Type, reached through an indirect /EF", " /EFF /Identity", true, false, "",
             "108 0 R"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::PdfBuilder e;
            e.add(101, "<< /Type /Catalog /Pages 102 0 R /AF [105 0 R] >>");
            e.add(102, "<< /Type /Pages /Kids [103 0 R] /Count 1 >>");
            e.add(103, "<< /Type /Page /Parent 102 0 R /MediaBox [0 0 612 792] /Contents " +
                           content_num + " 0 R >>");
            e.add(std::stoi(content_num),
                  testing::stream_body("", c.content_encrypted ? content_enc : content));
            e.add(105, "<< /Type /Filespec /EF " +
                           (c.ef.empty() ? "<< /F " + to_attached + " >>" : c.ef) + " >>");
            e.add(std::stoi(attached_num),
                  testing::stream_body(c.attached_entries,
                                       c.attached_encrypted ? attached_enc : attached));
            e.add(107, enc_dict + c.encrypt_entries + " >>");
            e.add(108, "<< /F " + to_attached + " >>");
            e.trailer = "/Root 101 0 R /Encrypt 107 0 R " + id;
            const std::string file = e.build();
            for (bool lenient : {false, true}) {
                LoadOptions o;
                o.lenient = lenient;
                auto r = load(file, o);
                ASSERT_TRUE(r) << r.error().text;
                const Document& d = **r;
                ASSERT_TRUE(d.decrypted());
                auto decoded = [&](const std::string& number) {
                    const Object* obj = d.find({static_cast<uint32_t>(std::stoul(number)), 0});
                    if (!obj || !obj->is_stream())
                        return std::string("MISSING");
                    auto data = d.decode(obj->as_stream(), 1 << 20);
                    return data ? *data : std::string("FAILED");
                };
                EXPECT_EQ(decoded(content_num), content) << "lenient " << lenient;
                EXPECT_EQ(decoded(attached_num), attached) << "lenient " << lenient;
            }
        }
    }
}

}  // namespace
}  // namespace dorv::pdf

namespace dorv::pdf {
namespace {

// A signature's /Contents is written unencrypted (its digest covers the
// encrypted file); every other string of the signature dictionary is
// encrypted as usual. Both an indirect signature dictionary and one written
// directly inside its field.
TEST_F(PdfQpdfWritten, SignatureContentsStayAsWritten) {
    const std::string contents = "<3082010a02820101>";
    const std::string sig = "/Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents " +
                            contents + " /Name (Signer)";
    testing::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.add(4, testing::stream_body("", "q Q"));
    b.add(5, "<< /FT /Sig /T (indirect) /V 7 0 R >>");
    b.add(6, "<< /FT /Sig /T (direct) /V << " + sig + " >> >>");
    b.add(7, "<< " + sig + " >>");
    testing::write_file(source_, b.build());
    for (const std::string& encrypt :
         {std::string("--encrypt '' owner 256 --"),
          std::string("--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --")}) {
        SCOPED_TRACE(encrypt);
        auto r = load(read_file(qpdf(encrypt, "signed")), {});
        ASSERT_TRUE(r) << r.error().text;
        const Document& d = **r;
        ASSERT_TRUE(d.decrypted());
        const Object* fields =
            d.follow(d.follow(d.trailer().get("Root"))->as_dict().get("AcroForm"));
        ASSERT_TRUE(fields && fields->is_dict());
        int seen = 0;
        for (const Object& f : d.follow(fields->as_dict().get("Fields"))->as_array()) {
            const Object* value = d.follow(d.follow(f)->as_dict().get("V"));
            ASSERT_TRUE(value && value->is_dict());
            EXPECT_EQ(value->as_dict().get("Contents").as_string(),
                      std::string("\x30\x82\x01\x0a\x02\x82\x01\x01", 8));
            EXPECT_EQ(value->as_dict().get("Name").as_string(), "Signer");
            ++seen;
        }
        EXPECT_EQ(seen, 2);
    }
}

}  // namespace
}  // namespace dorv::pdf
