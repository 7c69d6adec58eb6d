#pragma once
// Whether the application installer is started with the redirection-trust mitigation (RedirectionGuard),
// under which a process follows no junction, symbolic link or mount point that a non-administrator made.
// The installer writes by path, for up to 30 minutes, into a folder that under C:\ or D:\ every
// authenticated user may change. A Windows without the policy refuses to start a process that asks for a
// mitigation bit it does not know, so it is asked for only from the build that has it; the log says which
// either way. Portable: the Windows side reads the build and passes the words.
#include <cstdint>
#include <string>

// PROCESS_CREATION_MITIGATION_POLICY2_REDIRECTION_TRUST_POLICY_ALWAYS_ON of the Windows SDK's winbase.h
// (10.0.22000 and later), which mingw-w64's headers lack: bits 52-53 of the second word of
// PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY hold the policy, 1 meaning always on.
inline constexpr std::uint64_t REDIRECTION_TRUST_ALWAYS_ON = std::uint64_t{1} << 52;
// The first build with the policy: Windows 11, version 21H2 (10.0.22000), the release whose SDK first
// defines it (the API pages name no build of their own). Windows 10 answers ProcessRedirectionTrustPolicy
// with STATUS_NOT_SUPPORTED (seen on 1809 and 1909); 22H2 (19045) gains the policy only through a later
// update, which its build number does not show, so it goes without.
inline constexpr std::uint32_t REDIRECTION_GUARD_FIRST_BUILD = 22000;

struct RedirectionGuard {
    bool on = false;
    std::uint64_t policy[2] = {0, 0};  // the attribute's two words when on
    std::string line;                  // the log line, after the stage's prefix
};

// build: the Windows build number, 0 when it could not be read.
RedirectionGuard redirection_guard_for(std::uint32_t build);
