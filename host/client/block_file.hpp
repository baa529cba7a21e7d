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

// A regular file on disk.  Throws FileError naming the path when it cannot be opened or is
// not a regular file.  Open kind 1 opens a path; kind 9 opens a name in the same directory.
BlockFilePtr openDiskFile(const std::filesystem::path& path);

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
