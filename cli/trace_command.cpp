/*
 * Adds the trace command, which reads one worksheet or chart file through the filter module and
 * prints the calls between host and filter as lines of JSON. The parser fills a shared TraceArgs
 * and rejects a bad band or a lone --checkpoint before anything runs. runTrace then builds a
 * host::TraceRequest from it, and host::traceFile writes straight to std::cout. The outcome and
 * the state of standard output together give the exit status.
 */
#include "commands.hpp"

#include "host/client/trace.hpp"
#include "host/writers/output.hpp"

#include <iostream>
#include <map>
#include <memory>

namespace wg2::cli {

namespace {

struct TraceArgs {
    std::string file;
    std::string type = "auto";
    std::string band;
    std::uint32_t stopEvery = 0;
    bool checkpoint = false;
    std::string maxOutput;
    std::string module;
};

int runTrace(const TraceArgs& args) {
    using host::FileType;
    // "auto" maps to no type, leaving the request without a fixed one. at() throws on any other
    // word, which main would report as kExitFailed.
    static const std::map<std::string, std::optional<FileType>> types = {
        {"worksheet", FileType::worksheet}, {"chart", FileType::chart}, {"auto", std::nullopt}};

    host::TraceRequest request;
    request.file = args.file;
    request.type = types.at(args.type);
    if (!args.band.empty()) request.band = host::parseRowBand(args.band);
    request.stopEvery = args.stopEvery;
    request.checkpoint = args.checkpoint;
    if (!args.maxOutput.empty()) {
        // Parsed into a local first, so the request keeps its own default limit unless a usable
        // size above zero was given.
        const auto limit = host::parseSize(args.maxOutput);
        if (!limit || *limit == 0) {
            std::cerr << "wg2 trace: --max-output " << args.maxOutput
                      << ": not a size (a number of bytes, or with K, M, G or T, e.g. 512M)\n";
            return kExitUsage;
        }
        request.maxOutput = *limit;
    }
    if (!args.module.empty()) request.module = args.module;

    const host::TraceReport report = host::traceFile(request, std::cout);
    if (!report.message.empty()) {
        std::cerr << "wg2: " << wg2::escapedControls(report.message) << '\n';
    }
    // Asked once for all outcomes, after the trace has ended. Lost output turns completed and cut
    // into kExitUnreadable; the other two outcomes keep their status.
    const bool written = stdoutWritten(args.file);
    switch (report.outcome) {
    case host::Outcome::completed:
        return written ? kExitOk : kExitUnreadable;
    case host::Outcome::unreadable:
        return kExitUnreadable;
    case host::Outcome::cut:
        return written ? kExitPartial : kExitUnreadable;
    case host::Outcome::failed:
        break;
    }
    return kExitFailed;
}

} // namespace

Command addTraceCommand(CLI::App& program) {
    auto args = std::make_shared<TraceArgs>();
    CLI::App* trace = program.add_subcommand(
        "trace", "Print every call between the host and the filter, one JSON object a line");
    addCommonFlags(*trace, kTraceExitStatuses);
    trace->add_option("FILE", args->file, "The worksheet or chart file")->required()->type_name("");
    addTypeOption(*trace, args->type);
    trace
        ->add_option("--band", args->band,
                     "The rows answered to HostQuery (default: the sheet's rows, else 0:8191)")
        ->type_name("FIRST:LAST")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // For CLI11 an empty string accepts the value and any other text is the error
                // shown. So 0:8191 passes, while 5:3, whose first row lies after its last, is
                // meant to get the message.
                return host::parseRowBand(text)
                           ? std::string()
                           : std::string("expected FIRST:LAST with 0 <= FIRST <= LAST <= 32767");
            },
            ""));
    trace
        ->add_option("--stop-every", args->stopEvery,
                     "Stop at every N-th offered stop, then read on (0: never)")
        ->type_name("N")
        ->capture_default_str();
    trace->add_flag("--checkpoint", args->checkpoint,
                    "With --stop-every, checkpoint at each stop and restore before reading on");
    trace
        ->add_option("--max-output", args->maxOutput,
                     "The most the trace may take, with K, M, G or T (default: 4G); it ends "
                     "with the last whole line that fits, and the exit status is 4")
        ->type_name("SIZE");
    // Runs once the command's options are all read, so --checkpoint and --stop-every may come in
    // either order. stopEvery is 0 unless set, so --checkpoint alone is refused; the exception is
    // a CLI::ParseError, which main turns into kExitUsage.
    trace->parse_complete_callback([args] {
        if (args->checkpoint && args->stopEvery == 0) {
            throw CLI::ValidationError("--checkpoint", "needs --stop-every N with N at least 1");
        }
    });
    addModuleOption(*trace, args->module);
    return {trace, [args] { return runTrace(*args); }};
}

} // namespace wg2::cli
