// Damaged files are never read as complete while delivering less than the intact file: for
// every kind of damage (a cut, a flipped bit, a record length that lies, junk inserted, a record
// removed or repeated) at many places of the samples and of fixture files, either the reading
// delivers every section with at least the cells and drawing items of the intact file, or the
// filter tells the host through HostAbort (or refuses the file at its opening).
//
// The places are sampled with a fixed stride, so that the test is the same on every run and
// stays fast under the sanitizers.
#include "convert_support.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using wg2::host::FileType;

// What a reading delivered, section by section: its name, the cells that hold something and
// the drawing items.
struct Delivered {
    struct Section {
        std::string name;
        size_t cells = 0;
        size_t items = 0;
    };
    std::vector<Section> sections;
    bool reported = false; // a HostAbort, or the file refused at its opening

    static bool IsCell(const std::string& l) {
        return l.rfind("num", 0) == 0 || l.rfind("int", 0) == 0 || l.rfind("text", 0) == 0;
    }
    static bool IsItem(const std::string& l) {
        for (const char* p : {"rect", "ellipse", "line", "poly", "points", "slice", "arctext"})
            if (l.rfind(p, 0) == 0) return true;
        return false;
    }
};

Delivered Summarise(const e2e::Reading& r) {
    Delivered d;
    d.reported = r.result.refused() || r.result.notOfForm;
    for (const auto& l : r.lines) {
        if (l.rfind("abort", 0) == 0) d.reported = true;
        if (l.rfind("kind", 0) == 0) d.sections.emplace_back();
        if (d.sections.empty()) continue;
        if (l.rfind("name ", 0) == 0) d.sections.back().name = l.substr(5);
        // Texts of drawings are items; "text al=" lines are cells.
        if (l.rfind("text al=", 0) == 0 || l.rfind("num", 0) == 0 || l.rfind("int", 0) == 0)
            ++d.sections.back().cells;
        else if (Delivered::IsItem(l) || l.rfind("text ", 0) == 0)
            ++d.sections.back().items;
    }
    return d;
}

// Empty when `got` holds every section of `whole` with at least as much in it.
std::string Loss(const Delivered& whole, const Delivered& got) {
    size_t j = 0;
    for (const auto& s : whole.sections) {
        while (j < got.sections.size() && got.sections[j].name != s.name) ++j;
        if (j == got.sections.size()) return "section " + s.name + " is missing";
        const auto& g = got.sections[j++];
        if (g.cells < s.cells)
            return s.name + ": " + std::to_string(g.cells) + " of " + std::to_string(s.cells) +
                   " cells";
        if (g.items < s.items)
            return s.name + ": " + std::to_string(g.items) + " of " + std::to_string(s.items) +
                   " drawing items";
    }
    return {};
}

// The record boundaries of a file, by its framing (type, 16-bit length, data).
std::vector<size_t> Records(const Bytes& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= b.size(); i += 4 + (b[i + 2] | b[i + 3] << 8)) at.push_back(i);
    return at;
}

size_t RecordLength(const Bytes& b, size_t at) {
    return 4 + static_cast<size_t>(b[at + 2] | b[at + 3] << 8);
}

// A record that holds content of its own: cells, a chart definition or its stream, a chart
// record.  Without it the file is a well-formed file that holds less, which no reading can
// tell; removing one is not damage that could be reported.
bool HoldsContent(const Bytes& b, size_t at) {
    const unsigned type = b[at] | b[at + 1] << 8;
    switch (type) {
    case 772:
    case 773:
    case 776:
    case 777:
    case 791:
    case 798:
    case 803:
    case 804:
        return true;
    default:
        return type >= 0x2000 && type != 0x20FF;
    }
}

// Every n-th of `count` places, n chosen so that about `most` are taken, and the last.
std::vector<size_t> Sampled(size_t count, size_t most) {
    std::vector<size_t> out;
    const size_t stride = count > most ? (count + most - 1) / most : 1;
    for (size_t i = 0; i < count; i += stride) out.push_back(i);
    if (count > 0 && out.back() != count - 1) out.push_back(count - 1);
    return out;
}

struct Variant {
    std::string what;
    Bytes bytes;
};

using Damager = std::function<std::vector<Variant>(const Bytes&)>;

const std::pair<const char*, Damager> kDamage[] = {
    {"cut",
     [](const Bytes& b) {
         std::vector<Variant> v;
         for (size_t n : Sampled(b.size(), 400))
             v.push_back({"cut at " + std::to_string(n), Bytes(b.begin(), b.begin() + long(n))});
         return v;
     }},
    {"bit flip",
     [](const Bytes& b) {
         std::vector<Variant> v;
         for (size_t i : Sampled(b.size(), 300)) {
             for (uint8_t mask : {uint8_t(0x80), uint8_t(1u << (i % 7))}) {
                 Bytes c = b;
                 c[i] ^= mask;
                 v.push_back({"byte " + std::to_string(i) + " ^ " + std::to_string(mask), c});
             }
         }
         return v;
     }},
    {"record length",
     [](const Bytes& b) {
         std::vector<Variant> v;
         for (size_t at : Records(b)) {
             const unsigned n = b[at + 2] | b[at + 3] << 8;
             for (unsigned wrong : {n + 1, n - 1, 0u, n | 0x8000u, 0xFFFFu, n + 7}) {
                 if ((wrong & 0xFFFF) == n) continue;
                 Bytes c = b;
                 c[at + 2] = static_cast<uint8_t>(wrong);
                 c[at + 3] = static_cast<uint8_t>(wrong >> 8);
                 v.push_back({"record at " + std::to_string(at) + " length " +
                                  std::to_string(wrong & 0xFFFF),
                              c});
             }
         }
         return v;
     }},
    {"junk inserted",
     [](const Bytes& b) {
         std::vector<Variant> v;
         const Bytes junk[] = {{0xFF, 0x7F, 0xFF, 0xFF, 1, 2, 3, 4, 5}, {0x41, 0x42, 0x43}};
         for (size_t at : Records(b)) {
             for (const Bytes& j : junk) {
                 Bytes c = b;
                 c.insert(c.begin() + long(at), j.begin(), j.end());
                 v.push_back(
                     {std::to_string(j.size()) + " junk bytes at " + std::to_string(at), c});
             }
         }
         return v;
     }},
    {"record removed",
     [](const Bytes& b) {
         std::vector<Variant> v;
         for (size_t at : Records(b)) {
             if (at + RecordLength(b, at) > b.size() || HoldsContent(b, at)) continue;
             Bytes c = b;
             c.erase(c.begin() + long(at), c.begin() + long(at + RecordLength(b, at)));
             v.push_back({"record at " + std::to_string(at) + " removed", c});
         }
         return v;
     }},
    {"record repeated",
     [](const Bytes& b) {
         std::vector<Variant> v;
         for (size_t at : Records(b)) {
             if (at + RecordLength(b, at) > b.size()) continue;
             Bytes c = b;
             c.insert(c.begin() + long(at), b.begin() + long(at),
                      b.begin() + long(at + RecordLength(b, at)));
             v.push_back({"record at " + std::to_string(at) + " repeated", c});
         }
         return v;
     }},
};

struct Subject {
    std::string name;
    Bytes bytes;
    FileType type;
};

Bytes Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

wg2fix::Worksheet Rich() {
    wg2fix::Worksheet w;
    w.formatGroup(0, {{}, {.code = 302}, {.code = 65533, .userFormatId = 2}, {.textAlign = 2}});
    w.userFormat({.id = 2, .pattern = {0x16, 0x18, 0x1A}});
    w.columnWidth(0, 0, 10000).sheetDefaultWidth(1, 7000);
    for (int sheet = 0; sheet < 3; ++sheet) {
        w.numbers({sheet, 0, 0}, {1, 2.5, std::nullopt, -7, 1e10, 3}, {0, 1});
        w.numberRun({sheet, 1, 1}, {wg2fix::RunEntry::packed(0x0033, 1),
                                    wg2fix::RunEntry::number(0.25, 0, {0, 2})});
        w.text({sheet, 2, 0}, std::string(140, 't'), {0, 3});
        w.formulaText({sheet, 2, 2}, "result");
        w.formula({sheet, 3, 1}, 42.0, {0, 2});
        w.blank({sheet, 3, 3});
    }
    return w;
}

std::vector<Subject> Subjects() {
    const std::filesystem::path examples = std::filesystem::path(WG2_SOURCE_DIR) / "examples";
    return {
        {"sample.wg2", Load(examples / "sample.wg2"), FileType::worksheet},
        {"sample-chart.wg2", Load(examples / "sample-chart.wg2"), FileType::chart},
        {"fixture", Rich().build(), FileType::worksheet},
    };
}

e2e::Reading ReadAs(const Bytes& bytes, FileType type) {
    wg2::host::ReadOptions o;
    o.type = type;
    return e2e::Read(bytes, o);
}

// The silent losses that remain, by file and kind of damage (none for a kind not named).  Each
// variant is a file that the reading cannot tell from a well-formed one that holds less or
// holds something else; no report of them could be sure never to fire on a well-formed file.
// Loss compares counts only (sections by name, cells that hold something, drawing items): a
// value changed in place is no loss, unless the change draws fewer items.
// - A record's type changed by a flipped bit: a cell record becomes one of a type the reading
//   does not know, which it passes over as it may among the cells, or one of another known
//   type (a run becomes a chart continuation); a chart record becomes one of a type the
//   chart reading does not know, which it skips as it may (sample-chart.wg2 bytes 14, 15, 63,
//   64, 232 to 234).
// - A value changed in place: a chart file's series values (its doubles, bytes 30 to 62 and 94
//   to 110) or plot settings (byte 246), which then draw fewer bars, lines or labels, and a
//   series number of 23 or more, which no chart holds and whose values are passed over as for
//   any such record (bytes 18, 67).
// - The text of a chart's range name changed (sample.wg2 bytes 220 to 352): the name is a
//   well-formed name of no chart, and the chart has one series fewer; a chart number changed
//   in its settings (byte 2222): the chart is another one, which has no names and no strings,
//   so it has no data and no section.  A stream record type changed inside a chart's records
//   (byte 1848) is skipped like any record the chart reading does not know.
// - A record length that lies, or junk before a record: the walk goes on out of step with
//   the records, inside the data of one, and what it reads there looks like records of types
//   the reading does not know (passed over among the cells, as the format lets them be), until
//   it falls back into step; or, before the charts, the searches for the groups run to the end
//   record without finding the 801, 802 or 783 record (sample.wg2 lengths at 58, 97, 996, 1226,
//   1247, 1508, 1760), which leaves the charts, the columns or the cells' start unmapped, as a
//   well-formed file without those groups is read.
// - A record removed: without the range names (at 97) the charts are well-formed charts
//   without data; without the 801 record (at 1000) the chart records are records of no group,
//   passed over as in a file without charts.
// A cut always tells.  These counts may only go down.
const std::map<std::pair<std::string, std::string>, size_t> kStillSilent = {
    {{"fixture", "bit flip"}, 13},         {{"fixture", "junk inserted"}, 3},
    {{"fixture", "record length"}, 5},     {{"sample-chart.wg2", "bit flip"}, 28},
    {{"sample.wg2", "bit flip"}, 25},      {{"sample.wg2", "junk inserted"}, 10},
    {{"sample.wg2", "record length"}, 11}, {{"sample.wg2", "record removed"}, 2},
};

TEST(DamageProperty, NoDamagedVariantIsReadAsCompleteWithLess) {
    for (const Subject& s : Subjects()) {
        ASSERT_FALSE(s.bytes.empty()) << s.name;
        const Delivered whole = Summarise(ReadAs(s.bytes, s.type));
        ASSERT_FALSE(whole.reported) << s.name << ": the intact file reports damage";
        ASSERT_FALSE(whole.sections.empty()) << s.name;
        for (const auto& [kind, damage] : kDamage) {
            size_t variants = 0, reported = 0, silentLosses = 0;
            for (const Variant& v : damage(s.bytes)) {
                ++variants;
                const Delivered got = Summarise(ReadAs(v.bytes, s.type));
                if (got.reported) {
                    ++reported;
                    continue;
                }
                const std::string loss = Loss(whole, got);
                if (!loss.empty()) ++silentLosses;
                if (!loss.empty() && std::getenv("WG2_DAMAGE_LIST"))
                    std::printf("%s, %s: %s\n", s.name.c_str(), v.what.c_str(), loss.c_str());
            }
            const auto known = kStillSilent.find({s.name, kind});
            EXPECT_LE(silentLosses, known == kStillSilent.end() ? 0 : known->second)
                << s.name << ", " << kind << ": of " << variants << " variants (" << reported
                << " reported)";
        }
    }
}

// A cell record whose length disagrees with what its type holds is reported, whatever the
// band: a text or string result whose own length is not the rest of the record, a formula too
// short for its value, a run whose entries do not end at the record's end or whose last entry
// is not on the run's last row.  The same cells well laid out report nothing.
TEST(DamageProperty, ACellRecordOfTheWrongLengthIsReported) {
    using wg2fix::Address;
    using wg2fix::ByteVector;
    using wg2fix::RunEntry;
    namespace rec = wg2fix::rec;
    const Address at{0, 1, 2};
    const auto resized = [](ByteVector data, int by, uint8_t fill = 0) {
        data.resize(size_t(long(data.size()) + by), fill);
        return data;
    };
    const auto framed = [](std::initializer_list<std::pair<uint16_t, ByteVector>> records) {
        ByteVector out;
        for (const auto& [type, data] : records) {
            const ByteVector r = wg2fix::record(type, data);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    };
    const wg2fix::NumberRun run{
        at, {RunEntry::packed(0x0014), RunEntry::empty(2), RunEntry::number(2.5)}, {}};
    wg2fix::NumberRun shortOfItsLastRow = run;
    shortOfItsLastRow.last = Address{0, 1, 9};
    ByteVector passingItsLastRow = wg2fix::numberRunData(run);
    passingItsLastRow[12] = uint8_t(passingItsLastRow[12] | 1 << 3); // a gap before the first
    const wg2fix::NumberRun withKindZero{at, {RunEntry::raw(0, 0, {}, {})}, {}};
    // Runs long enough to be walked four entries at a time where they are of one kind.
    wg2fix::NumberRun longRun{at, {}, {}};
    for (int i = 0; i < 11; ++i) longRun.entries.push_back(RunEntry::number(i + 0.5));
    wg2fix::NumberRun mixedRun = longRun;
    mixedRun.entries[5] = RunEntry::packed(0x0014);
    const ByteVector longRunData = wg2fix::numberRunData(longRun);
    ByteVector gapInALongRun = longRunData;
    gapInALongRun[12 + 15 * 6] = uint8_t(gapInALongRun[12 + 15 * 6] | 1 << 3); // 15-byte entries
    const ByteVector text = wg2fix::textData(at, "four");
    const ByteVector formula = wg2fix::formulaData({.at = at, .value = wg2fix::ext10(1.0)});
    const ByteVector marked =
        wg2fix::formulaData({.at = at, .value = wg2fix::stringResultMarker()});
    const ByteVector result = wg2fix::stringResultData(at, "four");
    const ByteVector runData = wg2fix::numberRunData(run);
    const struct {
        const char* what;
        ByteVector records;
        bool reported;
    } cases[] = {
        {"a text", framed({{rec::Text, text}}), false},
        {"an empty text", framed({{rec::Text, wg2fix::textData(at, "")}}), false},
        {"a text a byte longer", framed({{rec::Text, resized(text, 1)}}), true},
        {"a text a byte shorter", framed({{rec::Text, resized(text, -1)}}), true},
        {"a text without its length", framed({{rec::Text, resized(text, -9)}}), true},
        {"a formula", framed({{rec::Formula, formula}}), false},
        {"a formula with its code", framed({{rec::Formula, resized(formula, 5)}}), false},
        {"a formula short of its value", framed({{rec::Formula, resized(formula, -1)}}), true},
        {"a string result", framed({{rec::Formula, marked}, {rec::StringResult, result}}), false},
        {"a string result a byte longer",
         framed({{rec::Formula, marked}, {rec::StringResult, resized(result, 1)}}), true},
        {"a string result a byte shorter",
         framed({{rec::Formula, marked}, {rec::StringResult, resized(result, -1)}}), true},
        {"a run", framed({{rec::NumberRun, runData}}), false},
        {"a run with an entry of kind 0",
         framed({{rec::NumberRun, wg2fix::numberRunData(withKindZero)}}), false},
        {"a run a byte longer", framed({{rec::NumberRun, resized(runData, 1, 0x01)}}), true},
        {"a run a byte shorter", framed({{rec::NumberRun, resized(runData, -1)}}), true},
        {"a run whose entries pass its last row", framed({{rec::NumberRun, passingItsLastRow}}),
         true},
        {"a run whose entries end before its last row",
         framed({{rec::NumberRun, wg2fix::numberRunData(shortOfItsLastRow)}}), true},
        {"a long run", framed({{rec::NumberRun, longRunData}}), false},
        {"a long run with an entry of another kind",
         framed({{rec::NumberRun, wg2fix::numberRunData(mixedRun)}}), false},
        {"a long run with a gap its last row does not count",
         framed({{rec::NumberRun, gapInALongRun}}), true},
        {"a long run a byte shorter", framed({{rec::NumberRun, resized(longRunData, -1)}}), true},
    };
    for (const auto& c : cases) {
        wg2fix::Worksheet w;
        w.text({0, 0, 0}, "before").cell(at, c.records).text({0, 2, 0}, "after");
        const Bytes bytes = w.build();
        for (const auto& options : {wg2::host::ReadOptions{}, e2e::Band(3, 9)})
            EXPECT_EQ(Summarise(e2e::Read(bytes, options)).reported, c.reported) << c.what;
    }
}

// A worksheet with charts 7 and 12 drawn from its cells.
wg2fix::Worksheet ChartBook() {
    wg2fix::Worksheet w;
    w.text({0, 0, 1}, "North").text({0, 0, 2}, "South").numbers({0, 1, 1}, {12, 30});
    for (uint8_t chart : {7, 12}) {
        w.chartSettings({.chartNumber = chart, .chartType = 1});
        w.chartCategoryRange(chart, {0, 0, 1}, {0, 0, 2});
        w.chartSeriesRange(chart, 0, {0, 1, 1}, {0, 1, 2});
    }
    return w;
}

// The 802 record follows the chart records: a record of another type among them, before the
// 802, ends the walk of the charts early (the charts after it are not read), and is reported;
// a file without the 802 record loses no chart and reports nothing.
TEST(DamageProperty, ARecordAmongTheChartsIsReported) {
    using wg2fix::Group;
    std::vector<Group> twice801;
    for (Group g : wg2fix::Worksheet::defaultOrder()) {
        twice801.push_back(g);
        if (g == Group::ChartStart) twice801.push_back(g);
    }
    const struct {
        const char* what;
        std::function<void(wg2fix::Worksheet&)> change;
        bool reported;
    } cases[] = {
        {"intact", [](wg2fix::Worksheet&) {}, false},
        {"without the 802 record", [](wg2fix::Worksheet& w) { w.omit(Group::ChartEnd); }, false},
        {"a record of another type first",
         [](wg2fix::Worksheet& w) {
             w.insertAfter(Group::ChartStart, wg2fix::record(0x03A3, wg2fix::ByteVector{0, 0}));
         },
         true},
        {"the 801 record twice", [&](wg2fix::Worksheet& w) { w.order(twice801); }, true},
    };
    for (const auto& c : cases) {
        wg2fix::Worksheet w = ChartBook();
        c.change(w);
        const Delivered got = Summarise(e2e::Read(w.build()));
        EXPECT_EQ(got.reported, c.reported) << c.what;
        if (!c.reported) {
            EXPECT_EQ(got.sections.size(), 3u) << c.what;
        }
    }
}

// A chart drawn from the worksheet reports range names and ranges that are not laid out as
// they must be (where they are not, it draws less than the file meant): range-name entries
// that do not end at their record's end, a range record that does not hold whole entries, a
// range name of the chart that names no range the file holds, or a range whose start is
// after its end.  A name of no chart of the file names what it likes.
TEST(DamageProperty, AChartsRangeNamesAndRangesAreChecked) {
    using wg2fix::ByteVector;
    using wg2fix::Group;
    using W = wg2fix::Worksheet;
    const struct {
        const char* what;
        std::function<void(W&)> change;
        bool reported;
    } cases[] = {
        {"intact", [](W&) {}, false},
        {"a name of another chart without its range",
         [](W& w) { w.rangeName(wg2fix::chartRangeName(9, wg2fix::seriesRangeCode(0)), 900); },
         false},
        {"a series name whose range the file does not hold",
         [](W& w) { w.rangeName(wg2fix::chartRangeName(7, wg2fix::seriesRangeCode(1)), 900); },
         true},
        {"a series range whose start is after its end",
         [](W& w) {
             w.chartSeriesRange(7, 1, {0, 1, 2}, {0, 1, 1});
         },
         true},
        {"a range record with a part of an entry",
         [](W& w) { w.insertAfter(Group::Ranges, wg2fix::record(775, ByteVector(27, 0))); }, true},
        {"a range-name entry that runs past its record",
         [](W& w) {
             w.insertAfter(Group::RangeNames,
                           wg2fix::record(778, ByteVector{1, 1, 0, 1, 0, 4, 0, 0, 0, 9, 0}));
         },
         true},
        {"a range-name record with bytes after its entries",
         [](W& w) {
             w.insertAfter(Group::RangeNames, wg2fix::record(778, ByteVector{1, 1, 0}));
         },
         true},
    };
    for (const auto& c : cases) {
        W w = ChartBook();
        c.change(w);
        EXPECT_EQ(Summarise(e2e::Read(w.build())).reported, c.reported) << c.what;
    }
}

// A series-data record holds its count of values and nothing after them: a count that
// disagrees with the record's length is reported, in a chart file and in a worksheet's chart.
TEST(DamageProperty, ASeriesCountThatDisagreesWithItsRecordIsReported) {
    using wg2fix::ByteVector;
    // Series 0, count n, first point 0, then the values.
    const auto seriesData = [](int16_t count, size_t values) {
        ByteVector d{0, uint8_t(count), uint8_t(uint16_t(count) >> 8), 0, 0};
        d.resize(5 + 8 * values, 0x3F);
        return d;
    };
    const struct {
        const char* what;
        ByteVector data;
        bool reported;
    } cases[] = {
        {"as many values as counted", seriesData(3, 3), false},
        {"no values", seriesData(0, 0), false},
        {"fewer values counted than held", seriesData(2, 3), true},
        {"a negative count", seriesData(-1, 3), true},
        {"more values counted than held", seriesData(4, 3), true},
    };
    for (const auto& c : cases) {
        wg2fix::ChartRecords records;
        records.chartType(2).record(0x2009, c.data).seriesData(1, {1, 2, 3});
        EXPECT_EQ(Summarise(ReadAs(wg2fix::ChartFile(records).build(), FileType::chart)).reported,
                  c.reported)
            << c.what;
        wg2fix::Worksheet w;
        w.text({0, 0, 0}, "x").chartSettings({.chartNumber = 3}).chartStream(3, records);
        EXPECT_EQ(Summarise(e2e::Read(w.build())).reported, c.reported) << c.what << ", worksheet";
    }
}

// A sheet's cells as a reading delivered them, section by section: each cell one string (a
// text with its further pieces), and whether the section reported damage.
struct SheetCells {
    std::vector<std::string> cells;
    bool damaged = false;
};

std::vector<SheetCells> CellsBySection(const e2e::Reading& r) {
    std::vector<SheetCells> out;
    for (const auto& l : r.lines) {
        if (l.rfind("kind", 0) == 0) out.emplace_back();
        if (out.empty()) continue;
        if (l.rfind("abort", 0) == 0) out.back().damaged = true;
        if (l.rfind("more ", 0) == 0 && !out.back().cells.empty())
            out.back().cells.back() += l;
        else if (l == "empty" || l.rfind("num", 0) == 0 || l.rfind("int", 0) == 0 ||
                 l.rfind("text al=", 0) == 0)
            out.back().cells.push_back(l);
    }
    return out;
}

// A band is a view of the sheet: under rows 5 to 20 every sheet delivers, column by column,
// exactly the cells of those rows of a reading of rows 0 to 63, and the same sections report
// damage, for the intact files and their cut and mislengthed variants.
TEST(DamageProperty, ABandDeliversTheRowsOfTheWholeReading) {
    constexpr int kWholeRows = 64, kFirst = 5, kLast = 20, kRows = kLast - kFirst + 1;
    for (const Subject& s : Subjects()) {
        if (s.type != FileType::worksheet) continue;
        std::vector<Variant> variants{{"intact", s.bytes}};
        for (const char* kind : {"cut", "record length"})
            for (const auto& [name, damage] : kDamage)
                if (std::string(name) == kind) {
                    auto more = damage(s.bytes);
                    for (size_t i : Sampled(more.size(), 60)) variants.push_back(more[i]);
                }
        for (const Variant& v : variants) {
            const auto whole = CellsBySection(e2e::Read(v.bytes, e2e::Band(0, kWholeRows - 1)));
            const auto part = CellsBySection(e2e::Read(v.bytes, e2e::Band(kFirst, kLast)));
            ASSERT_EQ(whole.size(), part.size()) << s.name << ", " << v.what;
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(whole[i].damaged, part[i].damaged) << s.name << ", " << v.what;
                const size_t columns = whole[i].cells.size() / kWholeRows;
                ASSERT_EQ(part[i].cells.size(), columns * kRows) << s.name << ", " << v.what;
                for (size_t c = 0; c < columns; ++c)
                    for (int r = kFirst; r <= kLast; ++r)
                        EXPECT_EQ(part[i].cells[c * kRows + size_t(r - kFirst)],
                                  whole[i].cells[c * kWholeRows + size_t(r)])
                            << s.name << ", " << v.what << ": column " << c << ", row " << r;
            }
        }
    }
}

// Bands far down a sheet's columns are found through the row index the walk of the sheet
// fills, not by walking each column from its start: they too deliver exactly the rows of a
// reading from row 0, whatever the damage. The sheet has string results on the index's rows,
// runs across them and sparse columns; its first columns hold one cell each, far below the
// others, whose keys nearly fill the index, so that it is made coarser inside the column of
// texts after them.
TEST(DamageProperty, ABandFarDownDeliversTheRowsOfTheWholeReading) {
    constexpr int kRows = 1300, kFar = 22850;
    wg2fix::Worksheet w;
    w.formatGroup(0, {{}, {.code = 302}});
    for (int c = 0; c < 5; ++c) w.text({0, c, kFar}, "far");
    for (int r = 0; r < kRows; ++r) {
        if (r % 64 == 0 || r % 64 == 63)
            w.formulaText({0, 5, r}, "at " + std::to_string(r));
        else
            w.text({0, 5, r}, "t" + std::to_string(r));
    }
    std::vector<std::optional<double>> run(kRows);
    for (int r = 0; r < kRows; ++r)
        if (r % 37 != 0) run[size_t(r)] = r * 0.5;
    w.numbers({0, 6, 0}, run, {0, 1});
    for (int r : {63, 64, 65, 127, 128, 500, 1023, 1024}) w.formula({0, 7, r}, r, {0, 1});
    for (int first = 0; first < kRows; first += 61)
        w.numbers({0, 8, first}, std::vector<std::optional<double>>(40, first));
    const Bytes book = w.build();

    std::vector<Variant> variants{{"intact", book}};
    for (const auto& [name, damage] : kDamage) {
        auto more = damage(book);
        for (size_t i : Sampled(more.size(), 25)) variants.push_back(more[i]);
    }
    const std::pair<int16_t, int16_t> bands[] = {{60, 70},   {120, 140},   {128, 140},  {500, 530},
                                                 {896, 960}, {1020, 1099}, {1030, 1299}};
    for (const Variant& v : variants) {
        const auto whole = CellsBySection(e2e::Read(v.bytes, e2e::Band(0, kRows - 1)));
        for (const auto& [first, last] : bands) {
            const auto part = CellsBySection(e2e::Read(v.bytes, e2e::Band(first, last)));
            ASSERT_EQ(whole.size(), part.size()) << v.what;
            const size_t rows = size_t(last - first + 1);
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(whole[i].damaged, part[i].damaged) << v.what;
                const size_t columns = whole[i].cells.size() / kRows;
                ASSERT_EQ(part[i].cells.size(), columns * rows) << v.what;
                for (size_t c = 0; c < columns; ++c)
                    for (int r = first; r <= last; ++r)
                        ASSERT_EQ(part[i].cells[c * rows + size_t(r - first)],
                                  whole[i].cells[c * kRows + size_t(r)])
                            << v.what << ": band " << first << " to " << last << ", column " << c
                            << ", row " << r;
            }
        }
    }
    // The cells far below the others, by a band of their own.
    const auto far = CellsBySection(e2e::Read(book, e2e::Band(kFar - 1, kFar)));
    ASSERT_EQ(far.size(), 1u);
    ASSERT_EQ(far[0].cells.size(), 18u);
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(far[0].cells[c * 2], "empty");
        EXPECT_NE(far[0].cells[c * 2 + 1].find("'far'"), std::string::npos)
            << far[0].cells[c * 2 + 1];
    }
}

// Through the program as a user runs it, every kind of report is a partial conversion (exit
// 4) that says what happened: a flipped bit that makes the worksheet information's length run
// past the data (the intact file has 4 sheets, 80 cells and 6 charts; without the report it
// read as one empty sheet, complete), cells out of order, and cells that end without an end
// record.
TEST(DamageProperty, TheProgramSaysPartial) {
    using convert_test::Folder;
    using convert_test::Wg2;
    Folder dir;
    Bytes flipped = Load(std::filesystem::path(WG2_SOURCE_DIR) / "examples" / "sample.wg2");
    ASSERT_GT(flipped.size(), 61u);
    flipped[61] |= 0x80;
    wg2fix::Worksheet unordered;
    unordered.rawCellOrder().text({0, 1, 0}, "b").text({0, 0, 0}, "a");
    wg2fix::Worksheet unended;
    unended.text({0, 0, 0}, "a").omit(wg2fix::Group::Formats).omit(wg2fix::Group::End);
    const std::pair<Bytes, const char*> files[] = {
        {flipped, "the data ended early"},
        {unordered.build(), "a record is malformed"},
        {unended.build(), "the data ended early"},
    };
    for (const auto& [bytes, says] : files) {
        std::ofstream(dir / "damaged.wg2", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        for (const char* command :
             {"convert damaged.wg2 -f csv -o out.csv", "convert damaged.wg2 -f json -o out.json",
              "convert damaged.wg2 -f html -o out.html", "info damaged.wg2"}) {
            const auto r = Wg2(command, dir.path());
            EXPECT_EQ(r.status, 4) << command << ": " << r.err;
            const bool named = r.err.find("damaged.wg2: truncated (") != std::string::npos ||
                               r.err.find("damaged.wg2: damaged (") != std::string::npos;
            EXPECT_TRUE(named) << command << ": " << r.err;
            EXPECT_NE(r.err.find(says), std::string::npos) << command << ": " << r.err;
        }
    }
}

// A worksheet cut inside its header: nothing of it can be read, and it is cut short (not
// password-protected): exit 1, in convert and info alike.
TEST(DamageProperty, CutInsideTheHeaderIsTruncated) {
    using convert_test::Folder;
    using convert_test::Wg2;
    Folder dir;
    const Bytes whole = Load(std::filesystem::path(WG2_SOURCE_DIR) / "examples" / "sample.wg2");
    for (size_t size : {4, 30, 57}) {
        std::ofstream(dir / "cut.wg2", std::ios::binary)
            .write(reinterpret_cast<const char*>(whole.data()), long(size));
        for (const char* command : {"convert cut.wg2 -f csv -o out.csv", "info cut.wg2"}) {
            const auto r = Wg2(command, dir.path());
            EXPECT_EQ(r.status, 1) << command << " " << size << ": " << r.err;
            EXPECT_NE(r.err.find("cut.wg2: truncated (the data ended inside the file's header); "
                                 "nothing of it could be read"),
                      std::string::npos)
                << command << " " << size << ": " << r.err;
            EXPECT_EQ(r.err.find("password"), std::string::npos) << r.err;
        }
    }
}

} // namespace
