// Benchmark (not a test): writing the application installer's payload with write_payload against the
// platform's plain copy of a file of the same size on the same disk, measured in the same run.
// Prints the ratio of the medians; the goal is at most 1.1.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "runtime/env.h"
#include "runtime/payloads.h"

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
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const std::span<const unsigned char> block(quarn_bench_block_begin, quarn_bench_block_end);
    const auto dir = temp_folder() / L"quarn-bench";
    std::filesystem::create_directories(dir);
    const auto source = dir / L"source.bin", copied = dir / L"copied.bin", written = dir / L"written.bin";
    if (!write_bytes_to_file(block, source).ok()) return 1;

    std::vector<double> write_times, copy_times;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the two so that both see the same state of the disk and its cache.
        DeleteFileW(written.c_str());
        auto t = std::chrono::steady_clock::now();
        if (!write_bytes_to_file(block, written).ok()) return 1;
        write_times.push_back(seconds_since(t));

        DeleteFileW(copied.c_str());
        t = std::chrono::steady_clock::now();
        if (!CopyFileW(source.c_str(), copied.c_str(), FALSE)) return 1;
        copy_times.push_back(seconds_since(t));
    }
    const double w = median(write_times), c = median(copy_times);
    std::printf("bytes: %zu, rounds: %d\n", block.size(), rounds);
    std::printf("write_payload median: %.4f s\n", w);
    std::printf("plain copy median:    %.4f s\n", c);
    std::printf("ratio write_payload / copy: %.3f (goal <= 1.1)\n", w / c);
    std::filesystem::remove_all(dir);
    return 0;
}
