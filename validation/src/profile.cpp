/*
 * Maps each validation profile to its short code, PDF/A part, conformance letter and implemented
 * rule count through one table indexed by the enumerator's ordinal. The parser normalizes a user's
 * text and matches it against those same codes.
 */
#include "profile.h"

#include "platform/unicode/unicode.h"

namespace dorv {

namespace {

struct ProfileInfo {
    std::string_view code;
    uint8_t part;  // 0 for PDF/UA
    char conformance;
    uint64_t check_count;
};

// The rows must stay in enumerator order: info indexes this array by the enumerator's value, with
// no check.
constexpr ProfileInfo kProfiles[] = {
    {"1b", 1, 'B', 134}, {"1a", 1, 'A', 140}, {"2b", 2, 'B', 144},
    {"2a", 2, 'A', 154}, {"2u", 2, 'U', 146}, {"3b", 3, 'B', 146},
    {"3a", 3, 'A', 156}, {"3u", 3, 'U', 148}, {"ua1", 0, 0, 104},
};

const ProfileInfo& info(ValidationProfile profile) {
    return kProfiles[static_cast<std::size_t>(profile)];
}

}  // namespace

std::string_view as_str(ValidationProfile profile) {
    return info(profile).code;
}

std::optional<uint8_t> pdfa_part(ValidationProfile profile) {
    // Part 0 marks PDF/UA-1, which has neither a part nor a conformance letter.
    if (info(profile).part == 0) {
        return std::nullopt;
    }
    return info(profile).part;
}

std::optional<char> pdfa_conformance(ValidationProfile profile) {
    if (info(profile).part == 0) {
        return std::nullopt;
    }
    return info(profile).conformance;
}

bool is_pdfa_2_or_3(ValidationProfile profile) {
    return info(profile).part == 2 || info(profile).part == 3;
}

uint64_t implemented_check_count(ValidationProfile profile) {
    return info(profile).check_count;
}

std::string to_string(ValidationProfile profile) {
    const std::string_view code = as_str(profile);
    // "ua1" loses its first two characters, giving "PDF/UA-1".
    if (profile == ValidationProfile::PdfUa1) {
        return "PDF/UA-" + std::string(code.substr(2));
    }
    return "PDF/A-" + std::string(code);
}

std::string to_string(const ParseValidationProfileError& error) {
    return "unknown validation profile: " + unicode::to_valid_utf8(error.input);
}

Expected<ValidationProfile, ParseValidationProfileError> validation_profile_from_str(
    std::string_view text) {
    const std::string_view trimmed = unicode::trim_white_space(text);
    std::string normalized;
    normalized.reserve(trimmed.size());
    for (const char c : trimmed) {
        if (c == '-' || c == '/' || c == '_') {
            continue;
        }
        normalized.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::string_view code = normalized;
    std::string ua_code;
    // "PDF/UA-1" normalizes to "pdfua1", which is more than four characters and starts with
    // "pdfua", so it is matched as "ua" + "1" = "ua1". Plain "pdfua" becomes "ua" and matches
    // nothing.
    if (code.size() > 4 && code.starts_with("pdfua")) {
        ua_code = "ua" + std::string(code.substr(5));
        code = ua_code;
    } else if (code.size() >= 4) {
        if (!code.starts_with("pdfa")) {
            return Unexpected(ParseValidationProfileError{std::string(text)});
        }
        code.remove_prefix(4);
    }
    for (const ValidationProfile profile : kAllValidationProfiles) {
        if (code == as_str(profile)) {
            return profile;
        }
    }
    return Unexpected(ParseValidationProfileError{std::string(text)});
}

}  // namespace dorv
