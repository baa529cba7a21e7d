// Shared by the conversion tests: a workbook made with the fixture writer, the wg2 program run
// as a user runs it (with the real module beside it), and readers of its outputs.
#pragma once

#include "fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace convert_test {

namespace fs = std::filesystem;

// A fresh folder for one test.
class Folder {
public:
    Folder() {
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() / ("wg2_convert_" + std::string(t->test_suite_name()) +
                                             "_" + t->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line, capturing its output.
inline Ran Shell(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / ".out", err = scratch / ".err";
    const int raw = std::system(
        (command + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null").c_str());
    Ran r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Runs `wg2 ARGS` (shell words) in `dir`.
inline Ran Wg2(const std::string& args, const fs::path& dir) {
    return Shell("cd '" + dir.string() + "' && '" + WG2_CONVERT_PROGRAM + "' " + args, dir);
}

// A program on the PATH, or empty.
inline std::string Which(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

// CSV records (RFC 4180) as rows of fields.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            field += c;
        }
        any = true;
    }
    EXPECT_TRUE(field.empty() && row.empty()) << "the last record is not ended by CR LF";
    (void)any;
    return rows;
}

// A JSON document that wg2 wrote, checked against docs/wg2-document.schema.json and parsed.
inline nlohmann::json Document(const std::string& text, const fs::path& scratch) {
    const fs::path file = scratch / ".document.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    const Ran checked = Shell(std::string("/usr/bin/python3 '") + WG2_JSON_VALIDATOR + "' '" +
                                  WG2_JSON_SCHEMA + "' '" + file.string() + "'",
                              scratch);
    EXPECT_EQ(checked.status, 0) << "not valid by the schema:\n" << checked.err;
    fs::remove(file);
    return nlohmann::json::parse(text);
}

// A sheet's cells by reference ("B7"), each with every field of the full form: the lean form's
// defaults filled in and its format looked up, as the schema describes them.
inline std::map<std::string, nlohmann::json> CellsByRef(const nlohmann::json& sheet) {
    std::map<std::string, nlohmann::json> cells;
    for (nlohmann::json c : sheet["cells"]) {
        if (sheet.contains("formats")) {
            if (!c.contains("type")) c["type"] = "number";
            const bool text = c["type"] == "text";
            if (!c.contains("display"))
                c["display"] = text ? c["value"] : nlohmann::json(c["value"].dump());
            if (!c.contains("formula")) c["formula"] = false;
            nlohmann::json f = {{"formatKind", 0},
                                {"formatFlags", 0},
                                {"formatDetail", 0},
                                {"alignment", 0},
                                {"attributes", 0}};
            if (c.contains("format")) f = sheet["formats"].at(c["format"].get<std::size_t>());
            c.erase("format");
            if (!text) {
                if (!c.contains("valueKind")) c["valueKind"] = 0;
                for (const char* k : {"formatKind", "formatFlags", "formatDetail"}) c[k] = f[k];
            }
            c["alignment"] = f["alignment"];
            c["attributes"] = f["attributes"];
            std::string ref;
            for (auto n = c["column"].get<std::uint32_t>() + 1; n > 0; n = (n - 1) / 26)
                ref.insert(ref.begin(), static_cast<char>('A' + (n - 1) % 26));
            c["ref"] = ref + std::to_string(c["row"].get<std::uint32_t>() + 1);
        }
        cells[c["ref"].get<std::string>()] = c;
    }
    return cells;
}

// The workbook of the tests. Sheet A: texts, numbers of several formats, a gap and a formula;
// sheet B: dates, times and code page 850 texts; sheet C: nothing but a lonely cell far down.
//
// Formats (group 0): 1 general, 2 fixed 2 decimals, 3 comma 2 decimals, 4 currency 2
// decimals, 5 percent 1 decimal, 6 scientific 2 decimals, 7 date day-month-year, 8 time
// hours:minutes 24 h, 9 bold centred text, 10 italic underlined right-aligned number, 11 a user
// date (year, month, day).
inline wg2fix::Worksheet Workbook() {
    using wg2fix::FormatRef;
    wg2fix::Worksheet w;
    w.formatGroup(0, {{},
                      {.code = 0},
                      {.code = 3},
                      {.code = 203},
                      {.code = 303},
                      {.code = 402},
                      {.code = 103},
                      {.code = 601},
                      {.code = 609},
                      {.textAlign = 2, .attributes = 1},
                      {.code = 0, .valueAlign = 3, .attributes = 0x12},
                      {.code = 65533, .userFormatId = 7}});
    w.userFormat({.id = 7, .formatClass = 'Q', .pattern = {0x1A, 0x18, 0x16}});
    w.fileDefaultWidth(9000).columnWidth(0, 0, 12000).columnWidth(0, 1, 5000);
    w.text({0, 0, 0}, "Item", FormatRef{0, 9}).text({0, 0, 1}, "Paper, A4");
    w.text({0, 0, 2}, "Ink \"black\"").text({0, 0, 4}, "Total");
    w.numbers({0, 1, 0}, {1234.5, -0.25}, FormatRef{0, 2});
    w.numbers({0, 2, 0}, {1234567.891, -42}, FormatRef{0, 3});
    w.numbers({0, 3, 0}, {0.02, -1234.5}, FormatRef{0, 4});
    w.numbers({0, 4, 0}, {0.0606}, FormatRef{0, 5});
    w.numbers({0, 5, 0}, {12345.678}, FormatRef{0, 6});
    w.formula({0, 1, 4}, 0.1 + 0.2, FormatRef{0, 10});
    w.text({1, 0, 0}, "Date", FormatRef{0, 9});
    w.numbers({1, 0, 1}, {36526, 45000}, FormatRef{0, 7});
    w.numbers({1, 1, 1}, {0.75}, FormatRef{0, 8});
    w.numbers({1, 2, 1}, {44927}, FormatRef{0, 11});
    w.text({1, 3, 1}, "Caf\x82 cr\x8Ame");
    w.formulaText({1, 3, 2}, "Stra\xE1"
                             "e");
    w.numbers({2, 2, 40}, {7});
    return w;
}

// A sheet A of two categories and one series, and two charts of it: Chart 1 (bars) and
// Chart 2 (a pie).
inline wg2fix::Worksheet ChartBook() {
    wg2fix::Worksheet w;
    w.text({0, 0, 1}, "a").text({0, 0, 2}, "b").numbers({0, 1, 1}, {3, 4});
    for (std::uint8_t n : {1, 2}) {
        w.chartSettings(
            {.chartNumber = n, .chartType = n == 1 ? std::uint8_t(1) : std::uint8_t(4)});
        w.chartCategoryRange(n, {0, 0, 1}, {0, 0, 2});
        w.chartSeriesRange(n, 0, {0, 1, 1}, {0, 1, 2});
    }
    return w;
}

} // namespace convert_test
