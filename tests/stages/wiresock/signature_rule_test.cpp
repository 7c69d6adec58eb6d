// Whether the client program counts as signed, from the answer of the system's trust check.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "stages/wiresock/signature_rule.h"

TEST(SignatureRule, TrustAnswers) {
    struct Case {
        const char* what;
        std::optional<std::int32_t> answer;
        bool answered, passes;
    };
    const auto hr = [](std::uint32_t bits) { return static_cast<std::int32_t>(bits); };
    const Case cases[] = {
        // What Wine answered for the test's client programs: signed, unsigned, changed after signing, and
        // a file that is gone (a plain error code).
        {"valid", 0, true, true},
        {"no signature", hr(0x800B0100), true, false},
        {"changed after signing", hr(0x80096010), true, false},
        {"file not found, plain", 2, false, false},
        {"not a signable file", hr(0x800B0003), true, false},
        // Windows: the chain's conditions are the status UnknownError, which passes.
        {"untrusted root", hr(0x800B0109), true, true},
        {"chain not built", hr(0x800B010A), true, true},
        {"certificate expired", hr(0x800B0101), true, true},
        // ... except what says the signature is not to be trusted at all.
        {"explicitly distrusted", hr(0x800B0111), true, false},
        {"revoked", hr(0x800B010C), true, false},
        {"unknown provider", hr(0x800B0001), true, false},
        {"bad message", hr(0x8009200D), true, false},
        {"bad algorithm", hr(0x80090008), true, false},
        // No answer: the check could not be asked, or a system error stands in its place.
        {"not asked", std::nullopt, false, false},
        {"access denied, wrapped", hr(0x80070005), false, false},
        {"sharing violation, plain", 32, false, false},
        {"file could not be read", hr(0x80092003), false, false},
        {"no such check", hr(0x800B0002), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trust_check_answered(c.answer), c.answered) << c.what;
        EXPECT_EQ(signature_passes(c.answer), c.passes) << c.what;
    }
}
