// The module as a host sees it: loaded with dlopen, reached only through its exports.
#include "golden.h"
#include "vs_wg2.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Members initialise in declaration order, so the library is loaded and the entry table zeroed
// before the constructor body asks VwGetRtns to fill it. If the load or the lookup fails, the
// table stays all null, which a test can check before it calls through a slot.
struct Module {
    // RTLD_NOW resolves every undefined function at load, so a missing dependency shows up as a
    // null handle here and not in the middle of a test. RTLD_LOCAL keeps the module's names out of
    // the global scope, so they are reached through this handle.
    void* handle = dlopen(WG2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    VwRtns rtns{};
    Module() {
        if (!handle) return;
        auto get = reinterpret_cast<VwGetRtnsFn>(dlsym(handle, "VwGetRtns"));
        if (get) get(&rtns, VW_HOST_VERSION);
    }
    ~Module() {
        if (handle) dlclose(handle);
    }
    const void* data(const char* name) const { return dlsym(handle, name); }
};

// The library is loaded at the first call and shared by all the tests; the local static is
// destroyed at exit, which closes the handle.
Module& M() {
    static Module m;
    return m;
}

// Takes two digits at a time, so "9605" gives the bytes 0x96, 0x05. The loop stops at the
// terminator, and an odd digit left at the end is dropped.
std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// The defined names in the module's dynamic symbol table, read from the ELF file itself.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    std::set<std::string> names;
    // A file that is absent or shorter than an ELF header gives an empty set, which the caller's
    // comparison then reports as a mismatch.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol section, sh_link is the index of the section holding its names;
        // each st_name is an offset into that section.
        const char* strtab = file.data() + sh[sh[i].sh_link].sh_offset;
        const auto* sym = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
        size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol, so counting starts at 1.
        for (size_t k = 1; k < count; ++k) {
            // An undefined entry is something the module imports, not something it offers.
            if (sym[k].st_shndx == SHN_UNDEF) continue;
            std::string name = strtab + sym[k].st_name;
            // Reserved names come from the toolchain (sanitizer builds add some), not from us.
            if (!name.empty() && name[0] != '_') names.insert(name);
        }
    }
    return names;
}

// The sets are compared whole, so a lost export fails the test and so does an extra one. Any
// deliberate change to the exports needs the same change in this list.
TEST(Module, ExportsExactlyItsInterface) {
    ASSERT_NE(M().handle, nullptr) << dlerror();
    std::set<std::string> expected = {"VwGetRtns",
                                      "VwStreamOpen",
                                      "VwStreamSection",
                                      "VwStreamRead",
                                      "VwStreamTell",
                                      "VwStreamSeek",
                                      "VwGetInfo",
                                      "VwGetData",
                                      "VwSetData",
                                      "VwLocalUp",
                                      "VwLocalDown",
                                      "VwAllocProc",
                                      "VwFreeProc",
                                      "VwSetUser",
                                      "VwSetSoRtn",
                                      "VwStreamClose",
                                      "VwGetSectionData",
                                      "VwSetSectionData",
                                      "VwStreamReadRecord",
                                      "VwDoSpecial",
                                      "VwWg2OverlayId",
                                      "Wg2Init",
                                      "SUAlloc",
                                      "VwBlockRead",
                                      "VwBlockSeek",
                                      "VwBlockTell",
                                      "VwBlockClose",
                                      "VwBlockOpen",
                                      "VwCharBlockOpen",
                                      "VwCharBlockClose"};
    EXPECT_EQ(DefinedDynamicSymbols(WG2_MODULE_PATH), expected);
}

TEST(Module, EntryTableSlot19OnlyForHostVersion19) {
    auto get = reinterpret_cast<VwGetRtnsFn>(dlsym(M().handle, "VwGetRtns"));
    ASSERT_NE(get, nullptr);
    void* sentinel = reinterpret_cast<void*>(0x5A5A);
    VwRtns t;
    // The test treats VwRtns as an array of 19 pointers. Filling each with a value no entry point
    // has shows afterwards which slots VwGetRtns wrote.
    std::fill_n(reinterpret_cast<void**>(&t), 19, sentinel);
    get(&t, 18);
    auto slots = reinterpret_cast<void**>(&t);
    for (int i = 0; i < 18; ++i) EXPECT_NE(slots[i], sentinel) << "slot " << i + 1;
    // Slot 19 has index 18. A host of version 18 has no room for it, so writing it would run past
    // the end of that host's table.
    EXPECT_EQ(slots[18], sentinel);
    get(&t, 19);
    EXPECT_EQ(reinterpret_cast<void*>(t.VwDoSpecial), dlsym(M().handle, "VwDoSpecial"));
    // The slots hold the entry points in table order.
    const char* order[19] = {
        "VwStreamOpen",     "VwStreamSection",    "VwStreamRead",  "VwStreamTell",
        "VwStreamSeek",     "VwGetInfo",          "VwGetData",     "VwSetData",
        "VwLocalUp",        "VwLocalDown",        "VwAllocProc",   "VwFreeProc",
        "VwSetUser",        "VwSetSoRtn",         "VwStreamClose", "VwGetSectionData",
        "VwSetSectionData", "VwStreamReadRecord", "VwDoSpecial"};
    for (int i = 0; i < 19; ++i) EXPECT_EQ(slots[i], dlsym(M().handle, order[i])) << order[i];
}

TEST(Module, InformationAnswers) {
    auto info = M().rtns.VwGetInfo;
    ASSERT_NE(info, nullptr);
    struct Case {
        uint16_t id;
        std::vector<uint8_t> bytes;
    };
    // Low byte first: 1072 is 0x0430 and becomes 0x30, 0x04.
    auto u16 = [](unsigned v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    };
    // The length includes the terminating zero, so "17:05:48" is expected as nine bytes.
    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); };
    const Case cases[] = {
        {1, u16(1072)},
        {2, u16(14304)},
        {3, u16(486)},
        {4, u16(400)},
        {5, u16(440)},
        {6, u16(2)},
        {7, {0x96, 0x05, 0x97, 0x05}},
        {8, text("Oct 12 1995")},
        {9, text("17:05:48")},
        {10, u16(0)},
        {11, u16(8632)},
        {12, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        // The buffer is longer than the longest answer and filled with 0xEE. Whatever follows the
        // expected bytes must still be 0xEE, which catches an answer written too wide, such as
        // four bytes for a 16-bit value.
        std::vector<uint8_t> out(32, 0xEE);
        EXPECT_EQ(info(out.data(), c.id, nullptr), 1) << c.id;
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out.begin())) << c.id;
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(c.bytes.size()), out.end(),
                                [](uint8_t b) { return b == 0xEE; }))
            << "id " << c.id << " wrote past its answer";
    }
    // 0 and 13 sit on either side of the known ids 1 to 12, and 65535 is the largest id the type
    // can hold. An unknown id must return 0 and leave the buffer alone.
    for (uint16_t id : {0, 13, 100, 65535}) {
        std::vector<uint8_t> out(32, 0xEE);
        EXPECT_EQ(info(out.data(), id, nullptr), 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

TEST(Module, ExportedDataTablesByteForByte) {
    auto overlay = static_cast<const uint8_t*>(M().data("VwWg2OverlayId"));
    auto init = static_cast<const uint8_t*>(M().data("Wg2Init"));
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(overlay, overlay + VW_OVERLAY_SIZE), FromHex(GOLDEN_OVERLAY));
    auto golden = FromHex(GOLDEN_WG2INIT);
    // The length is checked first because the loop below runs over the golden bytes and uses the
    // same index in the module's table.
    ASSERT_EQ(golden.size(), size_t{VW_INIT_SIZE});
    for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(init[i], golden[i]) << "byte " << i;
}

// ---- A document through the entry table ------------------------------------------------------

struct Calls {
    std::vector<int> sectionKinds;
};
// Routines are plain function pointers and can carry no object, so what they observe goes into
// globals. A test must reset them before it counts.
Calls g_calls;

// The two expected words are those RoutineRegistration passes to VwSetUser, so each call also
// proves that the user words reach the routine, and in the right order.
void OnSectionKind(int32_t kind, uint32_t u1, uint32_t u2) {
    EXPECT_EQ(u1, 0x11111111u);
    EXPECT_EQ(u2, 0x22222222u);
    g_calls.sectionKinds.push_back(kind);
}

// Stands in for an empty file: reads succeed with zero bytes, the position is always 0, and
// opening a further file fails. The lambdas capture nothing, which is what lets them convert to
// the table's function pointers.
struct MemFile {
    BlockFile rtns{};
    MemFile() {
        rtns.close = [](BlockFile*) { return 0; };
        rtns.read = [](BlockFile*, void*, uint32_t, uint32_t* got) { return *got = 0, 0; };
        rtns.seek = [](BlockFile*, uint16_t, int32_t) { return 0; };
        rtns.tell = [](BlockFile*, uint32_t* at) { return *at = 0, 0; };
        rtns.open = [](BlockFile**, uint32_t, const void*, uint32_t) { return -1; };
    }
};

// The part of the record the tests compare: the state, then one pointer for each routine, then two
// 32-bit user words, which are the last 8 bytes.
constexpr size_t PROC_BYTES = VW_STATE_SIZE + VW_ROUTINE_COUNT * sizeof(void*) + 8;

// One document's life through the entry table: the record is allocated on construction, up()
// attaches the file, and open() may be called repeatedly. The order of members matters, since p is
// initialised through t.
struct Doc {
    const VwRtns& t = M().rtns;
    MemFile file;
    proc* p = t.VwAllocProc();
    CharFile* cf = nullptr;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(p); }
    void up() { t.VwLocalUp(&file.rtns, &cf, p); }
    int32_t open(int16_t id = VW_FILTER_CHART) {
        VwOpenInfo info{};
        return t.VwStreamOpen(cf, id, nullptr, &info, p);
    }
    // VwLocalDown is called only if up() produced a file, and it needs the record, so the record
    // is freed last. The members are still alive while this body runs, so the block file that cf
    // was made from is too.
    ~Doc() {
        BlockFile* b = nullptr;
        if (cf) t.VwLocalDown(cf, &b, p);
        t.VwFreeProc(p);
    }
};

TEST(Module, RoutineRegistration) {
    auto kind = reinterpret_cast<SoRtn>(&OnSectionKind);
    {
        // A routine set before VwLocalUp is lost; one set before VwStreamOpen is kept.
        Doc d;
        d.t.VwSetSoRtn(SO_SECTIONKIND, kind, d.p);
        d.up();
        d.t.VwSetUser(0x11111111u, 0x22222222u, d.p);
        g_calls = {};
        ASSERT_EQ(d.open(), 0);
        d.t.VwStreamSection(d.cf, d.p);
        EXPECT_TRUE(g_calls.sectionKinds.empty());
        d.t.VwSetSoRtn(SO_SECTIONKIND, kind, d.p);
        ASSERT_EQ(d.open(), 0);
        d.t.VwStreamSection(d.cf, d.p);
        EXPECT_EQ(g_calls.sectionKinds, std::vector<int>{SECTION_DRAWING});
        // A null routine makes the id a no-op again.
        d.t.VwSetSoRtn(SO_SECTIONKIND, nullptr, d.p);
        // No new opening comes between, so clearing a routine takes effect at once on a document
        // already open.
        d.t.VwStreamSection(d.cf, d.p);
        EXPECT_EQ(g_calls.sectionKinds.size(), 1u);
    }
    {
        // Ids 0 and 66 change nothing at all.
        Doc d;
        d.up();
        std::vector<uint8_t> before(d.bytes(), d.bytes() + PROC_BYTES);
        d.t.VwSetSoRtn(0, kind, d.p);
        d.t.VwSetSoRtn(66, kind, d.p);
        d.t.VwSetSoRtn(-1, kind, d.p);
        // The comparison covers the state, every routine slot and the user words, so a bad id that
        // was stored anywhere in them would show.
        EXPECT_EQ(std::vector<uint8_t>(d.bytes(), d.bytes() + PROC_BYTES), before);
    }
}

uint32_t g_offered = 0;
int g_extensionCalls = 0;
uint32_t OnExtensions(uint32_t offered, uint32_t, uint32_t) {
    ++g_extensionCalls;
    g_offered = offered;
    return 0;
}

TEST(Module, ExtensionRoutines) {
    auto extensions = reinterpret_cast<SoRtn>(&OnExtensions);
    // Resets the counter first, so the result is the number of times that one opening asked the
    // routine.
    const auto opensAsking = [](Doc& d) {
        g_extensionCalls = 0;
        EXPECT_EQ(d.open(), 0);
        return g_extensionCalls;
    };
    {
        // Registered after VwLocalUp, HostExtensions is asked once at each opening; set before
        // VwLocalUp, or set back to null, it is not asked.
        Doc d;
        d.t.VwSetSoRtn(SO_EXTENSIONS, extensions, d.p);
        d.up();
        EXPECT_EQ(opensAsking(d), 0);
        d.t.VwSetSoRtn(SO_EXTENSIONS, extensions, d.p);
        EXPECT_EQ(opensAsking(d), 1);
        EXPECT_EQ(g_offered, uint32_t{VW_EXT_CELL_FLAGS});
        // The second opening asks again without a new registration: opening a document does not
        // clear the routine.
        EXPECT_EQ(opensAsking(d), 1);
        d.t.VwSetSoRtn(SO_EXTENSIONS, nullptr, d.p);
        EXPECT_EQ(opensAsking(d), 0);
    }
    {
        // The extension ids leave the record's known part as it is; the ids around them are
        // ignored.
        Doc d;
        d.up();
        std::vector<uint8_t> before(d.bytes(), d.bytes() + PROC_BYTES);
        // Runs from one id below the extension range to one above it, both ends included, so
        // VW_EXT_ROUTINE_COUNT + 2 ids are tried.
        for (int id = VW_EXT_ROUTINE_FIRST - 1; id <= VW_EXT_ROUTINE_FIRST + VW_EXT_ROUTINE_COUNT;
             ++id) {
            d.t.VwSetSoRtn(static_cast<int16_t>(id), extensions, d.p);
        }
        EXPECT_EQ(std::vector<uint8_t>(d.bytes(), d.bytes() + PROC_BYTES), before);
    }
}

TEST(Module, RoutineTableOrderAndUserWords) {
    Doc d;
    d.up();
    d.t.VwSetUser(0xA1B2C3D4u, 0x01020304u, d.p);
    std::vector<SoRtn> routines(VW_ROUTINE_COUNT + 1);
    for (int id = 1; id <= VW_ROUTINE_COUNT; ++id) {
        // Each id gets its own made-up address, such as 0x1001 for id 1, so a slot's content tells
        // which id filled it. These addresses must never be called, so this test opens no
        // document.
        routines[static_cast<size_t>(id)] =
            reinterpret_cast<SoRtn>(static_cast<intptr_t>(0x1000 + id));
        d.t.VwSetSoRtn(static_cast<int16_t>(id), routines[static_cast<size_t>(id)], d.p);
    }
    SoRtn table[VW_ROUTINE_COUNT];
    std::memcpy(table, d.bytes() + VW_STATE_SIZE, sizeof table);
    for (int slot = 0; slot < VW_ROUTINE_COUNT; ++slot) {
        // Slots follow the ids except in one place: slots 13, 14 and 15 hold ids 15, 16 and 14.
        // Slot 12 still holds id 13, and slot 16 is back in step with id 17.
        int id = slot == 13 ? 15 : slot == 14 ? 16 : slot == 15 ? 14 : slot + 1;
        EXPECT_EQ(table[slot], routines[static_cast<size_t>(id)]) << "slot " << slot;
    }
    uint32_t users[2];
    std::memcpy(users, d.bytes() + VW_STATE_SIZE + sizeof table, sizeof users);
    EXPECT_EQ(users[0], 0xA1B2C3D4u);
    EXPECT_EQ(users[1], 0x01020304u);
}

TEST(Module, RegionCopiesTouchExactlyTheirBytes) {
    Doc d;
    d.up();
    struct Region {
        void (*get)(void*, proc*);
        void (*set)(const void*, proc*);
        size_t from, size;
    };
    // The two regions adjoin: the section data starts where the save data ends. An error of one
    // byte in either size would therefore touch the neighbour.
    for (Region r : {Region{d.t.VwGetData, d.t.VwSetData, 0, VW_SAVE_DATA_SIZE},
                     Region{d.t.VwGetSectionData, d.t.VwSetSectionData, VW_SAVE_DATA_SIZE,
                            VW_SECTION_DATA_SIZE}}) {
        // Since 31 is odd, any 256 bytes in a row are all different (byte 9 is 279 - 256 = 23), so
        // a copy taken from a shifted offset does not match.
        for (size_t i = 0; i < VW_STATE_SIZE; ++i) d.bytes()[i] = static_cast<uint8_t>(i * 31);
        std::vector<uint8_t> before(d.bytes(), d.bytes() + PROC_BYTES);

        std::vector<uint8_t> out(r.size + 16, 0xEE);
        r.get(out.data(), d.p);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(r.size),
                               before.begin() + static_cast<long>(r.from)));
        EXPECT_EQ(out[r.size], 0xEE) << "copied past the region";
        // Writing back the same copy leaves the record unchanged.
        r.set(out.data(), d.p);
        EXPECT_EQ(std::vector<uint8_t>(d.bytes(), d.bytes() + PROC_BYTES), before);

        std::vector<uint8_t> other(r.size + 16, 0x77);
        r.set(other.data(), d.p);
        // Checks the whole record and not just the region, so a write that spills into the rest of
        // the state, the routines or the user words is caught at its exact byte.
        for (size_t i = 0; i < PROC_BYTES; ++i) {
            bool inside = i >= r.from && i < r.from + r.size;
            ASSERT_EQ(d.bytes()[i], inside ? 0x77 : before[i]) << "byte " << i;
        }
    }
}

TEST(Module, OpenClearsTheStateButNotTheRoutines) {
    Doc d;
    d.up();
    d.t.VwSetUser(5, 6, d.p);
    // Opened over two different fills, the state comes out the same: nothing of either fill
    // survives.  The routines and user words after the state are untouched.
    std::vector<std::vector<uint8_t>> states;
    // 0xAB and 0x54 are bitwise complements, so any bit that an opening leaves uncleared differs
    // between the two results. Both passes use the same Doc, so addresses of its file or record
    // cannot cause a difference.
    for (uint8_t fill : {uint8_t{0xAB}, uint8_t{0x54}}) {
        std::memset(d.bytes(), fill, VW_STATE_SIZE);
        std::vector<uint8_t> tail(d.bytes() + VW_STATE_SIZE, d.bytes() + PROC_BYTES);
        ASSERT_EQ(d.open(), 0);
        EXPECT_EQ(std::vector<uint8_t>(d.bytes() + VW_STATE_SIZE, d.bytes() + PROC_BYTES), tail);
        states.emplace_back(d.bytes(), d.bytes() + VW_STATE_SIZE);
    }
    EXPECT_EQ(states[0], states[1]);
}

TEST(Module, SUAllocGivesZeroedMemory) {
    // SUAlloc has no slot in the entry table, so it is looked up by name and its signature is
    // spelled out here.
    auto alloc = reinterpret_cast<void* (*)(uint32_t)>(dlsym(M().handle, "SUAlloc"));
    ASSERT_NE(alloc, nullptr);
    auto* block = static_cast<uint8_t*>(alloc(1000));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + 1000, [](uint8_t b) { return b == 0; }));
    // The caller owns the block and releases it with free, so SUAlloc has to take its memory from
    // the C library's heap.
    free(block);
}

} // namespace
