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
// type, a 16-bit body length, the body):
// - a first record of type 0x0100 is the header that both kinds begin with; the record after it
//   decides: a chart record (type 0x2000 to 0x20FF) makes a chart file, anything else (a
//   worksheet record, or no further record) a worksheet;
// - a first record that is itself a chart record makes a chart file (a chart stream that lacks
//   its header record, which the filter reads with a complaint);
// - anything else, fewer than four bytes included, is neither.
std::optional<FileType> detectFileType(std::span<const std::uint8_t> head);

// The same over the first bytes of a block file; the position is put back at the start.
std::optional<FileType> detectFileType(BlockFile& file);

} // namespace wg2::host
