// The buffered reader the filter puts in front of the host's BlockFile: 2048 bytes at a time,
// a byte-at-a-time read that costs no call while the buffer holds bytes, and a seek that stays
// inside the buffer when it can.
#pragma once

#include "vs_wg2.h"

#include <cstddef>
#include <cstdint>

enum { CHARFILE_BUFFER_SIZE = 2048 };

// Invariant: the read position is bufStart + filled - unread; while unread > 0, next points at
// buffer + (filled - unread).
struct CharFile {
    int16_t unread;    // buffered bytes not yet read
    uint32_t filled;   // valid bytes in buffer
    uint32_t bufStart; // file offset of buffer[0]
    uint8_t buffer[CHARFILE_BUFFER_SIZE];
    uint8_t* next; // next unread byte
    BlockFile* block;
};

static_assert(offsetof(CharFile, unread) == 0);
static_assert(offsetof(CharFile, filled) == 4);
static_assert(offsetof(CharFile, bufStart) == 8);
static_assert(offsetof(CharFile, buffer) == 12);
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(offsetof(CharFile, next) == 12 + CHARFILE_BUFFER_SIZE + 4);
#else // 4-byte pointers (the web build's wasm32) need no padding before `next`
static_assert(offsetof(CharFile, next) == 12 + CHARFILE_BUFFER_SIZE);
#endif

// Refills the buffer and returns its first byte, or -1 at the end of the data.
int vxfilbuf(CharFile* f);

// The offset of the next byte to read (VwCharTell, inline).
inline uint32_t CharTell(const CharFile* f) {
    return f->bufStart + f->filled - static_cast<uint32_t>(f->unread);
}

// One byte 0..255, or -1 at the end of the data or on a read failure.
inline int xgetc(CharFile* f) {
    if (f->unread > 0) {
        --f->unread;
        return *f->next++;
    }
    return vxfilbuf(f);
}

CharFile* VwBlockToChar(BlockFile* block);
BlockFile* VwCharToBlock(CharFile* f);
uint32_t VwCharTell(const CharFile* f);
// Origin 1 counts from the current position, 2 from the end, anything else from the start.
int VwCharSeek(CharFile* f, int32_t offset, int16_t origin);
