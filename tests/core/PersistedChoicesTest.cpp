/*
 * Checks how the port and speed choices are saved to a settings file in registry-export text and
 * loaded back. One load fills candidate values as it reads and leaves the rest alone; another
 * gives indexes that have passed the range checks, with defaults in place of what is missing or
 * out of range. Saving rewrites the two values and keeps other content. Files that cannot be read
 * or written must neither throw nor damage what stands there, which the tests show by putting
 * obstacles at the paths and by limiting the file size.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "SettingsFileFixture.h"
#include "line/LineSpeeds.h"
#include "platform/ConfigPaths.h"
#include "settings/PersistedChoices.h"

namespace ks {
namespace {

namespace fs = std::filesystem;

using test::KeyFile;

class PersistedChoices : public test::SettingsFileFixture {};

// Candidates that no saved value equals, to see exactly which ones a load replaced.
constexpr int PortBefore = 100;
constexpr int SpeedBefore = 200;

// The port is read before the speed, and a value of the wrong type ends the load there: a bad Com
// hides a good Speed, while a bad Speed leaves the Com already read. A missing value is no
// failure, so a file with Speed alone still gives its speed. A line that cannot be parsed spoils
// the whole file, even after good values.
TEST_F(PersistedChoices, LoadReplacesCandidatesUpToTheFirstFailedRead) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file at all
        int port, speed;                  // the candidates after the load
        // These differ from the candidates where a value is off the list: port 12 loads as 12 but
        // is chosen as 5, while 11 stays 11; speed 7 is chosen as 0, while 6 stays 6.
        int portIndex, speedIndex;        // the choices after the range checks
    } const cases[] = {
        {"first run, no file", std::nullopt, PortBefore, SpeedBefore, 5, 0},
        {"key with neither value", KeyFile(""), PortBefore, SpeedBefore, 5, 0},
        {"both", KeyFile("\"Com\"=dword:00000002\n\"Speed\"=dword:00000004\n"), 2, 4, 2, 4},
        {"last port", KeyFile("\"Com\"=dword:0000000b\n"), 11, SpeedBefore, 11, 0},
        {"port past the list", KeyFile("\"Com\"=dword:0000000c\n"), 12, SpeedBefore, 5, 0},
        {"negative port", KeyFile("\"Com\"=dword:ffffffff\n"), -1, SpeedBefore, 5, 0},
        {"most negative port", KeyFile("\"Com\"=dword:80000000\n"), INT32_MIN, SpeedBefore, 5, 0},
        {"speed only", KeyFile("\"Speed\"=dword:00000003\n"), PortBefore, 3, 5, 3},
        {"last speed", KeyFile("\"Speed\"=dword:00000006\n"), PortBefore, 6, 5, 6},
        {"speed past the list", KeyFile("\"Speed\"=dword:00000007\n"), PortBefore, 7, 5, 0},
        {"port as a string stops the load before a good speed",
         KeyFile("\"Com\"=\"2\"\n\"Speed\"=dword:00000003\n"), PortBefore, SpeedBefore, 5, 0},
        {"port as a qword stops the load before a good speed",
         KeyFile("\"Com\"=hex(b):02,00,00,00,00,00,00,00\n\"Speed\"=dword:00000003\n"), PortBefore,
         SpeedBefore, 5, 0},
        {"port read before a speed that is a string stays",
         KeyFile("\"Com\"=dword:00000002\n\"Speed\"=\"3\"\n"), 2, SpeedBefore, 2, 0},
        {"names in other case", KeyFile("\"COM\"=dword:00000001\n\"speed\"=dword:00000002\n"), 1, 2,
         1, 2},
        {"other key only",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
         "\"Com\"=dword:00000001\n",
         PortBefore, SpeedBefore, 5, 0},
        {"malformed file", "Com=2\nSpeed=3\n", PortBefore, SpeedBefore, 5, 0},
        {"malformed line after good values",
         KeyFile("\"Com\"=dword:00000002\n\"Speed\"=dword:00000003\nSpeed 4\n"), PortBefore,
         SpeedBefore, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, so that a case with no file really has none.
        fs::remove_all(FolderPath());
        if (c.file) PutFile(*c.file);
        int port = PortBefore;
        int speed = SpeedBefore;
        EXPECT_NO_THROW(LoadPersistedChoices(port, speed));
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(speed, c.speed);
        // Reads the same file afresh and does not depend on the candidates loaded above.
        const PortAndSpeed choices = LoadPortAndSpeedChoices();
        EXPECT_EQ(choices.portIndex, c.portIndex);
        EXPECT_EQ(choices.speedIndex, c.speedIndex);
    }
}

TEST_F(PersistedChoices, SettingsThatCannotBeReadGiveTheDefaults) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the paths come
        // in as arguments.
        void (*make)(const std::string& settingsFile, const std::string& folder);
    } const cases[] = {
        {"folder in place of the file",
         [](const std::string& file, const std::string&) { fs::create_directories(file); }},
        {"pipe in place of the file",
         [](const std::string& file, const std::string& folder) {
             // An ordinary blocking open of a pipe for reading waits until a writer comes, and
             // none does here. A load that opened it that way would hang the test instead of
             // failing it.
             fs::create_directories(folder);
             ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
         }},
        {"file in place of the folder",
         [](const std::string&, const std::string& folder) {
             // The folder was removed just before, so its path is free for a file of that name.
             std::ofstream(folder) << "in the way";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(FolderPath());
        c.make(FilePath(), FolderPath());
        int port = PortBefore;
        int speed = SpeedBefore;
        EXPECT_NO_THROW(LoadPersistedChoices(port, speed));
        EXPECT_EQ(port, PortBefore);
        EXPECT_EQ(speed, SpeedBefore);
        const PortAndSpeed choices = LoadPortAndSpeedChoices();
        EXPECT_EQ(choices.portIndex, DefaultPortIndex);
        EXPECT_EQ(choices.speedIndex, DefaultSpeedIndex);
        // A save over the same obstacle must not throw either; what it leaves there is not checked
        // in this test.
        EXPECT_NO_THROW(SavePersistedChoices(3, 3));
    }
}

TEST_F(PersistedChoices, FirstCloseCreatesTheKeyWithTheDefaults) {
    const PortAndSpeed first = LoadPortAndSpeedChoices();
    SavePersistedChoices(first.portIndex, first.speedIndex);
    // The whole text is compared, so the header, the blank line, the order of the values and the
    // eight-digit hex form are all fixed by this test.
    EXPECT_EQ(FileText(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
              "\"Com\"=dword:00000005\n"
              "\"Speed\"=dword:00000000\n");
}

TEST_F(PersistedChoices, SavedChoicesComeBackOnTheNextRun) {
    // The highest pair, the lowest port with a middle speed, and the defaults. The file is not
    // removed between them, so the later saves also replace earlier values.
    const struct { int port, speed; } choices[] = {{11, 6}, {0, 3}, {5, 0}};
    for (const auto& saved : choices) {
        SCOPED_TRACE(testing::Message() << saved.port << "/" << saved.speed);
        SavePersistedChoices(saved.port, saved.speed);
        const PortAndSpeed loaded = LoadPortAndSpeedChoices();
        EXPECT_EQ(loaded.portIndex, saved.port);
        EXPECT_EQ(loaded.speedIndex, saved.speed);
    }
}

TEST_F(PersistedChoices, SaveReplacesBothValuesAndKeepsTheRest) {
    // Com starts as a string and must come out as a dword. Window stands between the two values to
    // show that unrelated lines keep both their text and their place.
    PutFile(KeyFile("\"Com\"=\"COM3\"\n\"Window\"=hex:01,02\n\"Speed\"=dword:00000006\n"));
    SavePersistedChoices(2, 1);
    EXPECT_EQ(FileText(),
              KeyFile("\"Com\"=dword:00000002\n\"Window\"=hex:01,02\n\"Speed\"=dword:00000001\n"));
}

TEST_F(PersistedChoices, SaveThatCannotWriteIsSilentAndHarmless) {
    struct Case {
        const char* what;
        std::string existing;  // what stands at the path that blocks the save
        bool folderIsFile;
    } const cases[] = {
        {"the folder cannot be made", "in the way", true},
        {"the file cannot be understood", "Com=2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(FolderPath());
        const std::string blocked = c.folderIsFile ? FolderPath() : FilePath();
        if (c.folderIsFile) {
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before the save meets it.
            std::ofstream(blocked) << c.existing;
        } else {
            PutFile(c.existing);
        }
        EXPECT_NO_THROW(SavePersistedChoices(2, 3));
        // The obstacle is read back directly, since in one case it stands at the folder's own path
        // and there is no settings file to read.
        std::ifstream in(blocked, std::ios::binary);
        std::ostringstream after;
        after << in.rdbuf();
        EXPECT_EQ(after.str(), c.existing);
    }
}

// Holds file writes of this process to a size, so that a rewrite growing past it is refused.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the save can handle.
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Lowers the soft limit alone. The hard limit stays, because a process without privileges
        // could not raise it again afterwards.
        const rlimit limited{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Put back after the limit is lifted, so no write can meet the limit with the default
        // action in force.
        std::signal(SIGXFSZ, savedHandler_);
    }

  private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

// The two values are written one after the other, Com first, and the first refusal ends the save.
// What was written before it stays, so a save can end with one new value.
TEST_F(PersistedChoices, RefusedWriteStopsTheSave) {
    struct Case {
        const char* what;
        std::string before;
        // The line for Com takes 21 bytes with its newline, so 1 byte of room refuses it. Room for
        // 22 admits it but not the 23-byte Speed line after it.
        std::size_t room;  // bytes the file may grow by
        std::string after;
    } const cases[] = {
        // Speed as a long qword: had Speed been written after the refused Com, the file would
        // have shrunk below the limit and changed.
        {"refused Com: Speed not written", KeyFile("\"Speed\"=hex(b):06,00,00,00,00,00,00,00\n"), 1,
         KeyFile("\"Speed\"=hex(b):06,00,00,00,00,00,00,00\n")},
        {"refused Speed: Com stays written", KeyFile(""), 22, KeyFile("\"Com\"=dword:00000004\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(FolderPath());
        PutFile(c.before);
        {
            // The limit holds for the whole process, including a test report sent to a file, so
            // its scope covers the save and nothing more.
            const FileSizeLimit limit(c.before.size() + c.room);
            EXPECT_NO_THROW(SavePersistedChoices(4, 2));
        }
        EXPECT_EQ(FileText(), c.after);
        // Counts the folder's entries: the settings file itself must be the one that remains.
        EXPECT_EQ(std::distance(fs::directory_iterator(FolderPath()), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
    }
}

}  // namespace
}  // namespace ks
