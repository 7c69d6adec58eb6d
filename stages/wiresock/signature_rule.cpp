#include "stages/wiresock/signature_rule.h"

bool trust_check_answered(std::optional<std::int32_t> answer) {
    if (!answer) return false;
    // A plain error code, one wrapped as a result (facility 7), the provider's "the file could not be
    // read", or no such check on the system.
    const auto bits = static_cast<std::uint32_t>(*answer);
    return !((bits > 0 && bits <= 0xFFFF) || (bits & 0xFFFF0000u) == 0x80070000u ||
             *answer == trust_answer::FILE_ERROR || *answer == trust_answer::ACTION_UNKNOWN);
}

bool signature_passes(std::optional<std::int32_t> answer) {
    using namespace trust_answer;
    if (!trust_check_answered(answer)) return false;
    switch (*answer) {
        case VALID: return true;
        case NO_SIGNATURE:
        case SUBJECT_FORM_UNKNOWN:
        case PROVIDER_UNKNOWN:
        case BAD_DIGEST:
        case BAD_MESSAGE:
        case EXPLICIT_DISTRUST:
        case REVOKED:
        case BAD_ALGORITHM: return false;
        default: return true;  // a condition of the chain: the status UnknownError
    }
}
