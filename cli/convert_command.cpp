// `wg2 convert`: worksheet and chart files to CSV, JSON, XLSX, HTML or SVG.
#include "commands.hpp"

#include "wg2/wg2.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

namespace wg2::cli {

namespace {

namespace fs = std::filesystem;
using wg2::ConvertReport;

// The option texts as the parser leaves them, still unchecked against one another. An empty string
// means the option was not given, and runConvert turns the set into a wg2::ConvertRequest.
struct ConvertArgs {
    std::vector<std::string> files;
    std::string format;
    std::string output;
    std::string sheet;
    std::string values = "stored";
    std::string type = "auto";
    unsigned jobs = 0;
    std::string report;
    std::string module;
    std::string maxOutput;
    bool listFormats = false;
    bool jsonFull = false;
    // 0 is a real setting here, showing every sheet whole, so it can't stand for "not given".
    std::size_t htmlMaxCells = 100000;
    bool bom = false;
};

// Folds the reports into one exit status, the gravest first: broken, then nothing written, then
// failed, then partial. One complete and one failed file give kExitUnreadable; two skipped files
// give the same, since neither wrote anything. An empty list passes both tests and gives kExitOk.
int exitStatusOf(const std::vector<ConvertReport>& reports) {
    bool failed = false, partial = false, written = false;
    for (const auto& r : reports) {
        // One broken report settles the status, whatever the others say, so the rest need no look.
        if (r.status == "broken") return kExitFailed;
        failed = failed || r.status == "failed"; // a skip is no failure
        partial = partial || r.status == "partial";
        written = written || r.status == "complete" || r.status == "partial";
    }
    // ... unless nothing but skips made a run that wrote nothing.
    if (!written && !reports.empty()) return kExitUnreadable;
    // A failure hides a partial result: complete, partial and failed together give
    // kExitUnreadable, not kExitPartial.
    return failed ? kExitUnreadable : partial ? kExitPartial : kExitOk;
}

// "2 skipped (not a Lotus 1-2-3 OS/2 file: 1; no sheets to write as CSV: 1)": each reason
// once, in the order first met.
std::string skippedText(const std::vector<ConvertReport>& reports, bool withReport) {
    // A vector searched in line, not a map, because a map would sort the reasons and lose the
    // order in which they were met.
    std::vector<std::pair<std::string, std::size_t>> reasons;
    std::size_t skipped = 0;
    for (const auto& r : reports) {
        if (r.status != "skipped") continue;
        ++skipped;
        auto seen = std::find_if(reasons.begin(), reasons.end(),
                                 [&](const auto& reason) { return reason.first == r.skipReason; });
        // The insertion may move the vector's storage, so the iterator it returns must replace the
        // old one before the count is raised through it.
        if (seen == reasons.end()) seen = reasons.insert(reasons.end(), {r.skipReason, 0});
        ++seen->second;
    }
    std::string text = std::to_string(skipped) + " skipped (";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        text += (i == 0 ? "" : "; ") + reasons[i].first + ": " + std::to_string(reasons[i].second);
    }
    return text + (withReport ? "; see the report)" : ")");
}

// Called from the progress callback of runConvert for each finished input, after the bar is
// cleared, so a message starts on a clean line.
void printDiagnostics(const ConvertReport& r) {
    // Files passed over in a folder are counted in the summary and named in the report; what
    // is no file at all (a link to nothing, a pipe) is named here too.
    if (r.status == "skipped" && !r.notAFile) return;
    if (!r.message.empty()) std::cerr << "wg2: " << wg2::escapedControls(r.message) << '\n';
}

// Turns a wg2::Error into a message and false, so that runConvert can choose the exit status.
// Other exceptions pass through to the handler in main.
bool writeReport(const std::string& path, const std::vector<ConvertReport>& reports) {
    try {
        // The qualified name picks the library's function rather than this wrapper of the same
        // name.
        wg2::writeReport(path, reports);
    } catch (const wg2::Error& e) {
        std::cerr << "wg2: " << wg2::escapedControls(e.what()) << '\n';
        return false;
    }
    return true;
}

// The format an output path names by its extension (`out.XLSX`: xlsx), or empty. A folder
// names none.
std::string formatOfPath(const std::string& output) {
    std::error_code ec;
    // The error_code form doesn't throw, and a path that doesn't exist yet is simply no folder, so
    // a new out.csv still goes on to the extension test. An existing folder called out.csv names
    // no format.
    if (output.empty() || output.back() == '/' || fs::is_directory(output, ec)) return {};
    const std::string extension = fs::path(output).extension().string();
    for (const auto& f : wg2::formats()) {
        // Both ranges have an end, so lengths must agree too: .xls doesn't match .xlsx. Only the
        // path's side is lowered, so a format's extension has to be lower case and include the
        // dot. The cast matters because std::tolower is undefined for negative values, which bytes
        // of a UTF-8 name can be where char is signed.
        if (std::equal(
                extension.begin(), extension.end(), f.extension.begin(), f.extension.end(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            return f.name;
        }
    }
    return {};
}

// ".csv, .json, ...": the extensions of the formats this build writes.
std::string knownExtensions() {
    std::string out;
    for (const auto& f : wg2::formats()) out += (out.empty() ? "" : ", ") + f.extension;
    return out;
}

// Takes its arguments by value because it fills in the format itself. The usage checks all come
// before wg2::convert, so a refused command line converts nothing.
int runConvert(ConvertArgs args) {
    // Interrupted, the run leaves no temporary file behind (before any thread starts).
    wg2::removeTemporariesOnSignal();
    if (args.listFormats) {
        for (const auto& f : wg2::formats()) std::cout << f.name << '\t' << f.description << '\n';
        return stdoutWritten("the list of formats") ? kExitOk : kExitUnreadable;
    }
    // The parser doesn't require FILE, since --list-formats works without one; the check therefore
    // has to sit here, after that branch.
    if (args.files.empty()) {
        std::cerr << "wg2 convert: no FILE given; see wg2 convert --help\n";
        return kExitUsage;
    }
    // An explicit -f wins over the extension: -f csv -o out.xlsx asks for CSV. The path is
    // consulted only when -f was left out.
    if (args.format.empty()) args.format = formatOfPath(args.output);
    if (args.format.empty()) {
        std::cerr << "wg2 convert: no -f FORMAT given, and "
                  << (args.output.empty() ? std::string("no -o PATH to take it from")
                                          : "-o " + args.output + " names none by its extension")
                  << " (the extensions that name one: " << knownExtensions()
                  << "); see wg2 convert --help\n";
        return kExitUsage;
    }
    // Tested only now that the format is settled, so --bom -o out.csv passes without -f. The plain
    // comparison works because both -f and formatOfPath yield the name as wg2::formats() spells
    // it, even for -f CSV.
    if (args.bom && args.format != "csv") {
        std::cerr << "wg2 convert: --bom is for CSV only (" << args.format
                  << " files carry their encoding themselves)\n";
        return kExitUsage;
    }

    wg2::ConvertRequest request;
    request.inputs.assign(args.files.begin(), args.files.end());
    request.format = args.format;
    request.output = args.output;
    if (!args.sheet.empty()) request.sheet = args.sheet;
    request.values = args.values == "displayed" ? wg2::Values::displayed : wg2::Values::stored;
    request.open = openOptions(args.type, args.module);
    request.jobs = args.jobs;
    request.jsonFull = args.jsonFull;
    request.htmlMaxCells = args.htmlMaxCells;
    // Left out, the option leaves request.maxOutput untouched and the defaults of each format
    // apply. Zero is refused along with text that doesn't parse, so it can't be used to mean "no
    // limit".
    if (!args.maxOutput.empty()) {
        request.maxOutput = wg2::parseSize(args.maxOutput);
        if (!request.maxOutput || *request.maxOutput == 0) {
            std::cerr << "wg2 convert: --max-output " << args.maxOutput
                      << ": not a size (a number of bytes, or with K, M, G or T, e.g. 512M)\n";
            return kExitUsage;
        }
    }
    request.bom = args.bom;

    std::error_code ec;
    // The list is known not to be empty here, so front() is valid. A single folder counts as a
    // batch even if it holds one file, and so gets the summary line at the end.
    const bool batch = args.files.size() > 1 || fs::is_directory(args.files.front(), ec);
    // Only a lone file with no -o goes to standard output, so only that case is tested; with a
    // pipe or a redirection the workbook goes through.
    if (!batch && args.output.empty() && args.format == "xlsx" && ::isatty(STDOUT_FILENO)) {
        std::cerr << "wg2 convert: XLSX is not for a terminal: give -o FILE.xlsx\n";
        return kExitUsage;
    }

    std::vector<ConvertReport> reports;
    try {
        // The bar's scope is the try block, so it is gone before the summaries below are printed.
        // It is asked for only in a batch whose standard error is a terminal.
        ProgressBar bar(batch && ::isatty(STDERR_FILENO) != 0);
        reports =
            wg2::convert(request, [&](std::size_t done, std::size_t total, const ConvertReport& r) {
                // Clear, print, redraw: in another order a message would be written into the line
                // the bar occupies.
                bar.clear();
                printDiagnostics(r);
                if (total > 1) bar.show(done, total);
            });
    } catch (const wg2::UsageError& e) {
        // Handlers are tried in order, so this one stands before the general wg2::Error handler,
        // which would report kExitFailed instead of a usage error.
        std::cerr << "wg2 convert: " << wg2::escapedControls(e.what()) << '\n';
        return kExitUsage;
    } catch (const wg2::Error& e) {
        std::cerr << "wg2: " << wg2::escapedControls(e.what()) << '\n';
        return kExitFailed;
    }
    // What the format left out, once for the run.
    for (const std::string& line : wg2::leftOutSummary(reports)) {
        std::cerr << "wg2: " << wg2::escapedControls(line) << '\n';
    }
    // What the file holds and no output can: the formulas, whose values were written.
    if (const std::string line = wg2::formulaSummary(reports); !line.empty()) {
        std::cerr << "wg2: " << line << '\n';
    }
    if (batch) {
        // Indexing the map with a status nobody had creates a zero, so the counts below can be
        // read without looking them up first.
        std::map<std::string, std::size_t> counts;
        for (const auto& r : reports) ++counts[r.status];
        // Broken files are counted as failed here, though exitStatusOf tells them apart. One
        // complete, one failed and one broken file read "3 files: 1 complete, 0 partial, 2
        // failed".
        std::cerr << "wg2: " << reports.size() << (reports.size() == 1 ? " file: " : " files: ")
                  << counts["complete"] << " complete, " << counts["partial"] << " partial, "
                  << counts["failed"] + counts["broken"] << " failed";
        if (counts["skipped"] > 0) std::cerr << ", " << skippedText(reports, !args.report.empty());
        if (counts["complete"] + counts["partial"] == 0 && !reports.empty()) {
            std::cerr << "; nothing written";
        }
        std::cerr << '\n';
    }
    // A report that can't be written decides the exit status alone, even after conversions that
    // all succeeded. When wg2::convert throws, the function has already returned and no report is
    // written.
    if (!args.report.empty() && !writeReport(args.report, reports)) return kExitUnreadable;
    return exitStatusOf(reports);
}

} // namespace

// The parser keeps references to the fields of args and fills them during parsing, after this
// function has returned. The shared pointer captured by the returned callable keeps them alive
// until the command has run.
Command addConvertCommand(CLI::App& program) {
    auto args = std::make_shared<ConvertArgs>();
    CLI::App* convert = program.add_subcommand(
        "convert", "Convert worksheet and chart files to CSV, JSON, XLSX, HTML or SVG");
    addCommonFlags(*convert, kConvertExitStatuses);
    convert
        ->add_option("FILE", args->files,
                     "Worksheet or chart files, or folders of them (converted into -o FOLDER)")
        ->type_name("");
    // The accepted names come from wg2::formats(), so a format added there is offered here without
    // a change.
    std::vector<std::string> names;
    for (const auto& f : wg2::formats()) names.emplace_back(f.name);
    // transform, unlike check, replaces what was typed with the listed spelling, so -f XLSX
    // reaches runConvert in the form its comparisons expect.
    convert
        ->add_option("-f,--format", args->format,
                     "The output format, in any case (default: the one -o names by its "
                     "extension)")
        ->type_name("FORMAT")
        ->transform(CLI::IsMember(names, CLI::ignore_case));
    convert->add_option(
        "-o,--output", args->output,
        "Where to write: a file (default: standard output), a name template for CSV and SVG "
        "with %s (the sheet's or chart's name) and %n (its number, from 1), or for several "
        "inputs a folder");
    convert
        ->add_option("--sheet", args->sheet,
                     "Write only the sheet (or chart) of this name; without one of exactly "
                     "this name, the one whose name differs from it only in case")
        ->type_name("NAME");
    // Compared exactly, unlike -f: "Displayed" is refused. runConvert relies on this, since it
    // treats every text other than "displayed" as stored.
    convert
        ->add_option("--values", args->values,
                     "CSV: the stored values (dates in ISO 8601) or the texts as displayed")
        ->type_name("stored|displayed")
        ->check(CLI::IsMember({"stored", "displayed"}))
        ->capture_default_str();
    convert->add_flag("--json-full", args->jsonFull,
                      "JSON: every field on every cell (by default fields that repeat their "
                      "default are left out and formats are listed once per sheet)");
    convert
        ->add_option("--html-max-cells", args->htmlMaxCells,
                     "HTML: a sheet of more cells than this (its used area's rows times its "
                     "columns) shows its first rows only, with a note; 0 shows every sheet whole")
        ->type_name("N")
        ->capture_default_str();
    addTypeOption(*convert, args->type);
    addJobsOption(*convert, args->jobs,
                  "Documents converted at once with several inputs (default: one per "
                  "core); with one input, the threads that read a large sheet's bands (CSV, "
                  "XLSX, HTML), deflate a workbook's parts (XLSX) or make its cells into text "
                  "(JSON) (default: one per core, at most 8); N is at most " +
                      std::to_string(wg2::maxJobs()));
    convert
        ->add_option("--report", args->report,
                     "Write a JSON report: per input its status, sections, what was dropped "
                     "and why, and its outputs")
        ->type_name("FILE");
    convert
        ->add_option("--max-output", args->maxOutput,
                     "The most each input's output may take, with K, M, G or T (default: 64G "
                     "for CSV, JSON and XLSX, 256M for HTML and SVG); past it the output ends "
                     "early, says what it leaves out, and the input counts as partial")
        ->type_name("SIZE");
    convert->add_flag("--bom", args->bom,
                      "CSV: begin each file with a UTF-8 byte order mark, for spreadsheet "
                      "programs that need one to read UTF-8");
    convert->add_flag("--list-formats", args->listFormats, "List the output formats and exit");
    addModuleOption(*convert, args->module);
    return {convert, [args] { return runConvert(*args); }};
}

} // namespace wg2::cli
