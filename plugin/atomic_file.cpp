/*
 * Replaces whole files in one step and reads regular files under a size cap. A write goes through
 * a temporary file, fsync, close and rename; a failed step skips the later ones, except that close
 * still runs. Both readers share readRegularFile and differ only in how they treat a file over the
 * limit. The only state shared between calls is the atomic counter in temporary names, so when
 * threads write the same target, the last rename wins.
 */
#include "plugin/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <utility>

namespace brunmoor::plugin {
namespace {

// A name for the temporary file that no other writer in this or another
// process picks at the same moment: pid, a process-wide counter and the clock.
std::string temporaryNameFor(const std::string& base) {
    // Relaxed order is enough: callers need distinct numbers, not ordering of other memory.
    static std::atomic<unsigned> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const unsigned long long parts[] = {
        static_cast<unsigned long long>(getpid()),
        counter.fetch_add(1, std::memory_order_relaxed),
        static_cast<unsigned long long>(ts.tv_nsec),
    };
    // For base "a.txt", pid 4660, counter 0 and 255 ns this builds ".a.txt.tmp-1234-0-ff".
    std::string name = "." + base + ".tmp";
    for (unsigned long long p : parts) {
        // A 64-bit value needs at most 16 hex digits. to_chars adds no terminator, hence the
        // append up to res.ptr.
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, p, 16);
        name += '-';
        name.append(buf, res.ptr);
    }
    return name;
}

// write may accept fewer bytes than asked: if 4 of 10 go out, the loop continues with the
// remaining 6.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept {
    try {
        // A path ending in a slash has no filename and is refused.
        if (target.empty() || !target.has_filename()) return false;
        // A bare name such as "a.txt" has an empty parent, so "." stands in. Keeping the temporary
        // file beside the target lets rename work within one directory.
        const std::filesystem::path folder =
            target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

        int fd = -1;
        std::filesystem::path temp;
        // Only a name collision is retried, each time with a fresh name; any other open error ends
        // the call.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            temp = folder / temporaryNameFor(target.filename().string());
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) return false;
        }
        if (fd < 0) return false;

        bool ok = writeAll(fd, bytes.data(), bytes.size());
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on incomplete content.
        ok = ok && ::fsync(fd) == 0;
        // close() reports delayed write errors (NFS, full disks): its result counts.
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
        if (!ok) {
            ::unlink(temp.c_str());
            return false;
        }
        // Make the rename itself durable; the data is already in place if this fails.
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

enum class LargeFile { Refuse, ReadHead };

ReadStatus readRegularFile(const std::filesystem::path& path, std::size_t maxBytes, LargeFile large,
                           std::string& out) noexcept {
    out.clear();
    try {
        if (path.empty()) return ReadStatus::NotFound;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return ReadStatus::NotFound;

        // Closes the descriptor on every return below, and also when allocating the buffer throws.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};

        struct stat st {};
        // Checking the descriptor, not the path, ties the type and size to the very file being
        // read, even if the path is replaced meanwhile.
        if (::fstat(fd, &st) != 0) return ReadStatus::IoError;
        if (!S_ISREG(st.st_mode)) return ReadStatus::NotRegular;
        if (st.st_size < 0) return ReadStatus::IoError;
        const bool over = static_cast<unsigned long long>(st.st_size) > maxBytes;
        if (over && large == LargeFile::Refuse) return ReadStatus::TooLarge;

        // With a limit of 100, a 250-byte file yields its first 100 bytes and a 40-byte file all
        // 40. Growth after fstat is ignored.
        const std::size_t size = over ? maxBytes : static_cast<std::size_t>(st.st_size);
        std::string bytes(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, bytes.data() + got, size - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                return ReadStatus::IoError;
            }
            if (n == 0) break;  // the file shrank since fstat: keep what is there
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        out = std::move(bytes);
        return ReadStatus::Ok;
    } catch (...) {
        out.clear();
        return ReadStatus::IoError;
    }
}

}  // namespace

ReadStatus readFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                           std::string& out) noexcept {
    return readRegularFile(path, maxBytes, LargeFile::Refuse, out);
}

ReadStatus readFileHead(const std::filesystem::path& path, std::size_t maxBytes, std::string& out) noexcept {
    return readRegularFile(path, maxBytes, LargeFile::ReadHead, out);
}

}  // namespace brunmoor::plugin
