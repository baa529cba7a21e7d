// The driver and the trace against the stand-in module of fake_filter.cpp.
#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/client/module.hpp"
#include "host/client/trace_sink.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace wg2::host {
namespace {

using nlohmann::json;

// Modes of the stand-in module.
enum FakeMode {
    // The values have to equal those of Mode in fake_filter.cpp, because a mode crosses into the
    // module as a plain int through FakeSetMode and no compiler checks that the two lists agree.
    kSheet = 0,
    kChart = 1,
    kRefuse = 2,
    kIdle = 3,
    kEndless = 4,
    kNoProc = 5,
    kBareSteps = 6,
    kSections = 7,
};

// The module is loaded at first use and kept until the process ends, so the tests share one copy
// of it and of its globals: the mode, the count of live objects and the count of seeks.
const Module& fakeModule() {
    static const Module module(WG2_FAKE_FILTER);
    return module;
}

// Fn has to match the signature of the extern "C" function exactly, since the cast cannot be
// checked and a mismatch would be undefined behaviour. A missing export ends in an exception here
// instead of a call through a null pointer.
template <class Fn> Fn fakeFunction(const char* name) {
    auto* f = reinterpret_cast<Fn>(fakeModule().symbol(name));
    if (f == nullptr) throw std::runtime_error(std::string("fake filter lacks ") + name);
    return f;
}

// FakeSetMode also sets the module's seek count back to 0, so choosing a mode marks the start of a
// new measurement for seeksToStart().
void setMode(int mode) {
    fakeFunction<void (*)(int)>("FakeSetMode")(mode);
}
// Counts instance records and character files not yet released. Unlike the seek count it is not
// reset by setMode(), so a leak would also show in later checks in the same process.
int liveObjects() {
    return fakeFunction<int (*)()>("FakeLive")();
}
// Counts VwStreamSeek calls to offset 0 since the last setMode(). As fakeTell reports offset 0, a
// return to a remembered position appears here.
int seeksToStart() {
    return fakeFunction<int (*)()>("FakeSeeks")();
}

// A worksheet whose first record body, "hi", the stand-in shows as its text cell.
const std::vector<std::uint8_t> kDocument = {0x00, 0x01, 0x02, 0x00, 'h', 'i'};

// One reading seen from both sides: the trace parsed line by line, and what Driver::run returned.
struct Traced {
    std::vector<json> lines;
    ReadResult result;
};

Traced trace(int mode, ReadOptions options = {}) {
    setMode(mode);
    std::ostringstream out;
    TraceSink sink(out);
    auto file = openMemoryFile(kDocument);
    Traced traced;
    traced.result = Driver(fakeModule(), sink, options).run(*file);
    std::istringstream in(out.str());
    // Each trace line must be a complete JSON value, otherwise parse() throws and the test fails.
    for (std::string line; std::getline(in, line);) traced.lines.push_back(json::parse(line));
    // The temporary Driver is gone by now. EXPECT is needed here because the ASSERT macros cannot
    // be used in a function that returns a value.
    EXPECT_EQ(liveObjects(), 0);
    return traced;
}

// The lines that carry content: no host lines, breaks, queries, nor the font attribute that
// begins each read call of a drawing.
std::vector<json> content(const std::vector<json>& lines) {
    std::vector<json> kept;
    for (const json& line : lines) {
        // The contains() test must come first: operator[] on a const json object must not be asked
        // for a missing key, and host lines have no "fn".
        if (!line.contains("fn") || line["fn"] == "HostBreak" || line["fn"] == "HostQuery")
            continue;
        // readDrawing sends the font once per read call, so the number of these lines depends on
        // how often the reading was stopped and would spoil comparisons.
        if (line["fn"] == "HostDrawAttr" && line["code"] == ATTR_FONT) continue;
        kept.push_back(line);
    }
    return kept;
}

// value() falls back to the default where a line lacks the key, so fn lines and host lines can be
// mixed in the input. The result is a std::string, which compares by content with name.
int count(const std::vector<json>& lines, const char* key, const char* name) {
    int n = 0;
    for (const json& line : lines) n += line.value(key, "") == name ? 1 : 0;
    return n;
}

class DriverTest : public ::testing::Test {
protected:
    // The mode lives in the shared module and would otherwise carry over into the next test.
    void TearDown() override { setMode(kSheet); }
};

TEST_F(DriverTest, TracesOneSheetInCallOrder) {
    const Traced traced = trace(kSheet);
    // Both sides are compared as parsed JSON, so the order of members and the spacing do not
    // matter, while the order of the lines does. The number cell's value is the ten bytes that
    // deliverCell fills: seven zeros, then 80 FF 3F, which is 1.0.
    const char* expected[] = {
        R"({"host":"VwStreamOpen","filterId":1430,"result":0})",
        R"({"host":"VwStreamSection"})",
        R"({"fn":"HostSectionKind","kind":1})",
        R"({"fn":"HostSectionName","name":"A"})",
        R"({"fn":"HostDateBase","base":2415019,"second":0})",
        R"({"fn":"HostColumnsBegin"})",
        R"({"fn":"HostColumnInfo","recordSize":48,"width":9,"name":"A"})",
        R"({"fn":"HostColumnsEnd"})",
        R"({"fn":"HostSheetInfo","recordSize":16,"rows":2,"third":1})",
        R"({"host":"VwStreamRead"})",
        R"({"fn":"HostQuery","query":1,"firstRow":0,"lastRow":1})",
        (R"({"fn":"HostDataCell","recordSize":32,"valueKind":6,"formatKind":0,"formatFlags":0,)"
         R"("formatDetail":0,"alignment":0,"attributes":0,"value":"0000000000000080ff3f",)"
         R"("number":1})"),
        R"({"fn":"HostBreak","code":4,"answer":0})",
        (R"({"fn":"HostTextCell","recordSize":6,"alignment":1,"attributes":0,"length":2,)"
         R"("text":"hi","more":0})"),
        R"({"fn":"HostBreak","code":4,"answer":0})",
        R"({"fn":"HostBreak","code":2,"answer":0})",
    };
    // A wrong count ends the test here, which keeps the index in the loop below within
    // traced.lines.
    ASSERT_EQ(traced.lines.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(traced.lines[i], json::parse(expected[i])) << "line " << i;
    }
    EXPECT_FALSE(traced.result.refused());
    EXPECT_EQ(traced.result.sections, 1u);
    EXPECT_EQ(traced.result.readCalls, 1u);
}

TEST_F(DriverTest, AFixedBandIsAnswered) {
    ReadOptions options;
    options.band = RowBand{0, 3};
    const Traced traced = trace(kSheet, options);
    EXPECT_EQ(count(traced.lines, "fn", "HostDataCell"), 3); // number and two empty cells
    for (const json& line : traced.lines) {
        if (line.value("fn", "") == "HostQuery") {
            EXPECT_EQ(line["lastRow"], 3);
        }
    }
}

// A repeated section starts again from just after its VwStreamSection: it asks its band again
// and delivers its cells again, and the reading ends with its last repetition.
TEST_F(DriverTest, ARepeatedSectionIsReadAgainWithItsNewBand) {
    std::vector<RowBand> bands = {{0, 1}, {0, 3}};
    std::size_t at = 0;
    ReadOptions options;
    // The chooser and again() share the index at by reference: again() moves it on, and the next
    // query then gets the next band.
    options.bandChooser = [&](std::optional<std::uint32_t>) { return bands[at]; };
    // After the first reading at becomes 1 and the section is repeated; after the second it
    // becomes 2 and again() returns false. From then on bands[at] would be out of range, so no
    // band may be asked for after a refusal.
    options.repeat = ReadOptions::Repeat{0, [&] { return ++at < bands.size(); }, {}};
    const int seeksBefore = seeksToStart();
    const Traced traced = trace(kSheet, options);
    // The repetition starts after the announcement, so VwStreamSection is called once although the
    // cells come twice.
    EXPECT_EQ(count(traced.lines, "host", "VwStreamSection"), 1);
    std::vector<int> lastRows;
    for (const json& line : traced.lines) {
        if (line.value("fn", "") == "HostQuery") lastRows.push_back(line["lastRow"]);
    }
    EXPECT_EQ(lastRows, (std::vector<int>{1, 3}));
    // The band 0 to 1 holds one data cell, the number; the band 0 to 3 holds three, the number and
    // two empty cells. The text cell of each reading is not counted here.
    EXPECT_EQ(count(traced.lines, "fn", "HostDataCell"), 1 + 3);
    EXPECT_EQ(seeksToStart() - seeksBefore, 1);
    EXPECT_EQ(traced.result.sections, 1u);
}

// The handover of a repeated section: the stop after every every()-th position is taken and
// its save data handed out; before each read call resume() may put other save data in its place,
// and without it the stop's own is written back, so that nothing is skipped.
TEST_F(DriverTest, AHandoverStopsAtItsPositionsAndWritesBackWhatItIsGiven) {
    // An uninterrupted reading of the same band is the measure for the cases below. Only content()
    // can be compared, since every stop adds a read call with its own query and changes the answer
    // of a break.
    const auto straight = content(trace(kSheet,
                                        [] {
                                            ReadOptions o;
                                            o.band = RowBand{0, 3};
                                            return o;
                                        }())
                                      .lines);
    // taken lists the positions at which a stop is expected, counted in cells delivered, and
    // textCells tells how often row 1 arrives.
    struct Case {
        std::uint64_t every;
        bool giveBack; // at the stop after the second position, give back the first one's
        std::vector<std::uint64_t> taken;
        int textCells;
    };
    // In the last case the stop at position 2 follows the text cell of row 1. Giving back the
    // first save sets cur to 0 again, so the next read call delivers row 1 once more as position
    // 3, and rows 2 and 3 follow as positions 4 and 5. With every at 3 only the third of four
    // positions is a stop, and with 0 there is none.
    const Case cases[] = {
        {1, false, {1, 2, 3, 4}, 1}, {2, false, {2, 4}, 1},         {3, false, {3}, 1},
        {0, false, {}, 1},           {1, true, {1, 2, 3, 4, 5}, 2}, // the text cell (the second
                                                                    // position) comes again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("every " + std::to_string(c.every) + (c.giveBack ? ", given back" : ""));
        std::vector<std::uint64_t> taken, resumed;
        std::vector<std::vector<std::uint8_t>> saves;
        bool givenBack = false;
        ReadOptions options;
        options.band = RowBand{0, 3};
        // (Assigned, not emplaced: GCC 12 with the sanitizers takes the emplace of an empty
        // optional for the destruction of an uninitialised one.)
        options.repeat = ReadOptions::Repeat{};
        options.repeat->again = [] { return false; }; // the section read once
        ReadOptions::Handover handover;
        handover.every = [&] { return c.every; };
        handover.taken = [&](std::uint64_t cells, std::span<const std::uint8_t> save) {
            EXPECT_EQ(save.size(), std::size_t{VW_SAVE_DATA_SIZE});
            taken.push_back(cells);
            // The bytes are copied because a span owns nothing and resume() needs them in a later
            // call.
            saves.emplace_back(save.begin(), save.end());
        };
        // Returning true means that save has been overwritten and is to be used; returning false
        // leaves the stop's own data in force.
        handover.resume = [&](std::uint64_t cells, std::span<std::uint8_t> save) {
            resumed.push_back(cells);
            // By position 2 taken() has run twice, so saves[0] exists. The count of positions goes
            // on to 3 after the state is put back, and givenBack keeps the exchange to a single
            // time.
            if (!c.giveBack || givenBack || cells != 2) return false;
            givenBack = true;
            std::copy(saves[0].begin(), saves[0].end(), save.begin());
            return true;
        };
        options.handover = handover;
        const Traced traced = trace(kSheet, options);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(traced.result.stops, c.taken.size());
        // resume() is asked before every read call, with the positions delivered so far.
        std::vector<std::uint64_t> calls = {0};
        // The first read call happens with 0 cells delivered, and each stop leads to one more.
        // That holds for a stop after the last cell too: the following call delivers nothing and
        // only ends the section.
        calls.insert(calls.end(), c.taken.begin(), c.taken.end());
        EXPECT_EQ(resumed, calls);
        // Each stop is followed by one return to the file position before reading goes on. The
        // count can be taken as it is because trace() has just reset it through setMode().
        EXPECT_EQ(seeksToStart(), static_cast<int>(c.taken.size()));
        EXPECT_EQ(count(traced.lines, "fn", "HostTextCell"), c.textCells);
        // With a save given back the text cell appears twice, so the content differs from the
        // straight reading on purpose.
        if (!c.giveBack) {
            EXPECT_EQ(content(traced.lines), straight);
        }
        // A handover is no checkpoint: the section data stays as it is.
        EXPECT_EQ(count(traced.lines, "host", "restore"), 0);
    }
}

// The positions count from 0 again, and every() is asked again, each time the section is read
// again.
TEST_F(DriverTest, AHandoverStartsAgainWithEachRepetition) {
    std::vector<RowBand> bands = {{0, 1}, {0, 3}};
    std::size_t at = 0;
    std::vector<std::uint64_t> taken;
    ReadOptions options;
    options.bandChooser = [&](std::optional<std::uint32_t>) { return bands[at]; };
    options.repeat = ReadOptions::Repeat{0, [&] { return ++at < bands.size(); }, {}};
    ReadOptions::Handover handover;
    // The band 0 to 1 gives 2 and the band 0 to 3 gives 4, so each reading stops once, after its
    // last position. The 1u keeps the sum unsigned, as the braces would reject a signed value that
    // is not a constant.
    handover.every = [&] { return std::uint64_t{bands[at].last + 1u}; };
    handover.taken = [&](std::uint64_t cells, std::span<const std::uint8_t>) {
        taken.push_back(cells);
    };
    options.handover = handover;
    const Traced traced = trace(kSheet, options);
    EXPECT_EQ(taken, (std::vector<std::uint64_t>{2, 4}));
    EXPECT_EQ(count(traced.lines, "fn", "HostDataCell") + count(traced.lines, "fn", "HostTextCell"),
              2 + 4);
}

TEST_F(DriverTest, ReadsEverySectionUntilTheDocumentEnds) {
    const Traced traced = trace(kChart);
    EXPECT_EQ(count(traced.lines, "host", "VwStreamSection"), 2);
    EXPECT_EQ(traced.result.sections, 2u);
    const json last = traced.lines.back();
    EXPECT_EQ(last["fn"], "HostBreak");
    EXPECT_EQ(last["code"], 2);
    const auto lines = content(traced.lines);
    const char* items[] = {
        R"({"fn":"HostDrawItem","code":777,"size":8,"box":[0,100,200,0]})",
        R"({"fn":"HostDrawItem","code":786,"size":10,"x":10,"y":20,"textAlign":0,"text":"ok"})",
        R"({"fn":"HostDrawItem","code":787,"size":8,"points":[[1,2],[3,4]]})",
    };
    // Needed before the subtraction in the loop, which is unsigned and would wrap if there were
    // fewer lines than items. The items are matched from the end because the sheet's lines and the
    // drawing header come before them.
    ASSERT_GE(lines.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(lines[lines.size() - std::size(items) + i], json::parse(items[i]));
    }
}

TEST_F(DriverTest, StopsAndCheckpointsDeliverTheSameContent) {
    for (const int mode : {kSheet, kChart}) {
        // The reading without stops tells how many stops can be offered: two cell breaks in sheet
        // mode, and three drawing steps more in chart mode, which makes five.
        const auto straight = trace(mode).lines;
        int offered = 0; // breaks of code 4 and 10
        for (const json& line : straight) {
            offered +=
                line.value("fn", "") == "HostBreak" && line["code"] != 2 && line["code"] != 3;
        }
        for (const int every : {1, 2, 3}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", every " + std::to_string(every));
            ReadOptions options;
            options.stopEvery = static_cast<std::uint32_t>(every);
            options.checkpoint = true;
            const Traced traced = trace(mode, options);
            EXPECT_EQ(content(traced.lines), content(straight));

            const int stops = count(traced.lines, "host", "checkpoint");
            // The division rounds down: with five breaks offered, every 1 gives five stops, every
            // 2 gives two and every 3 gives one.
            EXPECT_EQ(stops, offered / every);
            EXPECT_EQ(static_cast<std::uint64_t>(stops), traced.result.stops);
            // Every stop is restored before the next read call.
            const int restores = count(traced.lines, "host", "restore");
            EXPECT_EQ(restores, stops);
            EXPECT_EQ(restores, seeksToStart());
            // Each section needs one read call and each restore one more. Chart mode stopped at
            // every break therefore makes 5 + 2 = 7 calls.
            EXPECT_EQ(count(traced.lines, "host", "VwStreamRead"),
                      restores + static_cast<int>(traced.result.sections));
        }
    }
}

TEST_F(DriverTest, CheckpointLinesFollowTheirStoppingBreak) {
    ReadOptions options;
    options.stopEvery = 1;
    options.checkpoint = true;
    const auto lines = trace(kSheet, options).lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].value("host", "") == "checkpoint") {
            // Without this check i - 1 would wrap around for a checkpoint on the first line.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(lines[i - 1]["fn"], "HostBreak");
            EXPECT_EQ(lines[i - 1]["answer"], 1);
            // The two lines after a checkpoint are there even when the stop follows the last cell,
            // because another read call is still needed to bring the closing break 2.
            EXPECT_EQ(lines[i + 1]["host"], "restore");
            EXPECT_EQ(lines[i + 2]["host"], "VwStreamRead");
        }
    }
}

TEST_F(DriverTest, StoppingWithoutRestoringReadsOnFromTheFilterState) {
    // The stand-in, like the real filter, moves on one position at every read call.
    ReadOptions options;
    options.stopEvery = 1;
    const Traced traced = trace(kSheet, options);
    // After the stop at row 0 fakeRead moves cur to 1, and the next read call moves it to 2, which
    // is past the last row. Row 1, the text cell, is never delivered.
    EXPECT_EQ(count(traced.lines, "fn", "HostTextCell"), 0);
    EXPECT_EQ(count(traced.lines, "host", "restore"), 0);
    EXPECT_EQ(seeksToStart(), 0);
}

TEST_F(DriverTest, ARefusedFileEndsAfterTheOpenLine) {
    const Traced traced = trace(kRefuse);
    EXPECT_TRUE(traced.result.refused());
    EXPECT_EQ(traced.result.openResult, VW_PROTECTED);
    // After a refusal neither VwStreamSection nor any routine of the host may be called, so the
    // open line stands alone.
    ASSERT_EQ(traced.lines.size(), 1u);
    EXPECT_EQ(traced.lines[0],
              json::parse(R"({"host":"VwStreamOpen","filterId":1430,"result":-4})"));
}

TEST_F(DriverTest, TheChartFilterIdIsPassed) {
    ReadOptions options;
    options.type = FileType::chart;
    const Traced traced = trace(kSheet, options);
    EXPECT_EQ(traced.lines[0]["filterId"], VW_FILTER_CHART);
    // The section kind depends on the filter id that fakeOpen received, so kind 6 shows that the
    // id reached the module and not just the trace. The first two lines are those for opening and
    // for the section.
    EXPECT_EQ(traced.lines[2], json::parse(R"({"fn":"HostSectionKind","kind":6})"));
}

TEST_F(DriverTest, AFilterThatNeverEndsIsAnErrorAndReleasesEverything) {
    // The modes run on in different ways. kIdle returns from every read call without calling the
    // host, so counting host calls alone would not end it. kEndless stays inside one read call
    // until a stop is answered, so counting read calls alone would not either. kBareSteps needs
    // the chart type, because only a drawing section reaches readDrawing.
    const std::pair<int, FileType> cases[] = {
        {kIdle, FileType::worksheet},
        {kEndless, FileType::worksheet},
        {kBareSteps, FileType::chart},
    };
    ReadOptions options;
    // Small limits keep the endless readings short.
    options.limits = Limits{50, 10000};
    for (const auto& [mode, type] : cases) {
        for (const std::uint32_t every : {0u, 1u, 7u}) {
            options.type = type;
            options.stopEvery = every;
            EXPECT_THROW(trace(mode, options), FilterError) << mode << " " << every;
        }
    }
}

// Counts the calls that reach it.
class CountingSink : public Sink {
public:
    // Data and text cells go into the same counter, so that for a complete reading cells equals
    // the number of rows in the band.
    void hostDataCell(const DataCell&) override { ++cells; }
    void hostTextCell(const TextCell&, std::int32_t, std::span<const std::uint8_t>, std::int32_t,
                      std::uint16_t) override {
        ++cells;
    }
    void streamSection() override { ++sections; }
    std::uint64_t cells = 0;
    std::uint64_t sections = 0;
};

// The budget grows with what the document asks for: every position of the band answered in
// each column, and nothing more.  A filter that runs on is stopped soon after.
TEST_F(DriverTest, TheCallBudgetFollowsTheBandAndStopsARunawaySoon) {
    // The highest lastRow, 32767, is the largest row that the 16-bit halves of the band's answer
    // can hold. fakeRead counts in 32 bits, so it passes that row and ends instead of wrapping.
    struct Case {
        int mode;
        std::int16_t lastRow;
        bool runaway;
    } cases[] = {
        {kSheet, 20000, false}, // 20,001 positions: far past the file's share of 100 calls
        {kSheet, 32767, false},
        {kEndless, 20000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.lastRow));
        setMode(c.mode);
        ReadOptions options;
        options.band = RowBand{0, c.lastRow};
        options.limits = Limits{50, 100};
        CountingSink sink;
        auto file = openMemoryFile(kDocument);
        Driver driver(fakeModule(), sink, options);
        const std::uint64_t positions = std::uint64_t(c.lastRow) + 1;
        if (!c.runaway) {
            EXPECT_NO_THROW(driver.run(*file));
            EXPECT_EQ(sink.cells, positions);
            continue;
        }
        // Each cell costs two host calls, the cell and its break, while the budget allows four per
        // position. A runaway can thus deliver about twice the band, here some 40,002 cells,
        // before it is stopped.
        EXPECT_THROW(driver.run(*file), FilterError);
        // A section's announcement and the file's share besides the band's four calls a cell.
        EXPECT_LE(sink.cells, 2 * positions + (Limits::kSectionCalls + 100) / 2);
        // The lower bound shows that the budget did not run out before the band itself was served.
        EXPECT_GT(sink.cells, positions);
        // driver is still in scope here, so run() itself must have released the module's objects
        // on its way out with the exception.
        EXPECT_EQ(liveObjects(), 0);
    }
    // By default a small file gets about a million calls beyond its sections' shares.
    setMode(kEndless);
    CountingSink sink;
    auto file = openMemoryFile(kDocument);
    EXPECT_THROW(Driver(fakeModule(), sink, {}).run(*file), FilterError);
    // With two calls to a cell, a million calls come to about half a million cells, well below
    // this bound of 1,048,576.
    EXPECT_LT(sink.cells, std::uint64_t{1} << 20);
}

TEST_F(DriverTest, AFilterThatAnnouncesSectionsWithoutEndIsStopped) {
    setMode(kSections);
    CountingSink sink;
    auto file = openMemoryFile(kDocument);
    try {
        // In this mode each read call ends with break 3 and the kind stays a sheet, so another
        // section always follows. Each section is short, and only a limit on their number can end
        // the reading.
        Driver(fakeModule(), sink, {}).run(*file);
        ADD_FAILURE() << "no exception";
    } catch (const FilterError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 511 sections"), std::string::npos)
            << e.what();
    }
    // The sink hears of 511 sections; the one beyond them is refused before streamSection() is
    // called for it.
    EXPECT_EQ(sink.sections, 511u);
    EXPECT_EQ(liveObjects(), 0);
}

TEST_F(DriverTest, AnInstanceRecordThatCannotBeHadIsAnError) {
    // In this mode fakeAllocProc returns null, which must become an exception before any call uses
    // the record.
    EXPECT_THROW(trace(kNoProc), FilterError);
}

// Throws at the first data cell, and counts what it was told afterwards.
class FailingSink : public Sink {
public:
    void hostDataCell(const DataCell&) override { throw std::runtime_error("sink full"); }
    void hostTextCell(const TextCell&, std::int32_t, std::span<const std::uint8_t>, std::int32_t,
                      std::uint16_t) override {
        ++after;
    }
    void hostBreak(std::int32_t, std::int32_t) override { ++after; }
    // Both text cells and breaks add to this, so it catches whichever call would come next after
    // the failing one.
    int after = 0;
};

TEST_F(DriverTest, AFailingSinkStopsTheFilterAndPassesItsError) {
    setMode(kSheet);
    FailingSink sink;
    auto file = openMemoryFile(kDocument);
    try {
        Driver(fakeModule(), sink, {}).run(*file);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The text shows that the sink's own exception arrives and has not been replaced by one
        // about the filter.
        EXPECT_STREQ(e.what(), "sink full");
    }
    // fakeRead would send break 4 right after the cell, so 0 means that the filter did not run on
    // once the sink had thrown.
    EXPECT_EQ(sink.after, 0);
    EXPECT_EQ(liveObjects(), 0);
}

TEST_F(DriverTest, DriversOfOneModuleKeepTheirOwnState) {
    // Two documents read in turns through the same module: each routine call finds its own
    // driver through the user words.
    setMode(kSheet);
    std::ostringstream outA, outB;
    TraceSink sinkA(outA), sinkB(outB);
    ReadOptions wide;
    // The default band of this document ends at row 1, so a lastRow of 5 can only come from the
    // second driver's options.
    wide.band = RowBand{0, 5};
    auto fileA = openMemoryFile(kDocument);
    auto fileB = openMemoryFile(kDocument);
    Driver(fakeModule(), sinkA, {}).run(*fileA);
    Driver(fakeModule(), sinkB, wide).run(*fileB);
    EXPECT_NE(outA.str(), outB.str());
    EXPECT_NE(outB.str().find(R"("lastRow":5)"), std::string::npos);
}

TEST(Module, FailuresAreModuleErrorsNamingThePathAndWhatIsWrong) {
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {std::string(WG2_FAKE_FILTER) + ".none", "cannot load the filter module"},
        {"/proc/self/status", "cannot load the filter module"},
        {WG2_FAKE_WITHOUT_ENTRY, "has no VwGetRtns"},
        {WG2_FAKE_WITHOUT_TABLES, "does not export VwWg2OverlayId and Wg2Init"},
        {WG2_FAKE_EMPTY_SLOT, "VwGetRtns left VwStreamRead empty"},
    };
    // The first path names no file and the second a file that is no shared library, so both fail
    // at loading. The other three load, but each lacks an export or has an empty slot in its
    // table.
    for (const auto& c : cases) {
        try {
            Module module(c.path);
            ADD_FAILURE() << c.path;
        } catch (const ModuleError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

TEST(Module, ExposesTheEntryTableAndExportedData) {
    const Module& module = fakeModule();
    EXPECT_NE(module.rtns().VwStreamRead, nullptr);
    // The order is that of VwWg2OverlayId in the module: the worksheet entry first, then the chart
    // entry.
    EXPECT_EQ(module.overlayEntries()[0].filterId, VW_FILTER_WORKSHEET);
    EXPECT_EQ(module.overlayEntries()[1].filterId, VW_FILTER_CHART);
    EXPECT_TRUE(module.path().is_absolute());
}

TEST(Module, AnExplicitPathWinsAndTheEnvironmentComesLast) {
    // An explicit path comes back unchanged, without a file having to exist there.
    EXPECT_EQ(Module::findPath(std::filesystem::path("/x/y.so")), "/x/y.so");

    // The directory of the running test program, found through its /proc link. Whether a module
    // lies there depends on the build, so the checks below allow for both cases.
    const auto beside =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / kModuleFileName;
    ::setenv(kModuleEnvVar, "/from/env.so", 1);
    // The result is kept so that the variable can be removed again before anything is checked.
    const auto found = Module::findPath(std::nullopt);
    ::unsetenv(kModuleEnvVar);
    // A module beside the program is preferred to the one named in the environment.
    EXPECT_EQ(found, std::filesystem::exists(beside) ? beside : "/from/env.so");
    // The error for finding nothing can only be provoked when no module lies beside the program,
    // since the variable is unset by now.
    if (!std::filesystem::exists(beside)) {
        EXPECT_THROW(Module::findPath(std::nullopt), ModuleError);
    }
}

} // namespace
} // namespace wg2::host
