// The standard security handler: authenticates with the empty user password
// and decrypts strings and streams of an encrypted document.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace dorv::pdf {

// The values of an /Encrypt dictionary the standard handler needs. String
// values are the raw bytes of the corresponding entries.
struct EncryptionParams {
    std::string filter;  // /Filter without '/', "Standard" for this handler
    int64_t v = 0, r = 0, length_bits = 40, p = 0;
    std::string o, u, oe, ue, perms;
    bool encrypt_metadata = true;
    // /CF: crypt filter name -> its /CFM ("None", "V2", "AESV2", "AESV3").
    std::map<std::string, std::string> crypt_filter_methods;
    // /CF: crypt filter name -> its /Length when given (bits or bytes, as written).
    std::map<std::string, int64_t> crypt_filter_lengths;
    std::string stm_f = "Identity", str_f = "Identity";
    // /EFF: the crypt filter of embedded file streams; empty when absent
    // (they then take /StmF's).
    std::string eff;
};

class SecurityHandler {
public:
    // Authenticates with the empty user password; nullopt on a non-empty
    // password, an unsupported handler or bad data.
    static std::optional<SecurityHandler> open(const EncryptionParams& params,
                                               std::string_view first_file_id);

    // Decrypts a string of object (num, gen) with the /StrF method.
    Expected<std::string, std::string> decrypt_string(std::string_view data, uint32_t num,
                                                      uint16_t gen) const;
    // Decrypts a stream's data of object (num, gen). An empty filter name means
    // the document's default applies: /EFF for an embedded file stream, /StmF
    // for any other; otherwise the named crypt filter (from a /Crypt filter of
    // the stream) does, "Identity" meaning no decryption.
    Expected<std::string, std::string> decrypt_stream(std::string_view data, uint32_t num,
                                                      uint16_t gen,
                                                      std::string_view crypt_filter_name = {},
                                                      bool embedded_file = false) const;

    // Whether embedded file streams take another method than other streams.
    bool embedded_files_differ() const { return embedded_file_method_ != stream_method_; }
    // The /P value (permission bits) as written.
    int64_t permissions() const { return permissions_; }
    bool encrypt_metadata() const { return encrypt_metadata_; }
    // The file encryption key derived at authentication.
    const std::string& file_key() const { return file_key_; }

    enum class Method { None, RC4, AESV2, AESV3 };

private:
    SecurityHandler() = default;
    Expected<std::string, std::string> decrypt_with(Method method, std::string_view data,
                                                    uint32_t num, uint16_t gen) const;

    std::string file_key_;
    Method string_method_ = Method::None;
    Method stream_method_ = Method::None;
    Method embedded_file_method_ = Method::None;
    std::map<std::string, Method, std::less<>> named_methods_;
    int64_t permissions_ = 0;
    bool encrypt_metadata_ = true;
};

}  // namespace dorv::pdf
