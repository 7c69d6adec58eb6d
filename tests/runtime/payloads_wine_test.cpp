// Writing the carried installers to their working files.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/env.h"
#include "runtime/payloads.h"
#include "runtime/text.h"
#include "runtime/win_text.h"
#include "tests/harness/wine_test_util.h"

namespace {
std::string bytes_of(PayloadId id) {
    const auto b = payload_bytes(id);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
}  // namespace

TEST(Payloads, EachIsWrittenWholeOverAStaleLongerFile) {
    const auto dir = unique_temp_folder("quarn-payloads");
    for (PayloadId id : {PayloadId::AppInstaller, PayloadId::WireSockMsi, PayloadId::PacketFilterMsi}) {
        const std::string expected = bytes_of(id);
        ASSERT_GT(expected.size(), 1000u);
        const auto target = dir / L"payload.bin";
        write_file(target, std::string(expected.size() + 4096, 'z'));
        const auto status = write_payload(id, target);
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(read_file(target), expected);
    }
    // The carried files are what the build embedded: an NSIS installer and two MSI packages.
    EXPECT_EQ(bytes_of(PayloadId::AppInstaller).substr(0, 2), "MZ");
    EXPECT_EQ(bytes_of(PayloadId::WireSockMsi).substr(0, 4), "\xD0\xCF\x11\xE0");
    EXPECT_EQ(bytes_of(PayloadId::PacketFilterMsi).substr(0, 4), "\xD0\xCF\x11\xE0");
    std::filesystem::remove_all(dir);
}

TEST(Payloads, WorkingFilesLiveInTheTemporaryFolder) {
    EXPECT_EQ(payload_path(PayloadId::AppInstaller), temp_folder() / L"QuarnGame-inner-setup.exe");
    EXPECT_EQ(payload_path(PayloadId::PacketFilterMsi), temp_folder() / L"quarn-wpf.msi");
    const auto first = payload_path(PayloadId::WireSockMsi);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto second = payload_path(PayloadId::WireSockMsi);
    EXPECT_NE(first, second);  // each install stage run gets a new name
    const std::string name = path_text(first.filename());
    EXPECT_TRUE(starts_with(name, "QuarnGame-wiresock-") && ends_with(name, ".msi")) << name;
    const std::string millis = name.substr(19, name.size() - 19 - 4);
    EXPECT_EQ(millis.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(millis[0], '0');
}

TEST(Payloads, AFailedWriteReturnsTheSystemError) {
    const auto status = write_payload(PayloadId::PacketFilterMsi, temp_folder() / L"no such folder" / L"quarn-wpf.msi");
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(ends_with(status.error(), "(os error 3)")) << status.error();
}

TEST(PayloadNames, Table) {
    EXPECT_EQ(payload_file_name(PayloadId::WireSockMsi, 0), "QuarnGame-wiresock-0.msi");
    EXPECT_EQ(payload_file_name(PayloadId::WireSockMsi, 1765987654321ull), "QuarnGame-wiresock-1765987654321.msi");
}
