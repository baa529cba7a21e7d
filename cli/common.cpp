#include "commands.hpp"

namespace wg2::cli {

const std::string& versionText() {
    static const std::string text = std::string("wg2 ") + WG2_VERSION;
    return text;
}

void addCommonFlags(CLI::App& command) {
    command.set_version_flag("--version", versionText());
    command.footer("Exit status: 0 the reading went to its end; 1 the file could not be read "
                   "(it cannot be opened, is not a worksheet or chart file, or the filter "
                   "refused it); 2 a usage error; 3 the filter module could not be loaded or "
                   "the filter did not end.");
}

void addModuleOption(CLI::App& command, std::string& module) {
    command
        .add_option("--module", module,
                    "The filter module to load (default: libvs_wg2.so beside this program, "
                    "else the path in WG2_MODULE)")
        ->type_name("PATH");
}

} // namespace wg2::cli
