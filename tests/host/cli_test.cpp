// The wg2 program: options, exit statuses and messages, with the stand-in module.
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace wg2::host {
namespace {

// What one run left behind. The status stays -1 unless the shell exited normally, so it can't be
// mistaken for one of the program's own statuses.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error, so a test that expects no
// output should check the status as well.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the real program through the shell. Each test gets a fixture object of its own and with it
// a new directory, so files written by one test are not seen by another.
class ProgramTest : public ::testing::Test {
protected:
    // Runs the program with `args` (shell words) and the stand-in module in `mode`; its
    // standard output goes to `stdoutTo` when given, and its input comes from `feed` (a shell
    // command piped in) when given, else from /dev/null. A program that waits is stopped.
    Ran run(const std::string& args, int mode = 0, bool withModule = true,
            const std::string& stdoutTo = {}, const std::string& feed = {}) {
        const auto out = dir_.path() / "out", err = dir_.path() / "err";
        // Changing into the directory lets tests use bare names, which then appear unchanged in
        // messages. The mode is set after the pipe, for the program and not for `feed`, and a
        // pipeline's status is that of its last command, here the program. When the 20 seconds run
        // out, `timeout` exits with 124, which no test expects.
        std::string command =
            "cd '" + dir_.path().string() + "' && " + (feed.empty() ? "" : feed + " | ") +
            "WG2_FAKE_MODE=" + std::to_string(mode) + " timeout 20 '" + WG2_PROGRAM + "' " + args;
        // Added after `args`, so a test that names its own module has to pass false.
        if (withModule) command += std::string(" --module '") + WG2_FAKE_FILTER + "'";
        command += " >'" + (stdoutTo.empty() ? out.string() : stdoutTo) + "' 2>'" + err.string() +
                   "'" + (feed.empty() ? " </dev/null" : "");
        // Empties the file first: when output goes to `stdoutTo`, the shell does not touch it, and
        // the text of an earlier run would be read back as this one's.
        std::ofstream(out, std::ios::trunc).flush();
        const int raw = std::system(command.c_str());
        Ran ran;
        // std::system gives a wait status, not an exit status, so it has to be decoded: exit 2
        // typically arrives as 512.
        ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        ran.out = slurp(out);
        ran.err = slurp(err);
        return ran;
    }
    // The length is given because the bytes start with a zero, at which a plain string conversion
    // would stop and write an empty file.
    void writeWorksheet() { dir_.write("sheet.wg2", std::string("\x00\x01\x02\x00hi", 6)); }

    TempDir dir_;
};

// Counts newlines, so a last line without one is left out: "a\nb" gives 1.
int lineCount(const std::string& text) {
    int n = 0;
    for (const char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

TEST_F(ProgramTest, HelpAndVersionEverywhere) {
    for (const char* args : {"--help", "trace --help", "--version", "trace --version"}) {
        // No module is named here or below: help and version have to work without one.
        const Ran ran = run(args, 0, false);
        EXPECT_EQ(ran.status, 0) << args;
        EXPECT_FALSE(ran.out.empty()) << args;
    }
    EXPECT_NE(run("--help", 0, false).out.find("trace"), std::string::npos);
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(run("--version", 0, false).out.rfind("wg2 ", 0), 0u);
}

TEST_F(ProgramTest, UsageErrorsExitWithTwo) {
    // The worksheet exists, so status 2 comes from the arguments and not from an input that can't
    // be read.
    writeWorksheet();
    for (const char* args :
         {"", "trace", "nosuch", "trace sheet.wg2 --bogus", "trace sheet.wg2 --band 5:2",
          "trace sheet.wg2 --band x", "trace sheet.wg2 --type sheet",
          "trace sheet.wg2 --stop-every -1", "trace sheet.wg2 --stop-every x",
          "trace sheet.wg2 other.wg2", "trace sheet.wg2 --checkpoint",
          "trace sheet.wg2 --checkpoint --stop-every 0", "convert sheet.wg2 -f csv -j 0",
          "convert sheet.wg2 -f csv -j x", "convert sheet.wg2 -f json --bom",
          "convert sheet.wg2 -f html --bom -o x.html"}) {
        const Ran ran = run(args);
        EXPECT_EQ(ran.status, 2) << args;
        EXPECT_TRUE(ran.out.empty()) << args;
    }
    // The command that names x.html is refused before it creates its output.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.html"));
}

// A usage error says what is wrong in words a user can act on.
TEST_F(ProgramTest, UsageErrorsSayWhatIsWrong) {
    writeWorksheet();
    const std::string kTooManyJobs =
        "--jobs: at most " + std::to_string(std::max(256u, std::thread::hardware_concurrency())) +
        " (documents converted at once, or threads reading one document)";
    const struct {
        const char* args;
        const char* first; // the first line of the message
    } cases[] = {
        {"nosuch sheet.wg2", "wg2: unknown command 'nosuch' (the commands: convert, info, trace)"},
        {"convert sheet.wg2 -f csv -j 0", "--jobs: a whole number, at least 1"},
        {"convert sheet.wg2 -f csv -j -3", "--jobs: a whole number, at least 1"},
        // Every job is a thread: thousands of them only cost memory, and a count past 32 bits
        // is no count.
        {"convert sheet.wg2 -f csv -j 100000", kTooManyJobs.c_str()},
        {"convert sheet.wg2 sheet.wg2 -f csv -o out -j 2147483648", kTooManyJobs.c_str()},
        {"convert sheet.wg2 -f csv -j 99999999999999999999999", kTooManyJobs.c_str()},
        {"trace sheet.wg2 --checkpoint", "--checkpoint: needs --stop-every N with N at least 1"},
        {"convert sheet.wg2 -f json --bom",
         "wg2 convert: --bom is for CSV only (json files carry their encoding themselves)"},
    };
    for (const auto& c : cases) {
        const Ran ran = run(c.args);
        EXPECT_EQ(ran.status, 2) << c.args;
        EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.first) << c.args;
        EXPECT_LE(lineCount(ran.err), 2) << ran.err;
    }
}

// Each command's --help tells the exit statuses that command gives.
TEST_F(ProgramTest, HelpTellsEachCommandsOwnExitStatuses) {
    const struct {
        const char* args;
        const char* tells;
        bool four; // whether the command gives 4
    } cases[] = {
        {"trace --help", "4 the trace reached its limit", true},
        {"info --help", "4 the file is truncated or damaged", true},
        {"convert --help", "4 an input is truncated or damaged", true},
        {"--help", "Each command's --help tells its own", true},
    };
    for (const auto& c : cases) {
        const Ran ran = run(c.args, 0, false);
        EXPECT_EQ(ran.status, 0) << c.args;
        const std::string footer = ran.out.substr(ran.out.find("Exit status:"));
        EXPECT_NE(footer.find(c.tells), std::string::npos) << c.args << "\n" << footer;
        EXPECT_EQ(footer.find("; 4 ") != std::string::npos, c.four) << c.args << "\n" << footer;
    }
}

TEST_F(ProgramTest, AReadingToItsEndExitsWithZero) {
    writeWorksheet();
    const Ran ran = run("trace sheet.wg2");
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The exact length of the trace for this worksheet in mode 0. A change that adds or drops a
    // trace line has to change this number too.
    EXPECT_EQ(lineCount(ran.out), 16);
    EXPECT_TRUE(ran.err.empty());

    // Combines the options in one run: the restore line shows that checkpoints were taken up
    // again, and lastRow 2 that the end of band 0:2 got through.
    const Ran stopped =
        run("trace sheet.wg2 --stop-every 1 --checkpoint --band 0:2 --type worksheet");
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_NE(stopped.out.find(R"({"host":"restore"})"), std::string::npos);
    EXPECT_NE(stopped.out.find(R"("lastRow":2)"), std::string::npos);
}

TEST_F(ProgramTest, AnUnreadableFileExitsWithOneAndSaysWhy) {
    writeWorksheet();
    // Readable, but neither a worksheet nor a chart, so it is refused for its content.
    dir_.write("notes.txt", "hello, world");
    const struct {
        const char* args;
        int mode;
        const char* reason;
    } cases[] = {
        {"trace missing.wg2", 0, "missing.wg2: No such file or directory"},
        {"trace .", 0, ".: is a directory"},
        {"trace notes.txt", 0, "notes.txt: not a worksheet or chart file"},
        {"trace sheet.wg2", 2, "sheet.wg2: the worksheet is password-protected"},
    };
    for (const auto& c : cases) {
        const Ran ran = run(c.args, c.mode);
        EXPECT_EQ(ran.status, 1) << c.args;
        // The whole of standard error is compared, so an extra line fails as well.
        EXPECT_EQ(ran.err, std::string("wg2: ") + c.reason + "\n");
    }
    // The trace printed before the refusal stays.
    EXPECT_EQ(run("trace sheet.wg2", 2).out,
              "{\"host\":\"VwStreamOpen\",\"filterId\":1430,\"result\":-4}\n");
}

// A file that cannot be read gives info, convert and trace the same one line and exit 1, and
// info prints nothing about it; none of them waits on a FIFO. (A folder is for trace alone:
// convert converts what it holds, info makes an inventory of it.)
TEST_F(ProgramTest, InfoConvertAndTraceTellTheSameUnreadableFiles) {
    ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
    const struct {
        const char* file;
        const char* reason;
        const char* feed; // piped into standard input
    } cases[] = {
        {"missing.wg2", "No such file or directory", ""},
        {".", "is a directory", ""},
        {"/dev/null", "not a regular file", ""},
        {"fifo", "not a regular file", ""},
        {"/dev/stdin", "not a regular file", "echo hello"},
        // Opens as a regular file, but reading it fails.
        {"/proc/self/mem", "Input/output error", ""},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("wg2: ") + c.file + ": " + c.reason + "\n";
        for (const char* command :
             {"info", "info --json", "convert -f csv -o out.csv", "convert -f json", "trace"}) {
            const std::string words(command);
            if (c.file == std::string(".") && words.rfind("trace", 0) != 0) continue;
            const auto space = words.find(' ');
            const std::string args = words.substr(0, space) + " " + c.file +
                                     (space == std::string::npos ? "" : words.substr(space));
            const Ran ran = run(args, 0, true, {}, c.feed);
            EXPECT_EQ(ran.status, 1) << args;
            EXPECT_EQ(ran.err, line) << args;
            if (words == "info" || words.rfind("convert", 0) == 0) {
                EXPECT_TRUE(ran.out.empty()) << args << ": " << ran.out;
            }
        }
    }
}

// info and trace whose output is lost say so and exit 1, as convert does; a runaway filter
// still gives 3.
TEST_F(ProgramTest, OutputThatCannotBeWrittenExitsWithOne) {
    writeWorksheet();
    for (const char* args :
         {"info sheet.wg2", "info sheet.wg2 --json", "trace sheet.wg2", "convert --list-formats"}) {
        // /dev/full accepts the open and fails each write with "No space left on device". Listing
        // the formats is run without a module.
        const Ran ran = run(args, 0, std::string(args).rfind("convert", 0) != 0, "/dev/full");
        EXPECT_EQ(ran.status, 1) << args;
        EXPECT_NE(ran.err.find("cannot write standard output: No space left on device\n"),
                  std::string::npos)
            << args << ": " << ran.err;
        EXPECT_EQ(ran.err.rfind("wg2: ", 0), 0u) << ran.err;
    }
    // Both things go wrong here, the runaway filter in mode 3 and the lost output, and status 3
    // has to win over 1.
    EXPECT_EQ(run("trace sheet.wg2", 3, true, "/dev/full").status, 3);
    EXPECT_EQ(run("info sheet.wg2", 3, true, "/dev/full").status, 3);
}

TEST_F(ProgramTest, AMissingModuleOrARunawayFilterExitsWithThree) {
    writeWorksheet();
    // The module is named in the arguments, so the fixture must not add its own.
    const Ran missing = run("trace sheet.wg2 --module /nonexistent/libvs_wg2.so", 0, false);
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("/nonexistent/libvs_wg2.so"), std::string::npos);
    EXPECT_EQ(lineCount(missing.err), 1);

    // Every way a module can fail to load, in every command: one line naming the module.
    for (const char* module : {"/nonexistent/libvs_wg2.so", WG2_FAKE_WITHOUT_ENTRY,
                               WG2_FAKE_WITHOUT_TABLES, WG2_FAKE_EMPTY_SLOT}) {
        // The last command has two inputs, one of them a folder: a module that fails to load is
        // reported once for the run, not once for each input.
        for (const std::string command :
             {"trace sheet.wg2", "info sheet.wg2", "convert sheet.wg2 -f json -o s.json",
              "convert sheet.wg2 . -f csv -o converted"}) {
            const Ran ran = run(command + " --module '" + module + "'", 0, false);
            EXPECT_EQ(ran.status, 3) << command << " " << module;
            EXPECT_NE(ran.err.find(module), std::string::npos) << ran.err;
            EXPECT_EQ(lineCount(ran.err), 1) << ran.err;
            EXPECT_TRUE(ran.out.empty()) << command;
        }
    }
    // No output file is left by the failed conversions, all of which ran in this directory.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "s.json"));

    // Here the module loads and the failure comes during reading, so the message names the input
    // and the call instead of the module.
    const Ran runaway = run("trace sheet.wg2", 3);
    EXPECT_EQ(runaway.status, 3);
    EXPECT_NE(runaway.err.find("sheet.wg2: VwStreamRead returned"), std::string::npos);
}

} // namespace
} // namespace wg2::host
