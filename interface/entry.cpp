// The entry table and the entry points that are not parsing steps.
#include "exports.h"
#include "proc.h"

#include <cstdlib>
#include <cstring>

// Hands the host the filter's entry points as a table and implements those that manage the
// instance record: allocation, routine registration, user words and checkpoint copies. A host
// allocates a record, runs VwLocalUp on it and only then registers its routines, because VwLocalUp
// resets every slot to SODummy. The address of SODummy marks a slot as unset, so a registered null
// is stored as SODummy too. The checkpoint calls copy raw bytes from fixed regions at the front of
// the record.
extern "C" void SODummy(void) {}

void VwGetRtns(VwRtns* table, uint16_t hostVersion) {
    table->VwStreamOpen = VwStreamOpen;
    table->VwStreamSection = VwStreamSection;
    table->VwStreamRead = VwStreamRead;
    table->VwStreamTell = VwStreamTell;
    table->VwStreamSeek = VwStreamSeek;
    table->VwGetInfo = VwGetInfo;
    table->VwGetData = VwGetData;
    table->VwSetData = VwSetData;
    table->VwLocalUp = VwLocalUp;
    table->VwLocalDown = VwLocalDown;
    table->VwAllocProc = VwAllocProc;
    table->VwFreeProc = VwFreeProc;
    table->VwSetUser = VwSetUser;
    table->VwSetSoRtn = VwSetSoRtn;
    table->VwStreamClose = VwStreamClose;
    table->VwGetSectionData = VwGetSectionData;
    table->VwSetSectionData = VwSetSectionData;
    table->VwStreamReadRecord = VwStreamReadRecord;
    // For an older host this slot is not written at all, so a table that ends after slot 18 is not
    // overrun.
    if (hostVersion >= VW_HOST_VERSION) table->VwDoSpecial = VwDoSpecial;
}

namespace {

void PutU16(void* out, uint16_t v) {
    std::memcpy(out, &v, sizeof v);
}

} // namespace

// The room needed at out depends on the id: 2 bytes for a single number, 4 for ids 7 and 12, 12
// for id 8 and 9 for id 9, terminating zeros included. An unknown id leaves out untouched.
int32_t VwGetInfo(void* out, uint16_t id, void* /*ignored*/) {
    switch (id) {
    case 1:
        PutU16(out, VW_SAVE_DATA_SIZE);
        return 1;
    case 2:
        PutU16(out, VW_STATE_SIZE);
        return 1;
    case 3:
        PutU16(out, VW_INIT_SIZE);
        return 1;
    case 4:
        PutU16(out, 400);
        return 1;
    case 5:
        PutU16(out, 440);
        return 1;
    case 6:
        PutU16(out, 2);
        return 1;
    case 7: {
        uint16_t ids[2] = {static_cast<uint16_t>(VwWg2OverlayId[0].filterId),
                           static_cast<uint16_t>(VwWg2OverlayId[1].filterId)};
        std::memcpy(out, ids, sizeof ids);
        return 1;
    }
    case 8:
        std::memcpy(out, "Oct 12 1995", sizeof "Oct 12 1995");
        return 1;
    case 9:
        std::memcpy(out, "17:05:48", sizeof "17:05:48");
        return 1;
    case 10:
        PutU16(out, 0);
        return 1;
    case 11:
        PutU16(out, VW_SECTION_DATA_SIZE);
        return 1;
    case 12: {
        uint32_t stamp = 0x12345678u;
        std::memcpy(out, &stamp, sizeof stamp);
        return 1;
    }
    default:
        return 0;
    }
}

// The memory is not cleared, and the result is null when malloc fails.
proc* VwAllocProc(void) {
    return static_cast<proc*>(std::malloc(sizeof(proc)));
}

void VwFreeProc(proc* p) {
    std::free(p);
}

void VwLocalUp(BlockFile* block, CharFile** out, proc* p) {
    *out = VwBlockToChar(block);
    for (SoRtn& r : p->rtn) r = &SODummy;
    for (SoRtn& r : p->extRtn) r = &SODummy;
}

void VwLocalDown(CharFile* file, BlockFile** out, proc* /*p*/) {
    *out = file ? VwCharToBlock(file) : nullptr;
}

void VwSetUser(uint32_t u1, uint32_t u2, proc* p) {
    p->user1 = u1;
    p->user2 = u2;
}

void VwSetSoRtn(int16_t id, SoRtn routine, proc* p) {
    if (id >= VW_EXT_ROUTINE_FIRST && id < VW_EXT_ROUTINE_FIRST + VW_EXT_ROUTINE_COUNT) {
        // Id 101 lands in extRtn[0] and id 108 in extRtn[7].
        p->extRtn[id - VW_EXT_ROUTINE_FIRST] = routine ? routine : &SODummy;
        return;
    }
    // Other ids are ignored, which keeps SoRtnSlot within the table: ids 1 to 65 give slots 0 to
    // 64.
    if (id < 1 || id > VW_ROUTINE_COUNT) return;
    p->rtn[SoRtnSlot(id)] = routine ? routine : &SODummy;
}

void VwGetData(void* dst, proc* p) {
    std::memcpy(dst, p, VW_SAVE_DATA_SIZE);
}

void VwSetData(const void* src, proc* p) {
    std::memcpy(p, src, VW_SAVE_DATA_SIZE);
}

void VwGetSectionData(void* dst, proc* p) {
    // Copies bytes 1072 to 9703 of the record, right behind the save data.
    std::memcpy(dst, reinterpret_cast<const uint8_t*>(p) + VW_SAVE_DATA_SIZE, VW_SECTION_DATA_SIZE);
}

void VwSetSectionData(const void* src, proc* p) {
    std::memcpy(reinterpret_cast<uint8_t*>(p) + VW_SAVE_DATA_SIZE, src, VW_SECTION_DATA_SIZE);
}

int32_t VwStreamReadRecord(void*, void*, void*) {
    return 0;
}

int32_t VwDoSpecial(void*, void*, void*, void*, void*, void*) {
    return 0;
}

void* SUAlloc(uint32_t size) {
    return std::calloc(1, size);
}
