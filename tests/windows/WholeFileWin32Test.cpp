/*
 * Exercises os::ReplaceWholeFile and os::ReadWholeFile on real files in a folder under the
 * temporary directory. The fixture removes that folder before and after each test but does not
 * create it, so a test starts with no folder at all. Most contents are written with one function
 * and read back with the other, while std::filesystem calls set up folders and inspect what is
 * left on disk.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/WholeFile.h"

namespace ks {
namespace {

class WholeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("ks7342-wholefile-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

TEST_F(WholeFileTest, ReplaceCreatesTheFoldersThenReplacesWithNothingLeftBeside) {
    const std::string path = PathOf("Norvik\\Kadrix7342.reg");
    ASSERT_TRUE(os::ReplaceWholeFile(path, "first\r\n"));
    // The length 9 counts six letters, the zero byte, CR and LF; without it the string would end
    // at "second".
    ASSERT_TRUE(os::ReplaceWholeFile(path, std::string("second\0\r\n", 9)));

    const os::FileReadResult read = os::ReadWholeFile(path, 1024);
    EXPECT_EQ(read.status, os::FileReadStatus::Read);
    EXPECT_EQ(read.contents, std::string("second\0\r\n", 9));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(folder_ / "Norvik")) {
        ++entries;
    }
    // A temporary file left beside the target would make this 2.
    EXPECT_EQ(entries, 1);
}

TEST_F(WholeFileTest, ReadTellsMissingUnreadableAndTooLarge) {
    EXPECT_EQ(os::ReadWholeFile(PathOf("none.reg"), 1024).status, os::FileReadStatus::Missing);
    EXPECT_EQ(os::ReadWholeFile(PathOf("no-folder\\none.reg"), 1024).status,
              os::FileReadStatus::Missing);
    std::filesystem::create_directories(folder_ / "a-folder.reg");
    EXPECT_EQ(os::ReadWholeFile(PathOf("a-folder.reg"), 1024).status, os::FileReadStatus::Failed);

    const std::string path = PathOf("Kadrix7342.reg");
    // One byte over the limit of 1024 must give TooLarge and no partial contents, while a limit
    // equal to the size, 1025, still reads everything.
    ASSERT_TRUE(os::ReplaceWholeFile(path, std::string(1025, 'x')));
    const os::FileReadResult read = os::ReadWholeFile(path, 1024);
    EXPECT_EQ(read.status, os::FileReadStatus::TooLarge);
    EXPECT_TRUE(read.contents.empty());
    EXPECT_EQ(os::ReadWholeFile(path, 1025).contents.size(), 1025u);
}

TEST_F(WholeFileTest, ReplaceFailsWhereAFolderStands) {
    std::filesystem::create_directories(folder_ / "taken.reg");
    EXPECT_FALSE(os::ReplaceWholeFile(PathOf("taken.reg"), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "taken.reg"));
}

}  // namespace
}  // namespace ks
