// The chart description's defaults, and a worksheet's own chart settings and strings.
#include "chart/model/chart_info.h"
#include "chart_testutil.h"

#include <gtest/gtest.h>

namespace {

using namespace charttest;

void ExpectBox(const VwBox& b, int left, int top, int right, int bottom) {
    EXPECT_EQ(b.left, left);
    EXPECT_EQ(b.top, top);
    EXPECT_EQ(b.right, right);
    EXPECT_EQ(b.bottom, bottom);
}

TEST(InitChartData, DefaultLayout) {
    Doc d(Byteseq{});
    // The progress fields start with values other than their defaults, so the checks at the end
    // prove that InitChartData resets them for a chart drawn anew.
    d.p->save.chartDone = 1;
    d.p->save.drawStep = 7;
    d.p->save.pieAngle = 900;
    InitChartData(d.p);
    const ChartInfo& c = d.chart();
    const DrawingHeader& h = c.drawingHeader;
    EXPECT_EQ(h.headerSize, 20);
    // The bounds leave a margin of 100 around an area of 3000 by 2000. Here y grows upward, so a
    // box's top is larger than its bottom.
    ExpectBox(h.bounds, -100, 2100, 3100, -100);
    EXPECT_EQ(h.unitsX, 144);
    EXPECT_EQ(h.unitsY, 144);
    EXPECT_EQ(h.headerCode, 5);
    EXPECT_EQ(h.backColour, 0xFFFFFFu);
    // The plot box is centred in that area: 675 from the left and from the right (3000 - 2325),
    // 621 from the bottom and from the top (2000 - 1379). The legend starts 150 to its right with
    // the same top.
    ExpectBox(c.plotBox, 675, 1379, 2325, 621);
    ExpectBox(c.legendBox, 2475, 1379, 3000, 999);
    ExpectBox(c.titleBox, 675, 2000, 2325, 1665);
    ExpectBox(c.subtitleBox, 675, 1565, 2325, 1230);
    ExpectBox(c.xTitleBox, 0, 0, 0, 0);
    ExpectBox(c.yTitleBox, 0, 0, 0, 0);
    EXPECT_EQ(c.pieCentreX, 1200);
    EXPECT_EQ(c.pieCentreY, 1000);
    EXPECT_EQ(c.pieRadius, 950);
    EXPECT_EQ(c.plotBoxFromFile, 0);
    EXPECT_EQ(d.p->save.chartDone, 0);
    EXPECT_EQ(d.p->save.lastSeriesDrawn, -1);
    EXPECT_EQ(d.p->save.lastPointDrawn, -1);
    EXPECT_EQ(d.p->save.drawStep, 0);
    EXPECT_EQ(d.p->save.pieAngle, 0);
}

TEST(DoGraphDefaults, SeriesColoursAndAttributes) {
    Doc d(Byteseq{});
    DoGraphDefaults(d.p);
    const ChartInfo& c = d.chart();
    // The colours do not simply count up: the third and fourth, and the fifth and sixth, are
    // swapped. Only these six series get a colour; the seventh, checked below, stays at 0.
    const uint32_t colours[6] = {1, 2, 4, 3, 6, 5};
    for (int i = 0; i < 6; ++i) {
        const SeriesInfo& s = c.series[i];
        EXPECT_EQ(s.barAttribs.fill.colour, colours[i]);
        EXPECT_EQ(s.barAttribs.fill.visible, 1);
        EXPECT_EQ(s.barAttribs.line.colour, 0xFFFFFFFFu) << "no outline colour";
        EXPECT_EQ(s.barAttribs.line.width, 1u);
        EXPECT_EQ(s.barAttribs.line.visible, 1);
        EXPECT_EQ(s.lineAttribs.line.colour, colours[i]);
        EXPECT_EQ(s.lineAttribs.fill.colour, colours[i]);
        // Compares the whole structures, any padding included, so slices and areas must carry the
        // same attributes as lines down to the last byte.
        EXPECT_EQ(std::memcmp(&s.sliceAttribs, &s.lineAttribs, sizeof(Attribs)), 0);
        EXPECT_EQ(std::memcmp(&s.areaAttribs, &s.lineAttribs, sizeof(Attribs)), 0);
    }
    EXPECT_EQ(c.series[6].barAttribs.fill.colour, 0u);
    EXPECT_EQ(c.chartFlags, 0x38);
    EXPECT_EQ(c.frameAttribs.line.visible, 1);
    EXPECT_EQ(c.legendAttribs.line.width, 1u);
    EXPECT_EQ(c.legendVisible, 1);
    EXPECT_EQ(c.yTitleStyle.visible, 1);
}

// A worksheet holding the given 803 records after its 801 record, set up for chart 1.
struct SettingsDoc {
    Sheet s;
    std::unique_ptr<Doc> d;
    explicit SettingsDoc(std::initializer_list<Byteseq> records) {
        s.Add(Rec(256, Byteseq(60)));
        s.Charts();
        for (const Byteseq& r : records) s.Add(r);
        s.End();
        // The sheet has to be finished before the Doc is built from it, hence the pointer instead
        // of a plain member.
        d = std::make_unique<Doc>(s);
        // Records are matched against this number; those of another chart are passed over. The
        // defaults are set next, because the settings only replace parts of them.
        d->chart().chartNumber = 1;
        InitChartData(d->p);
        DoGraphDefaults(d->p);
    }
    ChartInfo& chart() { return d->chart(); }
    void Apply() {
        // Any offset other than the start would do. Looking for the records moves the file
        // position, and the caller must find it where it was.
        VwCharSeek(d->f, 5, VW_SEEK_SET);
        GetGraphAttribsAndStrings(d->f, d->p);
        EXPECT_EQ(VwCharTell(d->f), 5u) << "the file position is kept";
    }
};

TEST(WorksheetGraphSettings, SeriesColoursPatternsAndFormats) {
    GraphSettings g;
    g.m = 5;
    g.colours = {0, 0, 9, 0, 0, 0};
    g.patterns = {0, 1, 2, 3, 8, 200};
    g.formats = {0, 1, 2, 3, 4, 5};
    SettingsDoc t({g.Record()});
    // Series 5 gets a pattern and a format that have no mapping, 200 and 5. The values set here, 3
    // and 7, must come through unchanged.
    t.chart().series[5].barAttribs.fill.style = 3;
    t.chart().series[5].plotStyle = 7;
    t.Apply();
    const ChartInfo& c = t.chart();
    // A colour of 0 in the record keeps the default, so only the third series changes, from 4 to
    // 9.
    const uint32_t fills[6] = {1, 2, 9, 3, 6, 5};
    const int styles[6] = {0, 16, 14, 13, 15, 3};
    const int plots[6] = {5, 1, 4, 8, 2, 7};
    for (int i = 0; i < 6; ++i) {
        const SeriesInfo& s = c.series[i];
        EXPECT_EQ(s.barAttribs.fill.colour, fills[i]) << i;
        EXPECT_EQ(s.barAttribs.fill.style, styles[i]) << i;
        EXPECT_EQ(s.plotStyle, plots[i]) << i;
        // The other attributes follow the fill.
        EXPECT_EQ(s.lineAttribs.line.colour, fills[i]);
        EXPECT_EQ(s.lineAttribs.fill.style, styles[i]);
        EXPECT_EQ(s.barAttribs.line.colour, 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(&s.areaAttribs, &s.lineAttribs, sizeof(Attribs)), 0);
    }
}

TEST(WorksheetGraphSettings, FillPatternTable) {
    // Pairs of pattern and resulting fill style. Style 3 is set beforehand and marks patterns
    // without a mapping, here 9 and 254; pattern 0 does have one and sets the style to 0.
    const std::pair<int, int> table[] = {{0, 0},  {1, 16}, {2, 14}, {3, 13},   {4, 12}, {5, 14},
                                         {6, 11}, {7, 11}, {8, 15}, {255, 16}, {9, 3},  {254, 3}};
    for (auto [pattern, style] : table) {
        GraphSettings g;
        g.patterns = {pattern, 0, 0, 0, 0, 0};
        SettingsDoc t({g.Record()});
        t.chart().series[0].barAttribs.fill.style = 3;
        t.Apply();
        EXPECT_EQ(t.chart().series[0].barAttribs.fill.style, style) << pattern;
    }
}

TEST(WorksheetGraphSettings, ChartTypeTable) {
    struct Case {
        int byte, type, variant, stacked;
    };
    // Variant 9 stands for "left as it was".
    for (Case k : {Case{0, 0, 9, 0}, Case{1, 1, 9, 0}, Case{2, 4, 9, 0}, Case{3, 1, 9, 1},
                   Case{4, 5, 3, 0}, Case{5, 7, 1, 0}, Case{6, 0, 0, 0}, Case{7, 1, 9, 0},
                   Case{20, 0, 0, 0}, Case{129, 1, 2, 0}, Case{130, 2, 9, 0}}) {
        GraphSettings g;
        g.type = k.byte;
        SettingsDoc t({g.Record()});
        t.chart().chartVariant = 9;
        t.Apply();
        EXPECT_EQ(t.chart().chartType, k.type) << k.byte;
        EXPECT_EQ(t.chart().chartVariant, k.variant) << k.byte;
        EXPECT_EQ(t.chart().stacked, k.stacked) << k.byte;
    }
}

TEST(WorksheetGraphSettings, FlagsOrdersAndAxisColours) {
    struct Case {
        int grid, flags, expected;
    };
    // The defaults are 0x38. Grid 1 adds 0x02, grid 2 adds 0x04 and grid 3 both, giving 0x3E. When
    // the lowest bit of flags is clear, as in 0 and 2, 0x05 is added instead, giving 0x3D.
    for (Case k : {Case{0, 1, 0x38}, Case{1, 1, 0x3A}, Case{2, 1, 0x3C}, Case{3, 1, 0x3E},
                   Case{0, 0, 0x3D}, Case{0, 2, 0x3D}, Case{0, 3, 0x38}}) {
        GraphSettings g;
        g.grid = k.grid;
        g.flags = k.flags;
        SettingsDoc t({g.Record()});
        t.Apply();
        EXPECT_EQ(t.chart().chartFlags, k.expected) << k.grid << " " << k.flags;
    }
    GraphSettings g;
    g.axisTitles = 4;
    g.categoryOrder = 1;
    g.valueOrder = 2;
    g.xLabelColour = 12;
    g.yLabelColour = 200;
    SettingsDoc t({g.Record()});
    t.Apply();
    EXPECT_EQ(t.chart().defaultAxisTitleBoxes, 1);
    EXPECT_EQ(t.chart().categoryOrder, 1);
    EXPECT_EQ(t.chart().valueOrder, 2);
    EXPECT_EQ(t.chart().xAxis.labelColour, 12u);
    EXPECT_EQ(t.chart().yAxis.labelColour, 200u);
}

TEST(WorksheetGraphSettings, OtherChartsAndShortRecordsChangeNothing) {
    GraphSettings other;
    other.number = 2;
    other.type = 4;
    other.colours = {7, 7, 7, 7, 7, 7};
    GraphSettings cut;
    cut.type = 4;
    Byteseq shortRecord = cut.Record();
    // One byte short is enough for the whole record to be ignored; nothing is taken from the part
    // that is there. The length in the header leaves out the 4 header bytes, so it is the size
    // minus 4.
    shortRecord.resize(shortRecord.size() - 1);
    shortRecord[2] = static_cast<uint8_t>(shortRecord.size() - 4); // its length says so too
    SettingsDoc t({other.Record(), shortRecord, Rec(803, Bytes().u16(5)), Rec(803, {})});
    // The whole description is copied byte by byte after the defaults are set, so a change to any
    // field at all would be noticed, not just to the type and the colours.
    Byteseq before(reinterpret_cast<uint8_t*>(&t.chart()),
                   reinterpret_cast<uint8_t*>(&t.chart() + 1));
    t.Apply();
    Byteseq after(reinterpret_cast<uint8_t*>(&t.chart()),
                  reinterpret_cast<uint8_t*>(&t.chart() + 1));
    EXPECT_EQ(before, after);
}

TEST(WorksheetChartStrings, TextsIntoTheirFields) {
    // Strings 1 to 23 are the legend texts of series 0 to 22, 27 and 28 the axis titles, 30 the
    // title and 31 the subtitle; 0 and 24 belong nowhere. Long texts are cut to leave room for the
    // terminating zero: 23 characters in a legend text, 127 in the title.
    SettingsDoc t({GraphString(1, 1, std::string(30, 'a')), GraphString(23, 1, "last"),
                   GraphString(27, 1, "X axis"), GraphString(28, 1, "Y axis"),
                   GraphString(30, 1, std::string(200, 't')), GraphString(31, 1, "Sub", 0),
                   GraphString(2, 2, "other chart"), GraphString(24, 1, "no field"),
                   GraphString(0, 1, "no field")});
    t.Apply();
    const ChartInfo& c = t.chart();
    EXPECT_EQ(std::string(c.series[0].legendText), std::string(23, 'a'));
    EXPECT_STREQ(c.series[22].legendText, "last");
    EXPECT_STREQ(c.series[1].legendText, "");
    EXPECT_STREQ(c.xTitleText, "X axis");
    EXPECT_STREQ(c.yTitleText, "Y axis");
    EXPECT_EQ(std::string(c.titleText), std::string(127, 't'));
    EXPECT_STREQ(c.subtitleText, "Sub");
}

TEST(WorksheetChartStrings, LengthsThatLie) {
    // n says 20 but the record holds 3 text bytes; a negative n gives an empty text.
    Byteseq longer = GraphString(30, 1, "abc");
    // The index passes the 4 header bytes, three words of 2 and 5 more bytes, and so reaches 15,
    // the low byte of the length. The high byte follows at 16, and 0xFF in both reads as -1.
    longer[4 + 2 + 2 + 2 + 5] = 20;
    Byteseq negative = GraphString(27, 1, "abc");
    negative[4 + 2 + 2 + 2 + 5] = 0xFF;
    negative[4 + 2 + 2 + 2 + 6] = 0xFF;
    // k larger than the record.
    Byteseq hugeK = Rec(803, Bytes().u16(6).u16(28).u16(500).zeros(4));
    // The record that cannot be read comes before a good one for the same string, which shows that
    // it is skipped and the search goes on.
    SettingsDoc t({longer, negative, hugeK, GraphString(28, 1, "kept")});
    // Without this the field would be empty anyway; now it is empty only if the negative length
    // really writes an empty text.
    t.chart().xTitleText[0] = 'z';
    t.Apply();
    EXPECT_STREQ(t.chart().titleText, "abc");
    EXPECT_STREQ(t.chart().xTitleText, "");
    EXPECT_STREQ(t.chart().yTitleText, "kept");
}

// Range names (778) and ranges (775) of a worksheet, for chart 1.
Sheet WithNames(std::initializer_list<Byteseq> names, std::initializer_list<Byteseq> ranges) {
    Sheet s;
    Byteseq n, r;
    // The entries are joined end to end, giving one record for all names and one for all ranges,
    // however many entries there are.
    for (const Byteseq& e : names) n.insert(n.end(), e.begin(), e.end());
    for (const Byteseq& e : ranges) r.insert(r.end(), e.begin(), e.end());
    s.Add(Rec(778, n));
    s.Add(Rec(775, r));
    s.End();
    return s;
}

TEST(CountCats, CellsOfTheCategoryRange) {
    struct Case {
        const char* what;
        Sheet sheet;
        int expected;
    };
    // A name entry leads to the range entry with the same number, here 4. Both corners of a range
    // count: rows 3 to 6 are 4 cells, and with sheets 1 to 2 and columns 2 to 4 that makes 24. The
    // largest range has 256 * 8192 cells, 2097152, and is held at 32767.
    const Byteseq cat = ChartName(1, '?');
    Case cases[] = {
        {"a column of 12", WithNames({NameEntry(4, cat)}, {RangeEntry(4, {0, 1, 0}, {0, 1, 11})}),
         12},
        {"sheets by columns by rows",
         WithNames({NameEntry(9, ChartName(1, '9')), NameEntry(4, cat)},
                   {RangeEntry(3, {0, 0, 0}, {0, 0, 0}), RangeEntry(4, {1, 2, 3}, {2, 4, 6})}),
         2 * 3 * 4},
        {"another chart's name",
         WithNames({NameEntry(4, ChartName(2, '?'))}, {RangeEntry(4, {0, 0, 0}, {0, 0, 9})}), 0},
        {"kind not 1", WithNames({NameEntry(4, cat, 2)}, {RangeEntry(4, {0, 0, 0}, {0, 0, 9})}), 0},
        {"no such range", WithNames({NameEntry(4, cat)}, {RangeEntry(5, {0, 0, 0}, {0, 0, 9})}), 0},
        {"reversed range", WithNames({NameEntry(4, cat)}, {RangeEntry(4, {0, 0, 9}, {0, 0, 0})}),
         0},
        {"more cells than a count holds",
         WithNames({NameEntry(4, cat)}, {RangeEntry(4, {0, 0, 0}, {0, 255, 8191})}), 32767},
    };
    for (Case& k : cases) {
        Doc d(k.sheet);
        d.chart().chartNumber = 1;
        VwCharSeek(d.f, 3, VW_SEEK_SET);
        EXPECT_EQ(CountCats(d.f, d.p), k.expected) << k.what;
        EXPECT_EQ(VwCharTell(d.f), 3u);
    }
}

} // namespace
