// Small helpers for the chart unit tests: byte builders for worksheet and chart records, and a
// document (instance record over bytes in memory) whose host routines record every call.
#pragma once

#include "chart/model/chart.h"
#include "exports.h"
#include "memblock.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace charttest {

using Byteseq = std::vector<uint8_t>;

// Little-endian bytes.
struct Bytes {
    Byteseq v;
    Bytes& u8(int x) {
        v.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    Bytes& u16(int x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
    Bytes& u32(uint32_t x) {
        return u16(static_cast<int>(x & 0xFFFF)).u16(static_cast<int>(x >> 16));
    }
    Bytes& f64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) u8(static_cast<int>(bits >> (8 * i) & 0xFF));
        return *this;
    }
    Bytes& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& raw(const Byteseq& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& text(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // A cell address counted from 0, stored plus one.
    Bytes& addr(int sheet, int col, int row) { return u16(sheet + 1).u16(col + 1).u16(row + 1); }
    // The 80-bit extended form of a double (exact).
    Bytes& ext10(double d) {
        if (d == 0) return zeros(10);
        int e = 0;
        double f = std::frexp(std::fabs(d), &e);
        uint64_t mantissa = static_cast<uint64_t>(std::ldexp(f, 64));
        for (int i = 0; i < 8; ++i) u8(static_cast<int>(mantissa >> (8 * i) & 0xFF));
        int exponent = e - 1 + 16383;
        return u16(exponent | (d < 0 ? 0x8000 : 0));
    }
    // A LineAttr as the chart records hold it: colour, width, style, visible.
    Bytes& line(uint32_t colour, uint32_t width, int style, int visible) {
        return u32(colour).u32(width).u8(style).u8(visible);
    }
    operator Byteseq() const { return v; }
};

// A record: u16 type, u16 data length, data.
inline Byteseq Rec(int type, const Byteseq& data) {
    Bytes b;
    b.u16(type).u16(static_cast<int>(data.size())).raw(data);
    return b.v;
}

// A record whose length field says `length` whatever the data holds.
inline Byteseq RecLen(int type, int length, const Byteseq& data) {
    Bytes b;
    b.u16(type).u16(length).raw(data);
    return b.v;
}

inline Byteseq Cat(std::initializer_list<Byteseq> parts) {
    Byteseq out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A worksheet built record by record, noting where the file map entries point.
struct Sheet {
    Byteseq bytes;
    std::vector<std::pair<int, uint32_t>> map; // file map entry, offset

    uint32_t Add(const Byteseq& record) {
        uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), record.begin(), record.end());
        return at;
    }
    void Mark(int entry) { map.emplace_back(entry, static_cast<uint32_t>(bytes.size())); }
    // The 801 record that starts the chart records.
    void Charts() {
        Mark(FILEMAP_CHARTS);
        Add(Rec(801, {}));
    }
    void SheetStart(int sheet) { Mark(FILEMAP_SHEET + sheet); }
    void End() { Add(Rec(769, {})); }
};

// 803 subtype 7 and 804 continuations carrying a chart's stream, cut after the given sizes
// (the last piece takes the rest).
inline Byteseq EmbeddedChart(int number, const Byteseq& stream, std::vector<size_t> pieces,
                             int n = 2) {
    Byteseq out;
    size_t at = 0;
    size_t first = pieces.empty() ? stream.size() : pieces[0];
    Bytes start;
    start.u16(7).u16(number).u16(n).zeros(static_cast<size_t>(n) + 4);
    start.v.insert(start.v.end(), stream.begin(), stream.begin() + static_cast<long>(first));
    at = first;
    out = Rec(803, start.v);
    for (size_t i = 1; i <= pieces.size(); ++i) {
        size_t size = i < pieces.size() ? pieces[i] : stream.size() - at;
        Bytes more;
        more.zeros(4).u16(static_cast<int>(size));
        more.v.insert(more.v.end(), stream.begin() + static_cast<long>(at),
                      stream.begin() + static_cast<long>(at + size));
        at += size;
        Byteseq r = Rec(804, more.v);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// 803 subtype 5: the worksheet's settings of one chart.  Bytes not named are zero.
struct GraphSettings {
    int number = 1;
    int m = 0;
    std::array<int, 6> colours{};
    std::array<int, 6> patterns{};
    int grid = 0;
    int type = 0;
    std::array<int, 6> formats{9, 9, 9, 9, 9, 9}; // 9: leaves the plot style alone
    int flags = 1;                                // 0 or 2 would add 5 to the chart flags
    int axisTitles = 0;
    int categoryOrder = 0;
    int valueOrder = 0;
    int xLabelColour = 0;
    int yLabelColour = 0;

    Byteseq Record() const {
        Bytes b;
        b.u16(5).u16(number).u16(m).zeros(static_cast<size_t>(m) + 2); // up to b
        b.zeros(20);
        for (int c : colours) b.u8(c);
        b.zeros(1);
        for (int c : patterns) b.u8(c);
        b.zeros(9).u8(grid).zeros(1).u8(type).zeros(21);
        for (int c : formats) b.u8(c);
        b.zeros(6).u8(flags).u8(axisTitles).zeros(3);
        b.u8(categoryOrder).u8(valueOrder).u8(xLabelColour).u8(yLabelColour).zeros(91);
        return Rec(803, b.v);
    }
};

// 803 subtype 6: one chart string.
inline Byteseq GraphString(int id, int number, const std::string& text, int k = 3) {
    Bytes b;
    b.u16(6).u16(id).u16(k).zeros(static_cast<size_t>(k) + 2);
    b.u16(static_cast<int>(text.size())).u8(number).u8(0).text(text);
    return Rec(803, b.v);
}

// A range-name entry (for a 778 record) and a range entry (for a 775 record).
inline Byteseq NameEntry(int rangeId, const Byteseq& name, int kind = 1, int second = 1,
                         int block = 2) {
    Bytes b;
    b.u8(kind).u16(second).u16(rangeId).u16(static_cast<int>(name.size())).u16(0).u16(block);
    b.zeros(static_cast<size_t>(block)).raw(name);
    return b.v;
}
inline Byteseq ChartName(int number, int code) {
    return Byteseq{0x19, static_cast<uint8_t>(number), 'G', static_cast<uint8_t>(code)};
}
inline Byteseq RangeEntry(int rangeId, std::array<int, 3> start, std::array<int, 3> end) {
    Bytes b;
    b.zeros(14).u16(rangeId).addr(start[0], start[1], start[2]).addr(end[0], end[1], end[2]);
    return b.v;
}

inline Byteseq Names(std::initializer_list<Byteseq> entries) {
    return Rec(778, Cat(entries));
}
inline Byteseq Ranges(std::initializer_list<Byteseq> entries) {
    return Rec(775, Cat(entries));
}

// Cells of a number run (772): kind, gap, and the value of kinds 1 (packed word) and 3.
struct RunCellData {
    int kind;
    int gap;
    double value;
};
inline Byteseq NumberRun(int sheet, int col, int firstRow, int lastRow,
                         const std::vector<RunCellData>& cells) {
    Bytes b;
    b.addr(sheet, col, lastRow).addr(sheet, col, firstRow);
    for (const RunCellData& c : cells) {
        b.u8(c.kind | c.gap << 3).u8(0).u8(0);
        if (c.kind == 1) b.u16(0).u16(static_cast<int>(c.value));
        if (c.kind == 3) b.u16(0).ext10(c.value);
    }
    return Rec(772, b.v);
}
inline Byteseq Formula(int sheet, int col, int row, double value, int type = 777) {
    Bytes b;
    b.addr(sheet, col, row).u16(0).u8(0).u8(0).ext10(value).zeros(3);
    return Rec(type, b.v);
}
inline Byteseq Text(int sheet, int col, int row, const std::string& text) {
    Bytes b;
    b.addr(sheet, col, row).u16(static_cast<int>(text.size())).u8(0).u8(0).u16(0).text(text);
    return Rec(773, b.v);
}
inline Byteseq StringResult(int sheet, int col, int row, const std::string& text) {
    Bytes b;
    b.addr(sheet, col, row).u16(static_cast<int>(text.size())).text(text);
    return Rec(791, b.v);
}

// ---- Host calls ----------------------------------------------------------------------------

struct Call {
    bool item; // HostDrawItem, else HostDrawAttr
    int code;
    Byteseq record;
    template <typename T> T As() const {
        T t{};
        std::memcpy(&t, record.data(), std::min(sizeof t, record.size()));
        return t;
    }
};

struct Recorder {
    std::vector<int> aborts;
    std::vector<DrawingHeader> headers;
    std::vector<Call> calls;
    void Clear() { *this = Recorder{}; }
};

enum { RECORDER_SLOTS = 64 };
inline Recorder g_recorders[RECORDER_SLOTS];
inline std::atomic<uint32_t> g_nextRecorder{0};

inline void OnAbort(int32_t reason, uint32_t u1, uint32_t) {
    g_recorders[u1].aborts.push_back(reason);
}
inline void OnHeader(const DrawingHeader* h, uint32_t u1, uint32_t) {
    g_recorders[u1].headers.push_back(*h);
}
inline void OnItem(int32_t code, int32_t size, const void* rec, uint32_t u1, uint32_t) {
    auto* b = static_cast<const uint8_t*>(rec);
    g_recorders[u1].calls.push_back({true, code, Byteseq(b, b + (rec ? size : 0))});
}
inline void OnAttr(int32_t code, int32_t size, const void* rec, uint32_t u1, uint32_t) {
    auto* b = static_cast<const uint8_t*>(rec);
    g_recorders[u1].calls.push_back({false, code, Byteseq(b, b + (rec ? size : 0))});
}

// A document over bytes in memory, its state as opening leaves it (without the worksheet's
// own mapping: the test supplies the file map entries it needs).
struct Doc {
    MemBlock block;
    proc* p = VwAllocProc();
    CharFile* f = nullptr;
    uint32_t slot = g_nextRecorder++ % RECORDER_SLOTS;

    explicit Doc(Byteseq bytes, int filterId = VW_FILTER_WORKSHEET) : block(std::move(bytes)) {
        VwLocalUp(block.block(), &f, p);
        VwSetSoRtn(SO_ABORT, reinterpret_cast<SoRtn>(&OnAbort), p);
        VwSetSoRtn(SO_DRAWINGHEADER, reinterpret_cast<SoRtn>(&OnHeader), p);
        VwSetSoRtn(SO_DRAWITEM, reinterpret_cast<SoRtn>(&OnItem), p);
        VwSetSoRtn(SO_DRAWATTR, reinterpret_cast<SoRtn>(&OnAttr), p);
        VwSetUser(slot, 0, p);
        std::memset(p, 0, VW_STATE_SIZE);
        for (uint32_t& spot : p->doc.fileMap) spot = FILEMAP_ABSENT;
        p->doc.filterId = static_cast<int16_t>(filterId);
        p->doc.file = f;
        p->doc.chartCount = 1;
        p->save.sectionKind = filterId == VW_FILTER_WORKSHEET ? SECTION_SHEET : SECTION_DRAWING;
        p->doc.chartFont.fontHeight = 300;
        p->doc.chartFont.byte17 = 16;
        std::memcpy(p->doc.chartFont.fontFace, "Arial", 6);
        SelectChartReader(p, filterId == VW_FILTER_WORKSHEET);
        rec().Clear();
    }
    explicit Doc(const Sheet& s) : Doc(s.bytes) {
        for (auto [entry, at] : s.map) p->doc.fileMap[entry] = at;
    }
    ~Doc() {
        BlockFile* b = nullptr;
        VwLocalDown(f, &b, p);
        VwFreeProc(p);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    Recorder& rec() { return g_recorders[slot]; }
    ChartInfo& chart() { return p->section.chart; }
};

} // namespace charttest
