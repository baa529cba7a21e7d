// Writes the worksheets the Python tests read, with the fixture writer:
//   wg2-make-python-fixtures DIR            values.wg2, large.wg2, protected.wg2, truncated.wg2
//   wg2-make-python-fixtures DIR --batch N  N files f0000.wg2 ... for the cluster tests
// The Python tests know the same contents (python/tests/fixtures.py says how each is made).
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using wg2fix::Address;
using wg2fix::FormatRef;
using wg2fix::Worksheet;

constexpr FormatRef kDate{0, 1}; // day-month-year
constexpr FormatRef kTime{0, 2}; // hours, minutes, seconds, AM/PM

void Formats(Worksheet& w) {
    w.formatGroup(0, {{}, {.code = 601}, {.code = 606}});
}

// A value of every kind under a header row, and a second sheet.
Worksheet Values() {
    Worksheet w;
    Formats(w);
    const char* header[] = {"Number", "Text",  "Date",  "Time",  "Formula",
                            "Result", "Mixed", "Empty", "Error", "Far date"};
    for (int c = 0; c < 10; ++c) w.text({0, c, 0}, header[c]);
    w.numbers({0, 0, 1}, {1.5, std::nullopt, -2, 1e300, 0.1});
    w.text({0, 1, 1}, "alpha").text({0, 1, 2}, "Caf\x82").text({0, 1, 4}, "x,y");
    w.numbers({0, 2, 1}, {36526, 45000, std::nullopt, 2}, kDate);
    w.numbers({0, 3, 1}, {0.5, 0.75}, kTime);
    w.formula({0, 4, 1}, 42).formula({0, 4, 2}, 3.25);
    w.formulaText({0, 5, 1}, "ok").formulaText({0, 5, 2}, "done");
    w.numbers({0, 6, 1}, {7});
    w.text({0, 6, 2}, "seven");
    w.numberRun({0, 8, 1},
                {wg2fix::RunEntry::extended(wg2fix::ext10Raw(false, 0x7FFF, 0xC000000000000000))});
    w.numbers({0, 9, 1}, {36526, 2958465}, kDate); // 9999-12-31 is beyond datetime64[ns]
    w.text({1, 0, 0}, "hello");
    w.numbers({1, 1, 1}, {2});
    return w;
}

// More than 65,536 positions (read in bands): in 12 columns of 8,000 rows the value
// row + 100000 * column; then a column of numbers down to row 3999 and texts "t<row>" after
// them, and a column of dates in its first 100 rows only.
Worksheet Large() {
    Worksheet w;
    Formats(w);
    std::vector<std::optional<double>> numbers, dates;
    for (int r = 0; r < 8000; ++r) {
        numbers.emplace_back(r < 4000 ? std::optional<double>(r) : std::nullopt);
        if (r >= 4000) w.text({0, 12, r}, "t" + std::to_string(r));
        if (r < 100) dates.emplace_back(36526 + r);
    }
    w.numbers({0, 12, 0}, numbers);
    w.numbers({0, 13, 0}, dates, kDate);
    for (int c = 0; c < 12; ++c) {
        std::vector<std::optional<double>> column;
        for (int r = 0; r < 8000; ++r) column.emplace_back(r + 100000.0 * c);
        w.numbers({0, c, 0}, column);
    }
    return w;
}

// File i of a batch: a header row (id, name, when, and extra in every third file) and ten rows:
// id i * 1000 + r, name "n<i>-<r>", when 36526 + i + r as a date, extra r / 2. File i with
// i % 10 == 7 is cut inside its when column; i % 25 == 13 is not a worksheet at all.
void BatchFile(const std::filesystem::path& path, int i) {
    if (i % 25 == 13) {
        std::ofstream(path, std::ios::binary) << "not a worksheet " << i << "\n";
        return;
    }
    Worksheet w;
    Formats(w);
    const bool extra = i % 3 == 0;
    w.text({0, 0, 0}, "id").text({0, 1, 0}, "name").text({0, 2, 0}, "when");
    if (extra) w.text({0, 3, 0}, "extra");
    std::vector<std::optional<double>> ids, whens, extras;
    for (int r = 1; r <= 10; ++r) {
        ids.emplace_back(i * 1000.0 + r);
        w.text({0, 1, r}, "n" + std::to_string(i) + "-" + std::to_string(r));
        whens.emplace_back(36526.0 + i + r);
        extras.emplace_back(r / 2.0);
    }
    w.numbers({0, 0, 1}, ids);
    w.numbers({0, 2, 1}, whens, kDate);
    if (extra) w.numbers({0, 3, 1}, extras);
    if (i % 10 == 7) w.truncateAt(w.offsetOfCell({0, 2, 1}) + 9);
    w.writeFile(path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--batch")) {
        std::fprintf(stderr, "usage: wg2-make-python-fixtures DIR [--batch N]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    if (argc == 4) {
        const int n = std::atoi(argv[3]);
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.wg2", i);
            BatchFile(dir / name, i);
        }
        return 0;
    }
    const Worksheet values = Values();
    values.writeFile(dir / "values.wg2");
    Worksheet cut = Values();
    cut.truncateAt(values.offsetOfCell({0, 3, 1}) + 9);
    cut.writeFile(dir / "truncated.wg2");
    Large().writeFile(dir / "large.wg2");
    Worksheet locked;
    locked.password(0x1234).text({0, 0, 0}, "secret");
    locked.writeFile(dir / "protected.wg2");
    return 0;
}
