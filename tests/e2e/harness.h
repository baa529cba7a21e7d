// Reading documents through the loaded module with our host's driver, recorded as short
// readable lines: one line per host call.
#pragma once

#include "fixture.h"
#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/module.hpp"
#include "host/client/sink.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

inline const wg2::host::Module& TheModule() {
    static wg2::host::Module module{WG2_MODULE_PATH};
    return module;
}

inline std::string Hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) s += digits[b >> 4], s += digits[b & 15];
    return s;
}

// Lines: "break 4", "query 0:3", "kind 1", "name A", "date 2415019 0", "cols", "col A 8",
// "/cols", "sheet 16 5 1 0", "abort 2", "empty", "int 10 flags=32", "num <hex> ...",
// "text al=0 at=0 'abc' more=0", "more 'abc' more=0", "header ...", and the drawing lines
// below.  Number and integer lines carry the format fields when any is set.
class Recorder : public wg2::host::Sink {
public:
    std::vector<std::string> lines;

    void hostBreak(int32_t code, int32_t) override { add("break " + std::to_string(code)); }
    void hostQuery(int32_t, std::optional<wg2::host::RowBand> b) override {
        add(b ? "query " + std::to_string(b->first) + ":" + std::to_string(b->last) : "query");
    }
    void hostDataCell(const DataCell& c) override {
        std::ostringstream s;
        if (c.valueKind == VALUE_EMPTY) {
            s << "empty";
        } else if (c.valueKind == VALUE_PACKED) {
            int32_t v;
            std::memcpy(&v, c.value, 4);
            s << "int " << v;
        } else {
            s << "num " << Hex(c.value);
        }
        if (c.formatFlags) s << " flags=" << std::hex << c.formatFlags << std::dec;
        if (c.formatKind) s << " kind=" << c.formatKind;
        if (c.formatDetail) s << " detail=" << std::hex << c.formatDetail << std::dec;
        if (c.valueKind != VALUE_EMPTY && c.alignment != 1) s << " al=" << c.alignment;
        if (c.attributes) s << " at=" << c.attributes;
        if (c.recordSize != 32) s << " size=" << c.recordSize;
        add(s.str());
    }
    void hostTextCell(const TextCell& c, int32_t, std::span<const uint8_t> t, int32_t more,
                      uint16_t) override {
        add("text al=" + std::to_string(c.alignment) + " at=" + std::to_string(c.attributes) +
            " '" + std::string(t.begin(), t.end()) + "' more=" + std::to_string(more));
    }
    void hostMoreText(int32_t, std::span<const uint8_t> t, int32_t more) override {
        add("more '" + std::string(t.begin(), t.end()) + "' more=" + std::to_string(more));
    }
    void hostColumnsBegin() override { add("cols"); }
    void hostColumnInfo(const ColumnInfo& c) override {
        add(std::string("col ") + c.name + " " + std::to_string(c.width));
    }
    void hostColumnsEnd() override { add("/cols"); }
    void hostSectionKind(int32_t k) override { add("kind " + std::to_string(k)); }
    void hostSectionName(std::span<const uint8_t> n) override {
        add("name " + std::string(n.begin(), n.end()));
    }
    void hostDateBase(int32_t b, int32_t s) override {
        add("date " + std::to_string(b) + " " + std::to_string(s));
    }
    void hostAbort(int32_t r) override { add("abort " + std::to_string(r)); }
    void hostSheetInfo(const SheetInfo& i) override {
        add("sheet " + std::to_string(i.recordSize) + " " + std::to_string(i.rows) + " " +
            std::to_string(i.third) + " " + std::to_string(i.fourth));
    }
    void hostDrawingHeader(const DrawingHeader& h) override {
        add("header " + Hex({reinterpret_cast<const uint8_t*>(&h), sizeof h}));
    }
    void streamRead() override { add("read"); }
    void hostDrawItem(int32_t code, int32_t, std::span<const uint8_t> r) override {
        add(DrawItemLine(code, r));
    }
    void hostDrawAttr(int32_t code, int32_t, std::span<const uint8_t> r) override {
        add(DrawAttrLine(code, r));
    }

    // Drawing items: "rect l t r b", "ellipse l t r b", "line x1 y1 x2 y2", "poly kind count",
    // "points x,y x,y ...", "/poly", "text x y align 'text'", "slice l t r b start end",
    // "arctext l t r b angle align 'text'".
    static std::string DrawItemLine(int32_t code, std::span<const uint8_t> r) {
        auto i16 = [&](size_t at) {
            int16_t v = 0;
            if (at + 2 <= r.size()) std::memcpy(&v, r.data() + at, 2);
            return std::to_string(v);
        };
        auto text = [&](size_t at, size_t lengthAt) {
            uint16_t n = 0;
            if (lengthAt + 2 <= r.size()) std::memcpy(&n, r.data() + lengthAt, 2);
            return "'" +
                   std::string(r.begin() + static_cast<long>(at),
                               r.begin() + static_cast<long>(std::min(r.size(), at + n))) +
                   "'";
        };
        std::string box = i16(0) + " " + i16(2) + " " + i16(4) + " " + i16(6);
        switch (code) {
        case ITEM_RECTANGLE:
            return "rect " + box;
        case ITEM_ELLIPSE:
            return "ellipse " + box;
        case ITEM_LINE:
            return "line " + box;
        case ITEM_POLY_BEGIN:
            return "poly " + std::to_string(r[0] | r[1] << 8) + " " + i16(2);
        case ITEM_POLY_END:
            return "/poly";
        case ITEM_POLY_POINTS: {
            std::string s = "points";
            for (size_t at = 0; at + 4 <= r.size(); at += 4) s += " " + i16(at) + "," + i16(at + 2);
            return s;
        }
        case ITEM_TEXT:
            return "text " + i16(0) + " " + i16(2) + " " + i16(4) + " " + text(8, 6);
        case ITEM_PIE_SLICE:
            return "slice " + box + " " + i16(8) + " " + i16(10);
        case ITEM_ARC_TEXT:
            return "arctext " + box + " " + i16(8) + " " + i16(12) + " " + text(16, 14);
        default:
            return "item " + std::to_string(code) + " " + Hex(r);
        }
    }
    // Attributes: "font height f1 f2 f16", "pen style width colour", "brush style colour hatch",
    // "textcolour c", "mode m", "back c" (colours in hex).
    static std::string DrawAttrLine(int32_t code, std::span<const uint8_t> r) {
        auto u = [&](size_t at, size_t n) {
            uint32_t v = 0;
            if (at + n <= r.size()) std::memcpy(&v, r.data() + at, n);
            return v;
        };
        auto hex = [](uint32_t v) {
            std::ostringstream s;
            s << std::hex << v;
            return s.str();
        };
        switch (code) {
        case ATTR_FONT:
            return "font " + std::to_string(static_cast<int16_t>(u(0, 2))) + " " +
                   std::to_string(u(10, 1)) + " " + std::to_string(u(11, 1)) + " " +
                   std::to_string(u(12, 1));
        case ATTR_PEN:
            return "pen " + std::to_string(u(0, 2)) + " " +
                   std::to_string(static_cast<int16_t>(u(2, 2))) + " " + hex(u(8, 4));
        case ATTR_BRUSH:
            return "brush " + std::to_string(u(0, 2)) + " " + hex(u(4, 4)) + " " +
                   std::to_string(u(8, 2));
        case ATTR_TEXT_COLOUR:
            return "textcolour " + hex(u(0, 4));
        case ATTR_BACK_MODE:
            return "mode " + std::to_string(u(0, 2));
        case ATTR_BACK_COLOUR:
            return "back " + hex(u(0, 4));
        default:
            return "attr " + std::to_string(code) + " " + Hex(r);
        }
    }

private:
    void add(std::string s) { lines.push_back(std::move(s)); }
};

struct Reading {
    wg2::host::ReadResult result;
    std::vector<std::string> lines;

    // What the reading delivered: everything but the read calls, the breaks, the band queries
    // and the font attribute with which a drawing begins each read call.
    std::vector<std::string> content() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l == "read" || l.rfind("break", 0) == 0 || l.rfind("query", 0) == 0) continue;
            if (l.rfind("font", 0) == 0 && i > 0 && lines[i - 1] == "read") continue;
            out.push_back(l);
        }
        return out;
    }
    // Only the lines that start with one of the prefixes.
    std::vector<std::string> only(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            for (const char* p : prefixes)
                if (l.rfind(p, 0) == 0) {
                    out.push_back(l);
                    break;
                }
        return out;
    }
};

inline Reading Read(const std::vector<uint8_t>& bytes, wg2::host::ReadOptions options = {}) {
    Recorder rec;
    auto file = wg2::host::openMemoryFile(bytes);
    wg2::host::Driver driver(TheModule(), rec, options);
    Reading r;
    r.result = driver.run(*file);
    r.lines = std::move(rec.lines);
    return r;
}

inline wg2::host::ReadOptions Band(int16_t first, int16_t last) {
    wg2::host::ReadOptions o;
    o.band = wg2::host::RowBand{first, last};
    return o;
}

} // namespace e2e
