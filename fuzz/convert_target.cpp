// The libFuzzer target of the whole converter: each input is a file, worksheet or chart as its
// content says, converted by convertFile to every format the build writes, as `wg2 convert`
// does, through the filter module loaded as a host loads it (built with the same
// instrumentation).  It aborts with a message when a conversion throws, when the filter breaks
// the calling contract, when the formats disagree on whether the file could be read, or when
// the JSON written is not JSON or does not tell the status reported.
//
// Bounds: an input whose sheets span more than kMaxPositions positions, or whose charts draw
// more than kMaxDrawCalls items and attributes or kMaxDrawBytes of their records (a list of
// points is one item), is surveyed and passed over (and kept out of
// the corpus): its conversion only costs time in proportion to what it asks for, and the
// targets of the filter read such files.  The outputs go to a folder in /dev/shm (or the
// temporary folder) and are removed after each input.
#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/client/file_type.hpp"
#include "host/client/module.hpp"
#include "host/convert/convert.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace wg2::host;

constexpr std::uint64_t kMaxPositions = std::uint64_t{1} << 17;
// A workbook's picture of a chart fills up to 1600 by 2400 pixels, a few milliseconds for each
// item that covers it: 4,096 hatched items over the whole picture take 9 s, past the time an
// input may take.
constexpr std::uint64_t kMaxDrawCalls = std::uint64_t{1} << 10;
constexpr std::uint64_t kMaxDrawBytes = std::uint64_t{1} << 17; // 32 Ki points
// The ranges of columns the JSON of a document is read in to compare it with one reading.
constexpr std::uint64_t kRanges = 8;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "wg2 convert fuzz: %s\n", what.c_str());
    std::abort();
}

struct TooLarge {};

// What a document asks for: the positions of its sheets (each column reported or delivered in
// that row, column 0 at least, times the sheet's rows, or the 8,192 rows a reading asks for
// when the sheet reports none; a sheet without column records still delivers every column its
// cells reach) and its drawing calls and their bytes.  Read with a band of one row, so a sheet
// costs its columns only; throws TooLarge past either bound.
class Survey final : public Sink {
public:
    void hostSectionKind(std::int32_t kind) override { sheet_ = kind == SECTION_SHEET; }
    void hostColumnInfo(const ColumnInfo&) override { ++columns_; }
    // Every position delivered offers a stop.
    void hostBreak(std::int32_t code, std::int32_t) override {
        if (code == BREAK_CELL) ++delivered_;
    }
    void hostSheetInfo(const SheetInfo& info) override { rows_ = info.rows; }
    void hostDrawItem(std::int32_t, std::int32_t, std::span<const std::uint8_t> record) override {
        draw(record.size());
    }
    void hostDrawAttr(std::int32_t, std::int32_t, std::span<const std::uint8_t> record) override {
        draw(record.size());
    }
    void streamSection() override { finish(); }
    std::uint64_t positions() const { return positions_; }

    // Counts the section read last.
    void finish() {
        if (sheet_) {
            const std::uint64_t rows =
                rows_ ? *rows_ : std::uint64_t(BandPolicy::kUnknownSheet.last) + 1;
            positions_ += std::max<std::uint64_t>({columns_, delivered_, 1}) * rows;
            if (positions_ > kMaxPositions) throw TooLarge{};
        }
        sheet_ = false;
        columns_ = 0;
        delivered_ = 0;
        rows_.reset();
    }

private:
    void draw(std::size_t bytes) {
        drawBytes_ += bytes;
        if (++drawCalls_ > kMaxDrawCalls || drawBytes_ > kMaxDrawBytes) throw TooLarge{};
    }
    bool sheet_ = false;
    std::uint64_t columns_ = 0;
    std::uint64_t delivered_ = 0; // positions of the one row read
    std::optional<std::uint64_t> rows_;
    std::uint64_t positions_ = 0;
    std::uint64_t drawCalls_ = 0;
    std::uint64_t drawBytes_ = 0;
};

struct Setup {
    std::unique_ptr<Module> module;
    fs::path dir;
};

Setup& setup() {
    static Setup s;
    return s;
}

// The positions of the document's sheets when it is small enough to convert in every format.
std::optional<std::uint64_t> smallEnough(const fs::path& input) {
    const BlockFilePtr probe = openDiskFile(input);
    const std::optional<FileType> type = detectFileType(*probe);
    if (!type) return 0; // every format refuses it at once
    Survey survey;
    ReadOptions options;
    options.type = *type;
    options.band = RowBand{0, 0};
    const BlockFilePtr file = openDiskFile(input);
    try {
        Driver(*setup().module, survey, options).run(*file);
        survey.finish();
    } catch (const TooLarge&) {
        return std::nullopt;
    } catch (const FilterError& e) {
        finding(std::string("surveying the document: ") + e.what());
    }
    return survey.positions();
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JSON of a document whose sheets are read in ranges of columns on several threads (every
// sheet of more than a few positions) is the document read once: the same bytes, status and
// damage as `written`, converted from `input` to `output` on one thread.
void sameInRanges(const fs::path& input, std::uint64_t positions, const fs::path& dir,
                  const fs::path& output, const ConvertReport& written) {
    ConvertOptions options;
    options.format = OutputFormat::json;
    options.skipUnsuitable = true;
    options.threads = 3;
    // Each range is a reading of its own, which in a damaged sheet walks the sheet's records
    // again: a few ranges show their seams as well as thousands, which would take minutes.
    options.bandCells = std::max<std::uint64_t>(8, positions / kRanges + 1);
    const fs::path ranged = dir / "ranged.json";
    ConvertReport report;
    try {
        report = convertFile(*setup().module, input, ranged.string(), options);
    } catch (const std::exception& e) {
        finding(std::string("JSON in ranges: convertFile threw: ") + e.what());
    }
    if (report.status != written.status) {
        finding("JSON in ranges says " + std::string(statusName(report.status)) + ", one reading " +
                std::string(statusName(written.status)) + ": " + report.message);
    }
    if (report.toJson()["damage"] != written.toJson()["damage"]) {
        finding("JSON in ranges reports other damage: " + report.message + " against " +
                written.message);
    }
    if (slurp(ranged) != slurp(output)) finding("JSON in ranges differs from one reading's");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Setup& s = setup();
    s.module = std::make_unique<Module>(WG2_FUZZ_MODULE);
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    s.dir = base / ("wg2-convert-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(s.dir);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(setup().dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Setup& s = setup();
    const fs::path input = s.dir / "input.wg2";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<std::uint64_t> positions = smallEnough(input);
    if (!positions) return -1;

    std::optional<Status> failedOrNot; // whether the file could be read, as every format says
    for (const FormatInfo& format : workingFormats()) {
        const fs::path out = s.dir / "out";
        fs::create_directories(out);
        ConvertOptions options;
        options.format = format.format;
        // Nothing in a file for a format (no charts for SVG, no sheets for CSV) is said as a
        // skip, which is no verdict on whether the file can be read.
        options.skipUnsuitable = true;
        const std::string output = (out / ("doc" + std::string(format.extension))).string();
        ConvertReport report;
        try {
            report = convertFile(*s.module, input, output, options);
        } catch (const std::exception& e) {
            finding(std::string(format.name) + ": convertFile threw: " + e.what());
        }
        if (report.status == Status::broken) {
            finding(std::string(format.name) + ": " + report.message);
        }
        // A file that is no Lotus file at all is refused by every format alike (skipped as one
        // of many, with no type).
        const bool refused =
            report.status == Status::failed || (report.status == Status::skipped && !report.type);
        const Status kind = refused ? Status::failed : Status::complete;
        if (failedOrNot && *failedOrNot != kind) {
            finding(std::string(format.name) + " disagrees with the formats before it on whether " +
                    "the file can be read: " + std::string(statusName(report.status)) + ", " +
                    report.message);
        }
        failedOrNot = kind;
        if (format.format == OutputFormat::json && !refused) {
            std::ifstream in(output, std::ios::binary);
            const auto json = nlohmann::json::parse(in, nullptr, false);
            if (json.is_discarded()) finding("the JSON written is not JSON");
            if (!json.is_object() || json.value("status", "") != statusName(report.status)) {
                finding("the JSON written does not say its status " +
                        std::string(statusName(report.status)));
            }
            sameInRanges(input, *positions, out, output, report);
        }
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    return 0;
}
