// wg2: reading Lotus 1-2-3 OS/2 worksheet and chart files, and converting them.
//
// The public interface of the wg2 library: what a program (the wg2 command, the Python module
// wg2) may use, and nothing else. Everything here is plain C++20 with the standard library; the
// host behind it (the filter module, its driver, the document model, the writers) stays hidden.
//
//   wg2::Document doc = wg2::Document::open("sales.wg2");
//   for (const wg2::Sheet& sheet : doc.sheets())
//       for (const wg2::Cell& cell : sheet.cells()) std::cout << cell.ref() << ' ' << cell.display;
//
// Every failure is a wg2::Error whose message is one line naming the file (also from the
// accessors that read the file the first time, such as status() and Sheet::usedRange()). Documents,
// sheets and charts are values that share what was read; distinct documents may be read on distinct
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace wg2 {

// ---- Errors ------------------------------------------------------------------------------------

// Base of every failure; the message is a complete line naming the file.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input is not a Lotus 1-2-3 OS/2 worksheet or chart file (or not of the type asked for).
class NotLotusError : public Error {
public:
    using Error::Error;
};

// The worksheet is password-protected; nothing of it was decoded.
class ProtectedError : public Error {
public:
    using Error::Error;
};

// The input file cannot be opened or read; code() says why as the system does
// (std::errc::no_such_file_or_directory, is_a_directory, permission_denied, ...), or is empty
// when the system gave no reason (the file is no regular file, or is cut short).
class FileError : public Error {
public:
    FileError(const std::string& what, std::error_code code) : Error(what), code_(code) {}
    std::error_code code() const { return code_; }

private:
    std::error_code code_;
};

// A request that cannot be carried out as given (convert: several inputs without an output
// folder, an unknown format, ...).
class UsageError : public Error {
public:
    using Error::Error;
};

// ---- Opening -----------------------------------------------------------------------------------

enum class FileType { worksheet, chart };

// "worksheet" or "chart".
std::string_view fileTypeName(FileType type);

// Which values a table holds: the stored ones (numbers, dates and times as moments, texts), or
// the texts the cells show.
enum class Values { stored, displayed };

struct OpenOptions {
    // Empty: decided from the file's content.
    std::optional<FileType> type;
    // The filter module libvs_wg2.so; empty: found beside the program, in lib/wg2 beside its
    // folder, beside the library, or as WG2_MODULE names it.
    std::optional<std::filesystem::path> module;
    // Asked now and then while the document is read (as it is opened, and whenever its sheets'
    // cells, tables or information are read again): every few thousand cells or drawing steps,
    // from the thread doing the reading (a table's bands are read on several). What it throws
    // ends the reading and comes out of the call unchanged: a program's way of honouring its
    // user's interrupt in a long reading. Keep it cheap. (convert does not ask it.)
    std::function<void()> interruptCheck;
};

// ---- Sheets ------------------------------------------------------------------------------------

// The format fields a cell carries (see the README's "How cells are shown").
struct Format {
    std::uint16_t kind = 0;
    std::uint32_t flags = 0;
    std::uint16_t detail = 0;
    std::uint16_t alignment = 0;
    std::uint16_t attributes = 0;
};

enum class CellKind {
    number,
    date, // a number whose format shows a date, a time or both
    text,
    error, // a value that is no number (the spreadsheet's error values)
};

// A date and time of day, to the millisecond.
struct Moment {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// A time of day alone, to the millisecond: the value of a cell of a time format without a date
// part (no day past the date base).
struct TimeOfDay {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// One cell that holds something.
struct Cell {
    std::uint32_t row = 0;    // from 0
    std::uint32_t column = 0; // from 0
    CellKind kind = CellKind::number;
    double number = 0;            // number and date cells
    std::optional<Moment> moment; // date cells whose value is a moment of the years 1 to 9999
    std::string text;             // text cells, UTF-8
    std::string display;          // the text the cell shows
    std::string stored;           // the value as CSV's stored mode writes it
    Format format;
    // The cell holds the value its formula had when the file was saved (a number, a date, a
    // text or an error value): the file keeps that value beside the formula, and the formula
    // itself is not read.
    bool formula = false;

    // "A1", "IV8192".
    std::string ref() const;
};

// One column of a sheet as a table holds it.
struct TableColumn {
    // Column kinds: all numbers (NaN for empty), all dates or times (nanoseconds since
    // 1970-01-01, kNoTime for empty), all times of day (cells of a time format without a day
    // part: nanoseconds since midnight, kNoTime for empty), or anything else (values; such a
    // time of day among them is a TimeOfDay).
    enum class Kind { number, datetime, time, object };
    static constexpr std::int64_t kNoTime = INT64_MIN;
    using Value = std::variant<std::monostate, double, std::string, Moment, TimeOfDay>;

    std::string name;
    Kind kind = Kind::number;
    std::vector<double> numbers;
    std::vector<std::int64_t> times;
    std::vector<Value> values;
};

struct Table {
    std::size_t rows = 0;
    std::vector<TableColumn> columns;
};

// What a table holds of a sheet.
struct TableOptions {
    Values values = Values::stored;
    // The row (from 0) that names the columns; none: they are named A, B, ...
    std::optional<std::uint32_t> header;
    // The first row of the table (none: the row after the header, or row 0) and how many rows
    // it holds at most (none: up to the last used one). With either, only those rows (and the
    // header's) are read where the file gives the sheet's row count, and the table's columns
    // end with the last one used in them, its rows with the last used one among them (as the
    // whole table's do in the whole sheet).
    std::optional<std::uint32_t> firstRow;
    std::optional<std::uint32_t> rows;
};

namespace detail {
struct DocumentData;
}

class Sheet {
public:
    const std::string& name() const;
    std::size_t index() const; // 0 for the document's first sheet
    // "A1:E6", or empty for a sheet without cells.
    std::string usedRange() const;
    std::uint32_t usedRows() const;
    std::uint32_t usedColumns() const;
    std::uint64_t cellCount() const;
    // Of the cells, those holding a formula's value (Cell::formula).
    std::uint64_t formulaCount() const;
    // The widths of the columns the file describes, in characters.
    std::vector<std::uint32_t> columnWidths() const;

    // The sheet's cells, column by column, rows in order (the sheet is read again).
    std::vector<Cell> cells() const;

    // The sheet as a table: one column per sheet column up to the last used one, named A, B, ...
    // or from the row `header` (from 0; the rows after it are the table's); a column of only
    // numbers is of kind number, of only dates or times datetime, else object.
    Table table(Values values = Values::stored, std::optional<std::uint32_t> header = {}) const;
    Table table(const TableOptions& options) const;

private:
    friend class Document;
    Sheet(std::shared_ptr<const detail::DocumentData> document, std::size_t index)
        : document_(std::move(document)), index_(index) {}
    std::shared_ptr<const detail::DocumentData> document_;
    std::size_t index_;
};

// ---- Charts ------------------------------------------------------------------------------------

class Chart {
public:
    const std::string& name() const;
    std::size_t index() const; // 0 for the document's first chart
    // The picture, as `wg2 convert -f svg` writes it.
    std::string svg() const;
    // The drawing operations as a JSON array, as in the JSON output.
    std::string operationsJson() const;

private:
    friend class Document;
    Chart(std::shared_ptr<const detail::DocumentData> document, std::size_t index)
        : document_(std::move(document)), index_(index) {}
    std::shared_ptr<const detail::DocumentData> document_;
    std::size_t index_;
};

// ---- Documents ---------------------------------------------------------------------------------

// What the reading met: the section it was in (empty before any, and for damage outside every
// section) and why it stopped, each distinct event once with how often it was met.
struct Damage {
    std::string section;
    std::int32_t reason = 0;
    std::string what;      // "the data ended early"
    std::size_t count = 1; // how often the reading met it
    std::string text;      // as every message says it: "the data ended early in sheet A, 3 times"
};

class Document {
public:
    // Reads the file at `path`. Throws NotLotusError, ProtectedError, FileError (the file cannot
    // be opened or read), or Error (the filter module cannot be loaded or broke its contract).
    // A damaged file opens, with status() "partial" and damage() saying what happened.
    // Opening reads the sheets' headers and the charts; the first call that needs the used areas
    // or the damage (status, damage, Sheet::usedRange, a whole table) reads every cell once.
    static Document open(const std::filesystem::path& path, const OpenOptions& options = {});
    // Reads a document from memory (no file is written); `name` names it in messages.
    static Document open(std::vector<std::uint8_t> bytes, std::string name,
                         const OpenOptions& options = {});

    const std::string& name() const;
    FileType type() const;
    // "complete", or "partial" when the file is damaged.
    std::string status() const;
    const std::vector<Damage>& damage() const;
    std::vector<Sheet> sheets() const;
    std::vector<Chart> charts() const;
    std::optional<Sheet> sheet(const std::string& name) const;
    // The cells of all sheets that hold a formula's value (Sheet::formulaCount).
    std::uint64_t formulaCount() const;
    // What `wg2 info --json` prints for the file, as JSON text.
    std::string infoJson() const;

private:
    explicit Document(std::shared_ptr<const detail::DocumentData> data) : data_(std::move(data)) {}
    std::shared_ptr<const detail::DocumentData> data_;
};

// ---- Information -------------------------------------------------------------------------------

struct InfoResult {
    std::string json;    // what `wg2 info --json` prints
    std::string text;    // what `wg2 info` prints
    std::string status;  // "complete", "partial", "failed", "broken"
    std::string message; // one line naming the file when the status is not complete
};
InfoResult info(const std::filesystem::path& path, const OpenOptions& options = {});

// ---- Inventories -------------------------------------------------------------------------------

// One file of an inventory (`wg2 info` of folders or several files).
struct InventoryEntry {
    std::string path;
    std::optional<std::uint64_t> size; // none: it could not be read
    std::string sha256;                // of its bytes, in lower-case hex; empty: not read
    // "worksheet", "chart", "not a Lotus file", "unreadable" (it could not be opened or read),
    // or "not a file" (a link to nothing, a pipe, a socket, a device: the message says which)
    std::string kind;
    // "complete", "partial" (damaged), "failed" (nothing of it decoded: not a Lotus file,
    // password-protected), "broken" (the filter broke the calling contract) or "unreadable"
    std::string status;
    // Of a worksheet or chart file read: its sheets, their cells and its charts.
    std::optional<std::uint64_t> sheets, cells, charts;
    std::optional<bool> passwordProtected; // of a Lotus file
    std::vector<std::string> damage;       // each distinct damage event once, in words
    std::string message;                   // one line naming the file when not complete
    std::string json;                      // the record as one line of JSON (docs/info.md)
    std::string csv;                       // the record as a CSV row, CRLF-terminated
    std::string text;                      // the record as a line of the table
};

// The CSV header row of an inventory, CRLF-terminated.
std::string inventoryCsvHeader();

// Called as each file's record is made (from any thread, one call at a time).
using InventoryProgress =
    std::function<void(std::size_t done, std::size_t total, const InventoryEntry& entry)>;

// Reads every file of `paths` (folders walked as `convert` walks them) on `jobs` threads (0: one
// per core; more than maxJobs() is a UsageError) and gives each file's record, in order. Nothing
// is converted. Throws Error when the filter module cannot be loaded.
std::vector<InventoryEntry> inventory(const std::vector<std::filesystem::path>& paths,
                                      const OpenOptions& options = {}, unsigned jobs = 0,
                                      const InventoryProgress& progress = {});

// ---- Converting --------------------------------------------------------------------------------

struct FormatDescription {
    std::string name;        // as given to -f: "csv"
    std::string extension;   // ".csv"
    std::string description; // one line
};
// The formats this build writes.
std::vector<FormatDescription> formats();

struct ConvertRequest {
    // Files, or folders (read with all their subfolders).
    std::vector<std::filesystem::path> inputs;
    std::string format;
    // One input: a file, "-" or empty for standard output, an existing folder, or a name
    // template with %s and %n; several inputs or a folder: the folder the outputs go to.
    std::string output;
    std::optional<std::string> sheet; // write only the sheet (or chart) of this name
    Values values = Values::stored;
    // JSON: every field on every cell (by default fields that repeat their default are left
    // out and formats are listed once per sheet; docs/json.md).
    bool jsonFull = false;
    // HTML: a sheet of more cells than this (its used area's rows times its columns) shows its
    // first rows only, with a note; 0 shows every sheet whole.
    std::size_t htmlMaxCells = 100000;
    OpenOptions open;
    // Documents converted at once with several inputs (0: one per core); with one input, the
    // threads that read a large sheet's bands (CSV, HTML) or make its cells into text (JSON)
    // (0: one per core, at most 8). More than maxJobs() is a UsageError.
    unsigned jobs = 0;
    // The bytes each input's output may take (none: 64 GiB for CSV, JSON and XLSX, 256 MiB for
    // HTML and SVG); past it the output ends early, says what it leaves out, and is partial.
    std::optional<std::uint64_t> maxOutput;
    bool bom = false; // CSV: every file begins with a UTF-8 byte order mark
    // One input converted as one of many (several inputs and folders always are): a file that
    // is not a Lotus 1-2-3 OS/2 file, or has nothing in it for the format, is "skipped", not
    // "failed".
    bool skipUnsuitable = false;
};

// A section an output leaves out by its nature (CSV holds no charts, SVG no sheets), or that
// standard output cannot hold beside the one it holds.
struct LeftOut {
    std::string kind; // "sheet", "chart", or empty for the whole document
    std::string name;
    std::string why; // "CSV holds sheets"
};

// A size as --max-output takes it: a number of bytes with an optional K, M, G or T (powers of
// 1024), such as "512M"; none when the text is no size.
std::optional<std::uint64_t> parseSize(std::string_view text);

// A message (or a file name) made safe for a terminal: control characters as \n, \r, \t,
// \xHH or \u00HH, and bytes that are not UTF-8 as \xHH, so that a name can neither split a
// diagnostic over two lines nor send the terminal a command.
std::string escapedControls(std::string_view text);

// How the conversion of one input ended: its entry of `wg2 convert --report`.
struct ConvertReport {
    std::string input;
    // "complete", "partial", "failed", "broken", or "skipped": one of several inputs (or of a
    // folder) but not a Lotus 1-2-3 OS/2 file by its content (an earlier output, say), or with
    // nothing in it for the format
    std::string status;
    std::string message; // one line naming the file; empty when complete
    // Of a skipped input, why in a few words: "not a Lotus 1-2-3 OS/2 file", "named like a Lotus
    // 1-2-3 OS/2 file but is not one" (an empty or a foreign file named .wg2), "no sheets to
    // write as CSV" (the message may say more); else empty.
    std::string skipReason;
    std::vector<std::string> outputs;
    std::vector<std::string> dropped; // what could not be kept, and why
    std::vector<std::string> skipped; // what was left out, each as "Chart 1 (CSV holds sheets)"
    std::vector<LeftOut> leftOut;     // the same, part by part
    // What the output shows otherwise than the file holds it ("3 formulas written as their
    // values (...)").
    std::vector<std::string> notes;
    std::uint64_t formulas = 0; // cells of the sheets written that hold a formula's value
    std::string json;           // the whole entry as JSON text
    // Skipped as no file to convert: a link to nothing or to a folder, a named pipe, a socket,
    // a device, or a folder that cannot be read (the message says which)
    bool notAFile = false;
};

// The most `jobs` a request may ask for: 256, or one per core on a machine of more. Each job is a
// thread; thousands of them cost memory and time and gain nothing.
unsigned maxJobs();

// Called as each input ends (from any thread, one call at a time).
using ConvertProgress =
    std::function<void(std::size_t done, std::size_t total, const ConvertReport& report)>;

// Converts as `wg2 convert` does: one input to `output`, or several inputs (or a folder) into
// the folder `output`, mirroring subfolders, on `jobs` threads. Throws UsageError for a request
// that cannot be carried out and Error when the filter module cannot be loaded; each input's
// own failure is in its report. The reports are in the inputs' order.
std::vector<ConvertReport> convert(const ConvertRequest& request,
                                   const ConvertProgress& progress = {});

// What the conversions left out, one line per kind of section and reason, for the end of a run:
// "FILE: 6 charts left out: CSV holds sheets" for one input, "9000 charts left out of 1500
// files: CSV holds sheets" for several (the report names each section); the sections standard
// output could not hold are named. Failed inputs leave nothing out.
std::vector<std::string> leftOutSummary(const std::vector<ConvertReport>& reports);

// The formulas the conversions wrote as their values, in one line for the end of a run:
// "FILE: 3 formulas written as their values (...)" for one input, "12 formulas of 4 files
// written as their values (...)" for several; empty when they wrote none.
std::string formulaSummary(const std::vector<ConvertReport>& reports);

// The `--report` file: {"inputs": [...], "counts": {...}} as JSON text.
std::string reportJson(const std::vector<ConvertReport>& reports);
// Writes it to `path` as conversions write their outputs (never over one of the inputs
// converted); throws Error saying why it cannot.
void writeReport(const std::filesystem::path& path, const std::vector<ConvertReport>& reports);

// For programs: from now on SIGINT, SIGTERM and SIGHUP remove every temporary output file of
// the conversions in progress and then end the process by that signal. Call it before any
// thread starts (it blocks the signals in the calling thread and the threads started after).
void removeTemporariesOnSignal();

} // namespace wg2
