/*
 * Gives each test its own HOME, so preference and favourites files are read and written in a
 * throwaway folder. SetUp saves and clears the variables before pointing HOME at the new folder,
 * and TearDown undoes this in turn. Tests may change the variables or the working directory
 * freely, and reach their files through dataDir(), writeText() and readText().
 */
#pragma once
// Test fixture: a private temporary folder, the environment variables the
// data folder and language detection read (restored afterwards), the working
// directory and the process-wide preference caches (reset before and after).

#include "plugin/ui_prefs.h"
#include "tests/support/ui_prefs_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orvalis_test {

class EnvSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVars) {
            const char* v = std::getenv(name);
            // The optional keeps "unset" apart from "set but empty". The value is copied before
            // unsetenv, after which the getenv pointer must not be used.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
        savedCwd_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-test-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("HOME", root_.c_str(), 1);
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
    }

    void TearDown() override {
        // Leaves the folder before it is deleted, in case the test moved into it.
        std::filesystem::current_path(savedCwd_);
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
            else unsetenv(kVars[i]);
        }
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so the reset below
        // still runs.
        std::filesystem::remove_all(root_, ec);
        brunmoor::plugin::resetGlobalUiPrefsForTesting();
    }

    // The data folder under the sandbox HOME.
    std::filesystem::path dataDir() const { return root_ / ".local" / "share" / "Orvalis"; }

    static void writeText(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    static std::string readText(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // saved_ is matched to this list by index.
    static constexpr const char* kVars[] = {"XDG_DATA_HOME", "HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::filesystem::path root_;

private:
    std::vector<std::optional<std::string>> saved_;
    std::filesystem::path savedCwd_;
};

}  // namespace orvalis_test
