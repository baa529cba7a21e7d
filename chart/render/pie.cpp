// Pie charts: the titles, one slice per category of the first series with a label of its value
// and share outside its rim, the legend by categories, and the notes.
#include "chart/model/chart_math.h"
#include "chart/render/drawing.h"
#include "chart/render/render.h"
#include "chart/render/values.h"

#include <cstring>

namespace {

enum { LABEL_SIZE = 64 };

// The slice label: the value, then its share of the total in per cent: "12 (25%)".
int SliceLabel(char* label, double v, double total, proc* p) {
    // NumberToText writes chartValue, so the share is put there for the second call and the value
    // restored afterwards. On entry it must already hold v, as DrawSlice sets it.
    double& value = p->doc.draw.chartValue;
    int n = NumberToText(label, NUMBER_TEXT_SIZE, p);
    label[n++] = ' ';
    label[n++] = '(';
    value = v * 100 / total;
    n += NumberToText(label + n, NUMBER_TEXT_SIZE, p);
    label[n++] = '%';
    label[n++] = ')';
    label[n] = '\0';
    value = v;
    return n;
}

void DrawSlice(int j, double total, CharFile* f, proc* p) {
    ChartInfo& c = p->section.chart;
    DrawState& d = p->doc.draw;
    HostFont& font = p->doc.chartFont;
    const double v = GetCellValue(0, j, f, p);
    d.chartValue = v;
    const int start = p->save.pieAngle;
    // Angles are in tenths of a degree: 12 of a total of 48 sweeps 900. The end is saved as the
    // next slice's start, so slices must be drawn in order and once each.
    const int end = S16(static_cast<int>(start + TruncToInt(v * 3600 / total)));
    p->save.pieAngle = S16(end);

    // The value comes from series 0, but the pen and brush from the entry SliceSeries picks for
    // the category.
    const SeriesInfo& s = c.series[SliceSeries(j)];
    d.curPen = GetORBPen(s.sliceAttribs.line, p);
    d.curBrush = GetORBBrush(s.sliceAttribs.fill, p);
    SendPen(p, d.curPen);
    SendBrush(p, d.curBrush);

    // Read as unsigned, so a field holding -25536 stands for 40000.
    const int cx = static_cast<uint16_t>(c.pieCentreX), cy = static_cast<uint16_t>(c.pieCentreY);
    const int r = static_cast<uint16_t>(c.pieRadius);
    HostPieSlice slice{{S16(cx - r), S16(cy + r), S16(cx + r), S16(cy - r)}, S16(start), S16(end)};
    HostDrawItem(p, ITEM_PIE_SLICE, sizeof slice, &slice);

    char label[LABEL_SIZE];
    const int length = SliceLabel(label, v, total, p);
    SendTextsWithoutBackground(p);
    SetFontStyle(p, 0);
    font.fontHeight = S16((c.plotBox.right - c.plotBox.left) / 20);
    SendFont(p);
    // The label's box has four thirds of the slice's radius, 400 for 300, and its angle below is
    // the middle of the slice.
    const int q = (4 * r) / 3;
    struct {
        HostArcText head;
        char bytes[LABEL_SIZE];
    } item{};
    item.head.box = VwBox{S16(cx - q), S16(cy + q), S16(cx + q), S16(cy - q)};
    item.head.angle = S16((start + end) / 2);
    item.head.textAlign = ALIGN_HCENTRE | ALIGN_BASELINE;
    item.head.textLength = static_cast<uint16_t>(length);
    std::memcpy(item.bytes, label, static_cast<size_t>(length));
    HostDrawItem(p, ITEM_ARC_TEXT, static_cast<int32_t>(sizeof(HostArcText)) + length, &item);
}

} // namespace

int DrawPieChart(CharFile* f, proc* p) {
    SaveData& s = p->save;
    const ChartInfo& c = p->section.chart;
    int answer;
    for (;;) {
        switch (s.drawStep) {
        case 0:
        case 1:
        case 2:
        case 3:
            DrawTitles(p);
            // The step is advanced before the stop is offered, because a stop returns at once and
            // the next call resumes from the saved step.
            s.drawStep = 4;
            if ((answer = OfferBreak(p)) != 0) return answer;
            break;
        case 4: {
            // The total is taken once, before the first slice; a resumed drawing keeps it.
            if (s.lastPointDrawn < 0) {
                double sum = 0;
                for (int j = 0; j < c.categoryCount; ++j) {
                    const double v = GetCellValue(0, j, f, p);
                    // Magnitudes are summed, so -3 and 5 count as 8.
                    sum += v < 0 ? -v : v;
                }
                // A total of 0 becomes 1, since the shares are divided by it.
                s.pieTotal = sum == 0 ? 1 : sum;
            }
            const double total = s.pieTotal;
            for (int j = s.lastPointDrawn + 1; j < c.categoryCount; ++j) {
                // Recorded before the stop is offered, so a stop after slice 2 resumes with slice
                // 3 at the saved pieAngle.
                s.lastPointDrawn = static_cast<int16_t>(j);
                DrawSlice(j, total, f, p);
                if ((answer = OfferBreak(p)) != 0) return answer;
            }
            s.drawStep = 5;
            break;
        }
        case 5:
            DrawLegend(p);
            s.drawStep = 6;
            if ((answer = OfferBreak(p)) != 0) return answer;
            break;
        case 6:
            DrawNotes(p);
            s.drawStep = 10;
            if ((answer = OfferBreak(p)) != 0) return answer;
            break;
        // The chart is counted as done only after the stop behind the notes has been passed. Step
        // 11 leads to the default case, so another call at that step does not advance currentChart
        // again.
        case 10:
            s.chartDone = 1;
            s.currentChart = static_cast<int16_t>(s.currentChart + 1);
            s.drawStep = 11;
            return 0;
        default:
            return 0;
        }
    }
}
