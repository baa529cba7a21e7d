// `wg2 info`: what a worksheet or chart file holds; of folders and many files, an inventory.
#include "commands.hpp"

#include "wg2/wg2.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

namespace wg2::cli {

namespace {

namespace fs = std::filesystem;

// Serves both ways of running the command. A single file goes to runInfo, which doesn't use csv or
// jobs; runInventory uses every field.
struct InfoArgs {
    std::vector<std::string> files;
    bool json = false;
    bool csv = false;
    unsigned jobs = 0;
    std::string type = "auto";
    std::string module;
};

// Expects at least one file, which the required FILE option ensures, and looks at the first only.
int runInfo(const InfoArgs& args) {
    wg2::InfoResult info;
    const std::string& file = args.files.front();
    try {
        info = wg2::info(file, openOptions(args.type, args.module));
    } catch (const wg2::Error& e) {
        std::cerr << "wg2: " << wg2::escapedControls(e.what()) << '\n';
        return kExitFailed;
    }
    // The JSON needs a line end added, while the text is printed just as it comes.
    std::cout << (args.json ? info.json + '\n' : info.text);
    if (!info.message.empty()) std::cerr << "wg2: " << wg2::escapedControls(info.message) << '\n';
    // Output that could not be written outranks complete and partial, but a broken status keeps
    // its graver kExitFailed.
    if (!stdoutWritten(file)) return info.status == "broken" ? kExitFailed : kExitUnreadable;
    if (info.status == "complete") return kExitOk;
    if (info.status == "partial") return kExitPartial;
    if (info.status == "failed") return kExitUnreadable;
    // Reached by "broken" and by any status not named above, so an unknown one counts as a failure
    // rather than a success.
    return kExitFailed;
}

// "6 files: 2 worksheet, 1 chart, 3 not a Lotus file; 1 complete, 1 partial, 4 failed": the
// kinds and statuses met, each in a fixed order.
std::string inventorySummary(const std::vector<wg2::InventoryEntry>& entries) {
    // One map holds both tallies. The prefix keeps them apart, which matters because "unreadable"
    // is both a kind and a status.
    std::map<std::string, std::size_t> counts;
    for (const auto& e : entries) {
        ++counts["kind " + e.kind];
        ++counts["status " + e.status];
    }
    // Walks the given names, not the map, so the order is fixed: with one chart and two worksheets
    // it yields "2 worksheet, 1 chart". Names with a count of zero are left out, and a kind or
    // status absent from the list is not printed, though its file is still in the total.
    const auto join = [&](const std::string& key, std::initializer_list<const char*> names) {
        std::string out;
        for (const char* name : names) {
            if (const std::size_t n = counts[key + name]; n > 0) {
                out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + name;
            }
        }
        return out;
    };
    std::string text = std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files");
    // Without this return an empty inventory would read "0 files: ; " instead of "0 files".
    if (entries.empty()) return text;
    return text + ": " +
           join("kind ", {"worksheet", "chart", "not a Lotus file", "not a file", "unreadable"}) +
           "; " + join("status ", {"complete", "partial", "failed", "broken", "unreadable"});
}

// Collects all entries first and prints them afterwards. During the reading only the bar and
// messages appear, on standard error, so records on standard output are never mixed with a
// half-finished run.
int runInventory(const InfoArgs& args) {
    std::vector<wg2::InventoryEntry> entries;
    try {
        ProgressBar bar(::isatty(STDERR_FILENO) != 0);
        entries =
            wg2::inventory(std::vector<fs::path>(args.files.begin(), args.files.end()),
                           openOptions(args.type, args.module), args.jobs,
                           [&](std::size_t done, std::size_t total, const wg2::InventoryEntry& e) {
                               // The bar must go before a message is printed and comes back after
                               // it. With a single file it is not drawn at all.
                               bar.clear();
                               // The others are told in their records; what could not be read at
                               // all is named here too.
                               if (e.status == "unreadable" || e.status == "broken") {
                                   std::cerr << "wg2: " << wg2::escapedControls(e.message) << '\n';
                               }
                               if (total > 1) bar.show(done, total);
                           });
    } catch (const wg2::UsageError& e) {
        std::cerr << "wg2 info: " << wg2::escapedControls(e.what()) << '\n';
        return kExitUsage;
    } catch (const wg2::Error& e) {
        std::cerr << "wg2: " << wg2::escapedControls(e.what()) << '\n';
        return kExitFailed;
    }
    // Printed before the loop, so an inventory without entries still gives a CSV with its header
    // row. After an exception nothing reaches standard output.
    if (args.csv) std::cout << wg2::inventoryCsvHeader();
    bool unreadable = false, broken = false;
    for (const auto& e : entries) {
        std::cout << (args.json ? e.json + '\n' : args.csv ? e.csv : e.text);
        unreadable = unreadable || e.status == "unreadable";
        broken = broken || e.status == "broken";
    }
    std::cerr << "wg2: " << inventorySummary(entries) << '\n';
    // Only broken and unreadable entries affect the status, broken first. A file recorded as
    // failed or partial leaves an inventory at kExitOk, whereas runInfo gives such a file
    // kExitUnreadable or kExitPartial.
    if (!stdoutWritten("the inventory")) return broken ? kExitFailed : kExitUnreadable;
    return broken ? kExitFailed : unreadable ? kExitUnreadable : kExitOk;
}

} // namespace

// Both option parsing and the later run work on the same InfoArgs, which the shared pointer in the
// returned callable keeps alive.
Command addInfoCommand(CLI::App& program) {
    auto args = std::make_shared<InfoArgs>();
    CLI::App* info = program.add_subcommand(
        "info", "Tell what a file holds: its type, sheets, charts, protection and damage; of "
                "folders or several files, one record per file with its size and SHA-256");
    addCommonFlags(*info, kInfoExitStatuses);
    info->add_option("FILE", args->files,
                     "The worksheet or chart file; or several files, or folders (every file "
                     "below them, as convert finds them), for an inventory")
        ->required()
        ->type_name("");
    info->add_flag("--json", args->json,
                   "Print the information as JSON; of an inventory, one line of JSON per file "
                   "(JSON Lines)");
    info->add_flag("--csv", args->csv,
                   "Print an inventory as CSV with a header row (one file alone gets one too)")
        ->excludes("--json");
    addJobsOption(*info, args->jobs,
                  "Files read at once in an inventory (default: one per core); N is at most " +
                      std::to_string(wg2::maxJobs()));
    addTypeOption(*info, args->type);
    addModuleOption(*info, args->module);
    return {info, [args] {
                std::error_code ec;
                // Decided when the command runs, since the files are unknown before parsing. --csv
                // makes an inventory even of one file; --json alone doesn't, so one file with
                // --json gets the JSON of runInfo. A path that doesn't exist is no folder and goes
                // to runInfo.
                const bool many = args->files.size() > 1 || args->csv ||
                                  fs::is_directory(args->files.front(), ec);
                return many ? runInventory(*args) : runInfo(*args);
            }};
}

} // namespace wg2::cli
