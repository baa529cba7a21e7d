// Reading with stops, with and without the checkpoint written back, delivers exactly what a
// straight reading delivers.
#include "harness.h"

#include <gtest/gtest.h>

namespace {

using wg2fix::Address;
using wg2fix::RunEntry;
using wg2fix::Worksheet;

std::vector<std::vector<uint8_t>> Workbooks() {
    std::vector<std::vector<uint8_t>> books;
    {
        Worksheet w;
        w.formatGroup(0, {{}, {.code = 302, .valueAlign = 4}, {.code = 601}, {.textAlign = 3}});
        for (int sheet = 0; sheet < 3; ++sheet) {
            // Addresses run sheet, column, row, and a list goes down its column: these seven
            // values take rows 0 to 6 of column 0, reaching past the end of the band 1 to 4 used
            // below.
            w.numbers({sheet, 0, 0}, {1, 2.5, std::nullopt, -7, 1e10, std::nullopt, 3}, {0, 1});
            w.numberRun({sheet, 1, 1},
                        {RunEntry::packed(0x0033, 1), RunEntry::number(0.25, 0, {0, 2}),
                         RunEntry::empty(3), RunEntry::packed(0x0014)});
            // The letter changes with the sheet (a, b, c), so a sheet delivered twice or out of
            // order shows up in the comparison.
            w.text({sheet, 2, 0}, std::string(300, static_cast<char>('a' + sheet)), {0, 3});
            w.formulaText({sheet, 2, 3}, "result");
            w.formula({sheet, 2, 4}, 42.0, {0, 1});
            w.blank({sheet, 4, 2});
        }
        books.push_back(w.build());
    }
    {
        // Sparse: columns without cells between columns with cells, a sheet without cells
        // between sheets with cells, and cells far below the others.
        Worksheet w;
        w.text({0, 0, 5}, "x").text({0, 7, 0}, "y").numbers({0, 7, 40}, {9, 8});
        // Sheet 1 gets no cells; these ten values take rows 2 to 11 of column 3.
        w.numbers({2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        books.push_back(w.build());
    }
    return books;
}

TEST(Resume, EveryStopPatternDeliversTheStraightReading) {
    for (const auto& book : Workbooks()) {
        for (auto band :
             {std::optional<wg2::host::RowBand>{}, std::optional<wg2::host::RowBand>{{1, 4}}}) {
            wg2::host::ReadOptions straight;
            straight.band = band;
            // content() drops the lines that vary with the number of read calls, so readings with
            // different stops can be compared line by line.
            auto expected = e2e::Read(book, straight).content();
            // Two empty readings would compare equal too, so the straight one must have delivered
            // something.
            ASSERT_GT(expected.size(), 10u);
            for (uint32_t every : {1u, 2u, 7u}) {
                for (bool checkpoint : {false, true}) {
                    // The copy keeps the band, so both readings ask for the same rows.
                    wg2::host::ReadOptions o = straight;
                    o.stopEvery = every;
                    o.checkpoint = checkpoint;
                    auto r = e2e::Read(book, o);
                    // Without a stop, the comparison below would prove nothing about resuming.
                    EXPECT_GT(r.result.stops, 0u);
                    EXPECT_EQ(r.content(), expected)
                        << "every " << every << (checkpoint ? " with" : " without")
                        << " checkpoints, band " << (band ? band->first : -1);
                }
            }
        }
    }
}

} // namespace
