// The two kinds of file the filter reads, and telling them apart by their content.
#pragma once

#include "interface/vs_wg2.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wg2::host {

enum class FileType : std::int16_t {
    worksheet = VW_FILTER_WORKSHEET,
    chart = VW_FILTER_CHART,
};

constexpr std::int16_t filterId(FileType type) {
    return static_cast<std::int16_t>(type);
}
std::string_view fileTypeName(FileType type);

// How many leading bytes detectFileType looks at at most: the first record with its longest
// body and the header of the record after it.
inline constexpr std::size_t kDetectionHeadSize = 4 + 0x7FFF + 4;

// Tells the kind from the records at the start of a file (each record: a little-endian 16-bit
// type, a 16-bit body length, the body). Both kinds open with a header record of type 0x0100;
// the record after it decides: a chart record (type 0x2000 to 0x20FF) makes a chart file,
// anything else (a worksheet record, or no further record) a worksheet. A file that does not
// open with a header record is neither, whatever follows. (A chart stream that lacks its
// header is still read when the caller names its kind; taking a first record of type 0x20xx
// for a chart would take every text whose second byte is a space, "A quick brown fox", for one.)
std::optional<FileType> detectFileType(std::span<const std::uint8_t> head);

// The same over the first bytes of a block file; the position is put back at the start.
std::optional<FileType> detectFileType(BlockFile& file);

} // namespace wg2::host
