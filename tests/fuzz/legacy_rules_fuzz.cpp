// Legacy clean-up decisions: a folder is removed whole only when it is an absolute, non-root folder
// named QuarnGame that holds an old executable and does not hold the new installation; folder
// containment is reflexive and transitive; what the user's entry names is reached only below the profile.
#include <fuzzer/FuzzedDataProvider.h>

#include "stages/app/legacy_rules.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool old_exe = in.ConsumeBool();
    // The same folder may also be recognised by its file identity, whatever the spelling.
    const bool same_file_identity = in.ConsumeBool();
    const std::string candidate = in.ConsumeRandomLengthString(64);
    const std::string install = in.ConsumeRandomLengthString(64);
    const std::string third = in.ConsumeRemainingBytesAsString();

    for (const std::string& p : {candidate, install}) {
        for (const std::string& part : folder_components(p)) {
            FUZZ_CHECK(!part.empty() && part != "." && part.find_first_of("\\/") == std::string::npos,
                       "components are names");
        }
        FUZZ_CHECK(folder_contains(p, p), "a folder contains itself");
    }
    if (folder_contains(candidate, install) && folder_contains(install, third))
        FUZZ_CHECK(folder_contains(candidate, third), "containment is transitive");

    const bool holds_install = same_file_identity || folder_contains(candidate, install);
    const CandidateAction action = candidate_action(candidate, holds_install, old_exe);
    if (action == CandidateAction::RemoveFolder) {
        const auto parts = folder_components(candidate);
        FUZZ_CHECK(old_exe, "only a folder with an old executable is removed");
        FUZZ_CHECK(!holds_install, "never the folder of the new installation");
        FUZZ_CHECK(!is_root_folder(candidate), "never a root");
        FUZZ_CHECK(!parts.empty() && parts.back() == "quarngame", "only a folder named QuarnGame");
        FUZZ_CHECK(parts.size() >= 2, "never a bare name or a drive");
    }
    if (!old_exe) FUZZ_CHECK(action != CandidateAction::RemoveFolder, "nothing old, nothing removed");

    // What the user's own entry names is reached only below the profile, by plain names.
    if (const auto steps = steps_below(candidate, install)) {
        FUZZ_CHECK(!steps->empty(), "never the profile itself");
        FUZZ_CHECK(folder_contains(install, candidate) && !folder_contains(candidate, install), "below the profile");
        for (const std::string& step : *steps)
            FUZZ_CHECK(!step.empty() && step != "." && step != ".." && step.find_first_of("\\/") == std::string::npos,
                       "each step is one folder's name");
    }
    return 0;
}
