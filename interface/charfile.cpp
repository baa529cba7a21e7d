/*
 * Puts the host's block-file callbacks behind plain calls and builds the buffered CharFile on top
 * of them. VwBlockToChar wraps an open block without reading; the first xgetc finds nothing unread
 * and lands in vxfilbuf, which loads the buffer. VwCharSeek either moves inside that buffer or
 * empties it, leaving the load to the next read. The block's own position and the CharFile's
 * bufStart can therefore differ between calls, and vxfilbuf brings them together again.
 */
#include "charfile.h"
#include "exports.h"

#include <cstdlib>
#include <cstring>

// ---- Block-file wrappers ------------------------------------------------------------------

int32_t VwBlockRead(BlockFile* block, void* buffer, uint16_t count, uint16_t* got) {
    // The callback counts in 32 bits and the caller in 16, so the count goes through a local; *got
    // is set even when the read fails.
    uint32_t n = 0;
    int32_t r = block->read(block, buffer, count, &n);
    *got = static_cast<uint16_t>(n);
    return r == 0 ? 0 : -1;
}

int32_t VwBlockSeek(BlockFile* block, uint32_t offset, uint16_t origin) {
    return block->seek(block, origin, static_cast<int32_t>(offset)) == 0 ? 0 : -1;
}

int32_t VwBlockTell(BlockFile* block) {
    uint32_t pos = 0;
    if (block->tell(block, &pos) != 0) return -1;
    return static_cast<int32_t>(pos);
}

int32_t VwBlockClose(BlockFile* block) {
    block->close(block);
    return 0;
}

// Opens another file: first by the name as given, then, failing that, by the name's last
// component beside the given file.
BlockFile* VwBlockOpen(BlockFile* block, const char* name, int32_t /*mode*/) {
    if (name == nullptr || name[0] == '\0') return VW_BAD_BLOCK;
    BlockFile* opened = nullptr;
    if (block->open(&opened, VW_OPEN_PATH, name, VW_OPEN_MODE) == 0) return opened;

    size_t len = std::strlen(name);
    size_t base = 0;
    for (size_t i = len; i-- > 1;) {
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':') {
            base = i + 1;
            break;
        }
    }
    // A component that does not fit the 256-byte name field cannot be asked for.
    if (len - base > VW_BESIDE_NAME_SIZE - 1) return VW_BAD_BLOCK;
    // The zeroed spec supplies the terminator, as at most 255 bytes are copied. For
    // "C:\data\x.wg2" the last separator is at index 7, so base is 8 and the five bytes "x.wg2"
    // are asked for.
    OpenBesideSpec spec{};
    spec.file = block;
    std::memcpy(spec.name, name + base, len - base);
    opened = nullptr;
    if (block->open(&opened, VW_OPEN_BESIDE, &spec, VW_OPEN_MODE) == 0) return opened;
    return VW_BAD_BLOCK;
}

// ---- CharFile ----------------------------------------------------------------------------

CharFile* VwBlockToChar(BlockFile* block) {
    auto* f = static_cast<CharFile*>(std::calloc(1, sizeof(CharFile)));
    if (f == nullptr) return nullptr;
    f->next = f->buffer;
    f->block = block;
    return f;
}

// Frees the reader but leaves the block open and hands it back. The block stands wherever the last
// refill or seek left it, which can be past the last byte the reader gave out.
BlockFile* VwCharToBlock(CharFile* f) {
    BlockFile* block = f->block;
    std::free(f);
    return block;
}

CharFile* VwCharBlockOpen(CharFile* file, const char* name, int32_t mode) {
    BlockFile* block = VwBlockOpen(file->block, name, mode);
    if (block == VW_BAD_BLOCK) return VW_BAD_CHAR;
    CharFile* f = VwBlockToChar(block);
    if (f == nullptr) {
        // No reader took ownership of the new block, so it has to be closed here or it would leak.
        VwBlockClose(block);
        return VW_BAD_CHAR;
    }
    return f;
}

int32_t VwCharBlockClose(CharFile* file) {
    VwBlockClose(VwCharToBlock(file));
    return 0;
}

uint32_t VwCharTell(const CharFile* f) {
    return CharTell(f);
}

int vxfilbuf(CharFile* f) {
    // The next buffer starts where the old one ended. After a seek out of the buffer filled is 0,
    // so bufStart keeps the seek's target.
    f->bufStart += f->filled;
    f->filled = 0;
    f->unread = 0;
    // The block may have been moved since the last refill: a seek from the end moves it even when
    // the target turns out to be buffered.
    int32_t at = VwBlockTell(f->block);
    if (at < 0 || static_cast<uint32_t>(at) != f->bufStart) {
        // Bytes read from anywhere but bufStart would be taken for the wrong offset, so a
        // failed repositioning reads as the end of the data.
        if (VwBlockSeek(f->block, f->bufStart, VW_SEEK_SET) != 0) return -1;
    }
    uint32_t got = 0;
    if (f->block->read(f->block, f->buffer, CHARFILE_BUFFER_SIZE, &got) != 0) got = 0;
    if (got > CHARFILE_BUFFER_SIZE) got = CHARFILE_BUFFER_SIZE;
    f->filled = got;
    if (got == 0) return -1;
    // The first byte is returned directly, so it already counts as read: after a full read unread
    // is 2047 and next points at buffer + 1.
    f->unread = static_cast<int16_t>(got - 1);
    f->next = f->buffer + 1;
    return f->buffer[0];
}

int VwCharSeek(CharFile* f, int32_t offset, int16_t origin) {
    uint32_t target = static_cast<uint32_t>(offset);
    if (origin == VW_SEEK_CUR) {
        target = VwCharTell(f) + static_cast<uint32_t>(offset);
    } else if (origin == VW_SEEK_END) {
        if (VwBlockSeek(f->block, target, VW_SEEK_END) != 0) return -1;
        int32_t at = VwBlockTell(f->block);
        if (at < 0) return -1;
        target = static_cast<uint32_t>(at);
    }
    // With bufStart 2048 and filled 2048, target 3000 gives inside 952 and unread 1096, and
    // CharTell again yields 3000. Target 4096, just past the buffer, takes the path below.
    if (target >= f->bufStart && target - f->bufStart < f->filled) {
        uint32_t inside = target - f->bufStart;
        f->unread = static_cast<int16_t>(f->filled - inside);
        f->next = f->buffer + inside;
        return 0;
    }
    // Both counts must be zero for CharTell to equal the new bufStart. It is set even if the seek
    // fails, and the next refill then tries to reposition again.
    f->filled = 0;
    f->unread = 0;
    int r = VwBlockSeek(f->block, target, VW_SEEK_SET);
    f->bufStart = target;
    return r;
}
