// Writes the sample files of examples/ with the fixture writer:
//   wg2-make-samples DIR
#include "fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using wg2fix::Address;
using wg2fix::FormatEntry;
using wg2fix::Worksheet;

// Format group 0: 1 general, 2 fixed with 2 decimals right-aligned, 3 currency, 4 percent,
// 5 a day-month-year date, 6 a time, 7 bold text, 8 a user date pattern.
Worksheet SampleWorkbook() {
    Worksheet w;
    w.formatGroup(0, {{},
                      {.code = 0, .valueAlign = 4},
                      {.code = 3, .valueAlign = 4},
                      {.code = 302, .valueAlign = 4},
                      {.code = 402},
                      {.code = 601},
                      {.code = 606},
                      {.textAlign = 3, .attributes = 1},
                      {.code = 65533, .userFormatId = 1}});
    w.userFormat({.id = 1, .formatClass = 'Q', .pattern = {0x1A, 0x18, 0x16}});
    w.fileDefaultWidth(9000).columnWidth(0, 0, 14000).columnWidth(1, 0, 12000);

    // Sheet A: a small ledger.
    const char* items[] = {"Item", "Paper", "Ink", "Stamps", "Envelopes", "Total"};
    for (int r = 0; r < 6; ++r) w.text({0, 0, r}, items[r], r == 0 || r == 5 ? wg2fix::FormatRef{0, 7} : wg2fix::FormatRef{});
    w.text({0, 1, 0}, "Count", {0, 7}).text({0, 2, 0}, "Price", {0, 7}).text({0, 3, 0}, "Amount", {0, 7});
    w.numbers({0, 1, 1}, {500, 12, 100, 250}, {0, 1});
    w.numbers({0, 2, 1}, {0.02, 7.5, 0.55, 0.04}, {0, 3});
    const double amounts[] = {10, 90, 55, 10};
    for (int r = 0; r < 4; ++r) w.formula({0, 3, r + 1}, amounts[r], {0, 3});
    w.formula({0, 3, 5}, 165, {0, 3});
    w.text({0, 4, 0}, "Share", {0, 7});
    w.numbers({0, 4, 1}, {0.0606, 0.5455, 0.3333, 0.0606}, {0, 4});

    // Sheet B: dates, times and texts with accents (code page 850).
    w.text({1, 0, 0}, "Date", {0, 7}).text({1, 1, 0}, "Time", {0, 7}).text({1, 2, 0}, "Note", {0, 7});
    w.numbers({1, 0, 1}, {36526, 36950, 45000}, {0, 5});
    w.numbers({1, 1, 1}, {0.5, 0.75, 0.3125}, {0, 6});
    w.text({1, 2, 1}, "Caf\x82 cr\x8Ame");
    w.formulaText({1, 2, 2}, "Stra\xE1" "e");
    w.text({1, 2, 3}, std::string("A long note: ") + std::string(150, '.'));
    w.numbers({1, 3, 1}, {44927}, {0, 8});

    // Sheet C: a column of measurements with gaps.
    w.text({2, 0, 0}, "Reading", {0, 7});
    w.numbers({2, 0, 1}, {1.5, 2.25, std::nullopt, -3.125, 1e6, 123456789.25, std::nullopt, 0});
    return w;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wg2-make-samples DIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    SampleWorkbook().writeFile(dir / "sample.wg2");
    std::printf("wrote %s\n", (dir / "sample.wg2").c_str());
    return 0;
}
