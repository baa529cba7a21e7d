// `wg2 convert`: worksheet and chart files to CSV, JSON, XLSX, HTML or SVG.
#include "commands.hpp"

#include "host/convert/convert.hpp"
#include "host/client/error.hpp"
#include "host/writers/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

namespace wg2::cli {

namespace {

namespace fs = std::filesystem;
using host::ConvertReport;
using host::Status;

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
    bool listFormats = false;
};

int exitStatusOf(const std::vector<ConvertReport>& reports) {
    bool failed = false, partial = false;
    for (const auto& r : reports) {
        if (r.status == Status::broken) return kExitFailed;
        failed = failed || r.status == Status::failed;
        partial = partial || r.status == Status::partial;
    }
    return failed ? kExitUnreadable : partial ? kExitPartial : kExitOk;
}

void printDiagnostics(const ConvertReport& r) {
    if (!r.message.empty()) std::cerr << "wg2: " << r.message << '\n';
    if (r.status == Status::failed || r.status == Status::broken || r.skipped.empty()) return;
    std::string left;
    for (const auto& s : r.skipped) left += (left.empty() ? "" : "; ") + s;
    std::cerr << "wg2: " << r.input << ": left out: " << left << '\n';
}

bool writeReport(const std::string& path, const std::vector<ConvertReport>& reports) {
    nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
    std::map<std::string, std::size_t> counts = {
        {"complete", 0}, {"partial", 0}, {"failed", 0}, {"broken", 0}};
    for (const auto& r : reports) {
        inputs.push_back(r.toJson());
        ++counts[std::string(host::statusName(r.status))];
    }
    nlohmann::ordered_json report = {{"inputs", std::move(inputs)}, {"counts", counts}};
    std::ofstream out(path, std::ios::binary);
    out << report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    if (!out) {
        std::cerr << "wg2: cannot write the report " << path << '\n';
        return false;
    }
    return true;
}

// A progress line on a terminal: "[=====     ] 12/40".
class ProgressBar {
public:
    explicit ProgressBar(bool on) : on_(on) {}
    ~ProgressBar() { clear(); }

    void show(std::size_t done, std::size_t total) {
        if (!on_) return;
        constexpr std::size_t width = 30;
        const std::size_t filled = total == 0 ? width : done * width / total;
        std::cerr << "\r[" << std::string(filled, '=') << std::string(width - filled, ' ') << "] "
                  << done << '/' << total << std::flush;
        shown_ = true;
    }
    void clear() {
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
};

int runConvert(const ConvertArgs& args) {
    if (args.listFormats) {
        for (const auto& f : host::workingFormats()) {
            std::cout << f.name << '\t' << f.description << '\n';
        }
        return kExitOk;
    }
    const auto format = host::findFormat(args.format);
    if (args.files.empty() || !format) {
        std::cerr << "wg2 convert: "
                  << (args.files.empty() ? "no FILE given" : "no -f FORMAT given")
                  << "; see wg2 convert --help\n";
        return kExitUsage;
    }

    host::ConvertOptions options;
    options.format = format->format;
    if (args.type != "auto") {
        options.type = args.type == "chart" ? host::FileType::chart : host::FileType::worksheet;
    }
    if (!args.sheet.empty()) options.only = args.sheet;
    options.values =
        args.values == "displayed" ? host::CsvValues::displayed : host::CsvValues::stored;

    std::error_code ec;
    const bool batch = args.files.size() > 1 || fs::is_directory(args.files.front(), ec);
    if (batch && args.output.empty()) {
        std::cerr << "wg2 convert: several inputs need -o FOLDER\n";
        return kExitUsage;
    }
    if (!batch && args.output.empty() && format->format == host::OutputFormat::xlsx &&
        ::isatty(STDOUT_FILENO)) {
        std::cerr << "wg2 convert: XLSX is not for a terminal: give -o FILE.xlsx\n";
        return kExitUsage;
    }

    std::optional<host::Module> module;
    try {
        module.emplace(host::Module::locate(args.module.empty()
                                                ? std::optional<fs::path>()
                                                : std::optional<fs::path>(args.module)));
    } catch (const host::ModuleError& e) {
        std::cerr << "wg2: " << e.what() << '\n';
        return kExitFailed;
    }

    std::vector<ConvertReport> reports;
    if (!batch) {
        std::string output = args.output.empty() ? std::string(host::kStdout) : args.output;
        if (fs::is_directory(output, ec)) {
            output = (fs::path(output) / fs::path(args.files.front()).stem()).string() +
                     std::string(format->extension);
        }
        // One document: its large sheets are read in bands on several threads.
        options.threads =
            args.jobs != 0 ? args.jobs : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        reports.push_back(host::convertFile(*module, args.files.front(), output, options));
        printDiagnostics(reports.back());
    } else {
        std::vector<fs::path> inputs(args.files.begin(), args.files.end());
        const auto jobs = host::planBatch(inputs, args.output, format->format);
        const unsigned threads =
            args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
        ProgressBar bar(::isatty(STDERR_FILENO) != 0 && jobs.size() > 1);
        reports = host::runBatch(*module, jobs, options, threads,
                                 [&](std::size_t done, std::size_t total, const ConvertReport& r) {
                                     bar.clear();
                                     printDiagnostics(r);
                                     bar.show(done, total);
                                 });
        bar.clear();
        std::map<Status, std::size_t> counts;
        for (const auto& r : reports) ++counts[r.status];
        std::cerr << "wg2: " << reports.size() << (reports.size() == 1 ? " file: " : " files: ")
                  << counts[Status::complete] << " complete, " << counts[Status::partial]
                  << " partial, " << counts[Status::failed] + counts[Status::broken] << " failed\n";
    }
    if (!args.report.empty() && !writeReport(args.report, reports)) return kExitUnreadable;
    return exitStatusOf(reports);
}

} // namespace

Command addConvertCommand(CLI::App& program) {
    auto args = std::make_shared<ConvertArgs>();
    CLI::App* convert = program.add_subcommand(
        "convert", "Convert worksheet and chart files to CSV, JSON, XLSX, HTML or SVG");
    addCommonFlags(*convert);
    convert
        ->add_option("FILE", args->files,
                     "Worksheet or chart files, or folders of them (converted into -o FOLDER)")
        ->type_name("");
    std::vector<std::string> names;
    for (const auto& f : host::workingFormats()) names.emplace_back(f.name);
    convert->add_option("-f,--format", args->format, "The output format")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(names));
    convert->add_option(
        "-o,--output", args->output,
        "Where to write: a file (default: standard output), a name template for CSV and SVG "
        "with %s (the sheet's or chart's name) and %n (its number, from 1), or for several "
        "inputs a folder");
    convert->add_option("--sheet", args->sheet, "Write only the sheet (or chart) of this name")
        ->type_name("NAME");
    convert
        ->add_option("--values", args->values,
                     "CSV: the stored values (dates in ISO 8601) or the texts as displayed")
        ->type_name("stored|displayed")
        ->check(CLI::IsMember({"stored", "displayed"}))
        ->capture_default_str();
    addTypeOption(*convert, args->type);
    convert
        ->add_option("-j,--jobs", args->jobs,
                     "Documents converted at once with several inputs (default: one per "
                     "core); with one input, the threads that read a large sheet's bands for "
                     "CSV (default: one per core, at most 8)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    convert
        ->add_option("--report", args->report,
                     "Write a JSON report: per input its status, sections, what was dropped "
                     "and why, and its outputs")
        ->type_name("FILE");
    convert->add_flag("--list-formats", args->listFormats, "List the output formats and exit");
    addModuleOption(*convert, args->module);
    return {convert, [args] { return runConvert(*args); }};
}

} // namespace wg2::cli
