// CSV fields, output names, and output files that appear only when complete.
#include "host/client/error.hpp"
#include "host/writers/csv_writer.hpp"
#include "host/writers/output.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace wg2::host {
namespace {

// A comma, a quote, a line feed or a carriage return forces quotes around the field, and a quote
// inside is doubled. Spaces at the ends and UTF-8 bytes do not, and an empty field stays empty
// rather than becoming a pair of quotes.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" spaced ", " spaced "},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const auto& [field, written] : cases) {
        std::string out;
        appendCsvField(out, field);
        EXPECT_EQ(out, written) << field;
    }
}

TEST(OutputNames, TemplatesAndSafeNames) {
    EXPECT_EQ(expandTemplate("out-%s.csv", "A", 1), "out-A.csv");
    // The number fills %n, the name fills %s with its space turned into an underscore, and %%
    // leaves one percent sign.
    EXPECT_EQ(expandTemplate("%n_%s_%%.csv", "Chart 1", 7), "7_Chart_1_%.csv");
    // The slashes and the colon each become an underscore, and one more goes in front so that the
    // result does not begin with a dot.
    EXPECT_EQ(safeFileName("../x/y:z"), "_.._x_y_z");
    EXPECT_EQ(safeFileName(""), "_");
    // The literal is split because a hex escape takes every hex digit that follows it: unsplit,
    // the e would be read as part of \x9F.
    EXPECT_EQ(safeFileName("Stra\xC3\x9F"
                           "e"),
              "Stra\xC3\x9F"
              "e");
    EXPECT_TRUE(hasPlaceholder("a%sb"));
    EXPECT_TRUE(hasPlaceholder("%n.svg"));
    EXPECT_FALSE(hasPlaceholder("100%%.csv"));
    EXPECT_EQ(templateFrom("dir/book.csv"), "dir/book-%s.csv");
    // A percent sign already in the name is doubled, so that expanding the template gives it back:
    // with the name A this becomes 50%-A.csv.
    EXPECT_EQ(templateFrom("50%.csv"), "50%%-%s.csv");
}

// Sorted because a directory iterator promises no order. It does not descend into folders, but it
// does list names that start with a dot, so leftover temporary files show up.
std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OutputFiles, AppearUnderTheirNameOnlyWhenCommitted) {
    TempDir dir;
    {
        OutputSet set;
        set.add(dir.path() / "a.csv").stream() << "1\r\n";
        set.add(dir.path() / "sub" / "b.csv").stream() << "2\r\n";
        // While being written nothing carries a final name (the run's own files are hidden).
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.csv"));
        for (const auto& n : Names(dir.path())) EXPECT_TRUE(n == "sub" || n[0] == '.') << n;
        const auto paths = set.commit();
        EXPECT_EQ(paths.size(), 2u);
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.csv", "sub"}));
    std::ifstream in(dir.path() / "sub" / "b.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "2\r\n");
    {
        OutputSet failed;
        failed.add(dir.path() / "c.csv").stream() << "half";
        // Dropped without commit: a failed conversion.
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.csv", "sub"}));
    {
        OutputFile moved(dir.path() / "d.csv");
        moved.retarget(dir.path() / "d-A.csv");
        moved.commit();
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "d-A.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "d.csv"));
}

} // namespace
} // namespace wg2::host

namespace wg2::host {
namespace {

// A large output has disk space reserved ahead of its writes; what was reserved past its end is
// given back when it is closed, so the file takes no more room than it holds. Its bytes are the
// ones written, whether in small pieces or in pieces past a reservation's end.
TEST(OutputFiles, LargeFilesKeepNoSpaceReservedPastTheirEnd) {
    TempDir dir;
    std::string expected;
    {
        OutputSet set;
        std::ostream& out = set.add(dir.path() / "large.json").stream();
        std::string piece(3000, 'x');
        // The small pieces come to 36,000,000 bytes, and every thousandth round, twelve in all,
        // adds 5 MiB in a single write, about 99 MB together. The changing first letter makes a
        // lost or swapped piece show up in the comparison.
        for (int i = 0; i < 12000; ++i) {
            piece[0] = static_cast<char>('a' + i % 26);
            out << piece;
            expected += piece;
            if (i % 1000 == 0) {
                const std::string big(5u << 20, static_cast<char>('A' + i % 26));
                out << big;
                expected += big;
            }
        }
        set.commit();
    }
    const auto path = dir.path() / "large.json";
    ASSERT_EQ(std::filesystem::file_size(path), expected.size());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Compared inside EXPECT_TRUE so that a mismatch does not print both texts of some 99 MB.
    EXPECT_TRUE(text.str() == expected);
    struct stat st {};
    // The size checked above is only the length; space still reserved past the end would show in
    // the block count alone.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Blocks of 512 bytes, rounded up to the file system's block, and a block of slack.
    EXPECT_LE(std::uint64_t(st.st_blocks) * 512,
              expected.size() + 2 * std::uint64_t(st.st_blksize));
}

TEST(OutputBudget, SizesAndTheirNames) {
    // Units are powers of 1024 in either case, with or without B or iB. A missing number, an
    // unknown unit, a sign, a fraction or a value beyond 64 bits gives no size at all, which is
    // distinct from zero.
    const std::pair<const char*, std::optional<std::uint64_t>> sizes[] = {
        {"1500", 1500},
        {"256M", std::uint64_t{256} << 20},
        {"64g", std::uint64_t{64} << 30},
        {"2KiB", 2048},
        {"1TB", std::uint64_t{1} << 40},
        {"10B", 10},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"12X", std::nullopt},
        {"-1", std::nullopt},
        {"1.5G", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"17179869184G", std::nullopt}, // 2^64 bytes
    };
    for (const auto& [text, size] : sizes) EXPECT_EQ(parseSize(text), size) << text;
    EXPECT_EQ(sizeText(std::uint64_t{256} << 20), "256 MiB");
    EXPECT_EQ(sizeText(std::uint64_t{64} << 30), "64 GiB");
    // 1500 is no whole multiple of 1024, so it is given in bytes instead of being rounded.
    EXPECT_EQ(sizeText(1500), "1500 bytes");
    EXPECT_EQ(sizeText(2048), "2 KiB");
}

TEST(OutputBudget, SectionsLeftOutInFewWords) {
    EXPECT_EQ(sectionList({"B"}, {}), "sheet B");
    EXPECT_EQ(sectionList({"B", "C"}, {"Chart 1"}), "sheets B and C, Chart 1");
    EXPECT_EQ(sectionList({"B", "C", "D"}, {}), "sheets B, C and D");
    // Three sheets are still named one by one; four are cut to a count with the first and last
    // name, and charts likewise.
    EXPECT_EQ(sectionList({"B", "C", "D", "E"}, {"Chart 1", "Chart 2", "Chart 3", "Chart 4"}),
              "4 sheets (B to E), 4 charts (Chart 1 to Chart 4)");
    EXPECT_EQ(sectionList({}, {}), "");
}

// The budget counts every file of a conversion; past the limit and the allowance for closing,
// bytes are dropped and the overrun noted.
TEST(OutputBudget, FilesStopAtTheLimitAndItsAllowance) {
    TempDir dir;
    OutputRules rules;
    rules.budget = std::make_shared<OutputBudget>(1000);
    OutputSet set(rules);
    // This reference is used after the second add, so adding a file must not move the streams
    // already handed out.
    std::ostream& a = set.add(dir.path() / "a.csv").stream();
    std::ostream& b = set.add(dir.path() / "b.csv").stream();
    a << std::string(600, 'a');
    EXPECT_FALSE(outputFull(a));
    b << std::string(400, 'b');
    EXPECT_FALSE(outputFull(a)); // another file's bytes count once they are written
    b.flush();
    // The 400 bytes of b are now written and join a's own 600, reaching the limit of 1000. A
    // stream counts its own bytes even while they are buffered, but b does not see a's 600 until a
    // is flushed.
    EXPECT_TRUE(outputFull(a));
    EXPECT_FALSE(outputFull(b));
    a.flush();
    EXPECT_TRUE(outputFull(b));
    // Reaching the limit exactly is not an overrun; only dropped bytes are.
    EXPECT_FALSE(rules.budget->overrun());
    // With 1000 bytes used, the allowance takes kClosing of these and the last 10 are dropped. The
    // commit still goes through, and the two files together hold exactly the limit plus the
    // allowance.
    b << std::string(OutputBudget::kClosing + 10, 'c');
    set.commit();
    EXPECT_TRUE(rules.budget->overrun());
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "a.csv") +
                  std::filesystem::file_size(dir.path() / "b.csv"),
              1000 + OutputBudget::kClosing);
    // A stream that does not come from an output set has no budget and so is never full.
    std::ostringstream plain;
    EXPECT_FALSE(outputFull(plain));
    EXPECT_EQ(outputBudget(plain), nullptr);
}

TEST(OutputFiles, FailuresNameTheFinalFileAndTheReason) {
    TempDir dir;
    // Writes to /dev/full fail with "no space left", which stages a full disk without filling one.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full");
    dir.write("file", "x");
    const std::string input = (dir.path() / "file").string();
    OutputRules rules;
    // The input is known by its file identity, not its path, so the file has to exist before this
    // line.
    rules.inputs = std::make_shared<std::vector<FileId>>(std::vector{*fileIdOf(input)});
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir.path() / "full",
         "cannot write " + (dir.path() / "full").string() + ": No space left on device"},
        {dir.path() / "file" / "x.csv",
         "cannot write " + (dir.path() / "file" / "x.csv").string() + ": Not a directory"},
        {dir.path(), "cannot write " + dir.path().string() + ": it is a folder"},
        {dir.path() / "file", "cannot write " + input + ": it is an input of this conversion"},
    };
    for (const auto& [path, message] : cases) {
        try {
            // The cases may fail at different steps, so adding, writing and committing all sit
            // inside the try; the failure below is reached only when none of them throws.
            OutputSet set(rules);
            set.add(path).stream() << "text";
            set.commit();
            ADD_FAILURE() << path;
        } catch (const OutputError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // The link itself must survive: a failed write neither replaces it with a regular file nor
    // leaves a temporary one beside it.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "full"));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file", "full"}));
    // Renamed onto an input at the end is refused too.
    OutputFile late(dir.path() / "late.csv", rules);
    EXPECT_THROW(late.retarget(input), OutputError);
}

} // namespace
} // namespace wg2::host

namespace wg2::host {
namespace {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message of the OutputError that writing `path` under `rules` throws, or empty.
std::string Refusal(const std::filesystem::path& path, const OutputRules& rules) {
    try {
        OutputSet set(rules);
        set.add(path).stream() << "other";
        set.commit();
    } catch (const OutputError& e) {
        return e.what();
    }
    return {};
}

// A run claims each final name once, however it is spelled, for as long as it lasts; another
// live run cannot take it; once a run has ended, a later one replaces its output.
TEST(OutputRuns, ClaimEveryNameOnceWhileTheyLast) {
    TempDir dir;
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "alias");
    const auto x = dir.path() / "x.csv";
    auto first = std::make_shared<OutputRun>();
    OutputRules a{nullptr, nullptr, first, "a.wg2"};
    {
        OutputSet set(a);
        set.add(x).stream() << "a";
        set.commit();
    }
    OutputRules b{nullptr, nullptr, first, "b.wg2"};
    const std::string twice = "cannot write " + x.string() +
                              ": it is an output of a.wg2 in this run, and no output is "
                              "written twice in one run";
    EXPECT_EQ(Refusal(x, b), twice);
    EXPECT_EQ(Refusal(dir.path() / "." / "x.csv", b),
              "cannot write " + (dir.path() / "." / "x.csv").string() +
                  ": it is an output of a.wg2 in this run, and no output is written twice in "
                  "one run");
    EXPECT_NE(Refusal(dir.path() / "alias" / "x.csv", b).find(": this run writes it already"),
              std::string::npos);
    EXPECT_EQ(Refusal(x, a).find(": two of its sections have this file name"),
              x.string().size() + 13);
    auto second = std::make_shared<OutputRun>();
    OutputRules c{nullptr, nullptr, second, "c.wg2"};
    EXPECT_NE(Refusal(x, c).find(": another run of wg2 that is still going on writes it (.wg2-"),
              std::string::npos);
    EXPECT_EQ(Read(x), "a");
    // A name given up unwritten (a failed conversion) is free again.
    {
        OutputSet failed(a);
        failed.add(dir.path() / "y.csv").stream() << "half";
    }
    EXPECT_EQ(Refusal(dir.path() / "y.csv", c), "");
    first.reset();
    a.run.reset();
    b.run.reset();
    EXPECT_EQ(Refusal(x, c), "");
    EXPECT_EQ(Read(x), "other");
    second.reset();
    c.run.reset();
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"alias", "x.csv", "y.csv"}));
}

// A run killed while it writes leaves its lock, its claim and its temporary file behind; the next
// run into the folder removes them, and leaves a live run's files and every other file alone.
TEST(OutputRuns, ALaterRunRemovesTheDebrisOfKilledRunsOnly) {
    TempDir dir;
    for (const char* other : {".wg2-notes", "a.part", ".x.csv.part-12-0", ".wg2-0123.run"}) {
        dir.write(other, "mine");
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputSet set;
        set.add(dir.path() / "killed.csv").stream() << "half" << std::flush;
        ::_exit(0); // as if killed: no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto mine = [](const std::string& n) {
        return n.rfind(".wg2-", 0) == 0 && n != ".wg2-notes" && n != ".wg2-0123.run";
    };
    const auto named = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    std::vector<std::string> killed;
    for (const auto& n : Names(dir.path())) {
        if (mine(n)) killed.push_back(n);
    }
    EXPECT_EQ(killed.size(), 3u) << "a lock, a claim and a temporary file";

    {
        OutputSet live;
        live.add(dir.path() / "live.csv").stream() << "going on" << std::flush;
        std::vector<std::string> going;
        for (const auto& n : Names(dir.path())) {
            if (mine(n) && !named(killed, n)) going.push_back(n);
        }
        EXPECT_EQ(going.size(), 3u);
        {
            OutputSet later;
            later.add(dir.path() / "after.csv").stream() << "whole";
            // The debris is gone as soon as the run writes into the folder; the live run's
            // stays.
            const std::vector<std::string> names = Names(dir.path());
            for (const auto& n : killed) EXPECT_FALSE(named(names, n)) << n;
            for (const auto& n : going) EXPECT_TRUE(named(names, n)) << n;
            later.commit();
        }
        EXPECT_EQ(Read(dir.path() / "after.csv"), "whole");
        live.commit();
    }
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{".wg2-0123.run", ".wg2-notes", ".x.csv.part-12-0", "a.part",
                                        "after.csv", "live.csv"}));
}

} // namespace
} // namespace wg2::host
