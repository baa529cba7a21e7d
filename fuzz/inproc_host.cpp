/*
 * Plays the host for a document filter inside the process and checks that stopping and resuming it
 * changes nothing it delivers. CheckDocument reads the same bytes several times through
 * ReadDocument, once straight and then with other stops or another row band, and compares the
 * results. ReadDocument opens the document and ReadSections drives the section and read calls.
 * During these the filter calls back into the On... routines, which find their shared Run through
 * two user words and append each delivery to its content. The first failure stays in the Run,
 * turns off further recording and ends the reading.
 */
#include "inproc_host.h"

#include "interface/exports.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wg2fuzz {

namespace {

// ---- The document as a block file --------------------------------------------------------------

struct MemoryFile {
    BlockFile block; // first, so the filter's BlockFile* is the MemoryFile*
    const std::uint8_t* data;
    std::uint64_t size;
    // May lie beyond size, since MemSeek does not clamp; MemRead then delivers nothing.
    std::uint64_t pos;
    // Bytes read again after a seek count again, so this can exceed size.
    std::uint64_t bytesRead;
};

MemoryFile& Memory(BlockFile* b) {
    return *reinterpret_cast<MemoryFile*>(b);
}

std::int32_t MemClose(BlockFile*) {
    return 0;
}

// A short read is a success: got tells how much came. With 10 bytes, position 8 and a count of 4,
// the call gives 2 bytes, and the next one gives 0, both returning 0.
std::int32_t MemRead(BlockFile* b, void* dst, std::uint32_t count, std::uint32_t* got) {
    MemoryFile& m = Memory(b);
    // The position is tested first because the unsigned difference would wrap to a huge count once
    // the position is past the end.
    const std::uint64_t n = m.pos < m.size ? std::min<std::uint64_t>(count, m.size - m.pos) : 0;
    // An empty document may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (n != 0) std::memcpy(dst, m.data + m.pos, n);
    m.pos += n;
    m.bytesRead += n;
    *got = static_cast<std::uint32_t>(n);
    return 0;
}

// Knows two origins, the start and the end. In a document of 100 bytes, -10 from the end gives
// position 90, while -101 from the end is refused and leaves the position as it was.
std::int32_t MemSeek(BlockFile* b, std::uint16_t origin, std::int32_t offset) {
    MemoryFile& m = Memory(b);
    if (origin != VW_SEEK_SET && origin != VW_SEEK_END) return -1;
    // Worked out in 64 bits, so a negative offset shows as a negative target instead of wrapping.
    const std::int64_t target =
        (origin == VW_SEEK_END ? static_cast<std::int64_t>(m.size) : 0) + offset;
    if (target < 0) return -1;
    m.pos = static_cast<std::uint64_t>(target);
    return 0;
}

// The answer has 32 bits, so a position that does not fit is refused rather than cut, and pos is
// left unwritten.
std::int32_t MemTell(BlockFile* b, std::uint32_t* pos) {
    const std::uint64_t at = Memory(b).pos;
    if (at > UINT32_MAX) return -1;
    *pos = static_cast<std::uint32_t>(at);
    return 0;
}

std::int32_t MemOpen(BlockFile** out, std::uint32_t, const void*, std::uint32_t) {
    *out = nullptr;
    return -1; // a document held in memory has nothing beside it
}

// Fills the third and sixth places, counted from one, of the function table built in ReadDocument.
// It aborts whatever abortOnFailure says.
void NeverCalled() {
    std::fputs("wg2 fuzz host: the filter called block-file word 3 or 6\n", stderr);
    std::abort();
}

// ---- Recorded content
// ----------------------------------------------------------------------------

enum Tag : std::uint8_t {
    // The values index the array in TagName, so a new tag needs a name at the same place there.
    T_DATACELL = 1,
    T_TEXTCELL,
    T_MORETEXT,
    T_COLUMNSBEGIN,
    T_COLUMNINFO,
    T_COLUMNSEND,
    T_SECTIONKIND,
    T_SECTIONNAME,
    T_DATEBASE,
    T_ABORT,
    T_DRAWINGHEADER,
    T_DRAWITEM,
    T_DRAWATTR,
    T_SHEETINFO
};

// Index 0 is no tag and shares "?" with values past the array. T_MORETEXT is 3 and gives "more".
const char* TagName(std::uint8_t tag) {
    static const char* names[] = {"?",     "cell",   "text", "more", "cols",
                                  "col",   "/cols",  "kind", "name", "date",
                                  "abort", "header", "item", "attr", "sheet"};
    return tag < std::size(names) ? names[tag] : "?";
}

// One record: tag, 32-bit payload length, payload.
void PutRecord(Content& out, Tag tag, const void* a, std::size_t na, const void* b = nullptr,
               std::size_t nb = 0) {
    // The length covers both parts together, so Split can step over the record without knowing
    // that it was written in two pieces. A record of 4 and 10 bytes takes 5 + 14 = 19 bytes.
    const auto total = static_cast<std::uint32_t>(na + nb);
    const auto t = static_cast<char>(tag);
    out.append(&t, 1);
    out.append(&total, sizeof total);
    if (na != 0) out.append(a, na);
    if (nb != 0) out.append(b, nb);
}

// ---- One reading -------------------------------------------------------------------------------

// Every answer a host may give: the stop answer 1, zero, and others a host should not give.
constexpr std::int32_t kMixedAnswers[] = {0, 1, 2, -1, INT32_MAX, 0, 0, 1, INT32_MIN, 3};

// State of one reading, shared by the code that drives the filter and the routines the filter
// calls. The filter holds its address as two numbers, so a Run must stay where it is until the
// instance is freed.
struct Run {
    Run(const VwRtns& vwIn, const Options& optionsIn, Limits limitsIn)
        : vw(vwIn), options(optionsIn), limits(limitsIn) {}

    // Both are references, so the table and the options must outlive the reading.
    const VwRtns& vw;
    const Options& options;
    Limits limits;
    // Allocated and freed by ReadDocument; the Run itself does not own it.
    proc* instance = nullptr;

    Content content;
    std::uint64_t hostCalls = 0;
    // Counts the breaks answered with a stop, while offered counts each break where a stop was
    // possible. CheckDocument compares the two.
    std::uint64_t stops = 0;
    std::uint64_t offered = 0;
    // Empty while all is well; enter and deliver use that as their answer.
    std::string failure;

    std::int32_t sectionKind = 0;
    // Zero while the section goes on, afterwards the break code that ended it. ReadSections loops
    // on this value.
    std::int32_t sectionEnd = 0;
    bool inRead = false;
    // Set by any content call in the present read call; ReadSections uses it to tell progress from
    // an idle call.
    bool delivered = false;
    bool readStart = false; // nothing delivered yet in this read call
    bool textOpen = false;  // a text piece said more follows
    // Stepped before it is used, so the first mixed answer is the entry at index 1.
    std::size_t answerAt = 0;
    // Stays empty until the section sends its sheet information; band() then falls back to the cap
    // alone.
    std::optional<std::uint32_t> sheetRows;
    // A sheet delivers every position of the band in each of its columns: the band answered,
    // the cells delivered and the columns reported (-1: none) in this section.
    std::optional<std::uint32_t> sectionBand;
    std::int64_t sectionCells = 0;
    std::int64_t sectionColumns = -1;
    bool aborted = false;
    std::vector<SectionCells> sections;

    // Both buffers carry a checkpoint from the break where the stop was answered to the start of
    // the next read call.
    std::array<std::uint8_t, VW_SAVE_DATA_SIZE> saveData{};
    std::array<std::uint8_t, VW_SECTION_DATA_SIZE> sectionData{};
    bool restorePending = false;

    // Aborting here leaves the filter's own call on the stack. Without abortOnFailure the caller
    // goes on after this returns, so each caller has to return or test failure itself.
    void fail(const std::string& what) {
        if (options.abortOnFailure) {
            std::fprintf(stderr, "wg2 fuzz host: %s\n", what.c_str());
            std::abort();
        }
        // The first message is kept, as later ones may merely follow from it.
        if (failure.empty()) failure = what;
    }

    // Counts a host call; false once the reading has failed, so nothing more is recorded.
    bool enter() {
        ++hostCalls;
        // Two bounds apply. For 1000 bytes the limit is 4161536 calls, after which the reading
        // fails and breaks are answered with stops. The process is aborted after 9323072 calls,
        // because a callback has no other way to end a filter that ignores those stops.
        if (hostCalls > limits.hostCalls) {
            fail("the filter went on past " + std::to_string(limits.hostCalls) +
                 " host calls without ending the document");
        }
        // A filter that goes on after every stop was answered has to be stopped here.
        if (hostCalls > 2 * limits.hostCalls + 1000000) {
            std::fputs("wg2 fuzz host: the filter does not stop when asked to\n", stderr);
            std::abort();
        }
        // An end code has to be the last host call of its read call. ReadSections clears
        // sectionEnd before the next section starts.
        if (inRead && sectionEnd != 0) fail("the filter went on after the section's end");
        return failure.empty();
    }

    // A call that delivers content.
    bool deliver(Tag tag) {
        if (!enter()) return false;
        // Between the pieces of a text no other content may come, since the pieces carry nothing
        // that names their cell.
        if (textOpen && tag != T_MORETEXT) {
            fail(std::string("a text awaited its next piece but the filter sent ") + TagName(tag));
        }
        delivered = true;
        readStart = false;
        return failure.empty();
    }

    std::int32_t answer(std::int32_t code) {
        switch (options.stops) {
        case Stops::never:
            return 0;
        case Stops::everyBreak:
            // The codes that end a section get 0 here; a stop makes sense at a cell or a drawing
            // step.
            return code == BREAK_CELL || code == BREAK_DRAW_STEP ? 1 : 0;
        case Stops::mixedAnswers:
            // Breaks that end a section use up an entry too. The answers run 1, 2, -1 and so on,
            // and the tenth is the entry at index 0; the cycle goes on across sections.
            answerAt = (answerAt + 1) % std::size(kMixedAnswers);
            return kMixedAnswers[answerAt];
        }
        return 0;
    }

    // Every column of a sheet (column 0 at least) holds one cell for each row of the band.
    void checkSheet() {
        if (!sectionBand) return fail("a sheet section ended without asking for the band");
        // The low half of the answer is the first row and the high half the last, both signed
        // 16-bit. A negative first row counts as 0, so a band of -4 to 5 asks for the six rows 0
        // to 5, and 9 to 2 asks for none.
        const auto first =
            std::max<std::int32_t>(static_cast<std::int16_t>(*sectionBand & 0xFFFF), 0);
        const auto last = static_cast<std::int32_t>(static_cast<std::int16_t>(*sectionBand >> 16));
        const std::int64_t rows = last >= first ? last - first + 1 : 0;
        // With 10 rows and 3 columns reported, exactly 30 cells must have come; with 0 columns
        // reported, 10. Without a column report any whole multiple of 10 will do, but not zero.
        const bool whole =
            rows == 0 ? sectionCells == 0
                      : sectionCells >= rows && sectionCells % rows == 0 &&
                            (sectionColumns < 0 ||
                             sectionCells == std::max<std::int64_t>(sectionColumns, 1) * rows);
        if (!whole) {
            fail("a sheet delivered " + std::to_string(sectionCells) + " cells for a band of " +
                 std::to_string(rows) + " rows and " + std::to_string(sectionColumns) +
                 " columns reported");
        }
    }

    // Packs the first row into the low half and the last row into the high half, as checkSheet and
    // OnQuery unpack them.
    std::uint32_t band() const {
        std::int32_t first = 0, last = 0;
        switch (options.band) {
        case Band::sheetSize: {
            const std::int64_t cap = options.bandCap;
            // Uses the row count the sheet has reported, cut to the cap: 20 rows under a cap of
            // 100 give 0 to 19. A sheet of zero rows gives a last row of -1, which is an empty
            // band.
            const std::int64_t rows = sheetRows ? std::min<std::int64_t>(*sheetRows, cap) : cap;
            first = 0;
            last = static_cast<std::int32_t>(rows - 1);
            break;
        }
        case Band::middle:
            first = 3, last = 12;
            break;
        case Band::high:
            // The top of the signed 16-bit range, where a row counter of that width would overflow
            // on its next step.
            first = 32760, last = 32767;
            break;
        case Band::negative:
            first = -4, last = 5;
            break;
        case Band::inverted:
            first = 9, last = 2;
            break;
        }
        // The casts to 16 bits keep the sign bits of a negative first row out of the other half:
        // -4 and 5 give 0x0005FFFC.
        return static_cast<std::uint16_t>(first) |
               static_cast<std::uint32_t>(static_cast<std::uint16_t>(last)) << 16;
    }
};

// Puts together the address that ReadDocument split for VwSetUser. The high word is widened before
// the shift, which would otherwise lose it.
Run& RunOf(std::uint32_t u1, std::uint32_t u2) {
    const std::uint64_t address = std::uint64_t{u2} << 32 | u1;
    return *reinterpret_cast<Run*>(static_cast<std::uintptr_t>(address));
}

// ---- The output routines ---------------------------------------------------------------------

std::int32_t OnBreak(std::int32_t code, std::int32_t zero, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    const bool stoppable = code == BREAK_CELL || code == BREAK_DRAW_STEP;
    // Once the reading has failed, a stop is the answer wherever one is possible, so that the
    // filter returns to ReadSections.
    if (!run.enter()) return stoppable ? 1 : 0;
    if (!run.inRead) {
        run.fail("HostBreak " + std::to_string(code) + " outside VwStreamRead");
    } else if (code != BREAK_LAST_SECTION_END && code != BREAK_SECTION_END && !stoppable) {
        run.fail("HostBreak with the unknown code " + std::to_string(code));
    } else if (zero != 0) {
        run.fail("HostBreak with a second argument of " + std::to_string(zero));
    } else if (run.textOpen) {
        run.fail("HostBreak while a text awaited its next piece");
    } else if (code == BREAK_CELL && run.sectionKind != SECTION_SHEET) {
        run.fail("HostBreak 4 in a section of kind " + std::to_string(run.sectionKind));
    } else if (code == BREAK_DRAW_STEP && run.sectionKind != SECTION_DRAWING) {
        run.fail("HostBreak 10 in a section of kind " + std::to_string(run.sectionKind));
    }
    // fail returns when it does not abort, so a breach found above has to be caught here before
    // any state changes.
    if (!run.failure.empty()) return stoppable ? 1 : 0;

    if (!stoppable) {
        // Ends the loop in ReadSections once the present read call returns.
        run.sectionEnd = code;
        if (run.sectionKind == SECTION_SHEET) run.checkSheet();
        return run.answer(code);
    }
    ++run.offered;
    const std::int32_t a = run.answer(code);
    // At a cell just 1 stops the filter, at a drawing step any value but 0. A mixed answer of 2
    // therefore counts as a stop in a drawing and not in a sheet.
    const bool stops = code == BREAK_CELL ? a == 1 : a != 0;
    if (stops) {
        ++run.stops;
        // Taken inside the break, before the filter learns the answer, so the data describes the
        // very point from which the next read call must go on.
        if (run.options.checkpoint) {
            run.vw.VwGetData(run.saveData.data(), run.instance);
            run.vw.VwGetSectionData(run.sectionData.data(), run.instance);
            run.restorePending = true;
        }
    }
    return a;
}

void OnDataCell(const DataCell* cell, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_DATACELL)) return;
    if (cell == nullptr) return run.fail("HostDataCell without a cell");
    // Counts towards the cells checkSheet expects for the band.
    ++run.sectionCells;
    if (!run.sections.empty())
        run.sections.back().cells.emplace_back(reinterpret_cast<const char*>(cell), sizeof *cell);
    PutRecord(run.content, T_DATACELL, cell, sizeof *cell);
}

// Shared by first and following pieces; cell is null for the latter. The piece limits are checked
// before anything is stored.
void OnText(Run& run, Tag tag, const TextCell* cell, std::int32_t length, const std::uint8_t* bytes,
            std::int32_t more) {
    // A piece holds at most 128 bytes. An empty piece is allowed, and its pointer may then be
    // null.
    if (length < 0 || length > 128 || (length > 0 && bytes == nullptr)) {
        return run.fail(std::string(TagName(tag)) + " piece of length " + std::to_string(length));
    }
    if (more != 0 && more != 1) return run.fail("a text piece with more=" + std::to_string(more));
    // Stays set until a piece says that nothing follows; until then deliver accepts nothing but
    // more text.
    run.textOpen = more != 0;
    // For the band comparison a text is one string, the cell's bytes followed by all its pieces,
    // because the cells are looked up there by their place.
    if (!run.sections.empty() && run.sectionKind == SECTION_SHEET) {
        auto& cells = run.sections.back().cells;
        if (cell != nullptr) cells.emplace_back(reinterpret_cast<const char*>(cell), sizeof *cell);
        if (!cells.empty() && length > 0)
            cells.back().append(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(length));
    }
    // The payload starts with the cell, if there is one, and the more flag. Describe relies on
    // this layout to find where the text begins.
    std::uint8_t head[sizeof(TextCell) + sizeof more] = {};
    std::size_t n = 0;
    if (cell != nullptr) std::memcpy(head, cell, sizeof *cell), n = sizeof *cell;
    std::memcpy(head + n, &more, sizeof more);
    n += sizeof more;
    PutRecord(run.content, tag, head, n, bytes, static_cast<std::size_t>(length));
}

void OnTextCell(const TextCell* cell, std::int32_t length, const std::uint8_t* bytes,
                std::int32_t more, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_TEXTCELL)) return;
    if (cell == nullptr) return run.fail("HostTextCell without a cell");
    // Just the first piece counts as a cell, so a text sent in three pieces still fills one row.
    ++run.sectionCells;
    OnText(run, T_TEXTCELL, cell, length, bytes, more);
}

void OnMoreText(std::int32_t length, const std::uint8_t* bytes, std::int32_t more, std::uint32_t u1,
                std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_MORETEXT)) return;
    // deliver lets T_MORETEXT through at any time, so a piece with no open text before it is
    // caught here.
    if (!run.textOpen) return run.fail("HostMoreText without a text that said more follows");
    OnText(run, T_MORETEXT, nullptr, length, bytes, more);
}

void OnColumnsBegin(std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_COLUMNSBEGIN)) return;
    // Leaving -1 marks that this section reports its columns, which makes checkSheet ask for an
    // exact cell count.
    run.sectionColumns = 0;
    PutRecord(run.content, T_COLUMNSBEGIN, nullptr, 0);
}

void OnColumnInfo(const ColumnInfo* column, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_COLUMNINFO)) return;
    if (column == nullptr) return run.fail("HostColumnInfo without a column");
    ++run.sectionColumns;
    PutRecord(run.content, T_COLUMNINFO, column, sizeof *column);
}

void OnColumnsEnd(std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (run.deliver(T_COLUMNSEND)) PutRecord(run.content, T_COLUMNSEND, nullptr, 0);
}

void OnSectionKind(std::int32_t kind, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_SECTIONKIND)) return;
    // The kind accepted here decides which break codes OnBreak allows and whether a sheet check
    // follows at the end.
    if (kind != SECTION_SHEET && kind != SECTION_DRAWING)
        return run.fail("HostSectionKind " + std::to_string(kind));
    run.sectionKind = kind;
    // Cells, damage reasons and the band are filed under the last entry, so they belong to the
    // section whose kind was sent most recently.
    run.sections.emplace_back();
    run.sections.back().sheet = kind == SECTION_SHEET;
    PutRecord(run.content, T_SECTIONKIND, &kind, sizeof kind);
}

void OnSectionName(const char* name, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_SECTIONNAME)) return;
    // Reads 256 bytes at most. A null name and one without a terminator in that span both give 256
    // and fail; the longest accepted name has 255 characters.
    const std::size_t n = name != nullptr ? strnlen(name, 256) : 256;
    if (n == 256) return run.fail("HostSectionName without a terminated name");
    PutRecord(run.content, T_SECTIONNAME, name, n);
}

void OnDateBase(std::int32_t base, std::int32_t second, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_DATEBASE)) return;
    const std::int32_t both[2] = {base, second};
    PutRecord(run.content, T_DATEBASE, both, sizeof both);
}

void OnAbort(std::int32_t reason, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_ABORT)) return;
    // Tells CheckDocument that damage was reported, so the records need not reach the end record.
    run.aborted = true;
    // Kept for each section because SameWithinTheBand requires the same reasons whatever the band.
    if (!run.sections.empty()) run.sections.back().aborts.insert(reason);
    PutRecord(run.content, T_ABORT, &reason, sizeof reason);
}

std::int32_t OnQuery(std::int32_t query, std::uint32_t* answer, std::uint32_t u1,
                     std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    // Uses enter and not deliver: a question is no content, so it neither counts as progress nor
    // clears readStart.
    if (!run.enter()) return VW_FAIL;
    // An unknown question is refused without failing the reading.
    if (query != QUERY_ROW_BAND || answer == nullptr) return VW_FAIL;
    *answer = run.band();
    // The first answer in a section is the one its cell count is held to; further questions do not
    // replace it.
    if (!run.sectionBand) {
        run.sectionBand = *answer;
        if (!run.sections.empty()) {
            // The same clamp as in checkSheet, so that the row numbers match the cells that are
            // really delivered.
            run.sections.back().first =
                std::max<std::int32_t>(static_cast<std::int16_t>(*answer & 0xFFFF), 0);
            run.sections.back().last = static_cast<std::int16_t>(*answer >> 16);
        }
    }
    return VW_OK;
}

void OnDrawingHeader(const DrawingHeader* header, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_DRAWINGHEADER)) return;
    if (header == nullptr) return run.fail("HostDrawingHeader without a header");
    PutRecord(run.content, T_DRAWINGHEADER, header, sizeof *header);
}

void OnDraw(Run& run, Tag tag, std::int32_t code, std::int32_t size, const void* record) {
    // Bounds the size before it is used as a length. A record of size 0 may have a null pointer.
    if (size < 0 || size > 65535 || (size > 0 && record == nullptr)) {
        return run.fail(std::string(TagName(tag)) + " " + std::to_string(code) +
                        " with a record of size " + std::to_string(size));
    }
    // The code makes up the first four bytes of the payload, so two records that differ in the
    // code alone do not compare equal.
    PutRecord(run.content, tag, &code, sizeof code, record, static_cast<std::size_t>(size));
}

void OnDrawItem(std::int32_t code, std::int32_t size, const void* record, std::uint32_t u1,
                std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (run.deliver(T_DRAWITEM)) OnDraw(run, T_DRAWITEM, code, size, record);
}

void OnDrawAttr(std::int32_t code, std::int32_t size, const void* record, std::uint32_t u1,
                std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    // Has to be read before deliver, which clears readStart.
    const bool first = run.readStart;
    // With stops there are more read calls, hence more repeated fonts. Recording them would make
    // the content depend on the number of stops, so the font is left out when it opens a read
    // call; one sent later in the call is recorded.
    if (!run.deliver(T_DRAWATTR)) return;
    // Each read call of a drawing begins by sending the chart font again.
    if (first && code == ATTR_FONT && run.sectionKind == SECTION_DRAWING) return;
    OnDraw(run, T_DRAWATTR, code, size, record);
}

void OnSheetInfo(const SheetInfo* info, std::uint32_t u1, std::uint32_t u2) {
    Run& run = RunOf(u1, u2);
    if (!run.deliver(T_SHEETINFO)) return;
    if (info == nullptr) return run.fail("HostSheetInfo without a record");
    // Affects the band from here on: a question asked earlier in the section was answered from the
    // cap.
    run.sheetRows = info->rows;
    PutRecord(run.content, T_SHEETINFO, info, sizeof *info);
}

// Naming the type at each use makes the compiler check the routine against it before the cast
// drops the signature. The routine must be called through its own type again.
template <class Typed> SoRtn Untyped(Typed routine) {
    return reinterpret_cast<SoRtn>(routine);
}

const std::pair<std::int16_t, SoRtn> kRoutines[] = {
    {SO_BREAK, Untyped<HostBreakFn>(OnBreak)},
    {SO_DATACELL, Untyped<HostDataCellFn>(OnDataCell)},
    {SO_TEXTCELL, Untyped<HostTextCellFn>(OnTextCell)},
    {SO_MORETEXT, Untyped<HostMoreTextFn>(OnMoreText)},
    {SO_COLUMNSBEGIN, Untyped<HostColumnsBeginFn>(OnColumnsBegin)},
    {SO_COLUMNINFO, Untyped<HostColumnInfoFn>(OnColumnInfo)},
    {SO_COLUMNSEND, Untyped<HostColumnsEndFn>(OnColumnsEnd)},
    {SO_SECTIONKIND, Untyped<HostSectionKindFn>(OnSectionKind)},
    {SO_SECTIONNAME, Untyped<HostSectionNameFn>(OnSectionName)},
    {SO_DATEBASE, Untyped<HostDateBaseFn>(OnDateBase)},
    {SO_ABORT, Untyped<HostAbortFn>(OnAbort)},
    {SO_QUERY, Untyped<HostQueryFn>(OnQuery)},
    {SO_DRAWINGHEADER, Untyped<HostDrawingHeaderFn>(OnDrawingHeader)},
    {SO_DRAWITEM, Untyped<HostDrawItemFn>(OnDrawItem)},
    {SO_DRAWATTR, Untyped<HostDrawAttrFn>(OnDrawAttr)},
    {SO_SHEETINFO, Untyped<HostSheetInfoFn>(OnSheetInfo)},
};

// Filled once, on first use, and shared by all readings.
const VwRtns& Table() {
    static const VwRtns table = [] {
        VwRtns t{};
        VwGetRtns(&t, VW_HOST_VERSION);
        return t;
    }();
    return table;
}

// The reading proper, between VwStreamOpen and the end of the last section.
void ReadSections(Run& run, CharFile* chars, Reading& out) {
    const VwRtns& vw = run.vw;
    proc* p = run.instance;
    // Each turn handles one section and ends by its end code or by a failure.
    for (;;) {
        // What belongs to a section is cleared before VwStreamSection, so that host calls made
        // from inside it already count for the new section.
        run.sheetRows.reset();
        run.sectionBand.reset();
        run.sectionCells = 0;
        run.sectionColumns = -1;
        run.sectionEnd = 0;
        run.textOpen = false;
        vw.VwStreamSection(chars, p);
        if (!run.failure.empty()) return;
        std::uint64_t idle = 0;
        while (run.sectionEnd == 0) {
            // Done before the next read call: instance data, section data, then the file put back
            // to its start. The filter has to find its place again from the restored data alone,
            // not from where the file happened to stand.
            if (run.restorePending) {
                vw.VwSetData(run.saveData.data(), p);
                vw.VwSetSectionData(run.sectionData.data(), p);
                const std::uint32_t start = 0;
                if (vw.VwStreamSeek(chars, &start) != VW_OK)
                    run.fail("VwStreamSeek could not put the file at its start");
                run.restorePending = false;
            }
            run.delivered = false;
            run.readStart = true;
            run.inRead = true;
            vw.VwStreamRead(chars, p);
            run.inRead = false;
            ++out.readCalls;
            if (!run.failure.empty()) return;
            // Stops are offered between texts, so a read call may not return with a piece still to
            // come.
            if (run.textOpen) return run.fail("a read call ended inside a text");
            // Counts over the whole document, not for each section.
            if (out.readCalls > run.limits.readCalls) {
                return run.fail("the filter went on past " + std::to_string(run.limits.readCalls) +
                                " read calls without ending the document");
            }
            // Reaching the section's end is progress even if nothing was delivered. Otherwise the
            // count of idle calls grows, and a single useful call sets it back to zero.
            if (run.delivered || run.sectionEnd != 0) {
                idle = 0;
            } else if (++idle > run.limits.idleReads) {
                return run.fail(std::to_string(idle) +
                                " read calls in a row delivered nothing and did not end the "
                                "section");
            }
        }
        run.restorePending = false; // a checkpoint belongs to its section
        if (run.sectionEnd == BREAK_LAST_SECTION_END) return;
    }
}

// ---- Describing content ------------------------------------------------------------------------

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

// Points into the content string it was split from, so that string must live on unchanged while
// the record is in use.
struct Record {
    std::uint8_t tag;
    const std::uint8_t* data;
    std::uint32_t size;
};

// Undoes PutRecord: one tag byte, four length bytes, then the payload.
std::vector<Record> Split(const std::string& content) {
    std::vector<Record> out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
    std::size_t at = 0;
    while (at + 5 <= content.size()) {
        std::uint32_t n;
        // Copied because the length can stand at any address, aligned or not.
        std::memcpy(&n, p + at + 1, sizeof n);
        // Kept content is cut at a fixed size, so its last record may be incomplete; it is
        // dropped.
        if (at + 5 + n > content.size()) break;
        out.push_back({p[at], p + at + 5, n});
        at += 5 + n;
    }
    return out;
}

std::string Describe(const Record& r) {
    std::string s = TagName(r.tag);
    if (r.tag == T_SECTIONNAME) return s + " '" + std::string(r.data, r.data + r.size) + "'";
    if (r.tag == T_TEXTCELL || r.tag == T_MORETEXT) {
        // Must match the head OnText writes: the cell and a 4-byte flag for a first piece, the
        // flag alone for a following one.
        const std::size_t head = r.tag == T_TEXTCELL ? sizeof(TextCell) + 4 : 4;
        if (r.size >= head) {
            return s + " " + Hex(r.data, head) + " '" +
                   std::string(r.data + head, r.data + r.size) + "'";
        }
    }
    return r.size != 0 ? s + " " + Hex(r.data, r.size) : s;
}

bool Same(const Record& a, const Record& b) {
    return a.tag == b.tag && a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0;
}

std::string Mismatch(const char* what, const Reading& expected, const Reading& got) {
    // Works on the kept beginnings, so the difference may lie further on than these records reach.
    const auto a = Split(expected.content.kept), b = Split(got.content.kept);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && Same(a[i], b[i])) ++i;
    // Shows up to three matching records before the difference: if record 10 differs, the lines
    // start at 7.
    const std::size_t from = i > 3 ? i - 3 : 0;
    // All records kept whole agree and are equally many, so the message gives their number instead
    // of a place.
    const bool beyond = i == a.size() && i == b.size();
    return std::string(what) + ": the content differs from the straight reading's " +
           (beyond ? "after the first " : "at call ") + std::to_string(i) +
           (beyond ? " calls kept (" : " (") + std::to_string(expected.content.size) +
           " bytes straight, " + std::to_string(got.content.size) + " with stops; " +
           std::to_string(got.stops) + " stops)\n--- straight:\n" +
           DescribeContent(expected.content.kept, 8, from) + "--- with stops:\n" +
           DescribeContent(got.content.kept, 8, from);
}

// True when the records, followed by their lengths from the first, reach the end record of the
// file type (769 for a worksheet, 8447 for a chart file) with every header whole.
bool FramingReachesTheEnd(std::span<const std::uint8_t> bytes, std::int16_t filterId) {
    const unsigned end = filterId == VW_FILTER_WORKSHEET ? 769 : 8447;
    // Each header is a 2-byte type and a 2-byte length, low byte first. A record at 0 with a
    // length of 2 puts the next header at 6.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const unsigned type = bytes[at] | bytes[at + 1] << 8;
        const std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
        // The header of the end record is enough; its payload is not looked at.
        if (type == end) return true;
        // May step past the end of the bytes, which the loop's test turns into a false result.
        at += 4 + length;
    }
    return false;
}

// Empty when the band reading `part` delivered, in each sheet, the cells of `whole` at the rows
// both bands hold, and reported the same damage in every section.
std::string SameWithinTheBand(const Reading& whole, const Reading& part) {
    // Sections are compared by index, so their number has to agree first.
    if (whole.sections.size() != part.sections.size())
        return "the second band gave " + std::to_string(part.sections.size()) + " sections, the " +
               "straight reading " + std::to_string(whole.sections.size());
    for (std::size_t i = 0; i < whole.sections.size(); ++i) {
        const SectionCells &a = whole.sections[i], &b = part.sections[i];
        const std::string where = "section " + std::to_string(i) + ": ";
        if (a.aborts != b.aborts) return where + "the damage reported depends on the band";
        if (!a.sheet) continue;
        const std::int64_t rowsA = a.last - a.first + 1, rowsB = b.last - b.first + 1;
        // An empty band has no rows to share, and the division below needs a row count above zero.
        if (rowsA <= 0 || rowsB <= 0) continue;
        // Cells come column by column, and checkSheet has made sure they fill whole columns: 60
        // cells in 20 rows are 3 columns.
        const std::int64_t columns = static_cast<std::int64_t>(a.cells.size()) / rowsA;
        if (static_cast<std::int64_t>(b.cells.size()) != columns * rowsB)
            return where + std::to_string(b.cells.size()) + " cells under the second band, " +
                   std::to_string(columns) + " columns straight";
        for (std::int64_t c = 0; c < columns; ++c) {
            for (std::int64_t r = std::max(a.first, b.first); r <= std::min(a.last, b.last); ++r) {
                // Each band has its own stride and first row. With bands 0 to 19 and 3 to 12,
                // column 1, row 5 is cell 20 + 5 = 25 here and 10 + 5 - 3 = 12 in the other
                // reading.
                const auto& x = a.cells[static_cast<std::size_t>(c * rowsA + r - a.first)];
                const auto& y = b.cells[static_cast<std::size_t>(c * rowsB + r - b.first)];
                if (x != y)
                    return where + "the cell at column " + std::to_string(c) + ", row " +
                           std::to_string(r) + " differs under the second band";
            }
        }
    }
    return {};
}

} // namespace

// Not instrumented: the harness's own bookkeeping is neither under test nor worth coverage.
#if defined(__clang__)
__attribute__((no_sanitize("address", "undefined", "coverage")))
#endif
void Content::append(const void* bytes, std::size_t n) {
    // FNV-1a over 8-byte words (the tail zero-padded), mixed after each: the drawing of a large
    // chart passes millions of bytes through here.
    const auto* b = static_cast<const unsigned char*>(bytes);
    // A piece of 20 bytes gives three words, the last made from the 4 bytes left over.
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t w = 0;
        if (n - i >= 8) {
            std::memcpy(&w, b + i, 8);
        } else {
            for (std::size_t k = i; k < n; ++k) w = w << 8 | b[k];
        }
        hash = (hash ^ w) * 0x100000001b3u;
        hash ^= hash >> 29;
    }
    // Mixing in the length tells apart pieces whose tails give the same word, such as one zero
    // byte and two.
    hash = (hash ^ n) * 0x100000001b3u;
    size += n;
    // Just the beginning is kept, for messages; hash and size go on over everything.
    if (kept.size() < kKept) {
        kept.append(reinterpret_cast<const char*>(b), std::min(n, kKept - kept.size()));
    }
}

Limits Limits::forSize(std::size_t bytes) {
    // The bound grows with the document: 65536 calls for an empty one and 4096 more for each byte.
    const std::uint64_t hostCalls = (std::uint64_t{1} << 16) + std::uint64_t{4096} * bytes;
    return {hostCalls, hostCalls, 256 + std::uint64_t{bytes}};
}

// The routines and user words are set before the opening, so that a host call made during it finds
// the Run. Once the character file exists, closing, LocalDown and freeing follow on each path,
// also after a refused opening or a failed reading.
Reading ReadDocument(std::span<const std::uint8_t> bytes, const Options& options) {
    const VwRtns& vw = Table();
    Run run(vw, options, Limits::forSize(bytes.size()));
    Reading out;

    MemoryFile file{{MemClose, MemRead, NeverCalled, MemSeek, MemTell, NeverCalled, MemOpen},
                    bytes.data(),
                    bytes.size(),
                    0,
                    0};
    run.instance = vw.VwAllocProc();
    if (run.instance == nullptr) {
        out.failure = "VwAllocProc gave no instance record";
        return out;
    }
    CharFile* chars = nullptr;
    vw.VwLocalUp(&file.block, &chars, run.instance);
    // No character file exists yet, so the instance is all there is to give back.
    if (chars == nullptr || chars == VW_BAD_CHAR) {
        vw.VwFreeProc(run.instance);
        out.failure = "VwLocalUp gave no character file";
        return out;
    }
    for (const auto& [id, routine] : kRoutines) vw.VwSetSoRtn(id, routine, run.instance);
    // The address is widened to 64 bits first, so the shift by 32 is defined on 32-bit platforms
    // too, where the high word is simply 0.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&run));
    vw.VwSetUser(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(address >> 32),
                 run.instance);

    VwOpenInfo info{};
    out.openResult = vw.VwStreamOpen(chars, options.filterId, nullptr, &info, run.instance);
    // A refused document is not a failure: the result goes back in openResult and no section is
    // read.
    if (out.openResult == VW_OK && run.failure.empty()) {
        if (info.opened != 1) run.fail("VwStreamOpen did not mark the document opened");
        ReadSections(run, chars, out);
    }
    vw.VwStreamClose(chars, run.instance);
    BlockFile* block = nullptr;
    vw.VwLocalDown(chars, &block, run.instance);
    // The character file must hand back the same block it was given.
    if (block != &file.block) run.fail("VwLocalDown did not give back the document's file");
    vw.VwFreeProc(run.instance);

    // Moved out after the last filter call, since closing may still call the host and record
    // through the Run.
    out.content = std::move(run.content);
    out.hostCalls = run.hostCalls;
    out.stops = run.stops;
    out.offeredStops = run.offered;
    out.bytesRead = file.bytesRead;
    out.failure = std::move(run.failure);
    out.aborted = run.aborted;
    out.sections = std::move(run.sections);
    return out;
}

std::string DescribeContent(const std::string& content, std::size_t maxLines,
                            std::size_t fromLine) {
    const auto records = Split(content);
    std::string s;
    // The printed numbers are places in the whole content, not in the excerpt. A start past the
    // last record gives an empty string.
    for (std::size_t i = fromLine; i < records.size() && i < fromLine + maxLines; ++i)
        s += std::to_string(i) + ": " + Describe(records[i]) + "\n";
    return s;
}

// Returns an empty string when every check passes, otherwise the first message. The straight
// reading is the measure for the variants, so its own failure ends the check at once.
std::string CheckDocument(std::span<const std::uint8_t> bytes, std::int16_t filterId,
                          bool abortOnFailure) {
    constexpr std::uint64_t kLargeContent = std::uint64_t{4} << 20;
    struct Variant {
        const char* name;
        Stops stops;
        bool checkpoint;
    };
    // The order matters: the first variant is the one a large document is still checked with.
    static constexpr Variant kVariants[] = {
        {"a stop at every break, checkpoints restored", Stops::everyBreak, true},
        {"a stop at every break, no checkpoints", Stops::everyBreak, false},
        {"mixed break answers, checkpoints restored", Stops::mixedAnswers, true},
    };
    // The second band depends on nothing but the document's size, so that a reproducer keeps it.
    static constexpr Band kSecondBand[] = {Band::middle, Band::high, Band::negative,
                                           Band::inverted};

    Options straight;
    straight.filterId = filterId;
    straight.abortOnFailure = abortOnFailure;
    const Reading expected = ReadDocument(bytes, straight);
    if (!expected.failure.empty()) return "straight reading: " + expected.failure;
    // A filter that opened the document and reported no damage must have had intact records up to
    // the end; FramingReachesTheEnd checks this independently of it.
    if (expected.openResult == VW_OK && !expected.aborted && !FramingReachesTheEnd(bytes, filterId))
        return "straight reading: the records do not reach the end record, and no damage was "
               "reported";
    // A document that delivers a great deal (a chart of hundreds of thousands of items from a
    // few kilobytes) is checked with the first variant only: each reading costs its output.
    const bool large = expected.content.size > kLargeContent;
    for (const Variant& v : kVariants) {
        if (large && &v != &kVariants[0]) break;
        Options o = straight;
        o.stops = v.stops;
        o.checkpoint = v.checkpoint;
        const Reading r = ReadDocument(bytes, o);
        if (!r.failure.empty()) return std::string(v.name) + ": " + r.failure;
        if (r.content != expected.content) return Mismatch(v.name, expected, r);
        // Applies to the variants that stop at every break. Mixed answers can fall on values that
        // do not stop, so having no stop there proves nothing.
        if (v.stops == Stops::everyBreak && expected.offeredStops != 0 && r.stops == 0)
            return std::string(v.name) + ": no stop was taken";
    }

    if (large) return {};
    // From here on straight carries the second band. A document of 1001 bytes gives index 1, the
    // high band.
    straight.band = kSecondBand[bytes.size() % std::size(kSecondBand)];
    const Reading second = ReadDocument(bytes, straight);
    if (!second.failure.empty()) return "straight reading, second band: " + second.failure;
    // Two bands deliver different rows, so whole contents cannot be compared; the shared rows and
    // the damage can.
    if (std::string band = SameWithinTheBand(expected, second); !band.empty())
        return "straight reading, second band: " + band;
    Options stops = straight;
    stops.stops = Stops::everyBreak;
    stops.checkpoint = true;
    const Reading r = ReadDocument(bytes, stops);
    if (!r.failure.empty()) return "second band, a stop at every break: " + r.failure;
    // Measured against the straight reading under the same band, where the contents must agree in
    // full.
    if (r.content != second.content)
        return Mismatch("second band, a stop at every break, checkpoints restored", second, r);
    return {};
}

} // namespace wg2fuzz
