#pragma once

#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "platform/ConfigPaths.h"

namespace ks::test {

inline constexpr const char* Header = "Windows Registry Editor Version 5.00\n";
inline constexpr const char* Section = "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n";

// The settings file of the current user's key with the given value lines.
inline std::string KeyFile(const std::string& values) {
    return std::string(Header) + "\n" + Section + values;
}

// The text in UTF-16LE with its byte order mark, as regedit writes a file, converted by the C
// library rather than by the code under test.
inline std::string Utf16LeFile(const std::string& utf8) {
    iconv_t cd = ::iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    std::string out(in.size() * 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    EXPECT_NE(::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return "\xFF\xFE" + out;
}

// Each test gets a configuration folder of its own, so the operator's settings are never
// touched, and reads and writes the settings file there directly.
class SettingsFileFixture : public ::testing::Test {
  protected:
    static std::string FilePath() { return os::SettingsFilePath(); }
    std::string FolderPath() const { return home_ + "/Norvik"; }

    void PutFile(const std::string& text) const {
        std::filesystem::create_directories(FolderPath());
        std::ofstream(FilePath(), std::ios::binary) << text;
    }

    static std::string FileText() {
        std::ifstream in(FilePath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FolderPath())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    ScopedConfigHome configHome_;
    const std::string& home_ = configHome_.Path();
};

}  // namespace ks::test
