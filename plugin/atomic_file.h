#pragma once
// Safe whole-file I/O for every file the system keeps (settings, favourites,
// user presets, the localised manual) and for files that come from outside.
//
// writeFileAtomically(target, bytes)
//   Writes the bytes to a new temporary file in the target's folder (opened
//   with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC), flushes it to disk, closes it
//   with the result checked and renames it over the target. The target is
//   either the complete new content or, after any failure, exactly what it
//   was before; the temporary file never outlives the call. A symbolic link
//   at the target is replaced, never written through. The folder must exist.
//   New files get mode 0666 minus the umask. Returns false on any failure.
//
// readFileBounded(path, maxBytes, out)
//   Reads an untrusted file whole: the path is opened without blocking
//   (O_NONBLOCK, so a FIFO or device cannot stall the caller), the opened
//   descriptor must be a regular file whose size is at most maxBytes, and
//   nothing past that checked size is read. Symbolic links to regular files
//   are followed. `out` receives the bytes only on ReadStatus::Ok and is
//   cleared otherwise.
//
// readFileHead(path, maxBytes, out)
//   As readFileBounded, but a larger regular file is not refused: its first
//   maxBytes bytes are read.
//
// None of these functions throws; both are for non-audio threads only.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brunmoor::plugin {

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept;

enum class ReadStatus {
    Ok,
    NotFound,    // missing, or the path could not be opened
    NotRegular,  // a directory, FIFO, device or socket
    TooLarge,    // larger than the caller's limit; nothing was read
    IoError,     // a read failed part-way
};

ReadStatus readFileBounded(const std::filesystem::path& path, std::size_t maxBytes,
                           std::string& out) noexcept;
ReadStatus readFileHead(const std::filesystem::path& path, std::size_t maxBytes, std::string& out) noexcept;

}  // namespace brunmoor::plugin
