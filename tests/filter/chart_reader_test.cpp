// The chart-record readers: the plain one over a chart file, the embedded one over a
// worksheet chart's 803/804 records, the value readers, and the per-document reader state.
#include "chart/model/chart_reader.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace charttest;

Byteseq Stream(size_t n) {
    Byteseq s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(0x40 + i);
    return s;
}

// A worksheet with one chart whose stream is cut into the given pieces.
Sheet OneChart(int number, const Byteseq& stream, std::vector<size_t> pieces) {
    Sheet s;
    s.Add(Rec(256, Byteseq(60)));
    s.Charts();
    s.Add(GraphSettings{.number = number}.Record());
    s.Add(EmbeddedChart(number, stream, std::move(pieces)));
    s.Add(Rec(802, {}));
    s.End();
    return s;
}

Byteseq ReadToEnd(Doc& d, size_t limit = 10000) {
    Byteseq out;
    for (size_t i = 0; i < limit; ++i) {
        int c = gxgetc(d.f, d.p);
        if (c < 0) break;
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

TEST(PlainChartReader, TheStreamIsTheFile) {
    Doc d(Stream(6), VW_FILTER_CHART);
    EXPECT_EQ(gxgetc(d.f, d.p), 0x40);
    gxseek(d.f, 2, VW_SEEK_CUR, d.p);
    EXPECT_EQ(gxtell(d.f, d.p), 3);
    EXPECT_EQ(gxgetc(d.f, d.p), 0x43);
    gxseek(d.f, 0, VW_SEEK_SET, d.p);
    EXPECT_EQ(ReadToEnd(d), Stream(6));
    EXPECT_TRUE(ChartDataEnded(d.p));
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
    gxseek(d.f, 0, VW_SEEK_SET, d.p);
    EXPECT_FALSE(ChartDataEnded(d.p));
}

TEST(EmbeddedChartReader, ReadsAcrossContinuationsWithoutTheirHeaders) {
    const Byteseq stream = Stream(40);
    // One record alone; a record straddling each boundary; many small continuations; empty
    // payloads in the first record and between continuations.
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{
             {},
             {7, 20},
             {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
             {0, 5, 0, 0, 9},
             {39, 0},
         }) {
        Doc d(OneChart(3, stream, pieces));
        ASSERT_EQ(InitGraphIO(d.p, true), 0);
        EXPECT_EQ(ReadToEnd(d), stream) << pieces.size();
        // Reads after the end keep yielding -1, and a rewind starts over.
        EXPECT_EQ(gxgetc(d.f, d.p), -1);
        EXPECT_EQ(gGetShort(d.f, d.p), -1);
        gxseek(d.f, 0, VW_SEEK_SET, d.p);
        EXPECT_EQ(ReadToEnd(d), stream);
        EXPECT_TRUE(d.rec().aborts.empty());
    }
}

TEST(EmbeddedChartReader, RelativeSeekLandsWhereReadingWould) {
    const Byteseq stream = Stream(30);
    Doc d(OneChart(1, stream, {4, 3, 0, 2, 6}));
    ASSERT_EQ(InitGraphIO(d.p, true), 0);
    for (int from = 0; from < 30; ++from) {
        for (int by = 0; from + by <= 31; ++by) {
            gxseek(d.f, 0, VW_SEEK_SET, d.p);
            gxseek(d.f, from, VW_SEEK_CUR, d.p);
            gxseek(d.f, by, VW_SEEK_CUR, d.p);
            int expected = from + by < 30 ? stream[static_cast<size_t>(from + by)] : -1;
            ASSERT_EQ(gxgetc(d.f, d.p), expected) << from << "+" << by;
        }
    }
    // Backwards within the current payload is allowed; before it, the chart data ends.
    gxseek(d.f, 0, VW_SEEK_SET, d.p);
    gxseek(d.f, 3, VW_SEEK_CUR, d.p);
    gxseek(d.f, -2, VW_SEEK_CUR, d.p);
    EXPECT_EQ(gxgetc(d.f, d.p), stream[1]);
    gxseek(d.f, 5, VW_SEEK_CUR, d.p); // now in the second payload, at its byte 2
    gxseek(d.f, -3, VW_SEEK_CUR, d.p);
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
}

TEST(ChartReaders, SeekToAStreamOffsetFromAnywhere) {
    const Byteseq stream = Stream(30);
    Doc file(stream, VW_FILTER_CHART);
    Doc sheet(OneChart(1, stream, {4, 3, 0, 2, 6}));
    ASSERT_EQ(InitGraphIO(sheet.p, true), 0);
    for (Doc* d : {&file, &sheet}) {
        for (uint32_t from = 0; from <= 30; ++from) {
            for (uint32_t to = 0; to <= 31; ++to) {
                gxseekTo(d->f, from, d->p);
                gxgetc(d->f, d->p);
                gxseekTo(d->f, to, d->p);
                if (to < 30) {
                    EXPECT_EQ(gxtell(d->f, d->p), static_cast<int32_t>(to));
                }
                int expected = to < 30 ? stream[to] : -1;
                ASSERT_EQ(gxgetc(d->f, d->p), expected) << from << " -> " << to;
            }
        }
    }
}

TEST(EmbeddedChartReader, ChartWithoutDataRecordReadsNothing) {
    Sheet s;
    s.Charts();
    s.Add(GraphSettings{.number = 4}.Record());
    s.Add(EmbeddedChart(5, Stream(10), {})); // another chart's data
    s.End();
    Doc d(s);
    ASSERT_EQ(InitGraphIO(d.p, true), 0);
    EXPECT_EQ(d.chart().chartNumber, 4);
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
    gxseek(d.f, 0, VW_SEEK_SET, d.p);
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
    gxseek(d.f, 3, VW_SEEK_CUR, d.p);
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
}

TEST(EmbeddedChartReader, FindsItsPlaceAfterTheFileMoved) {
    const Byteseq stream = Stream(20);
    Doc d(OneChart(1, stream, {6}));
    ASSERT_EQ(InitGraphIO(d.p, true), 0);
    Byteseq got;
    for (int i = 0; i < 20; ++i) {
        VwCharSeek(d.f, 0, VW_SEEK_SET); // as a lookup elsewhere in the worksheet would
        got.push_back(static_cast<uint8_t>(gxgetc(d.f, d.p)));
    }
    EXPECT_EQ(got, stream);
}

TEST(EmbeddedChartReader, DamagedRecordsEndTheData) {
    const Byteseq stream = Stream(12);
    {
        // The file ends inside the continuation's payload.
        Sheet s = OneChart(1, stream, {5});
        s.bytes.resize(s.bytes.size() - 4 - 4 - 3); // 769, 802 and 3 payload bytes gone
        Doc d(s);
        ASSERT_EQ(InitGraphIO(d.p, true), 0);
        EXPECT_EQ(ReadToEnd(d), Byteseq(stream.begin(), stream.begin() + 9));
    }
    {
        // The block before the payload claims more than the body holds.
        Sheet s;
        s.Charts();
        s.Add(GraphSettings{}.Record());
        s.Add(Rec(803, Bytes().u16(7).u16(1).u16(200).zeros(4).raw(stream)));
        s.End();
        Doc d(s);
        ASSERT_EQ(InitGraphIO(d.p, true), 0);
        EXPECT_EQ(gxgetc(d.f, d.p), -1);
    }
    {
        // A continuation whose body cannot hold its own header ends the data.
        Sheet s;
        s.Charts();
        s.Add(GraphSettings{}.Record());
        s.Add(Rec(803, Bytes().u16(7).u16(1).u16(0).zeros(4).u8(0x41)));
        s.Add(Rec(804, Bytes().zeros(3)));
        s.Add(Rec(804, Bytes().zeros(4).u16(1).u8(0x42)));
        s.End();
        Doc d(s);
        ASSERT_EQ(InitGraphIO(d.p, true), 0);
        EXPECT_EQ(ReadToEnd(d), Byteseq{0x41});
    }
}

TEST(ChartValueReaders, LittleEndianValues) {
    Doc d(Bytes()
              .u16(0x8001)
              .u32(0x00018000)
              .raw({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})
              .raw({0, 0, 0, 0, 0, 0, 0xF0, 0x7F})    // infinity
              .raw({1, 0, 0, 0, 0, 0, 0xF8, 0xFF})    // not a number
              .raw({1, 2, 3, 4, 9, 0, 0, 0, 8, 1})    // colour with its top byte set
              .raw({1, 0x80, 0, 0, 3, 0, 1, 0, 2, 0}) // colour 32769, width 0x10003
              .u8(7),
          VW_FILTER_CHART);
    EXPECT_EQ(gGetShort(d.f, d.p), -32767);
    EXPECT_EQ(gGetLong(d.f, d.p), 98304u);
    EXPECT_EQ(gGetDouble(d.f, d.p), 1.0);
    EXPECT_EQ(gGetDouble(d.f, d.p), 0.0);
    EXPECT_EQ(gGetDouble(d.f, d.p), 0.0);
    LineAttr a = getLineAttribs(d.f, d.p);
    EXPECT_EQ(a.colour, 0u);
    EXPECT_EQ(a.width, 9u);
    EXPECT_EQ(a.style, 8);
    EXPECT_EQ(a.visible, 1);
    LineAttr b = getLineAttribs(d.f, d.p);
    EXPECT_EQ(b.colour, 32769u);
    EXPECT_EQ(b.width, 0x10003u);
    EXPECT_EQ(b.style, 2);
    EXPECT_EQ(b.visible, 0);
    // One byte left: a value cut short is negative, and after it everything reads -1.
    EXPECT_LT(gGetShort(d.f, d.p), 0);
    EXPECT_EQ(gGetShort(d.f, d.p), -1);
    EXPECT_EQ(gGetDouble(d.f, d.p), 0.0);
}

TEST(InitGraphIO, SectionNameAndChartNumber) {
    for (auto [number, name] :
         std::initializer_list<std::pair<int, const char*>>{{7, "Chart 7"},
                                                            {12, "Chart 12"},
                                                            {105, "Chart 105"},
                                                            {1000, "Chart 1000"},
                                                            {65535, "Chart 65535"}}) {
        Doc d(OneChart(number, Stream(4), {}));
        ASSERT_EQ(InitGraphIO(d.p, true), 0);
        EXPECT_STREQ(d.p->section.sectionName, name);
        EXPECT_EQ(static_cast<uint16_t>(d.chart().chartNumber), number);
        EXPECT_EQ(ReadToEnd(d), Stream(4));
    }
}

TEST(InitGraphIO, TakesTheSettingsRecordsInOrder) {
    Sheet s;
    s.Charts();
    s.Add(Rec(803, Bytes().u16(6).zeros(10))); // a string record is not counted
    s.Add(GraphSettings{.number = 9}.Record());
    s.Add(GraphSettings{.number = 2}.Record());
    s.Add(EmbeddedChart(2, Byteseq{0x22}, {}));
    s.Add(EmbeddedChart(9, Byteseq{0x99}, {}));
    s.End();
    Doc d(s);
    d.p->save.currentChart = 1;
    ASSERT_EQ(InitGraphIO(d.p, true), 0);
    EXPECT_STREQ(d.p->section.sectionName, "Chart 2");
    EXPECT_EQ(gxgetc(d.f, d.p), 0x22);
    d.p->save.currentChart = 0;
    ASSERT_EQ(InitGraphIO(d.p, true), 0);
    EXPECT_EQ(gxgetc(d.f, d.p), 0x99);

    // Again before the drawing: the description stays as it is.
    d.chart().categoryCount = 17;
    ASSERT_EQ(InitGraphIO(d.p, false), 0);
    EXPECT_EQ(d.chart().categoryCount, 17);
    EXPECT_EQ(gxgetc(d.f, d.p), 0x99);

    // A chart the worksheet does not hold: no number, no name, an empty reader.
    d.p->save.currentChart = 2;
    EXPECT_EQ(InitGraphIO(d.p, true), -1);
    EXPECT_STREQ(d.p->section.sectionName, "");
    EXPECT_EQ(gxgetc(d.f, d.p), -1);
}

// The charts are counted as the document's opening counts them, by distinct numbers 1 to 255:
// a definition repeated, or one numbered 0, takes no place, so the chart after it is not lost.
TEST(InitGraphIO, RepeatedAndZeroNumberedDefinitionsTakeNoPlace) {
    Sheet s;
    s.Charts();
    s.Add(GraphSettings{.number = 9}.Record());
    s.Add(GraphSettings{.number = 0}.Record());
    s.Add(GraphSettings{.number = 9}.Record());
    s.Add(GraphSettings{.number = 2}.Record());
    s.Add(EmbeddedChart(2, Byteseq{0x22}, {}));
    s.Add(EmbeddedChart(9, Byteseq{0x99}, {}));
    s.End();
    Doc d(s);
    for (auto [chart, name] :
         std::initializer_list<std::pair<int, const char*>>{{0, "Chart 9"}, {1, "Chart 2"}}) {
        d.p->save.currentChart = static_cast<int16_t>(chart);
        ASSERT_EQ(InitGraphIO(d.p, true), 0) << chart;
        EXPECT_STREQ(d.p->section.sectionName, name);
    }
    d.p->save.currentChart = 2;
    EXPECT_EQ(InitGraphIO(d.p, true), -1);
}

// Two documents read interleaved, and on two threads, each read what they read alone.
TEST(ChartReaderState, IsKeptPerDocument) {
    const Byteseq a = Stream(50), b = Byteseq(37, 0x7E);
    Doc da(OneChart(1, a, {3, 11, 5}));
    Doc db(OneChart(2, b, {20}));
    ASSERT_EQ(InitGraphIO(da.p, true), 0);
    ASSERT_EQ(InitGraphIO(db.p, true), 0);
    Doc plain(Stream(9), VW_FILTER_CHART);
    Byteseq ga, gb, gp;
    for (int i = 0; i < 60; ++i) {
        if (int c = gxgetc(da.f, da.p); c >= 0) ga.push_back(static_cast<uint8_t>(c));
        if (int c = gxgetc(plain.f, plain.p); c >= 0) gp.push_back(static_cast<uint8_t>(c));
        if (int c = gxgetc(db.f, db.p); c >= 0) gb.push_back(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(ga, a);
    EXPECT_EQ(gb, b);
    EXPECT_EQ(gp, Stream(9));

    auto work = [](Doc* d, Byteseq expected, bool* ok) {
        *ok = true;
        for (int round = 0; round < 200 && *ok; ++round) {
            gxseek(d->f, 0, VW_SEEK_SET, d->p);
            *ok = ReadToEnd(*d) == expected;
        }
    };
    bool okA = false, okB = false;
    std::thread ta(work, &da, a, &okA), tb(work, &db, b, &okB);
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

} // namespace
