// wg2: reads Lotus 1-2-3 OS/2 worksheet and chart files through the vs_wg2 filter module.
#include "commands.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    using namespace wg2::cli;
    std::ios::sync_with_stdio(false); // the trace is written through std::cout only

    CLI::App program("Reads Lotus 1-2-3 OS/2 worksheet and chart files through the vs_wg2 "
                     "filter module.",
                     "wg2");
    addCommonFlags(program, kProgramExitStatuses);
    program.require_subcommand(1);
    const std::vector<Command> commands = {addConvertCommand(program), addInfoCommand(program),
                                           addTraceCommand(program)};

    // The first word is the command (the program itself takes only --help and --version).
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(commands.begin(), commands.end(),
                     [&](const Command& c) { return c.app->check_name(argv[1]); })) {
        std::string names;
        for (const Command& command : commands) {
            names += (names.empty() ? "" : ", ") + command.app->get_name();
        }
        std::cerr << "wg2: unknown command '" << argv[1] << "' (the commands: " << names
                  << ")\nRun with --help for more information.\n";
        return kExitUsage;
    }

    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return program.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) return command.run();
        }
    } catch (const std::exception& e) {
        std::cerr << "wg2: " << e.what() << '\n';
        return kExitFailed;
    }
    return kExitUsage;
}
