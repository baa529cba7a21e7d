// `wg2 trace`: one file read through the module, every call printed as a trace line.
#pragma once

#include "host/client/file_type.hpp"
#include "host/client/policies.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace wg2::host {

// A trace takes about 200 bytes a cell: 4 GB is some 20 million cells, more than a worksheet
// holds written out, where a small file whose sheets report no size asks for billions of lines.
inline constexpr std::uint64_t kTraceMaxOutput = std::uint64_t{4} << 30;

struct TraceRequest {
    std::filesystem::path file;
    std::uint64_t maxOutput = kTraceMaxOutput; // the trace's bytes at most
    std::optional<FileType> type;              // empty: decided from the content (detectFileType)
    std::optional<RowBand> band;
    std::uint32_t stopEvery = 0;
    bool checkpoint = false;
    std::optional<std::filesystem::path> module; // empty: Module::locate's search
};

enum class Outcome {
    completed,  // the reading went to its end
    unreadable, // the file cannot be opened, is of neither kind, or the filter refused it
    failed,     // the module cannot be loaded, or the filter broke the calling contract
    cut,        // the trace reached its limit (TraceRequest::maxOutput) and ends there
};

struct TraceReport {
    Outcome outcome = Outcome::completed;
    std::string message; // one line naming the file and the reason; empty when completed
};

// Writes the trace of `request.file` to `out` (flushed on return, also after a failure).
// Other exceptions (say, memory running out) pass through.
TraceReport traceFile(const TraceRequest& request, std::ostream& out);

} // namespace wg2::host
