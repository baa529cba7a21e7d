// `wg2 info`: what a worksheet or chart file holds.
#include "commands.hpp"

#include "wg2/wg2.hpp"

#include <iostream>
#include <memory>

namespace wg2::cli {

namespace {

struct InfoArgs {
    std::string file;
    bool json = false;
    std::string type = "auto";
    std::string module;
};

int runInfo(const InfoArgs& args) {
    wg2::InfoResult info;
    try {
        info = wg2::info(args.file, openOptions(args.type, args.module));
    } catch (const wg2::Error& e) {
        std::cerr << "wg2: " << wg2::escapedControls(e.what()) << '\n';
        return kExitFailed;
    }
    std::cout << (args.json ? info.json + '\n' : info.text);
    if (!info.message.empty()) std::cerr << "wg2: " << wg2::escapedControls(info.message) << '\n';
    if (!stdoutWritten(args.file)) return info.status == "broken" ? kExitFailed : kExitUnreadable;
    if (info.status == "complete") return kExitOk;
    if (info.status == "partial") return kExitPartial;
    if (info.status == "failed") return kExitUnreadable;
    return kExitFailed;
}

} // namespace

Command addInfoCommand(CLI::App& program) {
    auto args = std::make_shared<InfoArgs>();
    CLI::App* info = program.add_subcommand(
        "info", "Tell what a file holds: its type, sheets, charts, protection and damage");
    addCommonFlags(*info, kInfoExitStatuses);
    info->add_option("FILE", args->file, "The worksheet or chart file")->required()->type_name("");
    info->add_flag("--json", args->json, "Print the information as JSON");
    addTypeOption(*info, args->type);
    addModuleOption(*info, args->module);
    return {info, [args] { return runInfo(*args); }};
}

} // namespace wg2::cli
