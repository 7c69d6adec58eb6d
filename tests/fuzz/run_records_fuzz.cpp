// The records of a run the next start reads back: the setup's key (run_record.h) and the copy's record
// (restore_plan.h). Any text is either refused or read as a record that writes back to that very text, so
// nothing is read that the setup did not write; and whatever the setup writes reads back as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include "stages/app/restore_plan.h"
#include "stages/app/run_record.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto run = decode_run_record(text)) {
        FUZZ_CHECK(decode_run_record(encode_run_record(*run)) == run, "a read record writes back as read");
        FUZZ_CHECK(!run->folder.empty() && !run->copy.empty() && run->record_digest.size() == 64,
                   "a read record names its folder, its copy and its digest");
        (void)recovery_for(*run);
        (void)restore_reason(*run);
    }
    if (const auto copy = decode_copy_record(text)) {
        FUZZ_CHECK(decode_copy_record(encode_copy_record(*copy)) == copy, "a read copy record writes back as read");
        for (const TreeItem& item : copy->items) FUZZ_CHECK(!item.path.empty(), "every item has a path");
    }

    // Made from the input, a record survives its text.
    FuzzedDataProvider in(data, size);
    RunRecord r;
    r.step = static_cast<RunRecord::Step>(in.ConsumeIntegralInRange<int>(0, 7));
    r.folder = "C:\\" + in.ConsumeRandomLengthString(32);
    r.folder_existed = in.ConsumeBool();
    r.folder_id = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()};
    r.copy = "C:\\" + in.ConsumeRandomLengthString(32);
    r.copy_id = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()};
    r.record_digest = std::string(64, "0123456789abcdef"[in.ConsumeIntegralInRange<int>(0, 15)]);
    r.repair = in.ConsumeBool();
    r.setup = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()};
    r.installer = {in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()};
    if (in.ConsumeBool()) r.exit_code = in.ConsumeIntegral<std::int32_t>();
    const std::string error = in.ConsumeRandomLengthString(32);
    if (!r.exit_code) r.end_error = error;
    if (in.ConsumeBool())
        r.exe = FileStamp{in.ConsumeIntegral<std::uint64_t>(), in.ConsumeIntegral<std::uint64_t>(), 0};
    FUZZ_CHECK(decode_run_record(encode_run_record(r)) == r, "a written record reads back");
    return 0;
}
