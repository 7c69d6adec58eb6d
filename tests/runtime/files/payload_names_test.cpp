#include <gtest/gtest.h>

#include "runtime/files/payload_names.h"

TEST(WorkFolderNames, MadeFromRandomBytesAndRecognisedExactly) {
    const unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff, 0, 0, 0, 0, 0, 0, 0, 0x10};
    const std::string name = work_folder_name(bytes);
    EXPECT_EQ(name, "QuarnGame-work-00017f80abcdefff0000000000000010");
    EXPECT_TRUE(is_work_folder_name(name));
    // Only exactly what a run makes is taken for a leftover.
    for (const char* other :
         {"QuarnGame-work-", "QuarnGame-work-00017f80abcdefff000000000000001",
          "QuarnGame-work-00017f80abcdefff00000000000000100", "QuarnGame-work-00017F80ABCDEFFF0000000000000010",
          "quarngame-work-00017f80abcdefff0000000000000010", "QuarnGame-work-00017f80abcdefff000000000000001g",
          "QuarnGame-inner-setup.exe"})
        EXPECT_FALSE(is_work_folder_name(other)) << other;
}

// A temporary folder on a share would turn into a path of no meaning in the folder's NT path, and is where
// our access rules do not hold: it is passed over.
TEST(WorkFolderNames, OnlyFoldersOnADriveTakeWorkingFolders) {
    for (const char* base : {"C:\\Windows\\SystemTemp", "D:\\Temp\\", "c:/temp", "\\\\?\\C:\\Users\\me\\Temp\\"})
        EXPECT_TRUE(is_work_folder_base(base)) << base;
    for (const char* base : {"\\\\server\\share\\temp\\", "//server/share/temp", "\\\\?\\UNC\\server\\share\\temp",
                             "\\\\?\\unc\\server\\share", "\\\\.\\C:\\Temp", "\\\\.\\pipe\\x", "\\\\?\\Volume{1}\\"})
        EXPECT_FALSE(is_work_folder_base(base)) << base;
}

TEST(PayloadCheck, NoteNamesTheFileAndBothDigests) {
    const unsigned char got[2] = {0x0f, 0xa0};
    EXPECT_EQ(hex_text(got), "0fa0");
    EXPECT_EQ(payload_check_note("C:\\T\\quarn-wpf.msi", "0fa0", "beef"),
              "payload check: C:\\T\\quarn-wpf.msi: sha256 0fa0, expected beef");
}
