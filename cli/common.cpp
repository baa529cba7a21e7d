#include "commands.hpp"

namespace wg2::cli {

const std::string& versionText() {
    static const std::string text = std::string("wg2 ") + WG2_VERSION;
    return text;
}

void addCommonFlags(CLI::App& command) {
    command.set_version_flag("--version", versionText());
    command.footer(
        "Exit status: 0 the work went to its end (convert: every input converted completely); "
        "1 an input could not be read at all (it cannot be opened, is not a Lotus 1-2-3 OS/2 "
        "worksheet or chart file, is password-protected, or its output cannot be written); "
        "2 a usage error; 3 the filter module could not be loaded or the filter broke the "
        "calling contract; 4 (convert, info) an input is truncated or damaged: what could be "
        "read was kept. With several inputs the highest-ranking status wins: 3, then 1, then "
        "4.");
}

void addModuleOption(CLI::App& command, std::string& module) {
    command
        .add_option("--module", module,
                    "The filter module to load (default: libvs_wg2.so beside this program or "
                    "in lib/wg2 beside its folder, else the path in WG2_MODULE)")
        ->type_name("PATH");
}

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
    if (type != "auto") {
        options.type = type == "chart" ? wg2::FileType::chart : wg2::FileType::worksheet;
    }
    if (!module.empty()) options.module = module;
    return options;
}

} // namespace wg2::cli
