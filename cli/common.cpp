/*
 * Supplies what the subcommands share: help texts for exit statuses, the option definitions, the
 * final check of standard output and a progress line. The option functions only register with
 * CLI11, which keeps references to the caller's variables and fills them while parsing, so those
 * variables must live until the parse is over. Afterwards the type and module strings go through
 * openOptions to become the library's options. Errors and progress go to standard error, which
 * leaves standard output to the results.
 */
#include "commands.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace wg2::cli {

// The digits in these four texts are written by hand, so a change to ExitStatus has to be repeated
// here. The extern declarations in the header give these constants external linkage; a
// namespace-scope const would otherwise be local to its source file.
const char* const kConvertExitStatuses =
    "Exit status: 0 every input was read to its end and written completely; 1 an input could "
    "not be read at all (it cannot be opened, is not a Lotus 1-2-3 OS/2 worksheet or chart "
    "file, is password-protected, holds no section of the name --sheet gives or none this "
    "format writes) or its output could not be written; 2 a usage error; 3 the filter module "
    "could not be loaded, the filter broke the calling contract, or the system refused what a "
    "conversion needed (memory, a thread); 4 an input is truncated or "
    "damaged, or something of it could not be kept: what could be read was written. With "
    "several inputs (or a folder) a file that is not a Lotus 1-2-3 OS/2 file, or has nothing "
    "this format writes, is skipped, not failed; the most serious status wins: 3, then 1, then "
    "4; and a run that wrote nothing at all ends with 1.";
const char* const kInfoExitStatuses =
    "Exit status: 0 the file was read to its end without damage; 1 the file could not be read "
    "at all (it cannot be opened, is not a Lotus 1-2-3 OS/2 worksheet or chart file, is "
    "password-protected) or the information could not be written; 2 a usage error; 3 the "
    "filter module could not be loaded or the filter broke the calling contract; 4 the file is "
    "truncated or damaged: what could be read is told. Of several files or a folder (an "
    "inventory; nothing is converted): 0 every file got its record, whatever it is (not a "
    "Lotus file, protected, damaged); 1 a file could not be read at all (or is no file: a link "
    "to nothing, a pipe), or the records could not be written; 3 as above.";
// Status 4 differs here from convert and info: it marks an output limit, while a damaged input
// still ends with 0.
const char* const kTraceExitStatuses =
    "Exit status: 0 the reading went to its end (a damaged file read as far as it goes too: "
    "its HostAbort lines say what happened); 1 the file could not be read at all (it cannot be "
    "opened, is not a worksheet or chart file, is password-protected) or the trace could not "
    "be written; 2 a usage error; 3 the filter module could not be loaded or the filter broke "
    "the calling contract; 4 the trace reached its limit (--max-output) and ends there.";
const char* const kProgramExitStatuses =
    "Exit status: 0 the work went to its end; 1 a file could not be read at all, or an output "
    "could not be written; 2 a usage error; 3 the filter module could not be loaded or the "
    "filter broke the calling contract; 4 (convert, info) a file is truncated or damaged: what "
    "could be read was kept. Each command's --help tells its own.";

const std::string& versionText() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string text = std::string("wg2 ") + WG2_VERSION;
    return text;
}

void addCommonFlags(CLI::App& command, const std::string& exitStatuses) {
    command.set_version_flag("--version", versionText());
    command.footer(exitStatuses);
}

bool stdoutWritten(const std::string& file) {
    // A write that failed earlier left its reason in errno; a failing flush now sets it anew.
    std::cout.flush();
    if (std::cout) return true;
    // Taken before the message is built, since the calls that follow may change errno. A value of
    // 0 leaves the reason out.
    const int why = errno;
    std::cerr << "wg2: " << wg2::escapedControls(file) << ": cannot write standard output"
              << (why != 0 ? std::string(": ") + std::strerror(why) : std::string()) << '\n';
    return false;
}

void addModuleOption(CLI::App& command, std::string& module) {
    command
        .add_option("--module", module,
                    "The filter module to load (default: libvs_wg2.so beside this program or "
                    "in lib/wg2 beside its folder, else the path in WG2_MODULE)")
        ->type_name("PATH");
}

// The default shown in the help is the value `type` holds at this call, so the caller sets it
// beforehand.
void addTypeOption(CLI::App& command, std::string& type) {
    command
        .add_option("--type", type,
                    "The filter to open the file with; auto decides from the content")
        ->type_name("KIND")
        ->check(CLI::IsMember({"worksheet", "chart", "auto"}))
        ->capture_default_str();
}

wg2::OpenOptions openOptions(const std::string& type, const std::string& module) {
    wg2::OpenOptions options;
    // With "auto" the type keeps its default. Any word but "chart" selects the worksheet filter,
    // which relies on the membership check in addTypeOption.
    if (type != "auto") {
        options.type = type == "chart" ? wg2::FileType::chart : wg2::FileType::worksheet;
    }
    if (!module.empty()) options.module = module;
    return options;
}

void addJobsOption(CLI::App& command, unsigned& jobs, const std::string& what) {
    command.add_option("-j,--jobs", jobs, what)
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The first digit that is not zero: "0012" gives 2, and npos for empty text or
                // zeros alone, which must be refused before substr is reached.
                const auto digit = text.find_first_not_of('0');
                if (text.find_first_not_of("0123456789") != std::string::npos ||
                    digit == std::string::npos) {
                    return std::string("a whole number, at least 1");
                }
                const std::string number = text.substr(digit);
                // The length test comes first because stoull throws on a number too large for it;
                // ten digits always fit.
                if (number.size() > 10 || std::stoull(number) > wg2::maxJobs()) {
                    return "at most " + std::to_string(wg2::maxJobs()) +
                           " (documents converted at once, or threads reading one document)";
                }
                // An empty string tells CLI11 that the value is accepted; any other text is the
                // error.
                return std::string();
            },
            ""));
}

void ProgressBar::show(std::size_t done, std::size_t total) {
    if (!on_) return;
    constexpr std::size_t width = 30;
    // For 12 of 40 this gives 12 * 30 / 40 = 9 marks and 21 blanks. `done` must not exceed
    // `total`, or the unsigned count of blanks wraps. A total of 0 shows a full bar.
    const std::size_t filled = total == 0 ? width : done * width / total;
    std::cerr << "\r[" << std::string(filled, '=') << std::string(width - filled, ' ') << "] "
              << done << '/' << total << std::flush;
    shown_ = true;
}

void ProgressBar::clear() {
    // Erases the line only if one was drawn, so a bar that is off writes no control codes.
    // Resetting the flag lets the destructor follow an explicit clear without erasing again.
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
}

} // namespace wg2::cli
