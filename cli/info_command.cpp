// `wg2 info`: what a worksheet or chart file holds.
#include "commands.hpp"

#include "host/convert/convert.hpp"
#include "host/client/error.hpp"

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
    std::optional<host::Module> module;
    try {
        module.emplace(host::Module::locate(
            args.module.empty() ? std::optional<std::filesystem::path>()
                                : std::optional<std::filesystem::path>(args.module)));
    } catch (const host::ModuleError& e) {
        std::cerr << "wg2: " << e.what() << '\n';
        return kExitFailed;
    }
    std::optional<host::FileType> type;
    if (args.type != "auto") {
        type = args.type == "chart" ? host::FileType::chart : host::FileType::worksheet;
    }
    host::Status status = host::Status::failed;
    std::string message;
    const nlohmann::ordered_json info = host::fileInfo(*module, args.file, type, status, message);
    if (args.json) {
        std::cout << info.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
    } else {
        std::cout << host::infoText(info);
    }
    std::cout.flush();
    if (!message.empty()) std::cerr << "wg2: " << message << '\n';
    switch (status) {
    case host::Status::complete:
        return kExitOk;
    case host::Status::partial:
        return kExitPartial;
    case host::Status::failed:
        return kExitUnreadable;
    case host::Status::broken:
        break;
    }
    return kExitFailed;
}

} // namespace

Command addInfoCommand(CLI::App& program) {
    auto args = std::make_shared<InfoArgs>();
    CLI::App* info = program.add_subcommand(
        "info", "Tell what a file holds: its type, sheets, charts, protection and damage");
    addCommonFlags(*info);
    info->add_option("FILE", args->file, "The worksheet or chart file")->required()->type_name("");
    info->add_flag("--json", args->json, "Print the information as JSON");
    addTypeOption(*info, args->type);
    addModuleOption(*info, args->module);
    return {info, [args] { return runInfo(*args); }};
}

} // namespace wg2::cli
