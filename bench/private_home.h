#pragma once
// For benchmarks that write settings or presets: HOME points at a fresh
// temporary folder (XDG_DATA_HOME unset, so the data folder is under it)
// while the object lives; both variables are restored and the folder removed
// afterwards.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvalis_bench {

class PrivateHome {
public:
    PrivateHome() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        setenv("HOME", dir_.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
    }
    ~PrivateHome() {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

private:
    static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME"};
    std::filesystem::path dir_;
    std::vector<std::optional<std::string>> saved_;
};

}  // namespace orvalis_bench
