// The cell flags a host may ask for: a host that does not ask gets every call and record as
// before, byte for byte; one that asks gets the same with the formula cells marked.
#include "exports.h"
#include "fixture.h"
#include "memblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records every call as its routine and the bytes the host may read: a DataCell whole, a
// TextCell as long as it says, a text's pieces.
struct RecordingHost {
    enum class Asks { nothing, none, cellFlags, everything };
    Asks asks = Asks::nothing;
    std::vector<std::string> calls;
    std::vector<uint32_t> offers; // what HostExtensions was offered, call by call

    static RecordingHost* self(uint32_t u1, uint32_t u2) {
        return reinterpret_cast<RecordingHost*>(static_cast<uintptr_t>(u1) |
                                                static_cast<uintptr_t>(u2) << 32);
    }
    static std::string bytes(const void* data, size_t n) {
        return std::string(static_cast<const char*>(data), n);
    }
    static int32_t Break(int32_t code, int32_t, uint32_t u1, uint32_t u2) {
        self(u1, u2)->calls.push_back("break " + std::to_string(code));
        return 0;
    }
    static void Cell(const DataCell* c, uint32_t u1, uint32_t u2) {
        self(u1, u2)->calls.push_back("data " + bytes(c, sizeof *c));
    }
    static void Text(const TextCell* c, int32_t n, const uint8_t* b, int32_t more, uint32_t u1,
                     uint32_t u2) {
        self(u1, u2)->calls.push_back("text " + bytes(c, c->recordSize) + bytes(b, size_t(n)) +
                                      std::to_string(more));
    }
    static void More(int32_t n, const uint8_t* b, int32_t more, uint32_t u1, uint32_t u2) {
        self(u1, u2)->calls.push_back("more " + bytes(b, size_t(n)) + std::to_string(more));
    }
    static int32_t Query(int32_t, uint32_t* a, uint32_t u1, uint32_t u2) {
        self(u1, u2)->calls.push_back("query");
        *a = 0x00070000; // rows 0 to 7
        return 0;
    }
    static uint32_t Extensions(uint32_t offered, uint32_t u1, uint32_t u2) {
        RecordingHost* h = self(u1, u2);
        h->offers.push_back(offered);
        switch (h->asks) {
        case Asks::cellFlags:
            return VW_EXT_CELL_FLAGS;
        case Asks::everything:
            return 0xFFFFFFFFu; // bits the filter does not offer are not given
        default:
            return 0;
        }
    }
};

// Reads the worksheet whole through a host that asks as `asks` says.
RecordingHost Read(const wg2fix::Worksheet& w, RecordingHost::Asks asks) {
    MemBlock block(w.build());
    proc* p = VwAllocProc();
    CharFile* f = nullptr;
    RecordingHost host;
    host.asks = asks;
    VwLocalUp(block.block(), &f, p);
    const auto word = reinterpret_cast<uintptr_t>(&host);
    VwSetUser(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), p);
    VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRtn>(&RecordingHost::Break), p);
    VwSetSoRtn(SO_DATACELL, reinterpret_cast<SoRtn>(&RecordingHost::Cell), p);
    VwSetSoRtn(SO_TEXTCELL, reinterpret_cast<SoRtn>(&RecordingHost::Text), p);
    VwSetSoRtn(SO_MORETEXT, reinterpret_cast<SoRtn>(&RecordingHost::More), p);
    VwSetSoRtn(SO_QUERY, reinterpret_cast<SoRtn>(&RecordingHost::Query), p);
    if (asks != RecordingHost::Asks::nothing)
        VwSetSoRtn(SO_EXTENSIONS, reinterpret_cast<SoRtn>(&RecordingHost::Extensions), p);
    VwOpenInfo info{};
    EXPECT_EQ(VwStreamOpen(f, VW_FILTER_WORKSHEET, nullptr, &info, p), 0);
    for (int calls = 0; calls < 200; ++calls) {
        VwStreamSection(f, p);
        const size_t before = host.calls.size();
        VwStreamRead(f, p);
        if (host.calls.size() > before && host.calls.back() == "break 2") break;
    }
    BlockFile* b = nullptr;
    VwLocalDown(f, &b, p);
    VwFreeProc(p);
    return host;
}

// Numbers, a text, formulas with a number, a text of three pieces and an empty text as their
// values, in both formula record types.
wg2fix::Worksheet Formulas() {
    wg2fix::Worksheet w;
    w.numbers({0, 0, 0}, {1, 2.5}).text({0, 0, 2}, "plain");
    w.formula({0, 0, 3}, 42.0, {0, 1});
    w.formulaText({0, 1, 0}, std::string(300, 'x'));
    w.formulaText({0, 1, 1}, "");
    w.formula({.at = {0, 1, 2}, .value = wg2fix::ext10(7.0), .type = wg2fix::rec::Formula776});
    return w;
}

TEST(CellFlags, AHostThatDoesNotAskGetsEveryCallAndRecordAsBefore) {
    const RecordingHost unasked = Read(Formulas(), RecordingHost::Asks::nothing);
    const RecordingHost declined = Read(Formulas(), RecordingHost::Asks::none);
    EXPECT_TRUE(unasked.offers.empty());
    EXPECT_EQ(declined.offers, std::vector<uint32_t>{VW_EXT_CELL_FLAGS});
    EXPECT_EQ(declined.calls, unasked.calls);
    // The records are those of the interface: a DataCell's unnamed bytes zero, a TextCell of
    // 6 bytes.
    int texts = 0;
    for (const std::string& call : unasked.calls) {
        if (call.rfind("data ", 0) == 0) {
            DataCell c;
            std::memcpy(&c, call.data() + 5, sizeof c);
            EXPECT_EQ(c.cellFlags, 0);
        } else if (call.rfind("text ", 0) == 0) {
            uint16_t size;
            std::memcpy(&size, call.data() + 5, sizeof size);
            EXPECT_EQ(size, TEXTCELL_SIZE);
            ++texts;
        }
    }
    EXPECT_EQ(texts, 2);
}

TEST(CellFlags, AHostThatAsksGetsTheFormulaCellsMarked) {
    const RecordingHost unasked = Read(Formulas(), RecordingHost::Asks::nothing);
    for (auto asks : {RecordingHost::Asks::cellFlags, RecordingHost::Asks::everything}) {
        const RecordingHost asked = Read(Formulas(), asks);
        EXPECT_EQ(asked.offers, std::vector<uint32_t>{VW_EXT_CELL_FLAGS});
        ASSERT_EQ(asked.calls.size(), unasked.calls.size());
        std::vector<std::string> marked; // the values of the cells marked, as delivered
        for (size_t i = 0; i < asked.calls.size(); ++i) {
            std::string call = asked.calls[i];
            if (call.rfind("data ", 0) == 0) {
                DataCell c;
                std::memcpy(&c, call.data() + 5, sizeof c);
                EXPECT_EQ(c.cellFlags & ~CELL_FORMULA, 0);
                if (c.cellFlags & CELL_FORMULA)
                    marked.push_back(std::string(c.value, c.value + 10));
                c.cellFlags = 0;
                call = "data " + RecordingHost::bytes(&c, sizeof c);
            } else if (call.rfind("text ", 0) == 0) {
                // Every text has its flags: a TextCellFlagged of 8 bytes.
                TextCellFlagged t;
                std::memcpy(&t, call.data() + 5, sizeof t);
                ASSERT_EQ(t.cell.recordSize, TEXTCELL_FLAGGED_SIZE);
                if (t.cellFlags & CELL_FORMULA) marked.push_back(call.substr(5 + sizeof t, 4));
                t.cell.recordSize = TEXTCELL_SIZE;
                call = "text " + RecordingHost::bytes(&t.cell, sizeof t.cell) +
                       call.substr(5 + sizeof t);
            }
            // Apart from the flags, the same call with the same record.
            EXPECT_EQ(call, unasked.calls[i]) << "call " << i;
        }
        // 42 (777), the text of 300 bytes (its first piece), 7 (776). The formula whose value is
        // an empty text is an empty cell, unmarked, as "plain" and the numbers are.
        const auto e42 = wg2fix::ext10(42.0), e7 = wg2fix::ext10(7.0);
        EXPECT_EQ(marked, (std::vector<std::string>{std::string(e42.begin(), e42.end()), "xxxx",
                                                    std::string(e7.begin(), e7.end())}));
    }
}

} // namespace
