// Driving the filter through one document in the order it requires.
#pragma once

#include "host/client/file_type.hpp"
#include "host/client/module.hpp"
#include "host/client/policies.hpp"
#include "host/client/sink.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace wg2::host {

// Bounds that turn a filter that goes on without end into an error.  A reading may make as
// many output calls as its document can legitimately ask for, counted as it goes: the file's
// own share (`outputCalls`), and for each section what it can hold.
//   - A sheet: kCallsPerPosition calls for every position of the band answered in each of the
//     columns its section reported (column 0 at least; all kMaxColumns when it reported no
//     columns, as a file without column records does): the filter delivers every position,
//     empty or not, with a stop offered after it and, when the host stops there, a band query
//     in the next read call.  Each reading of a repeated section counts its own band.
//   - A drawing: kDrawingCalls, about seven times what the largest chart draws (23 series of
//     4,095 points with bar sides, lines, markers and labels, with axes, titles, legend and
//     notes: 1.24 million calls, with or without a stop at every step).
//   - At most kMaxSections sections: 256 sheets and 255 charts.
// A filter that loops inside a section is stopped once it has spent that section's share, one
// that keeps announcing sections after the last the format allows.
struct Limits {
    static constexpr std::uint64_t kCallsPerPosition = 4;
    static constexpr std::uint64_t kDrawingCalls = std::uint64_t{1} << 23;
    static constexpr std::uint64_t kSectionCalls = 4096; // a section's announcement
    static constexpr std::uint32_t kMaxSections = 256 + 255;
    static constexpr std::uint64_t kMaxColumns = 256;

    // Read calls in a row that delivered nothing (no routine but HostBreak and HostQuery) and
    // did not end the section.  Drawing steps that draw nothing make a few such calls.
    std::uint64_t idleReads = 0;
    // Output calls in one document besides the sections' shares: texts in pieces, damage
    // reports, whatever else the file's own bytes ask for.
    std::uint64_t outputCalls = 0;

    // Generous bounds for a file of `bytes` bytes: a floor of 2^20 output calls and 256 per
    // byte.
    static Limits forFileSize(std::uint64_t bytes);
};

struct ReadOptions {
    FileType type = FileType::worksheet;
    // The row band answered to HostQuery; by default taken from the sheet size (BandPolicy).
    std::optional<RowBand> band;
    // Stop at every stopEvery-th offered stop (0: never), then call VwStreamRead again.
    std::uint32_t stopEvery = 0;
    // At each stop take a checkpoint, and restore it before the next read call.
    bool checkpoint = false;
    // The extensions to ask the filter for (VW_EXT_* bits); none makes the reading exactly the
    // one the filter's interface gives without them (HostExtensions is not even registered).
    std::uint32_t extensions = 0;
    // By default Limits::forFileSize of the document.
    std::optional<Limits> limits;
    // Without a fixed band: chooses each sheet's band from its size.
    BandChooser bandChooser;
    // Reads one section again and again: the state from just after its VwStreamSection is
    // taken, and each time the section ends and `again` says so, it is written back and the
    // section read once more (a new band, say). When `again` says no, the reading ends there.
    struct Repeat {
        std::uint32_t section = 0; // counted from 0
        std::function<bool()> again;
        // When given, asked as each section starts in place of `section` (it may wait, and may
        // throw to end the reading): each section it says yes to is repeated while again()
        // says so, and the reading goes on after it.
        std::function<bool(std::uint32_t section)> chosen;
    };
    std::optional<Repeat> repeat;
    // Hands the reading position over between readings of the section that `repeat` names,
    // such as bands of rows read side by side: a band may take up each column where the band
    // before it left off instead of walking the column from its start. `cells` counts the
    // positions the section's reading has delivered, from 0 again each time it is read again.
    struct Handover {
        // The stop after the every()-th position from here is taken (0: none); asked as each
        // reading of the section begins and again after each stop so taken.
        std::function<std::uint64_t()> every;
        // At a stop so taken: the save data then.
        std::function<void(std::uint64_t cells, std::span<const std::uint8_t> save)> taken;
        // Before every read call: may fill `save` (its whole size) with save data to write back;
        // true when it did. Otherwise a stop so taken writes back its own save data.
        std::function<bool(std::uint64_t cells, std::span<std::uint8_t> save)> resume;
    };
    std::optional<Handover> handover;
    // Asked now and then whether the reading is to end (a user's interrupt, say): before the
    // first read call and at every kInterruptEvery-th offered stop or read call after it. What
    // it throws ends the reading and comes out of run(); it is never called once a reading has
    // failed.
    static constexpr std::uint32_t kInterruptEvery = 4096;
    std::function<void()> interruptCheck;
};

struct ReadResult {
    std::int32_t openResult = VW_OK; // nonzero: VwStreamOpen refused the file
    std::uint32_t sections = 0;
    std::uint64_t readCalls = 0;
    std::uint64_t stops = 0;
    // VwStreamOpen reported that the file is not of the expected form (HostAbort reason 1):
    // it is not a file of the type it was opened as, though the filter read on.
    bool notOfForm = false;
    // VwStreamOpen refused the file after reporting that its data ended (HostAbort reason 2):
    // the file is cut short inside its header.
    bool cutInHeader = false;
    // The extensions the filter gives this reading: those asked for that it offered (none from
    // a filter that has none).
    std::uint32_t extensions = 0;

    bool refused() const { return openResult != VW_OK; }
};

// Runs documents through a loaded module, reporting everything to a sink:
// VwAllocProc, VwLocalUp, VwSetSoRtn for the 16 routines (and HostExtensions when
// ReadOptions::extensions asks for some), VwSetUser, VwStreamOpen, then for
// each section VwStreamSection and VwStreamRead calls until HostBreak reports the end of the
// section (code 3) or of the document (code 2), and finally VwStreamClose, VwLocalDown and
// VwFreeProc, which happen on every path.  Several drivers may run at once on different
// threads, as far as the filter allows.
class Driver {
public:
    Driver(const Module& module, Sink& sink, ReadOptions options)
        : module_(module), sink_(sink), options_(options) {}

    // Reads the document in `file`, which stays the caller's.  A document the filter refuses
    // returns with refused(); the filter breaking the calling contract throws FilterError, a
    // file whose size cannot be found FileError, and whatever the sink throws passes through.
    ReadResult run(BlockFile& file);

private:
    const Module& module_;
    Sink& sink_;
    ReadOptions options_;
};

} // namespace wg2::host
