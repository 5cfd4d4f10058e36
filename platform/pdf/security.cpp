#include "platform/pdf/security.h"

namespace dorv::pdf {

std::optional<SecurityHandler> SecurityHandler::open(const EncryptionParams&, std::string_view) {
    return std::nullopt;
}

Expected<std::string, std::string> SecurityHandler::decrypt_with(Method, std::string_view data,
                                                                 uint32_t, uint16_t) const {
    return std::string(data);
}

Expected<std::string, std::string> SecurityHandler::decrypt_string(std::string_view data,
                                                                   uint32_t num,
                                                                   uint16_t gen) const {
    return decrypt_with(string_method_, data, num, gen);
}

Expected<std::string, std::string> SecurityHandler::decrypt_stream(
    std::string_view data, uint32_t num, uint16_t gen, std::string_view) const {
    return decrypt_with(stream_method_, data, num, gen);
}

}  // namespace dorv::pdf
