// Unit tests of the host library's parts that need no filter module.
#include "host/client/block_file.hpp"
#include "host/client/error.hpp"
#include "host/client/file_type.hpp"
#include "host/client/json_line.hpp"
#include "host/client/policies.hpp"
#include "host/convert/convert.hpp"
#include "host/document/extended.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace wg2::host {
namespace {

namespace fs = std::filesystem;

// Exercises the host library piece by piece: block files on disk, mapped and in memory, then
// 10-byte numbers, JSON text, row-band and stop policies, and the detection and description of
// file kinds. Small helpers call a block file through its own members, passing the file again as
// the first argument, and turn the results into strings and numbers that can be compared. Much of
// the rest is tables of inputs and expected results, walked by one loop whose failure message
// names the case. Tests that need real files write them into a directory object of their own, so
// no test depends on what another left behind.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// ---- Block files ---------------------------------------------------------------------------

std::string readAll(BlockFile& f, std::uint32_t count) {
    // The buffer is sized for the full request and then cut to the count reported. The odd
    // starting value of got makes a read that reports no count show up as a wrong length.
    std::string out(count, '\0');
    std::uint32_t got = 0xDEAD;
    EXPECT_EQ(f.read(&f, out.data(), count, &got), 0);
    out.resize(got);
    return out;
}

// Starts from a value no test expects, so a tell that succeeds without storing a position is
// noticed.
std::uint32_t tellOf(BlockFile& f) {
    std::uint32_t pos = 0xDEAD;
    EXPECT_EQ(f.tell(&f, &pos), 0);
    return pos;
}

// Builds the request for a file next to f. The name field starts zeroed and at most its size less
// one is copied, so it stays terminated; a longer name would be cut.
std::int32_t openBeside(BlockFile& f, const char* name, BlockFilePtr& out) {
    OpenBesideSpec spec{&f, {}};
    std::strncpy(spec.name, name, sizeof spec.name - 1);
    BlockFile* opened = nullptr;
    const std::int32_t rc = f.open(&opened, VW_OPEN_BESIDE, &spec, VW_OPEN_MODE);
    // Ownership passes to out only on success. On failure out is emptied as well, so a file it
    // held before is released.
    out.reset(rc == 0 ? opened : nullptr);
    return rc;
}

// Ten bytes in which each digit equals its own offset, so the text of a read also shows where it
// began. The array is static, so a memory file made over it never outlives its bytes.
constexpr std::string_view kDigits = "0123456789";

enum class Kept { disk, mapped, memory };

// The same routine behaviour from a file on disk, a mapped file and bytes in memory.
class BlockFileRoutines : public ::testing::TestWithParam<Kept> {
protected:
    // Gives the same ten bytes in the form the parameter names. The mapping limit of 100 lies well
    // above the size, so the mapped case is not turned away for its length.
    BlockFilePtr open() {
        switch (GetParam()) {
        case Kept::disk:
            return openDiskFile(dir_.write("digits", kDigits));
        case Kept::mapped: {
            auto mapped = mapDiskFile(dir_.write("digits", kDigits), 100);
            EXPECT_NE(mapped, nullptr);
            return mapped ? openMappedFile(std::move(mapped)) : nullptr;
        }
        case Kept::memory:
            break;
        }
        return openMemoryFile(
            std::span(reinterpret_cast<const std::uint8_t*>(kDigits.data()), kDigits.size()));
    }
    // Belongs to the fixture object, so it outlasts the file that a test body holds in a local
    // variable.
    TempDir dir_;
};

TEST_P(BlockFileRoutines, ReadSeekAndTell) {
    auto file = open();
    BlockFile& f = *file;
    EXPECT_EQ(readAll(f, 4), "0123");
    EXPECT_EQ(tellOf(f), 4u);

    // Offsets from the end are negative to go back: 10 - 3 = 7.
    EXPECT_EQ(f.seek(&f, VW_SEEK_END, -3), 0);
    EXPECT_EQ(tellOf(f), 7u);
    EXPECT_EQ(readAll(f, 100), "789"); // a short read at the end is no failure
    // At the end a read succeeds with zero bytes.
    EXPECT_EQ(readAll(f, 5), "");
    // The position moves by the bytes delivered, not by those asked for: after requests for 100
    // and 5 bytes it is still 10.
    EXPECT_EQ(tellOf(f), 10u);

    EXPECT_EQ(f.seek(&f, VW_SEEK_SET, 2), 0);
    EXPECT_EQ(readAll(f, 2), "23");
    EXPECT_EQ(f.seek(&f, VW_SEEK_END, 0), 0);
    EXPECT_EQ(tellOf(f), 10u);
}

TEST_P(BlockFileRoutines, RefusesSeeksBeforeTheStartAndOtherOrigins) {
    auto file = open();
    BlockFile& f = *file;
    EXPECT_NE(f.seek(&f, VW_SEEK_SET, -1), 0);
    // With ten bytes, -10 from the end would be the start itself; -11 is the first offset before
    // it.
    EXPECT_NE(f.seek(&f, VW_SEEK_END, -11), 0);
    // Seeking from the current position is refused even where it would move nothing, so callers
    // have to work out an absolute offset with tell.
    EXPECT_NE(f.seek(&f, VW_SEEK_CUR, 0), 0);
    EXPECT_NE(f.seek(&f, 7, 0), 0);
}

TEST_P(BlockFileRoutines, SizeAndHeadLeaveTheFileAtItsStart) {
    auto file = open();
    BlockFile& f = *file;
    // Moves off the start first; otherwise a size query that forgot to rewind would still pass the
    // check for position 0.
    f.seek(&f, VW_SEEK_SET, 5);
    EXPECT_EQ(blockFileSize(f), 10u);
    EXPECT_EQ(tellOf(f), 0u);
    f.seek(&f, VW_SEEK_SET, 5);
    EXPECT_EQ(readBlockFileHead(f, 4), bytesOf("0123"));
    // Asking for more than the file holds gives the whole file, neither padded nor refused.
    EXPECT_EQ(readBlockFileHead(f, 64), bytesOf(kDigits));
    EXPECT_EQ(tellOf(f), 0u);
}

// Runs each test of the fixture once per form of storage. The last argument turns the parameter
// into a readable suffix of the test name, which would otherwise be a bare index.
INSTANTIATE_TEST_SUITE_P(DiskMappedAndMemory, BlockFileRoutines,
                         ::testing::Values(Kept::disk, Kept::mapped, Kept::memory),
                         [](const auto& test) {
                             return test.param == Kept::disk     ? "Disk"
                                    : test.param == Kept::mapped ? "Mapped"
                                                                 : "Memory";
                         });

TEST(DiskFile, OpensBesideInTheSameDirectory) {
    TempDir dir;
    dir.write("a.wg2", "first");
    dir.write("b.ch3", "second");
    fs::create_directories(dir.path() / "sub");
    auto a = openDiskFile(dir.path() / "a.wg2");

    BlockFilePtr b;
    ASSERT_EQ(openBeside(*a, "b.ch3", b), 0);
    EXPECT_EQ(readAll(*b, 100), "second");

    // Only plain names of existing regular files in that directory.
    for (const char* name : {"missing", "", "..", ".", "sub", "sub/../b.ch3", "/etc/passwd"}) {
        BlockFilePtr none;
        EXPECT_NE(openBeside(*a, name, none), 0) << name;
    }
}

TEST(DiskFile, OpensAPath) {
    TempDir dir;
    // Held as a string of its own because the open call takes a bare character pointer, which must
    // stay valid during the call.
    const auto path = dir.write("c", "by path").string();
    auto a = openDiskFile(dir.write("a", ""));
    BlockFile* opened = nullptr;
    ASSERT_EQ(a->open(&opened, VW_OPEN_PATH, path.c_str(), VW_OPEN_MODE), 0);
    BlockFilePtr c(opened);
    EXPECT_EQ(readAll(*c, 100), "by path");
    // The first file already belongs to c, so whatever this failing call does to opened cannot
    // lose it.
    EXPECT_NE(a->open(&opened, VW_OPEN_PATH, (path + ".none").c_str(), VW_OPEN_MODE), 0);
}

TEST(DiskFile, FailuresNameThePathAndTheReason) {
    TempDir dir;
    const std::pair<fs::path, std::string> cases[] = {
        {dir.path() / "missing", "No such file"},
        {dir.path(), "is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            openDiskFile(path);
            // Reached only when the open did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << path;
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            // The search heeds case: the wording must be "is a directory" in lower case, which a
            // message starting with a capital "Is" would not match.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST(MappedFile, OpensBesideAsADiskFileAndOutlivesItsMaker) {
    TempDir dir;
    dir.write("b.ch3", "second");
    auto mapped = mapDiskFile(dir.write("a.wg2", "first"), 100);
    ASSERT_NE(mapped, nullptr);
    auto a = openMappedFile(mapped);
    // The first file got a copy of the handle and this one gets the test's own, so from here on
    // only the two open files keep the mapping alive.
    auto again = openMappedFile(std::move(mapped)); // readings side by side, each at its own place
    EXPECT_EQ(readAll(*a, 2), "fi");
    EXPECT_EQ(readAll(*again, 100), "first");
    // Continues at offset 2, where this file's first read stopped, although the other file has
    // meanwhile read to the end of the same mapping.
    EXPECT_EQ(readAll(*a, 100), "rst");
    BlockFilePtr b;
    ASSERT_EQ(openBeside(*a, "b.ch3", b), 0);
    EXPECT_EQ(readAll(*b, 100), "second");
}

// A refusal here is a null result, not an exception as with openDiskFile, so the caller can fall
// back to another way of reading. The limit is inclusive: ten bytes pass with a limit of 10 and
// not with 9. An empty file has nothing to map, as mmap rejects a length of zero.
TEST(MappedFile, OnlyNonEmptyRegularFilesUpToTheLimitAreMapped) {
    TempDir dir;
    EXPECT_NE(mapDiskFile(dir.write("ten", kDigits), 10), nullptr);
    EXPECT_EQ(mapDiskFile(dir.write("ten", kDigits), 9), nullptr);
    EXPECT_EQ(mapDiskFile(dir.write("empty", ""), 100), nullptr);
    EXPECT_EQ(mapDiskFile(dir.path(), 1u << 30), nullptr);
    EXPECT_EQ(mapDiskFile(dir.path() / "missing", 100), nullptr);
}

// A file that shrinks while it is mapped: its lost pages read as a failure, not SIGBUS, and
// the pages of other mappings are not hidden by that.
TEST(MappedFile, APageThatCannotBeReadFailsTheReadsInsteadOfTheProcess) {
    TempDir dir;
    // Asked of the system because access to a mapping fails by whole pages, and their size differs
    // between machines.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const fs::path path = dir.write("shrinks", std::string(4 * page, 'x'));
    const fs::path other = dir.write("stays", std::string(4 * page, 'y'));
    auto mapped = mapDiskFile(path, 1u << 20);
    // Mapped before the fault happens, so that it is present while the other mapping's failure is
    // handled.
    auto stays = mapDiskFile(other, 1u << 20);
    ASSERT_NE(mapped, nullptr);
    ASSERT_NE(stays, nullptr);
    auto file = openMappedFile(mapped);
    BlockFile& f = *file;
    EXPECT_EQ(readAll(f, 8), "xxxxxxxx");
    fs::resize_file(path, page);

    // After the cut only page 0 is left, so page 2 lies wholly past the end. An offset within the
    // last partly filled page would read as zeros instead of faulting.
    ASSERT_EQ(f.seek(&f, VW_SEEK_SET, static_cast<std::int32_t>(2 * page)), 0);
    std::string out(16, '\0');
    std::uint32_t got = 0xDEAD;
    EXPECT_NE(f.read(&f, out.data(), 16, &got), 0);
    // A failed read still stores its count, and stores 0, so a caller never takes the buffer for
    // data.
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(mapped->failed());
    // From then on every read of it fails, also where the file still holds its bytes.
    ASSERT_EQ(f.seek(&f, VW_SEEK_SET, 0), 0);
    // Offset 0 lies in the page that survived, so this shows that the failure sticks to the
    // mapping and not to the page.
    EXPECT_NE(f.read(&f, out.data(), 16, &got), 0);

    // The failure is recorded per mapping: the second one is unmarked and can still be opened and
    // read.
    EXPECT_FALSE(stays->failed());
    auto fine = openMappedFile(stays);
    EXPECT_EQ(readAll(*fine, 4), "yyyy");
}

// Readings of one file share a watch: a reading that opens a file other than the first found
// (another size, written since, another file under the name) says it changed; one that finds
// it as it was does not.
TEST(FileWatch, AReadingThatFindsTheFileOtherwiseSaysItChanged) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool changed;
    };
    // The replaced file gets the same size and the same bytes, so in that case neither length nor
    // content can give the change away.
    const std::string content(1000, 'x');
    for (const Case& c : {
             Case{"left alone", [](const fs::path&) {}, false},
             Case{"cut", [](const fs::path& p) { fs::resize_file(p, 10); }, true},
             Case{"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; },
                  true},
             Case{"written in place",
                  [&](const fs::path& p) {
                      // Opening for both input and output keeps the old content, so this
                      // overwrites one byte and the size stays 1000.
                      std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "y";
                      // Two writes within one tick of the file system's clock look alike.
                      fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(2));
                  },
                  true},
             Case{"replaced",
                  [&](const fs::path& p) {
                      // The new file is written under another name and then moved over the old
                      // one, so the name leads to a different file.
                      std::ofstream(p.string() + ".new", std::ios::binary) << content;
                      fs::rename(p.string() + ".new", p);
                  },
                  true},
         }) {
        TempDir dir;
        const fs::path path = dir.write("a.wg2", content);
        // Each case needs a fresh watch, because the watch compares with the first file it was
        // shown and would carry that into the next case.
        const auto watch = std::make_shared<FileWatch>();
        {
            // The block closes the first reading before the file changes, so the watch has to
            // remember what was found after the file is gone from view.
            auto first = openDiskFile(path, watch);
            EXPECT_EQ(readAll(*first, 4), "xxxx");
        }
        c.change(path);
        {
            auto again = openDiskFile(path, watch);
            // The text is not checked, as it differs from case to case; the read only makes the
            // second reading a real one.
            readAll(*again, 4);
        }
        EXPECT_EQ(watch->hasChanged(), c.changed) << c.name;
    }
}

// A file cut short while a reading has it open: what is gone reads as a failure, not as the end
// of the data, and the watch hears of it; for a mapped file, when the reading closes it.
TEST(FileWatch, AFileCutShortUnderAReadingFailsItsReads) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (const bool mapped : {false, true}) {
        TempDir dir;
        // Larger than the read-ahead, so that the cut is met by a read of the disk.
        const fs::path path = dir.write("a.wg2", std::string(32 * page, 'x'));
        const auto watch = std::make_shared<FileWatch>();
        auto file =
            mapped ? openMappedFile(mapDiskFile(path, 1u << 30), watch) : openDiskFile(path, watch);
        BlockFile& f = *file;
        EXPECT_EQ(readAll(f, 4), "xxxx");
        fs::resize_file(path, page);
        // The file now ends after page 1 of 32, so page 20 is far past the end, though inside the
        // length it had when it was opened.
        ASSERT_EQ(f.seek(&f, VW_SEEK_SET, static_cast<std::int32_t>(20 * page)), 0);
        std::string out(16, '\0');
        std::uint32_t got = 0xDEAD;
        EXPECT_NE(f.read(&f, out.data(), 16, &got), 0) << mapped;
        EXPECT_EQ(got, 0u) << mapped;
        // Must come before the check below, since the mapped form reports to the watch on closing.
        file.reset();
        EXPECT_TRUE(watch->hasChanged()) << mapped;
    }
}

// A bus error outside the mapped files still ends the process, as it did before the handler
// was there: returning from it would repeat the fault for ever.
TEST(MappedFileDeathTest, OtherBusErrorsStillEndTheProcess) {
    // In this style the child process runs the test program again from the start of this test
    // instead of continuing after a fork. The setup below is therefore repeated in the child,
    // including the mapping that installs the handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const fs::path path = dir.write("own", std::string(2 * page, 'x'));
    ASSERT_NE(mapDiskFile(dir.write("handled", "x"), 100), nullptr); // the handler is in place
    // The child maps two pages by itself, cuts the file to nothing and touches the second page,
    // which raises a bus error that belongs to no mapping of the library. The volatile access
    // keeps the compiler from dropping a read whose value is unused. The empty pattern accepts
    // whatever the child prints, so only its death is tested.
    EXPECT_DEATH(
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            void* own = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
            ::ftruncate(::open(path.c_str(), O_WRONLY), 0);
            static_cast<void>(*(static_cast<volatile const char*>(own) + page));
        },
        "");
}

TEST(MemoryFile, OpensSiblingsOfItsFolderOnly) {
    // The folder is shared, not copied into each file: files opened from it can find their
    // siblings by name for as long as one of them lives.
    auto folder = std::make_shared<MemoryFolder>();
    (*folder)["a.wg2"] = bytesOf("first");
    (*folder)["b.ch3"] = bytesOf("second");
    auto a = openMemoryFile(folder, "a.wg2");
    EXPECT_EQ(readAll(*a, 100), "first");

    BlockFilePtr b;
    ASSERT_EQ(openBeside(*a, "b.ch3", b), 0);
    a.reset(); // the sibling keeps the folder
    EXPECT_EQ(readAll(*b, 100), "second");
    BlockFilePtr none;
    EXPECT_NE(openBeside(*b, "c", none), 0);

    BlockFile* opened = nullptr;
    // A memory file has no path to resolve, so opening by path fails even for a name that is in
    // its folder.
    EXPECT_NE(b->open(&opened, VW_OPEN_PATH, "b.ch3", VW_OPEN_MODE), 0);
    EXPECT_THROW(openMemoryFile(folder, "c"), FileError);

    // A file made from bare bytes belongs to no folder and thus has no siblings. The bytes sit in
    // a named variable so that they last as long as the file.
    const auto loose = bytesOf("x");
    auto alone = openMemoryFile(loose);
    EXPECT_NE(openBeside(*alone, "b.ch3", none), 0);
}

TEST(BlockFiles, OpenBesideRefusesAFileOfTheOtherKind) {
    TempDir dir;
    auto disk = openDiskFile(dir.write("a", "disk"));
    const auto bytes = bytesOf("memory");
    auto memory = openMemoryFile(bytes);
    // The name "a" does exist beside the disk file, so the first refusal can come only from the
    // file in the request being of another kind than the one whose open is called.
    OpenBesideSpec spec{memory.get(), "a"};
    BlockFile* opened = nullptr;
    EXPECT_NE(disk->open(&opened, VW_OPEN_BESIDE, &spec, VW_OPEN_MODE), 0);
    spec.file = disk.get();
    EXPECT_NE(memory->open(&opened, VW_OPEN_BESIDE, &spec, VW_OPEN_MODE), 0);
}

// ---- 10-byte numbers -----------------------------------------------------------------------

std::array<std::uint8_t, 10> extended(std::uint16_t signExponent, std::uint64_t mantissa) {
    std::array<std::uint8_t, 10> b{};
    // Stores the mantissa low byte first, followed by the sign and exponent, also low byte first.
    // For 1.0, extended(0x3FFF, kOne) gives seven zero bytes, then 80 FF 3F.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    b[8] = static_cast<std::uint8_t>(signExponent);
    b[9] = static_cast<std::uint8_t>(signExponent >> 8);
    return b;
}

// The leading bit of the mantissa, which this format stores explicitly. A value is mantissa / 2^63
// * 2^(exponent - 16383), so this mantissa with the exponent kBias is exactly 1.
constexpr std::uint64_t kOne = std::uint64_t{1} << 63;
constexpr std::uint16_t kBias = 16383;

struct ExtendedCase {
    const char* what;
    std::uint16_t signExponent;
    std::uint64_t mantissa;
    // Empty when the number has no finite double, which covers infinities, not-a-numbers, overflow
    // and invalid encodings.
    std::optional<double> expected;
};

// A double keeps 53 of the 64 mantissa bits, so for normal results the low 11 bits are rounded
// off: 0x800 is one unit of the result and 0x400 is the tie. With kOne | 0xC00 the value lies one
// and a half units above 1.0, and the tie goes to the even neighbour, two units up, which is 1.0 +
// 2^-51.
TEST(ExtendedToDouble, ConvertsWithCorrectRounding) {
    constexpr double denormMin = std::numeric_limits<double>::denorm_min();
    constexpr double max = std::numeric_limits<double>::max();
    // At the top, low bits of 0x3FF stay below the tie and give the largest double, while 0x400 on
    // an odd last bit rounds up to 2^1024 and gives no value. Below 2^-1022 the unit is fixed at
    // 2^-1074, so more bits drop out: 1.5 units tie to 2, and half a unit ties to 0.
    const ExtendedCase cases[] = {
        {"one", kBias, kOne, 1.0},
        {"minus two and a half", 0x8000 | (kBias + 1), 0xA000000000000000, -2.5},
        {"one tenth", kBias - 4, 0xCCCCCCCCCCCCCCCD, 0.1},
        {"zero", 0, 0, 0.0},
        {"extended denormal", 0, 1, 0.0},
        {"largest extended denormal", 0, kOne - 1, 0.0},
        {"largest finite double", kBias + 1023, 0xFFFFFFFFFFFFF800, max},
        {"just under the halfway to 2^1024", kBias + 1023, 0xFFFFFFFFFFFFFBFF, max},
        {"halfway to 2^1024 rounds to even, overflowing", kBias + 1023, 0xFFFFFFFFFFFFFC00,
         std::nullopt},
        {"2^1024", kBias + 1024, kOne, std::nullopt},
        {"largest extended", 0x7FFE, ~std::uint64_t{0}, std::nullopt},
        {"infinity", 0x7FFF, kOne, std::nullopt},
        {"minus infinity", 0xFFFF, kOne, std::nullopt},
        {"quiet not-a-number", 0x7FFF, 0xC000000000000000, std::nullopt},
        {"unnormal", kBias, kOne >> 1, std::nullopt},
        {"pseudo-zero", kBias, 0, std::nullopt},
        {"tie below rounds to even", kBias, kOne | 0x400, 1.0},
        {"above the tie rounds up", kBias, kOne | 0x401, 1.0 + 0x1p-52},
        {"tie from odd rounds up", kBias, kOne | 0xC00, 1.0 + 0x1p-51},
        {"smallest normal double", kBias - 1022, kOne, 0x1p-1022},
        {"rounds up into the smallest normal", kBias - 1023, ~std::uint64_t{0}, 0x1p-1022},
        {"largest double denormal", kBias - 1023, 0xFFFFFFFFFFFFF000, 0x1p-1022 - denormMin},
        {"smallest double denormal", kBias - 1074, kOne, denormMin},
        {"one and a half denormals round to two", kBias - 1074, 0xC000000000000000, 2 * denormMin},
        {"half the smallest denormal rounds to zero", kBias - 1075, kOne, 0.0},
        {"just over half the smallest denormal", kBias - 1075, kOne | 1, denormMin},
        {"far below the denormals", kBias - 1200, kOne, 0.0},
    };
    for (const auto& c : cases) {
        const auto got = extendedToDouble(extended(c.signExponent, c.mantissa));
        // Asserted first, so that a present result below implies a present expectation and both
        // can be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            // Compares bit patterns because == would accept -0.0 for 0.0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*c.expected))
                << c.what << ": " << *got;
        }
    }
}

TEST(ExtendedToDouble, KeepsTheSignOfZeroAndOfUnderflow) {
    // Covers both ways to a negative zero: one encoded as such, and 2^-1200, which is too small
    // for a double and rounds to zero.
    for (const std::uint16_t exponent : {0, kBias - 1200}) {
        const auto got = extendedToDouble(extended(0x8000 | exponent, exponent == 0 ? 0 : kOne));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, 0.0);
        // The comparison above holds for either zero, so the sign needs a check of its own.
        EXPECT_TRUE(std::signbit(*got));
    }
}

// Where long double is the 80-bit format, the hardware conversion is the reference.
TEST(ExtendedToDouble, AgreesWithTheHardwareConversion) {
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no 80-bit long double";
    // A fixed seed keeps the generated mantissas the same from run to run, so a failure can be
    // repeated.
    std::mt19937_64 random(20261222);
    // Exponents around the double's range and its edges, and any at all.
    std::uniform_int_distribution<int> near(kBias - 1090, kBias + 1030);
    std::uniform_int_distribution<int> any(0, 0x7FFF);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t mantissa = random();
        if (i % 4 != 3) mantissa |= kOne; // mostly normal encodings
        // Clears the 11 bits that rounding drops and puts back only 0x400 at random, leaving
        // either an exact double or an exact tie. Plain random mantissas would almost never
        // produce one. The leading bit set above is untouched.
        if (i % 8 == 1) mantissa &= ~std::uint64_t{0x7FF} | (random() & 0x400); // near ties
        const int exponent = i % 5 == 0 ? any(random) : near(random);
        const auto sign = static_cast<std::uint16_t>(random() & 0x8000);
        const auto bytes = extended(static_cast<std::uint16_t>(sign | exponent), mantissa);

        long double ld = 0;
        // Only ten bytes carry the number; a long double object is usually larger, and the
        // remainder is padding.
        std::memcpy(&ld, bytes.data(), bytes.size());
        const double hardware = static_cast<double>(ld);
        const auto got = extendedToDouble(bytes);
        // The hardware turns overflow into infinity and an encoding without its leading bit into
        // not-a-number; both must come back as no value.
        if (!std::isfinite(hardware)) {
            EXPECT_FALSE(got) << std::hex << exponent << ' ' << mantissa;
        } else {
            ASSERT_TRUE(got) << std::hex << exponent << ' ' << mantissa;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(hardware))
                << std::hex << exponent << ' ' << mantissa;
        }
    }
}

// ---- JSON ----------------------------------------------------------------------------------

TEST(JsonByteString, EveryByteReadsBackAsItsOwnCharacter) {
    // Each byte stands for the character with the same code, 0 to 255, so the parsed text must
    // hold exactly these code points in order.
    std::vector<std::uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
    std::string text;
    appendByteString(text, all);

    const auto decoded = nlohmann::json::parse(text).get<std::string>(); // UTF-8
    std::vector<std::uint32_t> codePoints;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(decoded[i]);
        if (c < 0x80) {
            codePoints.push_back(c);
        } else {
            ASSERT_EQ(c & 0xE0, 0xC0) << "only two-byte forms are expected";
            // Joins the five low bits of the first byte with the six of the next, which the
            // increment also skips for the loop. Byte 0xE9 is written as C3 A9, and 3 << 6 | 0x29
            // gives 0xE9 again.
            codePoints.push_back((c & 0x1Fu) << 6 |
                                 (static_cast<std::uint8_t>(decoded[++i]) & 0x3Fu));
        }
    }
    // Asserted before the loop, which indexes up to 255.
    ASSERT_EQ(codePoints.size(), 256u);
    for (std::uint32_t b = 0; b < 256; ++b) EXPECT_EQ(codePoints[b], b);
}

TEST(JsonByteString, EscapesWhatJsonRequires) {
    // The slash and 0x7F pass unescaped, as JSON allows, while bytes from 0x80 up become two bytes
    // of UTF-8. The quotes around the text are part of what is appended.
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{0x00, 0x1F}, R"("\u0000\u001f")"},
        {{'\n', '\t', '\r', '\b', '\f'}, R"("\n\t\r\b\f")"},
        {{'"', '\\', '/'}, R"("\"\\/")"},
        {{0x7F, 0xE9, 0xFF}, "\"\x7F\xC3\xA9\xC3\xBF\""},
    };
    for (const auto& [bytes, expected] : cases) {
        std::string text;
        appendByteString(text, bytes);
        EXPECT_EQ(text, expected);
    }
}

TEST(JsonValues, HexAndDoubles) {
    std::string hex;
    appendHexString(hex, std::vector<std::uint8_t>{0x00, 0xAB, 0x7F, 0xFF});
    EXPECT_EQ(hex, "\"00ab7fff\"");

    // Expects the shortest digits that read back as the same double, with the sign of zero kept.
    // JSON has no infinity or not-a-number, so those become null.
    const std::pair<double, const char*> shortest[] = {
        {0.1, "0.1"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {-0.0, "-0"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, expected] : shortest) {
        std::string text;
        appendDouble(text, value);
        EXPECT_EQ(text, expected);
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 10000; ++i) {
        // Random bit patterns spread over the whole exponent range, very small and very large
        // values included, which random decimal values would not.
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        std::string text;
        appendDouble(text, value);
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value) << text;
    }
}

TEST(JsonLine, WritesOneObjectPerLine) {
    std::string out;
    JsonLine line(out);
    // The calls chain and append to out. 4000000000 does not fit a signed 32-bit number and so
    // shows that unsigned values stay unsigned; an empty optional becomes null; the byte E9
    // follows the byte-string rule and comes out as C3 A9.
    line.add("fn", "HostX")
        .add("n", std::int16_t{-3})
        .add("u", std::uint32_t{4000000000})
        .add("box", {1, -2, 3, 4})
        .add("number", std::optional<double>())
        .add("flag", true)
        .addBytes("text", bytesOf("a\xE9"));
    // Closes the object and adds the newline; until then the line is incomplete.
    line.end();
    EXPECT_EQ(out, "{\"fn\":\"HostX\",\"n\":-3,\"u\":4000000000,\"box\":[1,-2,3,4],"
                   "\"number\":null,\"flag\":true,\"text\":\"a\xC3\xA9\"}\n");
}

// ---- Policies ------------------------------------------------------------------------------

TEST(RowBand, PacksFirstLowAndLastHigh) {
    EXPECT_EQ((RowBand{3, 7}.packed()), 0x00070003u);
    // The last row of -1 fills only the high half: 0xFFFF above, 0 below. With {3, 7} the halves
    // are 0x0007 and 0x0003.
    EXPECT_EQ((RowBand{0, -1}.packed()), 0xFFFF0000u);
    EXPECT_EQ((RowBand{0, 8191}.packed()), 0x1FFF0000u);
}

// Both numbers must lie in 0 to 32767 with the first not above the last, and the whole text must
// match: a blank, a second colon or a missing side gives no band at all, not a partial one.
TEST(RowBand, ParsesFirstColonLast) {
    const std::pair<const char*, std::optional<RowBand>> cases[] = {
        {"0:8191", RowBand{0, 8191}}, {"5:5", RowBand{5, 5}}, {"0:32767", RowBand{0, 32767}},
        {"3:2", std::nullopt},        {"-1:5", std::nullopt}, {"0:32768", std::nullopt},
        {":5", std::nullopt},         {"5:", std::nullopt},   {"a:b", std::nullopt},
        {"1:2:3", std::nullopt},      {" 1:2", std::nullopt}, {"12", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseRowBand(text), expected) << text;
}

// The last row is the row count less one, capped at 32767: 2 gives 1 and 100000 gives 32767.
// Starting a section drops the size that was reported, so one sheet's band does not carry over to
// the next.
TEST(BandPolicy, FollowsTheSheetSizeOfTheSection) {
    BandPolicy policy;
    EXPECT_EQ(policy.band(), (RowBand{0, 8191}));
    policy.sheetInfo(2);
    EXPECT_EQ(policy.band(), (RowBand{0, 1}));
    policy.sheetInfo(0);
    EXPECT_EQ(policy.band(), (RowBand{0, -1})); // a sheet without rows gets an empty band
    policy.sheetInfo(100000);
    EXPECT_EQ(policy.band(), (RowBand{0, 32767}));
    policy.startSection();
    EXPECT_EQ(policy.band(), (RowBand{0, 8191}));
}

TEST(BandPolicy, AFixedBandWins) {
    BandPolicy policy(RowBand{4, 9});
    EXPECT_EQ(policy.band(), (RowBand{4, 9}));
    // A reported size does not narrow a band that was given explicitly.
    policy.sheetInfo(2);
    EXPECT_EQ(policy.band(), (RowBand{4, 9}));
}

// Codes 4 and 10 share one counter; 2 and 3 are answered with 0 and do not advance it. For every =
// 3 the counted codes are 4, 4, 10, so the first stop falls on the fourth call, and the next on
// the eighth. With 0 it never stops.
TEST(StopPolicy, StopsAtEveryNthCellOrDrawingStep) {
    const std::int32_t codes[] = {4, 4, 3, 10, 10, 2, 4, 4};
    const std::pair<std::uint32_t, std::vector<std::int32_t>> cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {1, 1, 0, 1, 1, 0, 1, 1}},
        {2, {0, 1, 0, 0, 1, 0, 0, 1}},
        {3, {0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& [every, expected] : cases) {
        // A new policy for each row, because the counter persists between answers.
        StopPolicy policy(every);
        std::vector<std::int32_t> answers;
        for (const std::int32_t code : codes) answers.push_back(policy.answer(code));
        EXPECT_EQ(answers, expected) << "every " << every;
    }
}

// ---- File kinds ----------------------------------------------------------------------------

std::vector<std::uint8_t>
records(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> r) {
    std::vector<std::uint8_t> out;
    for (const auto& [type, length] : r) {
        // Writes type and length low byte first, followed by length filler bytes: {0x0100, 4}
        // becomes 00 01 04 00 AA AA AA AA.
        for (const std::uint16_t v : {type, length}) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        out.resize(out.size() + length, 0xAA);
    }
    return out;
}

TEST(DetectFileType, DecidesByTheHeaderRecordAndTheRecordAfterIt) {
    // The header claims 60 bytes but the data ends after 26 of them, so there is no next record to
    // look at; such a file counts as a worksheet, like a header standing alone.
    auto truncatedHeader = records({{0x0100, 60}});
    truncatedHeader.resize(30);
    const std::pair<std::vector<std::uint8_t>, std::optional<FileType>> cases[] = {
        {records({{0x0100, 60}, {0x030B, 40}, {0x0301, 0}}), FileType::worksheet},
        {records({{0x0100, 0}, {0x0301, 0}}), FileType::worksheet},
        {records({{0x0100, 60}}), FileType::worksheet},
        {truncatedHeader, FileType::worksheet},
        {records({{0x0100, 20}, {0x2058, 24}, {0x20FF, 0}}), FileType::chart},
        {records({{0x0100, 0}, {0x20FF, 0}}), FileType::chart},
        // A chart stream without its header is read only when its kind is named.
        {records({{0x2006, 6}, {0x20FF, 0}}), std::nullopt},
        {records({{0x0301, 0}}), std::nullopt},
        // Texts whose second byte is a space begin like a chart record (0x2023, 0x2041).
        {bytesOf("# wg2\n\nReads Lotus 1-2-3 OS/2 worksheets.\n"), std::nullopt},
        {bytesOf("A quick brown fox jumps over the lazy dog"), std::nullopt},
        {records({{0x0001, 2}}), std::nullopt},
        {bytesOf("PK\x03\x04zip"), std::nullopt},
        {{0x00, 0x01, 0x00}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The cases have no names, so the index is what identifies a failing one.
        EXPECT_EQ(detectFileType(cases[i].first), cases[i].second) << "case " << i;
    }
}

TEST(DetectFileType, ReadsABlockFileFromItsStart) {
    const auto chart = records({{0x0100, 4}, {0x2003, 14}, {0x20FF, 0}});
    auto file = openMemoryFile(chart);
    // The first record takes 8 bytes, so offset 9 is in the middle of the second one. Detection
    // from there would misread the data, so it has to return to the start by itself.
    file->seek(file.get(), VW_SEEK_SET, 9);
    EXPECT_EQ(detectFileType(*file), FileType::chart);
    EXPECT_EQ(tellOf(*file), 0u);
}

// infoText tells what the information holds and nothing else: a file that could not be opened
// has its name alone, and missing or odd members are left out, never read.
TEST(InfoText, TellsOnlyWhatIsThere) {
    using ojson = nlohmann::ordered_json;
    // A missing type means the file was never examined and yields no text, whereas a null type in
    // a later case means it was examined and not recognised.
    EXPECT_EQ(infoText(ojson::object({{"file", "gone.wg2"}})), "");
    EXPECT_EQ(infoText(ojson()), "");
    EXPECT_EQ(infoText(ojson::array()), "");
    EXPECT_EQ(infoText({{"file", "notes.txt"}, {"type", nullptr}}),
              "file: notes.txt\ntype: not a Lotus 1-2-3 OS/2 file\n");
    EXPECT_EQ(infoText({{"file", "locked.wg2"},
                        {"type", "worksheet"},
                        {"filterId", 1430},
                        {"passwordProtected", true}}),
              "file: locked.wg2\ntype: worksheet (filter 1430)\npassword-protected: yes\n");
    // Members of the wrong type count as missing: the filter id is a string and is dropped, the
    // name 7 becomes empty, and cells that are not a list become "no cells". Both sheets still
    // count. A chart without details is reported as guessed, and of the three damage entries only
    // the one with a text is printed.
    const ojson sparse = {{"file", "odd.wg2"},
                          {"type", "worksheet"},
                          {"filterId", "1430"},
                          {"sheets", {ojson::object(), {{"name", 7}, {"cells", 3}}}},
                          {"charts", {{{"name", "Chart 1"}}}},
                          {"damage", {ojson::object(), 5, {{"text", "a record is malformed"}}}}};
    EXPECT_EQ(infoText(sparse), "file: odd.wg2\ntype: worksheet\nsheets: 2\n"
                                "  : no cells, 0 columns, 0 numbers, 0 texts\n"
                                "  : no cells, 0 columns, 0 numbers, 0 texts\n"
                                "charts: 1\n"
                                "  Chart 1:  (guessed), 0 series (guessed), 0 drawing operations\n"
                                "damaged: a record is malformed\n");
}

} // namespace
} // namespace wg2::host
