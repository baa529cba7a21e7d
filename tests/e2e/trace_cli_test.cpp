// wg2 trace with the real module: what a user sees for good, protected and foreign files.
#include "fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The status of -1 stands for a run that did not exit by itself, a value no exit code takes.
struct Ran {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TraceCli : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wg2-trace-cli-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the program through the shell from inside the test directory, so file names in args and
    // in the messages stay relative. The args go in unquoted and are split into words by the
    // shell. Each call overwrites the files out and err, which is why their contents are copied
    // into the result.
    Ran Run(const std::string& args) {
        std::string cmd = "cd '" + dir.string() + "' && '" WG2_PROGRAM "' " + args + " --module '" +
                          WG2_MODULE_PATH + "' >out 2>err </dev/null";
        int raw = std::system(cmd.c_str());
        // A program killed by a signal has no exit code; -1 then fails the checks for 0 and 1.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "out"), Slurp(dir / "err")};
    }
};

TEST_F(TraceCli, ExitStatusAndMessages) {
    wg2fix::Worksheet good;
    good.text({0, 0, 0}, "hello");
    good.writeFile(dir / "good.wg2");
    // Copied from the readable file, so the password is the only difference between the two.
    wg2fix::Worksheet locked = good;
    locked.password(0x1234).writeFile(dir / "locked.wg2");
    std::ofstream(dir / "notes.txt") << "just some text, not a worksheet at all";

    Ran ok = Run("trace good.wg2");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find(R"("text":"hello")"), std::string::npos);
    EXPECT_TRUE(ok.err.empty());

    Ran protectedFile = Run("trace locked.wg2");
    EXPECT_EQ(protectedFile.status, 1);
    EXPECT_EQ(protectedFile.err, "wg2: locked.wg2: the worksheet is password-protected\n");
    // Nothing of it is decoded: the opening is all the trace holds.
    EXPECT_EQ(protectedFile.out, "{\"host\":\"VwStreamOpen\",\"filterId\":1430,\"result\":-4}\n");

    Ran foreign = Run("trace notes.txt");
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, "wg2: notes.txt: not a worksheet or chart file\n");

    // Naming the type does not make the file readable; it only narrows the message to that type.
    Ran forced = Run("trace notes.txt --type worksheet");
    EXPECT_EQ(forced.status, 1);
    EXPECT_EQ(forced.err, "wg2: notes.txt: not a worksheet file\n");
}

// A trace ends with the last whole line within --max-output, says so, and exits 4: a small file
// of sheets that report no size asks for tens of gigabytes of lines.
TEST_F(TraceCli, MaxOutputEndsTheTraceWithWholeLines) {
    wg2fix::Worksheet w;
    for (int r = 0; r < 200; ++r) w.text({0, 0, r}, "row " + std::to_string(r));
    w.writeFile(dir / "rows.wg2");
    const Ran whole = Run("trace rows.wg2");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 8000u);

    const Ran cut = Run("trace rows.wg2 --max-output 4K");
    EXPECT_EQ(cut.status, 4);
    EXPECT_LE(cut.out.size(), 4096u);
    EXPECT_GT(cut.out.size(), 3000u);
    EXPECT_EQ(cut.out.back(), '\n');
    EXPECT_EQ(whole.out.compare(0, cut.out.size(), cut.out), 0); // the lines of the whole trace
    EXPECT_EQ(cut.err, "wg2: rows.wg2: the trace reached its limit of 4 KiB and ends there "
                       "(--max-output SIZE raises it)\n");

    EXPECT_EQ(Run("trace rows.wg2 --max-output lots").status, 2);
}

} // namespace
