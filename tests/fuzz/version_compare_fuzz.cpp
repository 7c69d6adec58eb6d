// Version comparison is a total order over any texts: reflexive, antisymmetric, transitive, and two
// versions that compare equal compare the same way with every third one.
#include <fuzzer/FuzzedDataProvider.h>

#include "stages/wiresock/wiresock_rules.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(40);
    const std::string b = in.ConsumeRandomLengthString(40);
    const std::string c = in.ConsumeRemainingBytesAsString();
    const std::string* v[] = {&a, &b, &c};

    int cmp[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            cmp[i][j] = compare_versions(*v[i], *v[j]);
            FUZZ_CHECK(cmp[i][j] == -1 || cmp[i][j] == 0 || cmp[i][j] == 1, "the answer is -1, 0 or 1");
        }
    for (int i = 0; i < 3; ++i) {
        FUZZ_CHECK(cmp[i][i] == 0, "a version equals itself");
        FUZZ_CHECK(
            version_segments(*v[i]).size() == static_cast<std::size_t>(std::count(v[i]->begin(), v[i]->end(), '.')) + 1,
            "one segment per piece between points");
        for (int j = 0; j < 3; ++j) {
            FUZZ_CHECK(cmp[i][j] == -cmp[j][i], "antisymmetric");
            for (int k = 0; k < 3; ++k) {
                if (cmp[i][j] <= 0 && cmp[j][k] <= 0) FUZZ_CHECK(cmp[i][k] <= 0, "transitive");
                if (cmp[i][j] == 0) FUZZ_CHECK(cmp[i][k] == cmp[j][k], "equal versions compare alike");
            }
        }
    }
    // Appending ".0" never changes a version; appending ".1" makes it higher.
    FUZZ_CHECK(compare_versions(a + ".0", a) == 0, "a zero segment at the end changes nothing");
    FUZZ_CHECK(compare_versions(a + ".1", a) == 1, "a further non-zero segment is higher");
    return 0;
}
