// The subcommands of the wg2 program and the options they share.
#pragma once

#include "wg2/wg2.hpp"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace wg2::cli {

// Exit statuses of every subcommand.
enum ExitStatus : int {
    kExitOk = 0,         // the work went to its end
    kExitUnreadable = 1, // an input file could not be read (or its output not written) at all
    kExitUsage = 2,      // unknown option, missing argument
    kExitFailed = 3,     // the module could not be loaded, or the filter did not end
    kExitPartial = 4,    // convert, info: an input is damaged; what could be read was kept
};

// A subcommand: its parser and what it does once chosen, giving the exit status.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

// The program's version, as --version prints it.
const std::string& versionText();

// Adds --version and the help footer with the exit statuses the command gives.
void addCommonFlags(CLI::App& command, const std::string& exitStatuses);

// The exit statuses as --help tells them.
extern const char* const kConvertExitStatuses;
extern const char* const kInfoExitStatuses;
extern const char* const kTraceExitStatuses;
extern const char* const kProgramExitStatuses;

// Flushes standard output. When something written there was lost (a full disk, a closed
// pipe), says so in one line naming `file` and why, and gives false.
bool stdoutWritten(const std::string& file);

// Adds --module PATH, the filter module to load instead of the one found beside the program
// or named by WG2_MODULE.
void addModuleOption(CLI::App& command, std::string& module);

// Adds --type worksheet|chart|auto.
void addTypeOption(CLI::App& command, std::string& type);

// What --type and --module ask for.
wg2::OpenOptions openOptions(const std::string& type, const std::string& module);

// A progress line on a terminal, on standard error: "[=====     ] 12/40".
class ProgressBar {
public:
    explicit ProgressBar(bool on) : on_(on) {}
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(std::size_t done, std::size_t total);
    void clear();

private:
    bool on_;
    bool shown_ = false;
};

// Adds -j,--jobs N (at most maxJobs()), with `what` as its help.
void addJobsOption(CLI::App& command, unsigned& jobs, const std::string& what);

Command addTraceCommand(CLI::App& program);
Command addConvertCommand(CLI::App& program);
Command addInfoCommand(CLI::App& program);

} // namespace wg2::cli
