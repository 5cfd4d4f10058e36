/*
 * Opens the standard security handler of an encrypted PDF using the empty user password, then
 * decrypts strings and streams object by object. SecurityHandler::open checks the filter, version
 * and revision, and picks a method for strings, streams and embedded files: RC4 below version 4,
 * crypt filter names otherwise. It derives the file key and keeps it only when the key reproduces
 * /U. decrypt_string and decrypt_stream both go through decrypt_with, which turns the file key
 * into a per-object key, except for AESV3. Anything open cannot handle gives nullopt; a failed
 * decryption gives an error text.
 */
#include "platform/pdf/security.h"

#include <array>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

namespace dorv::pdf {

namespace {

using Bytes = std::string;

// The 32-byte padding string that stands for an empty or short password.
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The view takes an explicit size, so the zero bytes inside the table do not cut it short.
std::string_view padding() {
    return {reinterpret_cast<const char*>(kPadding), sizeof(kPadding)};
}

// ---- Digests and ciphers -------------------------------------------------------

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Digest of the concatenation of `parts`.
Bytes digest(const EVP_MD* md, std::initializer_list<std::string_view> parts) {
    // The deleter frees the context on every return path, early failures included; a failure
    // returns an empty string rather than an error.
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        return {};
    }
    for (std::string_view p : parts) {
        EVP_DigestUpdate(ctx.get(), p.data(), p.size());
    }
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) {
        return {};
    }
    return Bytes(reinterpret_cast<const char*>(out), len);
}

Bytes md5(std::initializer_list<std::string_view> parts) { return digest(EVP_md5(), parts); }
Bytes sha256(std::initializer_list<std::string_view> parts) {
    return digest(EVP_sha256(), parts);
}

// Runs an AES cipher without padding over `data` (a multiple of 16 bytes).
std::optional<Bytes> aes_raw(const EVP_CIPHER* cipher, bool encrypt, std::string_view key,
                             std::string_view iv, std::string_view data) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // With padding off, the input must be whole 16-byte blocks; an empty iv is passed to OpenSSL
    // as null.
    if (!ctx || data.size() % 16 != 0 ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()),
                          iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()),
                          encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Padding is turned off so the output length equals the input length, and aes_decrypt checks
    // the PDF padding itself.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One block of spare room, because EVP_CipherUpdate may write up to a block beyond the input
    // length.
    Bytes out(data.size() + 16, '\0');
    int len = 0, tail = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), dst + len, &tail) != 1) {
        return std::nullopt;
    }
    // With padding off, tail is zero, so the result has exactly data.size() bytes.
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

const EVP_CIPHER* aes_cbc_for_key(size_t key_size) {
    // Only 16- and 32-byte keys map to a cipher; any other length gives null, which aes_decrypt
    // reports as a failed decryption.
    return key_size == 32 ? EVP_aes_256_cbc() : key_size == 16 ? EVP_aes_128_cbc() : nullptr;
}

// RC4 is written out here: OpenSSL 3 only offers it through its legacy provider.
Bytes rc4(std::string_view key, std::string_view data) {
    // Key scheduling starts from the identity permutation and swaps each position with a j
    // accumulated from the key bytes, cycling through the key; uint8_t arithmetic wraps modulo
    // 256, and an empty key leaves the identity.
    std::array<uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<uint8_t>(i);
    }
    if (!key.empty()) {
        uint8_t j = 0;
        for (size_t i = 0; i < 256; ++i) {
            j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
            std::swap(s[i], s[j]);
        }
    }
    Bytes out(data.size(), '\0');
    uint8_t i = 0, j = 0;
    // Each byte is XORed with the next keystream byte, so the same function both encrypts and
    // decrypts.
    for (size_t n = 0; n < data.size(); ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        uint8_t k = s[static_cast<uint8_t>(s[i] + s[j])];
        out[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ k);
    }
    return out;
}

// AES-CBC decryption of PDF data: a 16-byte IV, then the ciphertext with
// PKCS#5 padding.
Expected<std::string, std::string> aes_decrypt(std::string_view key, std::string_view data) {
    if (data.size() < 16) {
        return Unexpected(std::string("AES data shorter than its initialization vector"));
    }
    if (data.size() % 16 != 0) {
        return Unexpected(std::string("AES data is not a whole number of blocks"));
    }
    // Exactly one block is only the IV, so the plaintext is empty and OpenSSL is not called.
    if (data.size() == 16) {
        return std::string();
    }
    const EVP_CIPHER* cipher = aes_cbc_for_key(key.size());
    std::optional<Bytes> plain =
        cipher ? aes_raw(cipher, false, key, data.substr(0, 16), data.substr(16)) : std::nullopt;
    if (!plain) {
        return Unexpected(std::string("AES decryption failed"));
    }
    // PKCS#5 check: the last byte gives a count from 1 to 16, and that many trailing bytes must
    // all equal it. For example, a tail 03 03 03 drops three bytes, while a final 00 or 17 is
    // rejected. plain holds at least one block here, so the subtraction stays in range.
    unsigned pad = static_cast<uint8_t>(plain->back());
    bool padded = pad >= 1 && pad <= 16;
    for (size_t i = plain->size() - pad; padded && i < plain->size(); ++i) {
        padded = static_cast<uint8_t>((*plain)[i]) == pad;
    }
    if (!padded) {
        return Unexpected(std::string("AES data has bad padding"));
    }
    plain->resize(plain->size() - pad);
    return std::move(*plain);
}

// Low-order bytes, least significant first: 0x01020304 with count 3 gives 04 03 02, and a /P of -4
// gives FC FF FF FF.
Bytes le_bytes(uint64_t value, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// Exactly `n` bytes of `s`: truncated, or padded with zeros.
Bytes fit(std::string_view s, size_t n) {
    // A 40-byte /O keeps its first 32 bytes; a 20-byte one gets 12 zero bytes appended.
    Bytes out(s.substr(0, n));
    out.resize(n, '\0');
    return out;
}

// ---- Revisions 2 to 4 ----------------------------------------------------------

// The file key from the (empty) user password.
Bytes legacy_file_key(const EncryptionParams& p, std::string_view file_id, size_t key_bytes) {
    // Revision 4 with unencrypted metadata appends four 0xFF bytes to the hash input.
    std::string_view no_metadata = (p.r >= 4 && !p.encrypt_metadata) ? "\xFF\xFF\xFF\xFF" : "";
    // The hash input is, in this order: the padding (the empty password), /O fit to 32 bytes, /P
    // as four little-endian bytes, the first file ID, then the metadata marker.
    Bytes hash = md5({padding(), fit(p.o, 32), le_bytes(static_cast<uint64_t>(p.p), 4), file_id,
                      no_metadata});
    // Each of the 50 rounds hashes only the first key_bytes bytes of the previous digest: a
    // 16-byte key rehashes the whole MD5 digest, a 5-byte key only 5 bytes.
    if (p.r >= 3) {
        for (int i = 0; i < 50; ++i) {
            hash = md5({std::string_view(hash).substr(0, key_bytes)});
        }
    }
    // MD5 yields 16 bytes, which covers every length legacy_key_bytes can return (at most 128
    // bits).
    return hash.substr(0, key_bytes);
}

// Whether the key reproduces /U, proving that the user password is empty.
bool legacy_user_password_matches(const EncryptionParams& p, std::string_view file_id,
                                  const Bytes& key) {
    if (p.r == 2) {
        // Revision 2 stores the RC4 encryption of the padding under the file key, compared over 32
        // bytes.
        return p.u.size() >= 32 && rc4(key, padding()) == std::string_view(p.u).substr(0, 32);
    }
    if (p.u.size() < 16) {
        return false;
    }
    // Revisions 3 and 4 encrypt the MD5 of padding and file ID, then make 19 more RC4 passes. Each
    // pass uses the key XORed bytewise with the pass number, from 1 to 19. Only the first 16 bytes
    // of /U take part in the comparison.
    Bytes value = rc4(key, md5({padding(), file_id}));
    for (int i = 1; i <= 19; ++i) {
        Bytes round_key = key;
        for (char& c : round_key) {
            c = static_cast<char>(c ^ i);
        }
        value = rc4(round_key, value);
    }
    return value.substr(0, 16) == std::string_view(p.u).substr(0, 16);
}

// ---- Revisions 5 and 6 ---------------------------------------------------------

// The hardened hash of revision 6: rounds of AES-128-CBC and SHA-2 that end
// after at least 64 rounds once the last byte of the round's output allows it.
// The condition is met by round 288 at the latest.
std::optional<Bytes> hardened_hash(std::string_view password, std::string_view salt,
                                   std::string_view user_data) {
    // aes256_file_key always passes an empty password and empty user data.
    Bytes k = sha256({password, salt, user_data});
    Bytes block;
    for (int round = 0;; ++round) {
        block.clear();
        // Repeating 64 times makes the block a multiple of 16 bytes whatever the part lengths are,
        // as aes_raw requires.
        for (int i = 0; i < 64; ++i) {
            block.append(password).append(k).append(user_data);
        }
        // The first 16 bytes of k are the AES key and the next 16 the IV; k is always at least 32
        // bytes here.
        std::optional<Bytes> e = aes_raw(EVP_aes_128_cbc(), true, std::string_view(k).substr(0, 16),
                                         std::string_view(k).substr(16, 16), block);
        if (!e || e->size() < 16) {
            return std::nullopt;
        }
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) {
            sum += static_cast<uint8_t>((*e)[i]);
        }
        // The sum of the first 16 output bytes, modulo 3, picks SHA-256, SHA-384 or SHA-512, so k
        // becomes 32, 48 or 64 bytes long.
        const EVP_MD* md = sum % 3 == 0 ? EVP_sha256() : sum % 3 == 1 ? EVP_sha384() : EVP_sha512();
        k = digest(md, {*e});
        // From round index 63 on, the loop stops once the last output byte is at most round minus
        // 31: at most 32 at round 63, at most 69 at round 100.
        if (round >= 63 && static_cast<uint8_t>(e->back()) <= round + 1 - 32) {
            break;
        }
    }
    // k may be 48 or 64 bytes long; the result is its first 32.
    return k.substr(0, 32);
}

std::optional<Bytes> aes256_file_key(const EncryptionParams& p) {
    // /U must hold the 32-byte hash followed by two 8-byte salts; /UE must hold the 32-byte
    // wrapped key.
    if (p.u.size() < 48 || p.ue.size() < 32) {
        return std::nullopt;
    }
    std::string_view u(p.u);
    std::string_view validation_salt = u.substr(32, 8), key_salt = u.substr(40, 8);
    // Revision 5 takes a single SHA-256 and revision 6 the hardened hash of the empty password. If
    // the result differs from the first 32 bytes of /U, the user password is not empty.
    std::optional<Bytes> check = p.r == 5 ? std::optional<Bytes>(sha256({validation_salt}))
                                          : hardened_hash("", validation_salt, "");
    if (!check || *check != u.substr(0, 32)) {
        return std::nullopt;
    }
    std::optional<Bytes> intermediate =
        p.r == 5 ? std::optional<Bytes>(sha256({key_salt})) : hardened_hash("", key_salt, "");
    if (!intermediate) {
        return std::nullopt;
    }
    // The file key is /UE decrypted with AES-256-CBC under the intermediate key and a zero IV: 32
    // bytes in, 32 bytes out.
    return aes_raw(EVP_aes_256_cbc(), false, *intermediate, Bytes(16, '\0'),
                   std::string_view(p.ue).substr(0, 32));
}

// ---- Crypt filters -------------------------------------------------------------

using Method = SecurityHandler::Method;

std::optional<Method> method_from_cfm(std::string_view cfm) {
    // An unknown /CFM gives nullopt. For /StmF, /StrF or /EFF that makes open fail; for other
    // filters it just drops the name from named_methods_.
    if (cfm.empty() || cfm == "None") return Method::None;
    if (cfm == "V2") return Method::RC4;
    if (cfm == "AESV2") return Method::AESV2;
    if (cfm == "AESV3") return Method::AESV3;
    return std::nullopt;
}

// The method a /StmF or /StrF name selects in a version 4 or 5 dictionary.
std::optional<Method> method_for_name(const EncryptionParams& p, std::string_view name) {
    // Identity needs no entry in the crypt filter dictionary.
    if (name == "Identity") {
        return Method::None;
    }
    auto it = p.crypt_filter_methods.find(std::string(name));
    if (it == p.crypt_filter_methods.end()) {
        return std::nullopt;
    }
    return method_from_cfm(it->second);
}

// Key length in bytes for revisions 2 to 4; nullopt when out of range.
std::optional<size_t> legacy_key_bytes(const EncryptionParams& p, bool uses_aes) {
    if (uses_aes) {
        // AES-128 needs a 128-bit key, which only revision 4 derives for it.
        return p.r == 4 ? std::optional<size_t>(16) : std::nullopt;
    }
    // Version 1 and revision 2 always use a 40-bit (5-byte) key, whatever /Length says.
    if (p.v == 1 || p.r == 2) {
        return 5;
    }
    int64_t bits = p.length_bits;
    if (p.v == 4) {
        // Version 4 takes the length from its crypt filter; some writers give
        // it in bytes.
        auto it = p.crypt_filter_lengths.find(p.stm_f);
        if (it == p.crypt_filter_lengths.end()) {
            it = p.crypt_filter_lengths.find(p.str_f);
        }
        if (it != p.crypt_filter_lengths.end()) {
            // The stream filter's length wins over the string filter's. Values from 1 to 16 count
            // as bytes, so 16 becomes 128 bits; larger values count as bits.
            bits = it->second > 0 && it->second <= 16 ? it->second * 8 : it->second;
        }
    }
    // Whole bytes from 40 to 128 bits: 56 bits gives 7 bytes, while 44 or 136 is rejected.
    if (bits < 40 || bits > 128 || bits % 8 != 0) {
        return std::nullopt;
    }
    return static_cast<size_t>(bits / 8);
}

bool version_and_revision_supported(const EncryptionParams& p) {
    if (p.filter != "Standard") {
        return false;
    }
    // Writers pair versions and revisions loosely (version 1 with revision 3,
    // version 2 with revision 2): the revision picks the algorithms, the
    // version whether crypt filters apply.
    if (p.v == 5) {
        return p.r == 5 || p.r == 6;
    }
    return (p.v == 1 || p.v == 2 || p.v == 4) && p.r >= 2 && p.r <= 4;
}

}  // namespace

std::optional<SecurityHandler> SecurityHandler::open(const EncryptionParams& params,
                                                     std::string_view first_file_id) {
    if (!version_and_revision_supported(params)) {
        return std::nullopt;
    }
    SecurityHandler h;
    h.permissions_ = params.p;
    // Below version 4, metadata is always encrypted; /EncryptMetadata counts only from version 4
    // on.
    h.encrypt_metadata_ = params.v < 4 || params.encrypt_metadata;
    if (params.v < 4) {
        h.string_method_ = h.stream_method_ = h.embedded_file_method_ = Method::RC4;
    } else {
        std::optional<Method> stm = method_for_name(params, params.stm_f);
        std::optional<Method> str = method_for_name(params, params.str_f);
        // Without /EFF, embedded files use the stream method.
        std::optional<Method> eff = params.eff.empty() ? stm : method_for_name(params, params.eff);
        if (!stm || !str || !eff) {
            return std::nullopt;
        }
        // AES-256 belongs to version 5 and only it; the older methods derive
        // per-object keys from a key of at most 16 bytes.
        auto fits_version = [&](Method m) {
            // AESV3 fits exactly when the version is 5 and None fits any version, so AESV2 in
            // version 5 or AESV3 in version 4 fails the open.
            return m == Method::None || (m == Method::AESV3) == (params.v == 5);
        };
        if (!fits_version(*stm) || !fits_version(*str) || !fits_version(*eff)) {
            return std::nullopt;
        }
        h.stream_method_ = *stm;
        h.embedded_file_method_ = *eff;
        h.string_method_ = *str;
        // Every named filter with a recognised /CFM is kept for decrypt_stream's lookups by name,
        // including filters that /StmF, /StrF and /EFF do not select.
        for (const auto& [name, cfm] : params.crypt_filter_methods) {
            std::optional<Method> m = method_from_cfm(cfm);
            if (m) {
                h.named_methods_.emplace(name, *m);
            }
        }
    }
    // Version 5 returns here, because aes256_file_key has already checked /U.
    if (params.v == 5) {
        std::optional<Bytes> key = aes256_file_key(params);
        if (!key) {
            return std::nullopt;
        }
        h.file_key_ = std::move(*key);
        return h;
    }
    // Any AESV2 use limits the key to 16 bytes and to revision 4.
    bool uses_aes = h.stream_method_ == Method::AESV2 || h.string_method_ == Method::AESV2 ||
                    h.embedded_file_method_ == Method::AESV2;
    std::optional<size_t> key_bytes = legacy_key_bytes(params, uses_aes);
    if (!key_bytes) {
        return std::nullopt;
    }
    Bytes key = legacy_file_key(params, first_file_id, *key_bytes);
    // A key that does not reproduce /U means the user password is not empty, so the handler is not
    // opened.
    if (!legacy_user_password_matches(params, first_file_id, key)) {
        return std::nullopt;
    }
    h.file_key_ = std::move(key);
    return h;
}

Expected<std::string, std::string> SecurityHandler::decrypt_with(Method method,
                                                                 std::string_view data,
                                                                 uint32_t num,
                                                                 uint16_t gen) const {
    if (method == Method::None) {
        return std::string(data);
    }
    if (method == Method::AESV3) {
        // AES-256 uses the file key itself for every object.
        if (file_key_.size() != 32) {
            return Unexpected(std::string("AESV3 crypt filter without a 256-bit key"));
        }
        return aes_decrypt(file_key_, data);
    }
    // Per-object derivation needs a key of at most 16 bytes, so a version 5 key cannot reach RC4
    // or AESV2.
    if (file_key_.size() > 16) {
        return Unexpected(std::string("crypt filter method does not match the key"));
    }
    std::string_view salt = method == Method::AESV2 ? "sAlT" : "";
    // The per-object key is the MD5 of the file key, the low 3 bytes of the object number, the low
    // 2 bytes of the generation, plus "sAlT" for AES. Its length is the file key's plus 5, capped
    // at 16: a 5-byte key gives 10 bytes, a 16-byte key gives 16.
    Bytes hash = md5({file_key_, le_bytes(num, 3), le_bytes(gen, 2), salt});
    Bytes object_key = hash.substr(0, std::min<size_t>(file_key_.size() + 5, 16));
    if (method == Method::RC4) {
        return rc4(object_key, data);
    }
    return aes_decrypt(object_key, data);
}

Expected<std::string, std::string> SecurityHandler::decrypt_string(std::string_view data,
                                                                   uint32_t num,
                                                                   uint16_t gen) const {
    return decrypt_with(string_method_, data, num, gen);
}

Expected<std::string, std::string> SecurityHandler::decrypt_stream(
    std::string_view data, uint32_t num, uint16_t gen, std::string_view crypt_filter_name,
    bool embedded_file) const {
    if (crypt_filter_name.empty()) {
        // With no crypt filter name, the default method applies, and the embedded_file flag
        // selects the /EFF method.
        return decrypt_with(embedded_file ? embedded_file_method_ : stream_method_, data, num, gen);
    }
    // Identity passes the data through without a lookup in named_methods_.
    if (crypt_filter_name == "Identity") {
        return std::string(data);
    }
    auto it = named_methods_.find(crypt_filter_name);
    // A name that is not in named_methods_ fails, whether its filter was never declared or its
    // /CFM was not recognised.
    if (it == named_methods_.end()) {
        return Unexpected("unknown crypt filter " + std::string(crypt_filter_name));
    }
    return decrypt_with(it->second, data, num, gen);
}

}  // namespace dorv::pdf
