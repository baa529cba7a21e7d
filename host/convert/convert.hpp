// Converting worksheet and chart files to CSV, JSON, XLSX, HTML and SVG, one file or many.
#pragma once

#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/file_type.hpp"
#include "host/client/module.hpp"
#include "host/writers/csv_writer.hpp"
#include "host/writers/html_writer.hpp"
#include "host/writers/json_writer.hpp"
#include "host/writers/output.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

enum class OutputFormat { csv, json, xlsx, html, svg };

struct FormatInfo {
    OutputFormat format;
    std::string_view name;      // as given to -f
    std::string_view extension; // with its dot
    std::string_view description;
};

// The formats this build writes.
std::vector<FormatInfo> workingFormats();
std::optional<FormatInfo> findFormat(std::string_view name);
const FormatInfo& formatInfo(OutputFormat format);

// Why a worksheet cut short inside its header is refused: nothing of it can be read.
inline constexpr std::string_view kCutInHeader =
    "truncated (the data ended inside the file's header); nothing of it could be read";

// The bytes one input's conversion writes at most unless told otherwise: generous for the
// formats that must hold the whole grid (CSV, JSON, XLSX), modest for the pages and pictures
// people open in a browser (HTML, SVG).
std::uint64_t defaultMaxOutput(OutputFormat format);

// How a conversion of one input ended.
enum class Status {
    complete, // everything was read and written
    partial,  // written, but the file is damaged or something could not be kept
    failed,   // nothing written: not a worksheet or chart file, protected, unreadable, ...
    broken,   // nothing written: the filter broke the calling contract, or the system refused
              // what the conversion needed (memory, a thread)
    skipped,  // nothing written: one of many inputs (of a folder, say), but not a Lotus 1-2-3
              // OS/2 file (an output of an earlier run, say) or nothing in it for this format
};
std::string_view statusName(Status status);

// The note of a conversion that wrote `formulas` cells by their formulas' values: "3 formulas
// written as their values (...)".
std::string formulaNote(std::uint64_t formulas);

// What is said of a file whose content is neither a worksheet nor a chart file: named alone,
// and skipped as one of many.
inline constexpr std::string_view kNotLotusFile =
    "not a Lotus 1-2-3 OS/2 file (neither a worksheet nor a chart file)";
inline constexpr std::string_view kNotLotusShort = "not a Lotus 1-2-3 OS/2 file";

inline constexpr std::string_view kMisnamedLotusFile =
    "named like a Lotus 1-2-3 OS/2 file but is not one";
// What is said instead of a file named like a Lotus 1-2-3 OS/2 file (.wg2, in any case) whose
// content is neither a worksheet nor a chart file, an empty one or a foreign one: "named like a
// Lotus 1-2-3 OS/2 file but is not one (it is empty)". Empty for a file named otherwise (notes,
// earlier outputs), which is what a folder is expected to hold beside its worksheets.
std::string misnamedLotusFile(const std::filesystem::path& path);

// Why the filter gave nothing of a document it was asked to open ("password-protected; nothing
// of it was decoded"), or empty when it opened it.
std::string refusalReason(const ReadResult& result, FileType type);

struct ConvertOptions {
    OutputFormat format = OutputFormat::json;
    std::optional<FileType> type;    // empty: decided from the content
    std::optional<std::string> only; // --sheet: the one sheet (or chart) to write
    CsvValues values = CsvValues::stored;
    // JSON: lean cells (defaults left out) or every field on every cell.
    JsonCells jsonCells = JsonCells::lean;
    bool bom = false; // CSV: each file begins with a UTF-8 byte order mark
    // CSV and XLSX hold at most about this many cells at once (see BandExport); JSON's ranges of
    // columns read side by side hold no more than about this many, or 32,768, each.
    std::size_t bandCells = 3u << 17;
    // HTML: the positions of a sheet's used area a page shows (its first rows); 0 for all.
    std::size_t htmlMaxCells = kHtmlMaxCells;
    // HTML: the drawing operations of the charts kept from the first reading; past them the
    // charts are drawn again for the page (see HtmlExport::keepCharts).
    std::size_t htmlKeptDrawing = kHtmlKeptDrawing;
    // Threads that read the bands (CSV, XLSX, HTML) or ranges of columns (JSON) of a large
    // sheet at once.
    unsigned threads = 1;
    // CSV, XLSX and JSON with several threads: a file of a megabyte or more has its band readings
    // begun beside the first reading; off, they begin after it. The output is the same.
    bool earlyBands = true;
    // The bytes written at most, over all the input's files; none: defaultMaxOutput.
    std::optional<std::uint64_t> maxOutput;
    // The input is one of many (of a folder, or of several inputs): a file that is no Lotus
    // 1-2-3 OS/2 file, or has nothing in it for the format, is a skip, not a failure.
    bool skipUnsuitable = false;
    // Files no output may overwrite (sorted); the input itself is always one of them.
    std::shared_ptr<const std::vector<FileId>> inputs;
    // The run whose claims the outputs take part in; none: a run of this conversion's own.
    std::shared_ptr<OutputRun> run;
};

// A section as the reading delivered it.
struct SectionReport {
    std::string kind; // "sheet" or "chart"
    std::string name;
    std::uint64_t cells = 0;      // sheets: the cells holding something
    std::string usedRange;        // sheets
    std::uint64_t drawingOps = 0; // charts
    bool written = false;
    std::uint64_t controlTexts = 0; // texts holding control characters (see needsStandIn)
    std::uint64_t formulas = 0;     // sheets: the cells holding a formula's value
};

// A section an output leaves out by its nature (CSV holds no charts, SVG no sheets) or because
// standard output holds one section. What --sheet leaves out is the user's choice, not this.
struct LeftOut {
    std::optional<SectionKind> kind; // empty: the whole document
    std::string name;
    std::string why; // "CSV holds sheets"

    // "Chart 1 (CSV holds sheets)", "everything (the file has no charts)".
    std::string text() const;
};

// A distinct damage event as `wg2 info --json` and the report give it: section, reason, what,
// count, and text (the words of every message).
nlohmann::ordered_json damageJson(const DamageCount& damage);

struct ConvertReport {
    std::string input;
    Status status = Status::complete;
    std::optional<FileType> type;
    std::string message; // one line naming the file; empty when complete
    // Of a skipped input: why, in a few words ("no sheets to write as CSV"); the message may
    // say more (the damage of what was read).
    std::string skipReason;
    std::vector<SectionReport> sections;
    std::vector<DamageCount> damage;  // what the reading met, each distinct event once
    std::vector<std::string> dropped; // what could not be kept, and why
    std::vector<LeftOut> leftOut;
    std::vector<std::string> notes; // what the output shows otherwise than the file holds it
    std::vector<std::string> outputs;
    std::size_t readings = 0; // how often the document was read (CSV reads big sheets in bands)
    bool notAFile = false;    // skipped as no file to convert (see BatchJob)

    nlohmann::ordered_json toJson() const;
};

// Converts `input` to `output`: a file path, "-" for standard output, or, for a format that
// gives one file per sheet (CSV) or per chart (SVG), a name template with %s (the section's
// name made safe for a file name) and %n (its number, from 1). Without a placeholder a
// document with several such sections gets "<stem>-%s<extension>". Standard output takes one
// section; the others are reported as left out. Outputs appear only when the conversion has
// not failed.
ConvertReport convertFile(const Module& module, const std::filesystem::path& input,
                          const std::string& output, const ConvertOptions& options);

// ---- Many files --------------------------------------------------------------------------------

struct BatchJob {
    std::filesystem::path input;
    std::string output;
    bool found = false; // below a folder given as input (not named)
    std::string skip;   // why it is passed over, or empty
    // Passed over as no file to convert: a link to nothing or to a folder, a pipe, a socket, a
    // device, a folder that cannot be read.
    bool notAFile = false;
};

// A file named as an input or found below a folder named as one.
struct InputFile {
    std::filesystem::path path;
    std::filesystem::path relative; // below its folder (a file named: its file name)
    bool inFolder = false;          // found below a folder (not named)
    // Why it is passed over as no file to read (a link to nothing, a pipe, a socket, a device,
    // a folder that cannot be read), or empty.
    std::string skip;
};

// The inputs as named, each folder in their place by every regular file below it (and every
// link to one, named by its own place in the folder), in name order, and every other entry of it
// with why it is passed over (see InputFile::skip).
std::vector<InputFile> listInputs(const std::vector<std::filesystem::path>& inputs);

// The inputs (files, and every regular file below each directory, in name order, links to
// files named by their own place in the folder; every other entry is passed over with why) and
// where each goes in `folder`: its name with the format's extension, below the same subdirectories
// as under the directory it was found in; when two inputs would share a name, or an output
// would be an input, they keep their own extension before the new one, and an output that
// would still be another's gets a number ("a.wg2-2.json"). A file found in a folder, or any
// of several inputs, that is not a Lotus 1-2-3 OS/2 file by its content (an output of an
// earlier run into the same folder, say) is skipped, and takes no part in the naming.
std::vector<BatchJob> planBatch(const std::vector<std::filesystem::path>& inputs,
                                const std::filesystem::path& folder, OutputFormat format);

// Runs work(i) for each i below `count` on up to `threads` threads, this one among them, taking
// the next i as each thread comes free; then ended(i) is called for it, one call at a time. The
// first exception (of either) leaves the items not begun and is thrown once every thread has
// ended. A thread the system refuses leaves its items to the others. work(i) of distinct items
// may run at once: each is to write only what is its item's.
void runEach(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& ended);

// Converts the jobs on `threads` threads, one document per thread at a time, each as one of
// many (see ConvertOptions::skipUnsuitable), and reports each as it ends (from any thread, one
// call at a time). The reports are in the jobs' order.
using BatchProgress =
    std::function<void(std::size_t done, std::size_t total, const ConvertReport&)>;
std::vector<ConvertReport> runBatch(const Module& module, const std::vector<BatchJob>& jobs,
                                    const ConvertOptions& options, unsigned threads,
                                    const BatchProgress& progress = {});

// ---- Information -------------------------------------------------------------------------------

// What `wg2 info` tells of a file: its type and filter id, whether it is password-protected,
// each sheet with its used range, column count and cell counts, each chart with its name, its
// drawing's extent and what it draws (with a guess at its kind and series count), and any
// damage. `status` says how the reading ended, `message` why it did not end well.
nlohmann::ordered_json fileInfo(const Module& module, const std::filesystem::path& input,
                                std::optional<FileType> type, Status& status, std::string& message);

// The same of a file in any block file (opened by `open`), named `name` in messages; what
// `interruptCheck` throws (see ReadOptions) passes through.
nlohmann::ordered_json fileInfo(const Module& module, const std::string& name,
                                const std::function<BlockFilePtr()>& open,
                                std::optional<FileType> type, Status& status, std::string& message,
                                const std::function<void()>& interruptCheck = {});

// The same as lines of text for a person.
std::string infoText(const nlohmann::ordered_json& info);

// One file of an inventory: what fileInfo tells of it, with "size" and "sha256" of its bytes
// (null when it could not be read), "kind" (worksheet, chart, not a Lotus file, unreadable, not
// a file), "status" (complete, partial, failed, broken, unreadable) and "message".
struct InventoryRecord {
    nlohmann::ordered_json info;
    Status status = Status::failed;
    bool unreadable = false; // no record of its content: it could not be read at all
};

// The record of `input`, whose bytes are read once: hashed as the filter reads them where the
// file can be mapped, else read twice (once to hash, once by the filter).
InventoryRecord inventoryRecord(const Module& module, const InputFile& input,
                                std::optional<FileType> type);

// The records of every input (see listInputs) on `threads` threads, in the inputs' order; each
// is reported as it ends (from any thread, one call at a time).
using InventoryProgress =
    std::function<void(std::size_t done, std::size_t total, const InventoryRecord& record)>;
std::vector<InventoryRecord> inventory(const Module& module,
                                       const std::vector<std::filesystem::path>& inputs,
                                       std::optional<FileType> type, unsigned threads,
                                       const InventoryProgress& progress = {});

// The cells of a record's sheets (numbers, texts and errors).
std::uint64_t inventoryCells(const nlohmann::ordered_json& record);

// The CSV header row of an inventory and one record's row (RFC 4180, CRLF line ends).
std::string inventoryCsvHeader();
std::string inventoryCsvRow(const nlohmann::ordered_json& record);

// One record as a line of the inventory table for a terminal.
std::string inventoryTableRow(const nlohmann::ordered_json& record);

} // namespace wg2::host
