// The host of the benchmarks: it does nothing with what it is given but count it, answers
// every break with 0, and reads a document through the module's entry table to its end.
#pragma once

#include "host/client/block_file.hpp"
#include "interface/vs_wg2.h"

#include <cstdint>
#include <vector>

namespace wg2bench {

struct NullHost {
    // With `noRows` the band holds no row, so that a reading costs only its charts; otherwise
    // it is the sheet's rows, as a viewer showing the whole sheet asks.
    bool noRows = false;
    uint64_t cells = 0;
    uint64_t items = 0;
    uint32_t rows = 0;
    bool ended = false;
    bool sectionEnded = false;

    static NullHost* self(uint32_t u1, uint32_t u2) {
        return reinterpret_cast<NullHost*>(static_cast<uintptr_t>(u1) | static_cast<uintptr_t>(u2)
                                                                            << 32);
    }
    static int32_t Break(int32_t code, int32_t, uint32_t u1, uint32_t u2) {
        if (code == BREAK_SECTION_END || code == BREAK_LAST_SECTION_END) {
            self(u1, u2)->sectionEnded = true;
            self(u1, u2)->ended = code == BREAK_LAST_SECTION_END;
        }
        return 0;
    }
    static void Cell(const DataCell*, uint32_t u1, uint32_t u2) { ++self(u1, u2)->cells; }
    static void Text(const TextCell*, int32_t, const uint8_t*, int32_t, uint32_t u1, uint32_t u2) {
        ++self(u1, u2)->cells;
    }
    static void Item(int32_t, int32_t, const void*, uint32_t u1, uint32_t u2) {
        ++self(u1, u2)->items;
    }
    static void Sheet(const SheetInfo* info, uint32_t u1, uint32_t u2) {
        self(u1, u2)->rows = info->rows;
    }
    static int32_t Query(int32_t, uint32_t* answer, uint32_t u1, uint32_t u2) {
        const NullHost* h = self(u1, u2);
        *answer = h->noRows ? 1u : (h->rows - 1) << 16; // rows 1 to 0, or 0 to rows - 1
        return 0;
    }

    // Reads the worksheet in `bytes` through the entry table, section by section, to its end.
    void read(const VwRtns& t, const std::vector<uint8_t>& bytes) {
        auto block = wg2::host::openMemoryFile(bytes);
        proc* p = t.VwAllocProc();
        CharFile* f = nullptr;
        t.VwLocalUp(block.get(), &f, p);
        auto word = reinterpret_cast<uintptr_t>(this);
        t.VwSetUser(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), p);
        t.VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&Break), p);
        t.VwSetSoRtn(SO_DATACELL, reinterpret_cast<SoRtn>(&Cell), p);
        t.VwSetSoRtn(SO_TEXTCELL, reinterpret_cast<SoRtn>(&Text), p);
        t.VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&Query), p);
        t.VwSetSoRtn(SO_SHEETINFO, reinterpret_cast<SoRtn>(&Sheet), p);
        t.VwSetSoRtn(SO_DRAWITEM, reinterpret_cast<SoRtn>(&Item), p);
        VwOpenInfo info{};
        t.VwStreamOpen(f, VW_FILTER_WORKSHEET, nullptr, &info, p);
        while (!ended) {
            sectionEnded = false;
            t.VwStreamSection(f, p);
            while (!sectionEnded) t.VwStreamRead(f, p);
        }
        BlockFile* b = nullptr;
        t.VwStreamClose(f, p);
        t.VwLocalDown(f, &b, p);
        t.VwFreeProc(p);
    }
};

} // namespace wg2bench
