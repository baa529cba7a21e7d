// The trace: every call as one JSON object per line.
#pragma once

#include "host/client/json_line.hpp"
#include "host/client/sink.hpp"

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace wg2::host {

// Writes the trace lines to a stream.  Texts handed over as bytes become strings of the
// characters U+0000..U+00FF, one per byte; raw value bytes become lower-case hex.  A drawing
// record shorter than its layout is decoded as if padded with zero bytes and its line gets
// "truncated": true.
class TraceSink final : public Sink {
public:
    // Thrown by the call whose line would take the trace past its limit: the reading ends there.
    struct Full {};

    // At most `limit` bytes of lines (whole lines) go to `out`.
    explicit TraceSink(std::ostream& out,
                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max())
        : out_(out), left_(limit) {}

    void hostBreak(std::int32_t code, std::int32_t answer) override;
    void hostDataCell(const DataCell& cell) override;
    void hostTextCell(const TextCell& cell, std::int32_t length, std::span<const std::uint8_t> text,
                      std::int32_t more, std::uint16_t cellFlags) override;
    void hostMoreText(std::int32_t length, std::span<const std::uint8_t> text,
                      std::int32_t more) override;
    void hostColumnsBegin() override;
    void hostColumnInfo(const ColumnInfo& column) override;
    void hostColumnsEnd() override;
    void hostSectionKind(std::int32_t kind) override;
    void hostSectionName(std::span<const std::uint8_t> name) override;
    void hostDateBase(std::int32_t base, std::int32_t second) override;
    void hostAbort(std::int32_t reason) override;
    void hostQuery(std::int32_t query, std::optional<RowBand> answered) override;
    void hostDrawingHeader(const DrawingHeader& header) override;
    void hostDrawItem(std::int32_t code, std::int32_t size,
                      std::span<const std::uint8_t> record) override;
    void hostDrawAttr(std::int32_t code, std::int32_t size,
                      std::span<const std::uint8_t> record) override;
    void hostSheetInfo(const SheetInfo& info) override;

    void streamOpened(std::int16_t filterId, std::int32_t result) override;
    void streamSection() override;
    void streamRead() override;
    void checkpoint() override;
    void restore() override;

private:
    JsonLine fn(std::string_view name);
    JsonLine host(std::string_view name);
    void write(JsonLine& line);

    std::ostream& out_;
    std::uint64_t left_;
    std::string line_;
};

} // namespace wg2::host
