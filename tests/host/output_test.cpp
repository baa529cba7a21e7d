// CSV fields, output names, and output files that appear only when complete.
#include "host/writers/csv_writer.hpp"
#include "host/writers/output.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace wg2::host {
namespace {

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
    EXPECT_EQ(expandTemplate("%n_%s_%%.csv", "Chart 1", 7), "7_Chart_1_%.csv");
    EXPECT_EQ(safeFileName("../x/y:z"), "_.._x_y_z");
    EXPECT_EQ(safeFileName(""), "_");
    EXPECT_EQ(safeFileName("Stra\xC3\x9F"
                           "e"),
              "Stra\xC3\x9F"
              "e");
    EXPECT_TRUE(hasPlaceholder("a%sb"));
    EXPECT_TRUE(hasPlaceholder("%n.svg"));
    EXPECT_FALSE(hasPlaceholder("100%%.csv"));
    EXPECT_EQ(templateFrom("dir/book.csv"), "dir/book-%s.csv");
    EXPECT_EQ(templateFrom("50%.csv"), "50%%-%s.csv");
}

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
        // While being written nothing carries a final name.
        EXPECT_EQ(Names(dir.path()).size(), 2u);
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
