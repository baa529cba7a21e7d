// Block files: the records of I/O routines through which the filter reads a document.
//
// Each record is a BlockFile followed by the host's own data; the filter's handle is the
// address of the BlockFile, which is the first member, so a routine converts the handle back to
// its record.  Every record is released by its close routine (word 1), whoever opened it.
#pragma once

#include "interface/vs_wg2.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

struct BlockFileCloser {
    void operator()(BlockFile* file) const noexcept {
        if (file != nullptr) file->close(file);
    }
};
using BlockFilePtr = std::unique_ptr<BlockFile, BlockFileCloser>;

// What a file was when the first of several readings opened it, and whether any reading has
// since found it otherwise: another file under its name, another size, written to since, or a
// page of its mapping that could not be read. The readings of one conversion (or one document)
// read the file again and again; without this, a file cut short or rewritten under them gives
// a mix of two files that looks whole. Each reading checks the file when it opens it and again
// when it closes it, and a read that finds the file shorter than it was fails.
class FileWatch {
public:
    // The file a reading has open: the first one noted is what the others must find.
    void note(int fd);
    // The reading found the file otherwise (cut short under it, or its mapping failed).
    void changed();
    bool hasChanged() const;

private:
    struct Identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0; // nanoseconds
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    mutable std::mutex mutex_;
    std::optional<Identity> first_;
    bool changed_ = false;
};

// A regular file on disk.  Throws FileError naming the path when it cannot be opened or is
// not a regular file.  Open kind 1 opens a path; kind 9 opens a name in the same directory.
// With `watch`, the file is checked against it when it is opened and closed (FileWatch).
BlockFilePtr openDiskFile(const std::filesystem::path& path,
                          std::shared_ptr<FileWatch> watch = nullptr);

// A disk file's bytes mapped into memory once, for the readings of one conversion to read side by
// side: nine readings of a file each had the system copy all of it into a buffer of their own.
// A page the system cannot read while it is mapped (the file shrank after it was mapped, or the
// disk failed) reads as zeros, and from then on every read of the file through it fails, as a
// failed read from the disk does; without that the process would be killed by SIGBUS.
class MappedFile {
public:
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    const std::string& path() const { return path_; }
    // The file the mapping was made of, open as long as the mapping is.
    int fd() const { return fd_; }
    // Whether a page could not be read since the file was mapped.
    bool failed() const;

private:
    friend std::shared_ptr<const MappedFile> mapDiskFile(const std::filesystem::path&,
                                                         std::uint64_t);
    MappedFile(std::string path, int fd, const std::uint8_t* data, std::size_t size,
               std::size_t slot);

    std::string path_;
    int fd_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t slot_; // where the fault handler finds the mapping
};

// The regular file `path` mapped; null when it is empty, larger than `limit` bytes (mapped pages
// count toward the process's resident memory), cannot be opened or mapped, or too many files
// are mapped at once: it is then read as openDiskFile reads it.
std::shared_ptr<const MappedFile> mapDiskFile(const std::filesystem::path& path,
                                              std::uint64_t limit);

// A block file that reads `mapped`; it opens files beside it as a disk file does. With `watch`,
// the file is checked against it as openDiskFile checks, and a failed page counts as a change.
BlockFilePtr openMappedFile(std::shared_ptr<const MappedFile> mapped,
                            std::shared_ptr<FileWatch> watch = nullptr);

// Named in-memory files that can open each other as siblings (open kind 9).
using MemoryFolder = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

// Bytes in memory, which must outlive the file; it has no siblings.
BlockFilePtr openMemoryFile(std::span<const std::uint8_t> bytes);

// The file `name` of `folder`; throws FileError when the folder has no such file.  The file
// keeps the folder alive.
BlockFilePtr openMemoryFile(std::shared_ptr<const MemoryFolder> folder, std::string_view name);

// The size of any block file, found with its seek and tell routines; the position is put back
// at the start.  Empty when a routine fails.
std::optional<std::uint32_t> blockFileSize(BlockFile& file);

// Up to `limit` bytes from the start of any block file; the position is put back at the start.
std::vector<std::uint8_t> readBlockFileHead(BlockFile& file, std::size_t limit);

} // namespace wg2::host
