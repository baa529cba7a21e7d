// A BlockFile over bytes in memory that counts the host calls made on it, for the filter's
// unit tests.
#pragma once

#include "vs_wg2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct MemBlock {
    BlockFile rtns{};
    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    int reads = 0, seeks = 0, tells = 0, closes = 0;
    bool failSeeks = false;
    // What the open routine was asked for, in order: kind and name.
    std::vector<std::pair<uint32_t, std::string>> opens;
    bool openSucceedsForBeside = false;

    explicit MemBlock(std::vector<uint8_t> b = {}) : bytes(std::move(b)) {
        rtns.close = [](BlockFile* s) { return ++self(s)->closes, 0; };
        rtns.read = [](BlockFile* s, void* dst, uint32_t count, uint32_t* got) {
            MemBlock* m = self(s);
            ++m->reads;
            uint32_t size = static_cast<uint32_t>(m->bytes.size());
            uint32_t n = m->pos >= size ? 0 : std::min(count, size - m->pos);
            if (n) std::memcpy(dst, m->bytes.data() + m->pos, n);
            m->pos += n;
            *got = n;
            return 0;
        };
        rtns.seek = [](BlockFile* s, uint16_t origin, int32_t offset) {
            MemBlock* m = self(s);
            ++m->seeks;
            if (m->failSeeks) return -1;
            int64_t base = origin == VW_SEEK_END ? static_cast<int64_t>(m->bytes.size()) : 0;
            int64_t target = base + offset;
            if (target < 0) return -1;
            m->pos = static_cast<uint32_t>(target);
            return 0;
        };
        rtns.tell = [](BlockFile* s, uint32_t* at) {
            MemBlock* m = self(s);
            ++m->tells;
            *at = m->pos;
            return 0;
        };
        rtns.open = [](BlockFile** out, uint32_t kind, const void* spec, uint32_t) {
            if (kind == VW_OPEN_BESIDE) {
                auto* beside = static_cast<const OpenBesideSpec*>(spec);
                MemBlock* m = self(beside->file);
                m->opens.emplace_back(kind, beside->name);
                if (!m->openSucceedsForBeside) return -1;
                *out = beside->file;
                return 0;
            }
            // Kind 1 gives no handle to find the test by, so it is recorded through `last`, the
            // block made last on the calling thread.
            last()->opens.emplace_back(kind, static_cast<const char*>(spec));
            return -1;
        };
        last() = this;
    }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;
    ~MemBlock() {
        if (last() == this) last() = nullptr;
    }

    BlockFile* block() { return &rtns; }
    int calls() const { return reads + seeks + tells; }

    static MemBlock* self(BlockFile* b) { return reinterpret_cast<MemBlock*>(b); }
    // One per thread: tests that read on two threads make a block on each.
    static MemBlock*& last() {
        thread_local MemBlock* current = nullptr;
        return current;
    }
};
