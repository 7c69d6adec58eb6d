// The setup's record of a run in its machine key: its text, and what the next start does from it.
#include <gtest/gtest.h>

#include "stages/app/run_record.h"

namespace {

using Step = RunRecord::Step;

RunRecord started_run() {
    RunRecord r;
    r.step = Step::Started;
    r.folder = "C:\\Games\\QUARN GAME 100%\tx";
    r.folder_existed = true;
    r.folder_id = {0x43000000, 0x1234567890ull};
    r.copy = "C:\\Windows\\Temp\\QuarnGame-previous-00112233445566778899aabbccddeeff";
    r.copy_id = {0x43000000, 42};
    r.record_digest = std::string(64, 'a');
    r.repair = true;
    r.setup = {4242, 133000000000000000ull};
    r.installer = {4343, 133000000000000001ull};
    return r;
}

TEST(RunRecordTest, SurvivesItsTextAndRefusesAnyOther) {
    RunRecord ended = started_run();
    ended.step = Step::Ended;
    ended.exit_code = -1073741510;
    RunRecord timed_out = started_run();
    timed_out.step = Step::Ended;
    timed_out.end_error = "timed out after 1800s (stuck / no response)\nsecond line";
    RunRecord kept = ended;
    kept.step = Step::Kept;
    kept.exit_code = 0;
    kept.exe = FileStamp{8u << 20, 5, 6};
    RunRecord copying;
    copying.folder = "D:\\QUARN GAME";
    copying.copy = "D:\\QuarnGame-previous-00112233445566778899aabbccddeeff";
    copying.record_digest = std::string(64, '0');
    copying.setup = {77, 133000000000000002ull};  // the setup is named from the first step on
    for (const RunRecord& r : {started_run(), ended, timed_out, kept, copying})
        EXPECT_EQ(decode_run_record(encode_run_record(r)), r) << encode_run_record(r);

    const std::string text = encode_run_record(kept);
    const auto with = [&](std::string_view line, std::string_view instead) {
        std::string t = text;
        t.replace(t.find(line), line.size(), instead);
        return t;
    };
    const auto without = [&](std::string_view line) { return with(line, ""); };
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"empty", ""},
        {"only the copy's path, as the key once held", "C:\\Windows\\Temp\\QuarnGame-previous-0011\n"},
        {"cut short", text.substr(0, text.size() - 2)},
        {"without its end", without("end\n")},
        {"line after the end", text + "repair\t0\n"},
        {"no step", without("step\tkept\n")},
        {"no copy id", without("copy id\t1124073472\t42\n")},
        {"no digest", without("record\t" + std::string(64, 'a') + "\n")},
        {"a step twice", with("step\tkept\n", "step\tkept\nstep\tkept\n")},
        {"unknown step", with("step\tkept\n", "step\tdone\n")},
        {"short digest", with(std::string(64, 'a'), "abc")},
        {"digest not hexadecimal", with(std::string(64, 'a'), std::string(64, 'g'))},
        {"exit code past 32 bits", with("exit code\t0\n", "exit code\t4294967296\n")},
        {"empty folder", with("folder\tC:\\Games\\QUARN GAME 100%25%09x\n", "folder\t\n")},
        {"unknown line", with("repair\t1\n", "repair\t1\nwhat\t1\n")},
    };
    for (const auto& b : broken) EXPECT_FALSE(decode_run_record(b.text).has_value()) << b.name;
}

TEST(RunRecordTest, NextStartPutsBackOnlyARunThatDidNotFinish) {
    const struct {
        const char* name;
        Step step;
        std::optional<std::int32_t> exit_code;
        Recovery expected;
    } cases[] = {
        // The installer never ran: the installation is as it was.
        {"still copying", Step::Copying, std::nullopt, Recovery::Discard},
        // Its start may have been cut short before the key heard of it.
        {"copied, about to start the installer", Step::Copied, std::nullopt, Recovery::Restore},
        // Ended with the setup: half-written.
        {"installer running when the setup ended", Step::Started, std::nullopt, Recovery::Restore},
        {"installer failed, restore cut short", Step::Ended, 2, Recovery::Restore},
        {"installer timed out", Step::Ended, std::nullopt, Recovery::Restore},
        // A success is kept if it shows its effect now.
        {"installer succeeded, not yet judged", Step::Ended, 0, Recovery::CheckEffect},
        {"success decided, not yet registered", Step::Kept, 0, Recovery::Complete},
        {"success registered, copy left", Step::Finished, 0, Recovery::Discard},
        {"restored, copy left", Step::Restored, 2, Recovery::Discard},
        {"installer never started, copy left", Step::Dropped, std::nullopt, Recovery::Discard},
    };
    for (const auto& c : cases) {
        RunRecord r = started_run();
        r.step = c.step;
        r.exit_code = c.exit_code;
        EXPECT_EQ(recovery_for(r), c.expected) << c.name;
    }
}

TEST(RunRecordTest, TheLogSaysWhyARunIsPutBack) {
    RunRecord r = started_run();
    EXPECT_EQ(restore_reason(r),
              "its installer (process 4343) was still running when the setup ended, and was ended with it; the "
              "installation may be half-written");
    r.step = Step::Ended;
    r.exit_code = 2;
    EXPECT_EQ(restore_reason(r), "its installer exited with code 2");
    r.exit_code.reset();
    r.end_error = "timed out after 1800s (stuck / no response)";
    EXPECT_EQ(restore_reason(r), "its installer did not finish: timed out after 1800s (stuck / no response)");
    r.step = Step::Copied;
    EXPECT_EQ(restore_reason(r), "the setup ended before its installer's start was known");
}

}  // namespace
