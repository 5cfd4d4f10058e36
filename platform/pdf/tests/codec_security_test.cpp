// The standard security handler against files encrypted by qpdf at test time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf/security.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

namespace ts = testing;

// ---- A minimal reader for the files qpdf writes (objects outside object streams) ----

struct Value {
    // The kind decides which fields matter: number for Number and Ref, flag for Bool, text for
    // Name and String, items for Array, entries for Dict. A Ref keeps only its object number; the
    // generation is read and dropped.
    enum class Kind { Null, Bool, Number, Name, String, Array, Dict, Ref } kind = Kind::Null;
    int64_t number = 0;
    bool flag = false;
    std::string text;  // name (without '/') or string bytes
    std::vector<Value> items;
    // A dictionary's entries. Not a std::pair: a pair of Value needs Value complete,
    // which it is not inside its own definition (clang with libstdc++ 12 refuses it).
    struct Entry;
    // Entries keep the order they have in the file, and duplicate keys are kept rather than
    // merged.
    std::vector<Entry> entries;

    const Value* get(std::string_view key) const;
};

struct Value::Entry {
    std::string key;
    Value value;
};

// Linear scan that returns the first entry with a matching key, so a duplicate key later in the
// dictionary is never seen. Any non-Dict value has no entries and always yields nullptr.
const Value* Value::get(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

class MiniParser {
  public:
    // src_ is a view, so the string passed in must outlive the parser; pos is the byte offset
    // where the first parse() begins.
    MiniParser(std::string_view src, size_t pos) : src_(src), pos_(pos) {}

    // Reads one value starting at pos_ and leaves pos_ just past it, recursing for dictionary and
    // array members. The branches are tried in order, so "<<" has to be tested before a single
    // '<'.
    Value parse() {
        skip_space();
        Value v;
        char c = src_[pos_];
        if (c == '/') {
            v.kind = Value::Kind::Name;
            ++pos_;
            while (pos_ < src_.size() && !delimiter_or_space(src_[pos_])) {
                v.text += src_[pos_++];
            }
        } else if (src_.compare(pos_, 2, "<<") == 0) {
            pos_ += 2;
            v.kind = Value::Kind::Dict;
            // The comma operator skips whitespace before each test for the closing ">>". A key is
            // taken as parse().text, so it is expected to be a name.
            while (skip_space(), src_.compare(pos_, 2, ">>") != 0) {
                std::string key = parse().text;
                v.entries.push_back({std::move(key), parse()});
            }
            pos_ += 2;
        } else if (c == '[') {
            ++pos_;
            v.kind = Value::Kind::Array;
            while (skip_space(), src_[pos_] != ']') {
                v.items.push_back(parse());
            }
            ++pos_;
        } else if (c == '<') {
            v.kind = Value::Kind::String;
            v.text = hex_string();
        } else if (c == '(') {
            v.kind = Value::Kind::String;
            v.text = literal_string();
        } else if (src_.compare(pos_, 4, "true") == 0 || src_.compare(pos_, 5, "false") == 0) {
            v.kind = Value::Kind::Bool;
            // The two keywords start with different letters, so the first byte is enough to tell
            // which one matched.
            v.flag = c == 't';
            pos_ += v.flag ? 4 : 5;
        } else {
            // A number may begin an indirect reference "num gen R". The code reads ahead for a
            // second number and 'R'; if they are absent, it rewinds to save so the next token
            // stays unread. For example, "4 0 R" becomes a Ref with number 4, while each element
            // of "[0 0 200 200]" rewinds and stays a Number.
            v.kind = Value::Kind::Number;
            v.number = number();
            size_t save = pos_;
            skip_space();
            if (pos_ < src_.size() && isdigit(static_cast<unsigned char>(src_[pos_]))) {
                number();
                skip_space();
                if (src_[pos_] == 'R') {
                    ++pos_;
                    v.kind = Value::Kind::Ref;
                    return v;
                }
            }
            pos_ = save;
        }
        return v;
    }
    size_t pos() const { return pos_; }

  private:
    // Ends a name, so "/Type/Pages" splits into two names with no space between them.
    static bool delimiter_or_space(char c) {
        return std::string_view(" \t\r\n\f/<>[]()").find(c) != std::string_view::npos;
    }
    void skip_space() {
        while (pos_ < src_.size() &&
               std::string_view(" \t\r\n\f").find(src_[pos_]) != std::string_view::npos) {
            ++pos_;
        }
    }
    // Consumes every sign, digit and dot, but std::stoll converts only the leading integer, so
    // "1.5" yields 1 with the whole token consumed.
    int64_t number() {
        size_t end = pos_;
        while (end < src_.size() &&
               std::string_view("+-.0123456789").find(src_[end]) != std::string_view::npos) {
            ++end;
        }
        int64_t value = std::stoll(std::string(src_.substr(pos_, end - pos_)));
        pos_ = end;
        return value;
    }
    // Bytes that are not hex digits, such as whitespace, are skipped. An odd digit count is padded
    // with a trailing '0', so "<ABC>" gives the bytes 0xAB and 0xC0.
    std::string hex_string() {
        std::string digits;
        for (++pos_; src_[pos_] != '>'; ++pos_) {
            if (isxdigit(static_cast<unsigned char>(src_[pos_]))) {
                digits += src_[pos_];
            }
        }
        ++pos_;
        if (digits.size() % 2) {
            digits += '0';
        }
        std::string out;
        for (size_t i = 0; i < digits.size(); i += 2) {
            out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        }
        return out;
    }
    // depth tracks balanced parentheses. Inner '(' and ')' are kept in the output, and only the
    // ')' that brings depth to zero ends the string.
    std::string literal_string() {
        std::string out;
        int depth = 1;
        for (++pos_;; ++pos_) {
            char c = src_[pos_];
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++pos_;
                return out;
            } else if (c == '\\') {
                c = src_[++pos_];
                if (c >= '0' && c <= '7') {
                    int value = 0;
                    // Up to three octal digits make one byte; for example, "\12" gives 10.
                    for (int i = 0; i < 3 && src_[pos_] >= '0' && src_[pos_] <= '7'; ++i) {
                        value = value * 8 + (src_[pos_++] - '0');
                    }
                    // The digit loop leaves pos_ on the byte after the last digit, and the for
                    // loop's ++pos_ would otherwise skip that byte.
                    --pos_;
                    out += static_cast<char>(value);
                    continue;
                }
                const std::string_view from = "nrtbf", to = "\n\r\t\b\f";
                size_t k = from.find(c);
                // A backslash before an end of line joins the two lines and adds nothing. A CRLF
                // pair is consumed as a single break.
                if (c == '\r' || c == '\n') {
                    if (c == '\r' && src_[pos_ + 1] == '\n') {
                        ++pos_;
                    }
                    continue;
                }
                // Escapes outside "nrtbf", such as \( \) and \\, stand for the character itself.
                out += k != std::string_view::npos ? to[k] : c;
                continue;
            }
            out += c;
        }
    }

    std::string_view src_;
    size_t pos_;
};

// The leading "\n" keeps a search for object 5 from matching "15 0 obj". The generation is assumed
// to be 0, and the first match in the file wins.
Value parse_object(const std::string& file, int64_t num) {
    std::string header = "\n" + std::to_string(num) + " 0 obj";
    size_t at = file.find(header);
    EXPECT_NE(at, std::string::npos) << "object " << num;
    return MiniParser(file, at + header.size()).parse();
}

// Parses the stream dictionary only to find where it ends. The code then skips the "stream"
// keyword and its end of line (CRLF or LF) and takes /Length bytes, which must be a direct number.
std::string stream_data(const std::string& file, int64_t num) {
    std::string header = "\n" + std::to_string(num) + " 0 obj";
    size_t at = file.find(header);
    MiniParser parser(file, at + header.size());
    Value dict = parser.parse();
    size_t start = file.find("stream", parser.pos()) + 6;
    start += file[start] == '\r' ? 2 : 1;
    return file.substr(start, static_cast<size_t>(dict.get("Length")->number));
}

// Uses the last "trailer" keyword in the file; the +7 steps past the keyword itself.
Value trailer(const std::string& file) {
    return MiniParser(file, file.rfind("trailer") + 7).parse();
}

// Copies the /Encrypt dictionary into EncryptionParams. Missing strings become empty, /V, /R and
// /P default to 0, and /Length defaults to 40. /EncryptMetadata, /StmF and /StrF are set only when
// present; otherwise EncryptionParams keeps its own initial values.
EncryptionParams encryption_params(const Value& d) {
    EncryptionParams p;
    auto text = [&](const char* key) { return d.get(key) ? d.get(key)->text : std::string(); };
    auto number = [&](const char* key, int64_t dflt) {
        return d.get(key) ? d.get(key)->number : dflt;
    };
    p.filter = text("Filter");
    p.v = number("V", 0);
    p.r = number("R", 0);
    p.length_bits = number("Length", 40);
    p.p = number("P", 0);
    p.o = text("O");
    p.u = text("U");
    p.oe = text("OE");
    p.ue = text("UE");
    p.perms = text("Perms");
    if (d.get("EncryptMetadata")) {
        p.encrypt_metadata = d.get("EncryptMetadata")->flag;
    }
    if (d.get("StmF"))
        p.stm_f = text("StmF");
    if (d.get("StrF"))
        p.str_f = text("StrF");
    if (const Value* cf = d.get("CF")) {
        for (const auto& [name, filter] : cf->entries) {
            // Each named crypt filter in /CF records its /CFM, or "None" when /CFM is absent, and
            // records a length only when it has one.
            p.crypt_filter_methods[name] = filter.get("CFM") ? filter.get("CFM")->text : "None";
            if (filter.get("Length")) {
                p.crypt_filter_lengths[name] = filter.get("Length")->number;
            }
        }
    }
    return p;
}

// ---- Fixtures -------------------------------------------------------------------------

const std::string kContent = "BT /F1 12 Tf 10 10 Td (Hello, encrypted world) Tj ET\n";
// Plain ASCII without parentheses or backslashes, so it can be pasted straight into a literal
// string in plain_pdf and searched for as "(Secret title)" in qpdf's output.
const std::string kTitle = "Secret title";

std::string plain_pdf() {
    // The references 2 0 R, 3 0 R, 4 0 R and 5 0 R assume that the i-th body becomes object i.
    // Both /ID entries are the same 16 bytes.
    return ts::build_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
         ts::stream_body("", kContent), "<< /Title (" + kTitle + ") >>"},
        "/Info 5 0 R /ID [<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]");
}

// One file encrypted by qpdf, with what the tests need of it.
struct EncryptedFile {
    EncryptionParams params;
    // Raw bytes of the first /ID string, which open() takes as the document ID.
    std::string first_id;
    // Object numbers as qpdf wrote them; they are needed because the legacy keys are derived per
    // object.
    int64_t stream_num = 0, info_num = 0;
    std::string encrypted_stream, encrypted_title;
    std::string qpdf_stream, qpdf_info;  // qpdf's decryption: the oracle
};

class EncryptedFiles : public ::testing::Test {
  protected:
    // Writes the plain file once per suite. When qpdf is missing, dir_ stays empty and SetUp skips
    // every test.
    static void SetUpTestSuite() {
        if (!ts::have_qpdf()) {
            return;
        }
        dir_ = ts::make_temp_dir();
        ts::write_file(dir_ + "/plain.pdf", plain_pdf());
    }
    static void TearDownTestSuite() {
        if (!dir_.empty()) {
            std::system(("rm -rf " + dir_).c_str());
        }
    }
    void SetUp() override {
        if (dir_.empty()) {
            GTEST_SKIP() << "qpdf not installed";
        }
    }

    // Encrypts the plain file with `args` (qpdf's --encrypt arguments after the
    // passwords); nullopt when qpdf fails.
    static std::optional<EncryptedFile> encrypt(const std::string& name,
                                                const std::string& user_password,
                                                const std::string& args) {
        // --compress-streams=n and --object-streams=disable keep each object at "N 0 obj" where
        // MiniParser can find it, with stream bytes that are encrypted but not compressed. Reusing
        // a name overwrites the earlier output, and the user password is placed inside single
        // quotes on the shell command line.
        std::string out = dir_ + "/" + name + ".pdf";
        std::string cmd = "qpdf --allow-weak-crypto --encrypt '" + user_password + "' owner " +
                          args + " -- --compress-streams=n --object-streams=disable " + dir_ +
                          "/plain.pdf " + out + " 2>&1";
        if (!ts::run_qpdf(cmd)) {
            return std::nullopt;
        }
        std::string file = ts::read_file(out);
        Value t = trailer(file);
        EncryptedFile f;
        // /Encrypt is a reference, whose number field holds the object number to look up.
        f.params = encryption_params(parse_object(file, t.get("Encrypt")->number));
        f.first_id = t.get("ID")->items.at(0).text;
        f.info_num = t.get("Info")->number;
        f.encrypted_title = parse_object(file, f.info_num).get("Title")->text;
        // Walks /Root to /Pages, then to the first /Kids entry, to reach the only page.
        Value page = parse_object(
            file, parse_object(file, parse_object(file, t.get("Root")->number).get("Pages")->number)
                      .get("Kids")
                      ->items.at(0)
                      .number);
        f.stream_num = page.get("Contents")->number;
        f.encrypted_stream = stream_data(file, f.stream_num);
        // --show-object is run without --password, so it can decrypt only when the user password
        // is empty. If a command fails, the oracle strings are left empty.
        if (user_password.empty()) {
            std::string show = "qpdf --show-object=" + std::to_string(f.stream_num);
            // --raw-stream-data prints the decrypted bytes without decoding filters; because
            // compression is off, these equal kContent.
            f.qpdf_stream = ts::run_qpdf(show + " --raw-stream-data " + out).value_or("");
            f.qpdf_info =
                ts::run_qpdf("qpdf --show-object=" + std::to_string(f.info_num) + " " + out)
                    .value_or("");
        }
        return f;
    }

    static std::string dir_;
};

std::string EncryptedFiles::dir_;

struct RevisionCase {
    const char* name;
    const char* args;
    // The /V and /R values that qpdf is expected to write for args. Each case checks them first,
    // so that a change in qpdf's defaults shows up clearly.
    int64_t v, r;
};

const RevisionCase kRevisions[] = {
    {"rc4_40", "40", 1, 2},
    {"rc4_128", "128 --use-aes=n", 2, 3},
    {"rc4_128_crypt_filters", "128 --use-aes=n --force-V4", 4, 4},
    {"aes_128", "128 --use-aes=y", 4, 4},
    {"aes_128_cleartext_metadata", "128 --use-aes=y --cleartext-metadata", 4, 4},
    {"aes_256_r5", "256 --force-R5", 5, 5},
    {"aes_256_r6", "256", 5, 6},
    {"aes_256_r6_restricted", "256 --print=none --modify=none", 5, 6},
};

// For every revision, the handler must open with the empty user password, report /P and
// /EncryptMetadata as parsed, and reproduce both kContent and qpdf's own decryption of the stream
// and the title.
TEST_F(EncryptedFiles, DecryptsEveryRevisionLikeQpdf) {
    for (const RevisionCase& c : kRevisions) {
        SCOPED_TRACE(c.name);
        std::optional<EncryptedFile> f = encrypt(c.name, "", c.args);
        ASSERT_TRUE(f.has_value());
        ASSERT_EQ(f->params.v, c.v);
        ASSERT_EQ(f->params.r, c.r);
        std::optional<SecurityHandler> h = SecurityHandler::open(f->params, f->first_id);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->permissions(), f->params.p);
        EXPECT_EQ(h->encrypt_metadata(), f->params.encrypt_metadata);

        // Generation 0 matches what qpdf writes and what parse_object assumes.
        auto num = static_cast<uint32_t>(f->stream_num);
        auto stream = h->decrypt_stream(f->encrypted_stream, num, 0);
        ASSERT_TRUE(stream.has_value()) << stream.error();
        EXPECT_EQ(*stream, kContent);
        EXPECT_EQ(*stream, f->qpdf_stream);

        auto title = h->decrypt_string(f->encrypted_title, static_cast<uint32_t>(f->info_num), 0);
        ASSERT_TRUE(title.has_value()) << title.error();
        EXPECT_EQ(*title, kTitle);
        EXPECT_NE(f->qpdf_info.find("(" + kTitle + ")"), std::string::npos) << f->qpdf_info;

        // The object number and generation enter the key, except for AES-256.
        auto elsewhere =
            h->decrypt_stream(f->encrypted_stream, static_cast<uint32_t>(f->stream_num + 1), 0);
        // With the wrong object number, only V 5 (AES-256) still produces kContent. Every other
        // case must either fail or produce different bytes.
        EXPECT_EQ(elsewhere.has_value() && *elsewhere == kContent, c.v == 5);
    }
}

// open() takes no password, so a file that needs "secret" must not open in any revision.
TEST_F(EncryptedFiles, NonEmptyUserPasswordDoesNotOpen) {
    for (const char* args : {"40", "128 --use-aes=n", "128 --use-aes=y", "256 --force-R5", "256"}) {
        SCOPED_TRACE(args);
        std::optional<EncryptedFile> f = encrypt("user_password", "secret", args);
        ASSERT_TRUE(f.has_value());
        EXPECT_FALSE(SecurityHandler::open(f->params, f->first_id).has_value());
    }
}

TEST_F(EncryptedFiles, RefusesDamagedOrUnsupportedDictionaries) {
    std::optional<EncryptedFile> legacy = encrypt("damaged_legacy", "", "128 --use-aes=y");
    std::optional<EncryptedFile> modern = encrypt("damaged_modern", "", "256");
    ASSERT_TRUE(legacy && modern);
    ASSERT_TRUE(SecurityHandler::open(legacy->params, legacy->first_id));
    using Edit = void (*)(EncryptionParams&);
    const std::pair<const char*, Edit> legacy_edits[] = {
        {"other handler", [](EncryptionParams& p) { p.filter = "Other"; }},
        {"version 3", [](EncryptionParams& p) { p.v = 3; }},
        {"revision 7", [](EncryptionParams& p) { p.r = 7; }},
        {"AES-128 with revision 3", [](EncryptionParams& p) { p.r = 3; }},
        {"revision 5 in version 4", [](EncryptionParams& p) { p.r = 5; }},
        {"changed /P", [](EncryptionParams& p) { p.p ^= 4; }},
        {"changed /O", [](EncryptionParams& p) { p.o[0] ^= 1; }},
        {"short /U", [](EncryptionParams& p) { p.u.resize(8); }},
        {"missing crypt filter", [](EncryptionParams& p) { p.crypt_filter_methods.clear(); }},
        {"unknown method", [](EncryptionParams& p) { p.crypt_filter_methods["StdCF"] = "XYZ"; }},
        {"AES-256 in version 4",
         [](EncryptionParams& p) { p.crypt_filter_methods["StdCF"] = "AESV3"; }},
    };
    for (const auto& [what, edit] : legacy_edits) {
        // Each edit is applied to a fresh copy, so the edits never add up.
        EncryptionParams p = legacy->params;
        edit(p);
        EXPECT_FALSE(SecurityHandler::open(p, legacy->first_id).has_value()) << what;
    }
    // The legacy key derivation mixes in the first ID, so a different ID must make the /U check
    // fail.
    EXPECT_FALSE(SecurityHandler::open(legacy->params, "another id").has_value());

    ASSERT_TRUE(SecurityHandler::open(modern->params, modern->first_id));
    const std::pair<const char*, Edit> modern_edits[] = {
        {"short /U", [](EncryptionParams& p) { p.u.resize(40); }},
        {"short /UE", [](EncryptionParams& p) { p.ue.resize(16); }},
        {"changed /U", [](EncryptionParams& p) { p.u[0] ^= 1; }},
        {"RC4 in version 5", [](EncryptionParams& p) { p.crypt_filter_methods["StdCF"] = "V2"; }},
    };
    for (const auto& [what, edit] : modern_edits) {
        EncryptionParams p = modern->params;
        edit(p);
        EXPECT_FALSE(SecurityHandler::open(p, modern->first_id).has_value()) << what;
    }
}

// The AES stream layout is a 16-byte IV followed by whole blocks. Data shorter than the IV, data
// that is not a multiple of 16, and empty data must all fail, while an IV alone decrypts to an
// empty string.
TEST_F(EncryptedFiles, BadAesDataIsAnError) {
    for (const char* args : {"128 --use-aes=y", "256"}) {
        SCOPED_TRACE(args);
        std::optional<EncryptedFile> f = encrypt("bad_aes", "", args);
        ASSERT_TRUE(f.has_value());
        std::optional<SecurityHandler> h = SecurityHandler::open(f->params, f->first_id);
        ASSERT_TRUE(h.has_value());
        auto num = static_cast<uint32_t>(f->stream_num);
        const std::string& data = f->encrypted_stream;
        ASSERT_EQ(data.size() % 16, 0u);

        EXPECT_FALSE(h->decrypt_stream(data.substr(0, 10), num, 0).has_value());
        EXPECT_FALSE(h->decrypt_stream(data.substr(0, 40), num, 0).has_value());
        EXPECT_FALSE(h->decrypt_stream("", num, 0).has_value());
        auto iv_only = h->decrypt_stream(data.substr(0, 16), num, 0);
        ASSERT_TRUE(iv_only.has_value());
        EXPECT_EQ(*iv_only, "");

        // Turn the padding's last byte into 0 by flipping the matching
        // ciphertext bit in the block before it: CBC makes that exact.
        std::string bad = data;
        // kContent is 53 bytes, so 53 % 16 = 5 and pad = 11: the plaintext is padded to 64 bytes,
        // each padding byte being 11, and the ciphertext is 16 + 64 = 80 bytes. Byte 80 - 17 = 63
        // is the last byte of the next-to-last block.
        unsigned pad = 16 - kContent.size() % 16;
        // XOR with 11 turns the final padding byte from 11 into 0, which is not valid padding.
        bad[bad.size() - 17] = static_cast<char>(bad[bad.size() - 17] ^ pad);
        EXPECT_FALSE(h->decrypt_stream(bad, num, 0).has_value());
        // Starting again from the original byte, 11 ^ 11 ^ 17 gives a final byte of 17, which is
        // larger than a block and so also invalid.
        bad[bad.size() - 17] = static_cast<char>(data[data.size() - 17] ^ pad ^ 17);
        EXPECT_FALSE(h->decrypt_stream(bad, num, 0).has_value());
    }
}

// qpdf names its AES crypt filter StdCF. A filter named in the call overrides the default,
// Identity passes data through unchanged, and an unknown name is an error.
TEST_F(EncryptedFiles, NamedCryptFilters) {
    std::optional<EncryptedFile> f = encrypt("named", "", "128 --use-aes=y");
    ASSERT_TRUE(f.has_value());
    auto num = static_cast<uint32_t>(f->stream_num);

    std::optional<SecurityHandler> h = SecurityHandler::open(f->params, f->first_id);
    ASSERT_TRUE(h.has_value());
    auto named = h->decrypt_stream(f->encrypted_stream, num, 0, "StdCF");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(*named, kContent);
    auto identity = h->decrypt_stream("plain", num, 0, "Identity");
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity, "plain");
    EXPECT_FALSE(h->decrypt_stream(f->encrypted_stream, num, 0, "NoSuchFilter").has_value());

    // /StmF /Identity leaves streams alone while strings stay encrypted.
    EncryptionParams p = f->params;
    // Only /StmF changes, so strings still go through StdCF while streams pass through unchanged.
    p.stm_f = "Identity";
    h = SecurityHandler::open(p, f->first_id);
    ASSERT_TRUE(h.has_value());
    auto stream = h->decrypt_stream("plain", num, 0);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(*stream, "plain");
    auto title = h->decrypt_string(f->encrypted_title, static_cast<uint32_t>(f->info_num), 0);
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, kTitle);
}

}  // namespace
}  // namespace dorv::pdf
