// Benchmark (not a test): writing the application installer's payload against the platform's plain
// copy of a file of the same size on the same disk, measured in the same run: the plain write (goal at
// most 1.1), and the write into the private working folder with the read-back SHA-256 check that
// every payload gets before it is run (goal at most 1.3). Prints the ratios of the medians and of the
// best times.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "runtime/environment/env.h"
#include "runtime/files/file_tree.h"
#include "runtime/files/work_folder.h"
#include "runtime/payloads/payloads.h"
#include "runtime/security/cng.h"
#include "runtime/text/path_rules.h"
#include "runtime/text/win_text.h"

extern "C" const unsigned char quarn_bench_block_begin[], quarn_bench_block_end[];

namespace {
double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::span<const unsigned char> block(quarn_bench_block_begin, quarn_bench_block_end);
    const std::string dir = join_path(temp_folder(), "quarn-bench");
    if (!make_folders(dir)) return 1;
    const std::string source = join_path(dir, "source.bin"), written = join_path(dir, "written.bin");
    const std::wstring source_w = widen(source), copied_w = widen(join_path(dir, "copied.bin")),
                       written_w = widen(written);
    if (!write_bytes_to_file(block, source).ok()) return 1;

    // The digest the build would have recorded, computed once beforehand.
    OwnedHandle source_file =
        own_file(CreateFileW(source_w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const auto want = source_file ? sha256_of_file(source_file.get()) : Expected<Sha256>::failure("no source");
    source_file.reset();
    const auto folder = work_folder();
    if (!want || !folder) return 1;
    const std::string checked = join_path(*folder, "QuarnGame-inner-setup.exe");

    std::vector<double> write_times, copy_times, checked_times;
    auto time_checked = [&] {
        const auto t = std::chrono::steady_clock::now();
        auto file = write_and_hold(block, checked);
        bool ok = file.has_value();
        if (ok) {
            const auto got = sha256_of_file(file->held.get());
            ok = got && *got == *want;
        }
        checked_times.push_back(seconds_since(t));
        if (file) delete_working_file(*file);
        return ok;
    };
    auto time_write = [&] {
        DeleteFileW(written_w.c_str());
        const auto t = std::chrono::steady_clock::now();
        const bool ok = write_bytes_to_file(block, written).ok();
        write_times.push_back(seconds_since(t));
        return ok;
    };
    auto time_copy = [&] {
        DeleteFileW(copied_w.c_str());
        const auto t = std::chrono::steady_clock::now();
        const bool ok = CopyFileW(source_w.c_str(), copied_w.c_str(), FALSE) != 0;
        copy_times.push_back(seconds_since(t));
        return ok;
    };
    for (int i = 0; i < rounds; ++i) {
        // Alternate which goes first, so that neither always meets the disk just after the other.
        const bool ok = (i % 2 == 0) ? (time_write() && time_copy() && time_checked())
                                     : (time_checked() && time_copy() && time_write());
        if (!ok) return 1;
    }
    const double w = median(write_times), c = median(copy_times);
    const double wmin = *std::min_element(write_times.begin(), write_times.end());
    const double cmin = *std::min_element(copy_times.begin(), copy_times.end());
    std::printf("bytes: %zu, rounds: %d\n", block.size(), rounds);
    std::printf("plain write:   median %.4f s, best %.4f s\n", w, wmin);
    std::printf("plain copy:    median %.4f s, best %.4f s\n", c, cmin);
    std::printf("ratio plain write / copy: median %.3f, best %.3f (goal <= 1.1)\n", w / c, wmin / cmin);
    const double k = median(checked_times), kmin = *std::min_element(checked_times.begin(), checked_times.end());
    std::printf("write + sha256 check: median %.4f s, best %.4f s\n", k, kmin);
    std::printf("ratio write + check / copy: median %.3f, best %.3f (goal <= 1.3)\n", k / c, kmin / cmin);
    remove_tree(dir);
    end_work_folder();
    return 0;
}
