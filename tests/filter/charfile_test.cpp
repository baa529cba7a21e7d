/*
 * Checks the buffered byte reader that sits on a host's block file, and the way a file is opened
 * by name through that host. A MemBlock plays the host: it serves bytes from memory, counts calls
 * and seeks, logs the opens and can be told to fail. The reader tests compare those counts around
 * a step, so the starting count is taken after a first read has filled the buffer. The offsets
 * chosen lie on either side of the buffer's edges, where a seek changes from a move in memory to a
 * host call.
 */
#include "charfile.h"
#include "exports.h"
#include "memblock.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    // 7 * 256 is 0 in a byte, so i * 7 alone would repeat every 256 bytes. Adding i / 256 makes
    // offset 2048 hold 8 where offset 0 holds 0, so data from the wrong buffer shows up.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
}

struct CharFileDeleter {
    // Ends the CharFile but not the MemBlock under it. The tests declare the MemBlock first, so it
    // still exists when this runs.
    void operator()(CharFile* f) const { VwCharToBlock(f); }
};
using CharFilePtr = std::unique_ptr<CharFile, CharFileDeleter>;

TEST(CharFile, ReadsEveryByteThenMinusOneForever) {
    MemBlock m(Counting(5000));
    CharFilePtr f(VwBlockToChar(m.block()));
    for (size_t i = 0; i < m.bytes.size(); ++i) ASSERT_EQ(xgetc(f.get()), m.bytes[i]) << i;
    for (int i = 0; i < 3; ++i) {
        // The end is -1, distinct from a data byte of 0xFF, which reads as 255. Reading at the end
        // does not move the position.
        EXPECT_EQ(xgetc(f.get()), -1);
        EXPECT_EQ(VwCharTell(f.get()), 5000u);
    }
}

TEST(CharFile, BufferedReadsCostNoHostCall) {
    MemBlock m(Counting(4096));
    CharFilePtr f(VwBlockToChar(m.block()));
    xgetc(f.get());
    int after = m.calls();
    for (int i = 1; i < CHARFILE_BUFFER_SIZE; ++i) xgetc(f.get());
    EXPECT_EQ(m.calls(), after);
}

TEST(CharFile, SeeksInsideTheBufferCostNoHostCall) {
    MemBlock m(Counting(4096));
    CharFilePtr f(VwBlockToChar(m.block()));
    for (int i = 0; i < 100; ++i) xgetc(f.get());
    int before = m.calls();
    // Backward, forward, to the buffer's first and last byte.
    for (int32_t target : {90, 10, 2047, 0, 1500}) {
        ASSERT_EQ(VwCharSeek(f.get(), target, VW_SEEK_SET), 0);
        EXPECT_EQ(VwCharTell(f.get()), static_cast<uint32_t>(target));
        EXPECT_EQ(xgetc(f.get()), m.bytes[static_cast<size_t>(target)]);
    }
    // The last read left the position at 1501, so 6 back is 1495, still inside the buffer.
    ASSERT_EQ(VwCharSeek(f.get(), -6, VW_SEEK_CUR), 0);
    EXPECT_EQ(VwCharTell(f.get()), 1495u);
    EXPECT_EQ(m.calls(), before);
}

TEST(CharFile, SeekOnePastTheBufferGoesToTheHost) {
    MemBlock m(Counting(4096));
    CharFilePtr f(VwBlockToChar(m.block()));
    xgetc(f.get());
    int seeks = m.seeks;
    ASSERT_EQ(VwCharSeek(f.get(), CHARFILE_BUFFER_SIZE, VW_SEEK_SET), 0);
    EXPECT_EQ(m.seeks, seeks + 1);
    EXPECT_EQ(xgetc(f.get()), m.bytes[CHARFILE_BUFFER_SIZE]);
}

TEST(CharFile, BackwardStepAcrossARefillGoesToTheHost) {
    MemBlock m(Counting(4096));
    CharFilePtr f(VwBlockToChar(m.block()));
    // A record header that starts two bytes before the end of the first buffer.
    for (int i = 0; i < 2046 + 4; ++i) xgetc(f.get());
    EXPECT_EQ(VwCharTell(f.get()), 2050u);
    // The refill made the buffer start at 2048, so 4 back from 2050 is 2046, just before its first
    // byte.
    int seeks = m.seeks;
    ASSERT_EQ(VwCharSeek(f.get(), -4, VW_SEEK_CUR), 0);
    EXPECT_EQ(m.seeks, seeks + 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(xgetc(f.get()), m.bytes[2046 + static_cast<size_t>(i)]);
}

TEST(CharFile, SeekFromTheEnd) {
    MemBlock m(Counting(3000));
    CharFilePtr f(VwBlockToChar(m.block()));
    ASSERT_EQ(VwCharSeek(f.get(), -10, VW_SEEK_END), 0);
    EXPECT_EQ(VwCharTell(f.get()), 2990u);
    EXPECT_EQ(xgetc(f.get()), m.bytes[2990]);
}

TEST(CharFile, FailedHostSeekReportsAndLeavesTheBufferEmpty) {
    MemBlock m(Counting(3000));
    CharFilePtr f(VwBlockToChar(m.block()));
    xgetc(f.get());
    m.failSeeks = true;
    EXPECT_EQ(VwCharSeek(f.get(), 2500, VW_SEEK_SET), -1);
    EXPECT_EQ(VwCharTell(f.get()), 2500u);
    // The refill cannot put the host at 2500 either, so the data reads as ended rather than
    // handing over bytes from another offset.
    EXPECT_EQ(xgetc(f.get()), -1);
    // The failure does not stick: once the host can seek again, the next read refills from the
    // position kept, 2500.
    m.failSeeks = false;
    EXPECT_EQ(xgetc(f.get()), m.bytes[2500]);
}

TEST(CharFile, RefillRepositionsAHostMovedByOthers) {
    MemBlock m(Counting(5000));
    CharFilePtr f(VwBlockToChar(m.block()));
    for (int i = 0; i < CHARFILE_BUFFER_SIZE; ++i) xgetc(f.get());
    m.pos = 10; // someone else moved the host's position
    // The buffer is used up, so this read refills. Trusting the host's position would give the
    // byte at 10, which is 70, instead of the one at 2048, which is 8.
    EXPECT_EQ(xgetc(f.get()), m.bytes[CHARFILE_BUFFER_SIZE]);
}

TEST(BlockOpen, RetriesWithTheLastComponentBesideTheFile) {
    struct Case {
        const char* name;
        const char* retried;
    };
    // The host refuses both opens, so both are logged. The last component starts after the last
    // slash, backslash or colon, but a separator at the very start, as in "/x", is not cut off.
    for (Case c : {Case{"dir/sub/a.wg2", "a.wg2"}, Case{"a.wg2", "a.wg2"},
                   Case{"C:\\data\\b.wg2", "b.wg2"}, Case{"C:c.wg2", "c.wg2"}, Case{"/x", "/x"}}) {
        MemBlock m;
        EXPECT_EQ(VwBlockOpen(m.block(), c.name, 0), VW_BAD_BLOCK) << c.name;
        ASSERT_EQ(m.opens.size(), 2u) << c.name;
        EXPECT_EQ(m.opens[0], (std::pair<uint32_t, std::string>{VW_OPEN_PATH, c.name}));
        EXPECT_EQ(m.opens[1], (std::pair<uint32_t, std::string>{VW_OPEN_BESIDE, c.retried}));
    }
}

TEST(BlockOpen, EmptyNameFailsWithoutAskingTheHost) {
    MemBlock m;
    EXPECT_EQ(VwBlockOpen(m.block(), "", 0), VW_BAD_BLOCK);
    EXPECT_TRUE(m.opens.empty());
}

TEST(BlockOpen, BaseNameThatDoesNotFitFailsWithoutOverflow) {
    MemBlock m;
    m.openSucceedsForBeside = true;
    std::string fits = "dir/" + std::string(255, 'n');
    EXPECT_EQ(VwBlockOpen(m.block(), fits.c_str(), 0), m.block());
    EXPECT_EQ(m.opens.back().second.size(), 255u);
    // Cleared so that the count below covers the next call alone. A last component of 256
    // characters is one too long, and the second open is never tried.
    m.opens.clear();
    std::string tooLong = "dir/" + std::string(256, 'n');
    EXPECT_EQ(VwBlockOpen(m.block(), tooLong.c_str(), 0), VW_BAD_BLOCK);
    EXPECT_EQ(m.opens.size(), 1u); // only the first, by path
}

TEST(BlockOpen, CharBlockOpenWrapsTheNewFile) {
    MemBlock m(Counting(10));
    m.openSucceedsForBeside = true;
    CharFilePtr f(VwBlockToChar(m.block()));
    CharFile* g = VwCharBlockOpen(f.get(), "x/y.wg2", 0);
    ASSERT_NE(g, VW_BAD_CHAR);
    EXPECT_EQ(xgetc(g), m.bytes[0]);
    // Closes the host's file as well as ending the CharFile, which is why g is not held in a
    // CharFilePtr.
    EXPECT_EQ(VwCharBlockClose(g), 0);
    EXPECT_EQ(m.closes, 1);
    m.openSucceedsForBeside = false;
    EXPECT_EQ(VwCharBlockOpen(f.get(), "x/y.wg2", 0), VW_BAD_CHAR);
}

TEST(BlockWrappers, PassTheirArgumentsAndResults) {
    MemBlock m(Counting(100));
    uint8_t buf[50];
    uint16_t got = 0;
    EXPECT_EQ(VwBlockSeek(m.block(), 90, VW_SEEK_SET), 0);
    EXPECT_EQ(VwBlockTell(m.block()), 90);
    // A read that runs into the end still succeeds: from 90 of 100 bytes, 50 are asked for and 10
    // are reported.
    EXPECT_EQ(VwBlockRead(m.block(), buf, 50, &got), 0);
    EXPECT_EQ(got, 10);
    m.failSeeks = true;
    EXPECT_EQ(VwBlockSeek(m.block(), 0, VW_SEEK_SET), -1);
    EXPECT_EQ(VwBlockClose(m.block()), 0);
}

} // namespace
