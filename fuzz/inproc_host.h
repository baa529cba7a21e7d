// A small host that drives the filter's entry points inside the calling process, for the fuzz
// targets and for the test that replays their regression corpus.
//
// It reads one document held in memory in the order the filter requires, records what the
// filter delivers, and checks the resume contract: a reading with a stop at every offered
// stop, with or without the checkpoint written back, delivers what a straight reading
// delivers.  It also bounds the reading, so that a filter that goes on without end is reported
// instead of hanging the process.
#pragma once

#include "interface/vs_wg2.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace wg2fuzz {

// How the host answers HostBreak.
enum class Stops {
    never,        // 0 to every break
    everyBreak,   // 1 to every break of code 4 and 10
    mixedAnswers, // a cycle of answers (0, 1, 2, -1, INT32_MAX, ...) to every code
};

// The row band answered to HostQuery.  Rows 0 to the sheet's size, at most Options::bandCap
// rows, by default; the others are fixed bands, including empty, negative and inverted ones.
enum class Band { sheetSize, middle, high, negative, inverted };

inline constexpr std::int32_t kBandCap = 16;

struct Options {
    std::int16_t filterId = VW_FILTER_WORKSHEET;
    Stops stops = Stops::never;
    // At each stop take a checkpoint (inside the break) and write it back, with the file put at
    // its start, before the next read call.
    bool checkpoint = false;
    Band band = Band::sheetSize;
    // Keeps the work of a sheet whose few records claim many rows small.
    std::int32_t bandCap = kBandCap;
    // On a broken contract or a runaway reading, abort at once with a message (the fuzz
    // targets) instead of ending the reading and reporting it (the tests).
    bool abortOnFailure = false;
};

// The bounds of a reading, a fixed multiple of the document's size: host output calls and
// read calls (2^16 + 4096 per byte each), and read calls in a row that deliver nothing (256 +
// one per byte).  A sheet costs at most two calls per position of its band, and with the band
// capped a cell record of 10 bytes opens at most 256 columns of 16 rows.
struct Limits {
    std::uint64_t hostCalls;
    std::uint64_t readCalls;
    std::uint64_t idleReads;
    static Limits forSize(std::size_t bytes);
};

// Everything the filter delivered, in order, but the breaks, the band queries and (in a
// drawing) the font that begins each read call: a byte string of tagged records, of which the
// first megabyte is kept for messages and the whole is measured and hashed (a drawing of a few
// hundred thousand items would otherwise cost more to keep than to read).
struct Content {
    static constexpr std::size_t kKept = std::size_t{1} << 20;
    std::string kept;
    std::uint64_t size = 0;
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a

    void append(const void* bytes, std::size_t n);
    friend bool operator==(const Content&, const Content&) = default;
};

// One section as the band checks see it: a sheet's cells in delivery order (each the bytes
// of its data cell, or of its text cell with every piece of its text) with the band they were
// read under, and the damage reasons reported in it.
struct SectionCells {
    bool sheet = false;
    std::int32_t first = 0, last = -1; // the band, from row 0 at the least
    std::vector<std::string> cells;
    std::set<std::int32_t> aborts;
};

struct Reading {
    std::int32_t openResult = VW_OK;
    bool aborted = false; // the filter reported damage with HostAbort
    std::vector<SectionCells> sections;
    Content content;
    std::uint64_t readCalls = 0;
    std::uint64_t hostCalls = 0;
    std::uint64_t stops = 0;
    std::uint64_t offeredStops = 0; // breaks of code 4 and 10
    std::uint64_t bytesRead = 0;    // bytes the filter read from the block file
    // Empty unless the filter broke the calling contract or ran past the limits.
    std::string failure;
};

Reading ReadDocument(std::span<const std::uint8_t> bytes, const Options& options);

// The content as lines of text, one per host call, for messages.
std::string DescribeContent(const std::string& content, std::size_t maxLines = 20,
                            std::size_t fromLine = 0);

// Reads the document straight, then with a stop at every break with and without checkpoints,
// with mixed break answers, and under a second band straight and with stops (a document whose
// straight reading delivers more than 4 MB: straight and with a stop at every break and the
// checkpoints restored only).  Returns an empty string when every reading kept the contract
// and delivered the straight content of its band, else what went wrong.
//
// Damage must be told: a document whose records, followed by their lengths from the first,
// do not reach the end record (a length runs past the data, or the data ends first) must have
// been reported through HostAbort.  And a band is a view: the second band's reading delivers,
// in each sheet, the cells the straight reading delivered at the rows both bands hold, and the
// same damage in every section.
std::string CheckDocument(std::span<const std::uint8_t> bytes, std::int16_t filterId,
                          bool abortOnFailure = false);

} // namespace wg2fuzz
