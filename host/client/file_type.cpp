/*
 * Decides between chart and worksheet from record headers alone, stepping over the first record's
 * body by its length.
 */
#include "host/client/file_type.hpp"

#include "host/client/block_file.hpp"

namespace wg2::host {

namespace {

constexpr std::uint16_t kHeaderRecord = 0x0100;

// Callers first make sure that at + 1 lies within bytes.
std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool isChartRecord(std::uint16_t type) {
    return (type & 0xFF00) == 0x2000;
}

} // namespace

std::string_view fileTypeName(FileType type) {
    return type == FileType::chart ? "chart" : "worksheet";
}

std::optional<FileType> detectFileType(std::span<const std::uint8_t> head) {
    if (head.size() < 4 || word(head, 0) != kHeaderRecord) return std::nullopt;
    const std::size_t next = 4 + std::size_t{word(head, 2)};
    // With a 2-byte header body, next is 6, so 8 bytes are needed; a head ending sooner counts as
    // a worksheet.
    if (next + 2 <= head.size() && isChartRecord(word(head, next))) return FileType::chart;
    return FileType::worksheet;
}

std::optional<FileType> detectFileType(BlockFile& file) {
    return detectFileType(readBlockFileHead(file, kDetectionHeadSize));
}

} // namespace wg2::host
