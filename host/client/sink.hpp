// What the driver reports: every call of the filter into the host's output routines, and the
// calls the host makes into the filter.
#pragma once

#include "host/client/policies.hpp"
#include "interface/vs_wg2.h"

#include <cstdint>
#include <optional>
#include <span>

namespace wg2::host {

// Receives one document's reading in call order.  Every member does nothing by default, so a
// sink overrides what it needs.  Byte spans are valid during the call only.  A member may
// throw: the driver then makes the filter stop at its next offered stop and rethrows.
class Sink {
public:
    virtual ~Sink() = default;

    // ---- Host output routines, called by the filter ----

    // HostBreak and what the host answered.
    virtual void hostBreak(std::int32_t /*code*/, std::int32_t /*answer*/) {}
    virtual void hostDataCell(const DataCell& /*cell*/) {}
    // `length` as passed; `text` holds that many bytes. `cellFlags`: those of a TextCellFlagged
    // (0 unless the reading asked for cell flags).
    virtual void hostTextCell(const TextCell& /*cell*/, std::int32_t /*length*/,
                              std::span<const std::uint8_t> /*text*/, std::int32_t /*more*/,
                              std::uint16_t /*cellFlags*/) {}
    virtual void hostMoreText(std::int32_t /*length*/, std::span<const std::uint8_t> /*text*/,
                              std::int32_t /*more*/) {}
    virtual void hostColumnsBegin() {}
    virtual void hostColumnInfo(const ColumnInfo& /*column*/) {}
    virtual void hostColumnsEnd() {}
    virtual void hostSectionKind(std::int32_t /*kind*/) {}
    // The name's bytes without the terminating zero.
    virtual void hostSectionName(std::span<const std::uint8_t> /*name*/) {}
    virtual void hostDateBase(std::int32_t /*base*/, std::int32_t /*second*/) {}
    virtual void hostAbort(std::int32_t /*reason*/) {}
    // HostQuery and the band answered; empty for a query the host does not know (unanswered).
    virtual void hostQuery(std::int32_t /*query*/, std::optional<RowBand> /*answered*/) {}
    virtual void hostDrawingHeader(const DrawingHeader& /*header*/) {}
    // `size` as passed; `record` holds that many bytes.
    virtual void hostDrawItem(std::int32_t /*code*/, std::int32_t /*size*/,
                              std::span<const std::uint8_t> /*record*/) {}
    virtual void hostDrawAttr(std::int32_t /*code*/, std::int32_t /*size*/,
                              std::span<const std::uint8_t> /*record*/) {}
    virtual void hostSheetInfo(const SheetInfo& /*info*/) {}

    // ---- Calls the host makes into the filter ----

    // VwStreamOpen, reported when it has returned (whatever the filter said during the call
    // comes first).
    virtual void streamOpened(std::int16_t /*filterId*/, std::int32_t /*result*/) {}
    // VwStreamSection and VwStreamRead, reported before the call.
    virtual void streamSection() {}
    virtual void streamRead() {}
    // The save data and the section data were copied inside the stopping HostBreak.
    virtual void checkpoint() {}
    // Both copies were written back and the file put at its start, before the next read call.
    virtual void restore() {}
    // The section that just ended is read again from its start, without a new VwStreamSection
    // (ReadOptions::repeat): its calls from HostQuery on come again.
    virtual void sectionRepeated() {}
};

} // namespace wg2::host
