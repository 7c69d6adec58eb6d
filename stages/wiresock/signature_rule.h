#pragma once
// Whether the WireSock client program counts as signed, from the system's trust check of its Authenticode
// signature (the answer WinVerifyTrust gives). The answers pass as the signature statuses they stand for
// pass: Valid, and UnknownError, the status of a signature whose certificate chain the machine does not
// take to a trusted root (or another condition of the chain). Everything that says the file bears no
// intact signature fails, and so does no answer at all. No Windows include.
#include <cstdint>
#include <optional>

// The trust check's answers the rule tells apart (their values as the system defines them).
namespace trust_answer {
inline constexpr std::int32_t VALID = 0;
inline constexpr std::int32_t NO_SIGNATURE = static_cast<std::int32_t>(0x800B0100);          // TRUST_E_NOSIGNATURE
inline constexpr std::int32_t SUBJECT_FORM_UNKNOWN = static_cast<std::int32_t>(0x800B0003);  // not a signable file
inline constexpr std::int32_t PROVIDER_UNKNOWN = static_cast<std::int32_t>(0x800B0001);
inline constexpr std::int32_t ACTION_UNKNOWN = static_cast<std::int32_t>(0x800B0002);  // the check itself is missing
inline constexpr std::int32_t BAD_DIGEST = static_cast<std::int32_t>(0x80096010);      // changed after signing
inline constexpr std::int32_t BAD_MESSAGE = static_cast<std::int32_t>(0x8009200D);     // CRYPT_E_BAD_MSG
inline constexpr std::int32_t FILE_ERROR = static_cast<std::int32_t>(0x80092003);      // CRYPT_E_FILE_ERROR
inline constexpr std::int32_t EXPLICIT_DISTRUST = static_cast<std::int32_t>(0x800B0111);
inline constexpr std::int32_t REVOKED = static_cast<std::int32_t>(0x800B010C);        // CERT_E_REVOKED
inline constexpr std::int32_t BAD_ALGORITHM = static_cast<std::int32_t>(0x80090008);  // NTE_BAD_ALGID
}  // namespace trust_answer

// Whether the check gave a trust answer. nullopt: it could not be asked; a system error in place of a
// trust answer (the file could not be read: a plain error code, or one wrapped as a result) is no answer
// either.
bool trust_check_answered(std::optional<std::int32_t> answer);
bool signature_passes(std::optional<std::int32_t> answer);
