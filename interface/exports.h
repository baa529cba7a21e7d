// The symbols the module exports; everything else in it is hidden.
#pragma once

#include "vs_wg2.h"

// Declares the filter's entry points with C linkage, so a host can look them up by unmangled name.
// VwGetRtns takes a VwRtns table whose slots repeat the signatures from VwStreamOpen to
// VwDoSpecial, so a change to one of these must be made in both places. SUAlloc, the block
// wrappers and the two data objects have no slot there.
#define VW_EXPORT extern "C" __attribute__((visibility("default")))

VW_EXPORT void VwGetRtns(VwRtns* table, uint16_t hostVersion);

VW_EXPORT int32_t VwStreamOpen(CharFile* file, int16_t filterId, void* ignored, VwOpenInfo* info,
                               proc* p);
VW_EXPORT int32_t VwStreamSection(CharFile* file, proc* p);
VW_EXPORT int32_t VwStreamRead(CharFile* file, proc* p);
VW_EXPORT int32_t VwStreamTell(CharFile* file, void* ignored);
VW_EXPORT int32_t VwStreamSeek(CharFile* file, const uint32_t* offset);
VW_EXPORT int32_t VwGetInfo(void* out, uint16_t id, void* ignored);
// No length is passed, so host and filter must agree on the region's size beforehand.
VW_EXPORT void VwGetData(void* dst, proc* p);
VW_EXPORT void VwSetData(const void* src, proc* p);
VW_EXPORT void VwLocalUp(BlockFile* block, CharFile** out, proc* p);
VW_EXPORT void VwLocalDown(CharFile* file, BlockFile** out, proc* p);
VW_EXPORT proc* VwAllocProc(void);
VW_EXPORT void VwFreeProc(proc* p);
VW_EXPORT void VwSetUser(uint32_t u1, uint32_t u2, proc* p);
VW_EXPORT void VwSetSoRtn(int16_t id, SoRtn routine, proc* p);
VW_EXPORT void VwStreamClose(CharFile* file, proc* p);
VW_EXPORT void VwGetSectionData(void* dst, proc* p);
VW_EXPORT void VwSetSectionData(const void* src, proc* p);
VW_EXPORT int32_t VwStreamReadRecord(void* a, void* b, void* c);
VW_EXPORT int32_t VwDoSpecial(void* a, void* b, void* c, void* d, void* e, void* f);

VW_EXPORT void* SUAlloc(uint32_t size);

VW_EXPORT int32_t VwBlockRead(BlockFile* block, void* buffer, uint16_t count, uint16_t* got);
// The offset comes before the origin here, the reverse of BlockFile's own seek, and is unsigned.
VW_EXPORT int32_t VwBlockSeek(BlockFile* block, uint32_t offset, uint16_t origin);
VW_EXPORT int32_t VwBlockTell(BlockFile* block);
VW_EXPORT int32_t VwBlockClose(BlockFile* block);
VW_EXPORT BlockFile* VwBlockOpen(BlockFile* block, const char* name, int32_t mode);
VW_EXPORT CharFile* VwCharBlockOpen(CharFile* file, const char* name, int32_t mode);
VW_EXPORT int32_t VwCharBlockClose(CharFile* file);

// Two entries of 44 bytes make up the 88 of VW_OVERLAY_SIZE.
extern "C" __attribute__((visibility("default"))) const VwOverlayEntry VwWg2OverlayId[2];
extern "C" __attribute__((visibility("default"))) const VwInitBlock Wg2Init;
