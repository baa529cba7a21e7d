#include "host/client/driver.hpp"

#include "host/client/block_file.hpp"
#include "host/client/error.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace wg2::host {

namespace {

// The longest section name read from the filter; the filter's own field is much shorter.
constexpr std::size_t kMaxNameLength = 255;

// Whether an output routine delivers content, or only offers a stop or asks for the band.
enum class Output { content, control };

// One document's reading: what the output routines need while the filter calls them.  The
// routines find it through the two user words, which carry its address.
struct Run {
    Run(const VwRtns& vwIn, Sink& sinkIn, const ReadOptions& options, Limits limitsIn)
        : vw(vwIn), sink(sinkIn), band(options.band, options.bandChooser), stops(options.stopEvery),
          checkpointing(options.checkpoint), limits(limitsIn), extensionsAsked(options.extensions),
          interruptCheck(options.interruptCheck) {}

    const VwRtns& vw;
    Sink& sink;
    BandPolicy band;
    StopPolicy stops;
    bool checkpointing;
    Limits limits;
    std::uint32_t extensionsAsked;
    std::uint32_t extensionsGiven = 0;

    proc* instance = nullptr;

    // Whether the current read call delivered content, and the end it reported (3 or 2).
    bool delivered = false;
    std::int32_t sectionEnd = 0;

    std::uint64_t stopCount = 0;
    std::uint64_t outputCalls = 0;
    // The output calls allowed so far (see Limits): the file's share and the sections' shares.
    std::uint64_t allowedCalls = 0;
    // The current section: the columns it reported, whether a drawing's share was granted, and
    // the positions whose share was granted in this reading of it.
    std::uint64_t sectionColumns = 0;
    bool columnsReported = false;
    bool drawingGranted = false;
    std::uint64_t grantedPositions = 0;
    // While VwStreamOpen runs: a report that the file is not of the expected form then means
    // the file is not of the type it was opened as.
    bool opening = false;
    bool notOfForm = false;
    bool dataEndedOpening = false;
    // The first failure; afterwards nothing more reaches the sink, and every offered stop is
    // taken so that the filter returns.
    std::exception_ptr failure;

    std::array<std::uint8_t, VW_SAVE_DATA_SIZE> saveData{};
    std::array<std::uint8_t, VW_SECTION_DATA_SIZE> sectionData{};
    bool restorePending = false;

    // While the section that ReadOptions::repeat names is read: its handover, the positions
    // delivered in this reading of it, and the save data of a stop the handover took.
    const ReadOptions::Handover* handover = nullptr;
    std::uint64_t handoverCells = 0;
    std::uint64_t handoverEvery = 0, handoverLeft = 0; // positions between stops, and to the next
    std::array<std::uint8_t, VW_SAVE_DATA_SIZE> handoverSave{};
    bool handoverPending = false;

    // The reading's interrupt check, and the calls of interrupted() to its next asking.
    const std::function<void()>& interruptCheck;
    std::uint32_t interruptLeft = 1;

    // Counts an offered stop or a read call, asking the interrupt check at every
    // kInterruptEvery-th; what it throws passes through.
    void interrupted() {
        if (!interruptCheck || failure || --interruptLeft != 0) return;
        interruptLeft = ReadOptions::kInterruptEvery;
        interruptCheck();
    }

    void fail(std::exception_ptr error) {
        if (!failure) failure = std::move(error);
    }
    void violation(const char* what) { fail(std::make_exception_ptr(FilterError(what))); }

    // Counts a call of an output routine; false when it is not to be reported.
    bool enter(Output kind) {
        if (failure) return false;
        if (kind == Output::content) delivered = true;
        if (++outputCalls > allowedCalls) {
            fail(std::make_exception_ptr(
                FilterError("the filter went on past " + std::to_string(allowedCalls) +
                            " host calls, more than its document can ask for")));
            return false;
        }
        return true;
    }

    void grant(std::uint64_t calls) {
        allowedCalls = calls > std::numeric_limits<std::uint64_t>::max() - allowedCalls
                           ? std::numeric_limits<std::uint64_t>::max()
                           : allowedCalls + calls;
    }

    // A new section, or a new reading of the same one.
    void startSection() {
        sectionColumns = 0;
        columnsReported = false;
        drawingGranted = false;
        grantedPositions = 0;
        grant(Limits::kSectionCalls);
    }
    void startRepeat() { grantedPositions = 0; }

    // The band answered to a sheet: its positions in the columns reported (column 0 at least),
    // or in every column a sheet can have when the section reported no columns at all (a file
    // without its column records still delivers every column its cells stand in).
    void bandAnswered(RowBand answered) {
        const std::int32_t first = std::max<std::int32_t>(answered.first, 0);
        const std::int32_t rows = answered.last >= first ? answered.last - first + 1 : 0;
        const std::uint64_t columns =
            columnsReported ? std::max<std::uint64_t>(sectionColumns, 1) : Limits::kMaxColumns;
        const std::uint64_t positions = columns * static_cast<std::uint64_t>(rows);
        if (positions <= grantedPositions) return;
        grant((positions - grantedPositions) * Limits::kCallsPerPosition);
        grantedPositions = positions;
    }
    void drawingAnnounced() {
        if (drawingGranted) return;
        drawingGranted = true;
        grant(Limits::kDrawingCalls);
    }

    void rethrowFailure() const {
        if (failure) std::rethrow_exception(failure);
    }
};

std::pair<std::uint32_t, std::uint32_t> userWords(Run& run) {
    static_assert(sizeof(std::uintptr_t) <= 2 * sizeof(std::uint32_t));
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&run));
    return {static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(address >> 32)};
}

Run& runOf(std::uint32_t u1, std::uint32_t u2) {
    const std::uint64_t address = std::uint64_t{u2} << 32 | u1;
    return *reinterpret_cast<Run*>(static_cast<std::uintptr_t>(address));
}

// Runs `report` for an output routine unless the reading has failed, keeping exceptions away
// from the filter's frames.
template <Output kKind = Output::content, class F>
void guarded(std::uint32_t u1, std::uint32_t u2, F&& report) noexcept {
    Run& run = runOf(u1, u2);
    if (!run.enter(kKind)) return;
    try {
        report(run);
    } catch (...) {
        run.fail(std::current_exception());
    }
}

std::span<const std::uint8_t> bytesOf(const void* data, std::int32_t length) {
    if (length <= 0) return {};
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)};
}

// ---- The output routines ---------------------------------------------------------------------

std::int32_t onBreak(std::int32_t code, std::int32_t, std::uint32_t u1, std::uint32_t u2) noexcept {
    Run& run = runOf(u1, u2);
    const bool stoppable = code == BREAK_CELL || code == BREAK_DRAW_STEP;
    std::int32_t answer = 0;
    if (run.enter(Output::control)) {
        try {
            if (stoppable) run.interrupted();
            answer = run.stops.answer(code);
            bool handedOver = false;
            if (code == BREAK_CELL && run.handover != nullptr) {
                ++run.handoverCells;
                if (run.handoverEvery != 0 && --run.handoverLeft == 0) {
                    handedOver = true;
                    answer = 1;
                }
            }
            if (code == BREAK_SECTION_END || code == BREAK_LAST_SECTION_END) {
                run.sectionEnd = code;
            }
            run.sink.hostBreak(code, answer);
            if (answer != 0) {
                ++run.stopCount;
                if (run.checkpointing) {
                    run.vw.VwGetData(run.saveData.data(), run.instance);
                    run.vw.VwGetSectionData(run.sectionData.data(), run.instance);
                    run.restorePending = true;
                    run.sink.checkpoint();
                }
                if (handedOver) {
                    run.vw.VwGetData(run.handoverSave.data(), run.instance);
                    run.handoverPending = true;
                    if (run.handover->taken) {
                        run.handover->taken(run.handoverCells, run.handoverSave);
                    }
                    run.handoverEvery = run.handover->every ? run.handover->every() : 0;
                    run.handoverLeft = run.handoverEvery;
                }
            }
        } catch (...) {
            run.fail(std::current_exception());
        }
    }
    return run.failure && stoppable ? 1 : answer;
}

void onDataCell(const DataCell* cell, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (cell == nullptr) return run.violation("HostDataCell was called without a cell");
        run.sink.hostDataCell(*cell);
    });
}

void onTextCell(const TextCell* cell, std::int32_t length, const std::uint8_t* bytes,
                std::int32_t more, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (cell == nullptr || length < 0 || (length > 0 && bytes == nullptr)) {
            return run.violation("HostTextCell was called without a cell or its text");
        }
        // The record has its flags after it only when the reading asked for them and it says so.
        const bool flagged = (run.extensionsGiven & VW_EXT_CELL_FLAGS) != 0 &&
                             cell->recordSize >= TEXTCELL_FLAGGED_SIZE;
        const std::uint16_t flags =
            flagged ? reinterpret_cast<const TextCellFlagged*>(cell)->cellFlags : 0;
        run.sink.hostTextCell(*cell, length, bytesOf(bytes, length), more, flags);
    });
}

void onMoreText(std::int32_t length, const std::uint8_t* bytes, std::int32_t more, std::uint32_t u1,
                std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (length < 0 || (length > 0 && bytes == nullptr)) {
            return run.violation("HostMoreText was called without its text");
        }
        run.sink.hostMoreText(length, bytesOf(bytes, length), more);
    });
}

void onColumnsBegin(std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [](Run& run) {
        run.columnsReported = true;
        run.sink.hostColumnsBegin();
    });
}

void onColumnInfo(const ColumnInfo* column, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (column == nullptr) return run.violation("HostColumnInfo was called without a column");
        ++run.sectionColumns;
        run.sink.hostColumnInfo(*column);
    });
}

void onColumnsEnd(std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [](Run& run) { run.sink.hostColumnsEnd(); });
}

void onSectionKind(std::int32_t kind, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (kind == SECTION_DRAWING) run.drawingAnnounced();
        run.sink.hostSectionKind(kind);
    });
}

void onSectionName(const char* name, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        const std::size_t length = name != nullptr ? strnlen(name, kMaxNameLength + 1) : 0;
        if (name == nullptr || length > kMaxNameLength) {
            return run.violation("HostSectionName was called without a terminated name");
        }
        run.sink.hostSectionName({reinterpret_cast<const std::uint8_t*>(name), length});
    });
}

void onDateBase(std::int32_t base, std::int32_t second, std::uint32_t u1,
                std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) { run.sink.hostDateBase(base, second); });
}

void onAbort(std::int32_t reason, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (run.opening && reason == ABORT_BAD_FORM) run.notOfForm = true;
        if (run.opening && reason == ABORT_DATA_ENDED) run.dataEndedOpening = true;
        run.sink.hostAbort(reason);
    });
}

std::int32_t onQuery(std::int32_t query, std::uint32_t* answer, std::uint32_t u1,
                     std::uint32_t u2) noexcept {
    std::int32_t result = VW_FAIL;
    guarded<Output::control>(u1, u2, [&](Run& run) {
        if (query == QUERY_ROW_BAND && answer != nullptr) {
            const RowBand band = run.band.band();
            *answer = band.packed();
            result = VW_OK;
            run.bandAnswered(band);
            run.sink.hostQuery(query, band);
        } else {
            run.sink.hostQuery(query, std::nullopt);
        }
    });
    return result;
}

void onDrawingHeader(const DrawingHeader* header, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (header == nullptr) {
            return run.violation("HostDrawingHeader was called without a header");
        }
        run.sink.hostDrawingHeader(*header);
    });
}

void onDrawItem(std::int32_t code, std::int32_t size, const void* record, std::uint32_t u1,
                std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (size < 0 || (size > 0 && record == nullptr)) {
            return run.violation("HostDrawItem was called without its record");
        }
        run.sink.hostDrawItem(code, size, bytesOf(record, size));
    });
}

void onDrawAttr(std::int32_t code, std::int32_t size, const void* record, std::uint32_t u1,
                std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (size < 0 || (size > 0 && record == nullptr)) {
            return run.violation("HostDrawAttr was called without its record");
        }
        run.sink.hostDrawAttr(code, size, bytesOf(record, size));
    });
}

void onSheetInfo(const SheetInfo* info, std::uint32_t u1, std::uint32_t u2) noexcept {
    guarded(u1, u2, [&](Run& run) {
        if (info == nullptr) return run.violation("HostSheetInfo was called without a record");
        run.band.sheetInfo(info->rows);
        run.sink.hostSheetInfo(*info);
    });
}

std::uint32_t onExtensions(std::uint32_t offered, std::uint32_t u1, std::uint32_t u2) noexcept {
    std::uint32_t wanted = 0;
    guarded<Output::control>(u1, u2, [&](Run& run) {
        wanted = run.extensionsAsked & offered;
        run.extensionsGiven = wanted;
    });
    return wanted;
}

// Each routine passes through its own call form, so a signature slip fails the build.
template <class Typed> SoRtn untyped(Typed routine) {
    return reinterpret_cast<SoRtn>(routine);
}

const std::pair<std::int16_t, SoRtn> kRoutines[] = {
    {SO_BREAK, untyped<HostBreakFn>(onBreak)},
    {SO_DATACELL, untyped<HostDataCellFn>(onDataCell)},
    {SO_TEXTCELL, untyped<HostTextCellFn>(onTextCell)},
    {SO_MORETEXT, untyped<HostMoreTextFn>(onMoreText)},
    {SO_COLUMNSBEGIN, untyped<HostColumnsBeginFn>(onColumnsBegin)},
    {SO_COLUMNINFO, untyped<HostColumnInfoFn>(onColumnInfo)},
    {SO_COLUMNSEND, untyped<HostColumnsEndFn>(onColumnsEnd)},
    {SO_SECTIONKIND, untyped<HostSectionKindFn>(onSectionKind)},
    {SO_SECTIONNAME, untyped<HostSectionNameFn>(onSectionName)},
    {SO_DATEBASE, untyped<HostDateBaseFn>(onDateBase)},
    {SO_ABORT, untyped<HostAbortFn>(onAbort)},
    {SO_QUERY, untyped<HostQueryFn>(onQuery)},
    {SO_DRAWINGHEADER, untyped<HostDrawingHeaderFn>(onDrawingHeader)},
    {SO_DRAWITEM, untyped<HostDrawItemFn>(onDrawItem)},
    {SO_DRAWATTR, untyped<HostDrawAttrFn>(onDrawAttr)},
    {SO_SHEETINFO, untyped<HostSheetInfoFn>(onSheetInfo)},
};

// The filter's instance record and character file for one document, released in the required
// order however the reading ends.
class Document {
public:
    Document(const VwRtns& vw, BlockFile& file) : vw_(vw) {
        instance_ = vw_.VwAllocProc();
        if (instance_ == nullptr) throw FilterError("VwAllocProc gave no instance record");
        vw_.VwLocalUp(&file, &file_, instance_);
        if (file_ == nullptr || file_ == VW_BAD_CHAR) {
            vw_.VwFreeProc(instance_);
            throw FilterError("VwLocalUp gave no character file");
        }
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (opened_) vw_.VwStreamClose(file_, instance_);
        BlockFile* block = nullptr; // the caller's file, which the caller closes
        vw_.VwLocalDown(file_, &block, instance_);
        vw_.VwFreeProc(instance_);
    }

    proc* instance() const { return instance_; }
    CharFile* file() const { return file_; }
    void opened() { opened_ = true; }

private:
    const VwRtns& vw_;
    proc* instance_ = nullptr;
    CharFile* file_ = nullptr;
    bool opened_ = false;
};

} // namespace

Limits Limits::forFileSize(std::uint64_t bytes) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t perByte = 256;
    constexpr std::uint64_t floor = std::uint64_t{1} << 20;
    const std::uint64_t output = bytes > (max - floor) / perByte ? max : floor + bytes * perByte;
    return {1024 + bytes / 16, output};
}

ReadResult Driver::run(BlockFile& file) {
    const VwRtns& vw = module_.rtns();
    Limits limits{};
    if (options_.limits) {
        limits = *options_.limits;
    } else {
        const auto size = blockFileSize(file);
        if (!size) throw FileError("the size of the file cannot be found");
        limits = Limits::forFileSize(*size);
    }

    Run run(vw, sink_, options_, limits);
    run.allowedCalls = limits.outputCalls;
    Document document(vw, file);
    run.instance = document.instance();
    CharFile* const chars = document.file();

    for (const auto& [id, routine] : kRoutines) vw.VwSetSoRtn(id, routine, run.instance);
    if (options_.extensions != 0) {
        vw.VwSetSoRtn(SO_EXTENSIONS, untyped<HostExtensionsFn>(onExtensions), run.instance);
    }
    const auto [u1, u2] = userWords(run);
    vw.VwSetUser(u1, u2, run.instance);

    ReadResult result;
    VwOpenInfo info{};
    const std::int16_t id = filterId(options_.type);
    document.opened();
    run.opening = true;
    result.openResult = vw.VwStreamOpen(chars, id, nullptr, &info, run.instance);
    run.opening = false;
    result.notOfForm = run.notOfForm;
    result.cutInHeader = result.openResult == VW_FAIL && run.dataEndedOpening;
    result.extensions = run.extensionsGiven;
    run.rethrowFailure();
    sink_.streamOpened(id, result.openResult);
    if (result.refused()) return result;

    std::uint64_t idleReads = 0;
    auto seekStart = [&] {
        const std::uint32_t start = 0;
        if (vw.VwStreamSeek(chars, &start) != VW_OK) {
            throw FilterError("VwStreamSeek could not put the file at its start");
        }
    };
    // Writes the two copies back and puts the file at its start, before the next read call.
    auto writeBack = [&](const std::array<std::uint8_t, VW_SAVE_DATA_SIZE>& save,
                         const std::array<std::uint8_t, VW_SECTION_DATA_SIZE>& section) {
        vw.VwSetData(save.data(), run.instance);
        vw.VwSetSectionData(section.data(), run.instance);
        seekStart();
    };
    // Before a read call of the handover's section: the save data it gives, else that of the
    // stop it took, written back. The section data stays the section's: a handover moves the
    // position only.
    std::array<std::uint8_t, VW_SAVE_DATA_SIZE> handedSave{};
    auto startHandover = [&] {
        run.handoverPending = false;
        run.handoverCells = 0;
        run.handoverEvery = run.handover->every ? run.handover->every() : 0;
        run.handoverLeft = run.handoverEvery;
    };
    auto handOver = [&] {
        const std::array<std::uint8_t, VW_SAVE_DATA_SIZE>* save = nullptr;
        if (run.handover->resume && run.handover->resume(run.handoverCells, handedSave)) {
            save = &handedSave;
        } else if (run.handoverPending) {
            save = &run.handoverSave;
        }
        run.handoverPending = false;
        if (save == nullptr) return;
        vw.VwSetData(save->data(), run.instance);
        seekStart();
    };
    std::array<std::uint8_t, VW_SAVE_DATA_SIZE> repeatSave{};
    std::array<std::uint8_t, VW_SECTION_DATA_SIZE> repeatSection{};
    for (;;) {
        if (++result.sections > Limits::kMaxSections) {
            throw FilterError("the filter announced more than " +
                              std::to_string(Limits::kMaxSections) +
                              " sections without ending the document");
        }
        run.band.startSection();
        run.startSection();
        sink_.streamSection();
        vw.VwStreamSection(chars, run.instance);
        run.rethrowFailure();
        const bool repeated =
            options_.repeat &&
            (options_.repeat->chosen ? options_.repeat->chosen(result.sections - 1)
                                     : result.sections == options_.repeat->section + 1);
        run.handover = nullptr;
        if (repeated) {
            vw.VwGetData(repeatSave.data(), run.instance);
            vw.VwGetSectionData(repeatSection.data(), run.instance);
            if (options_.handover) {
                run.handover = &*options_.handover;
                startHandover();
            }
        }
        for (;;) {
            run.sectionEnd = 0;
            while (run.sectionEnd == 0) {
                if (run.restorePending) {
                    writeBack(run.saveData, run.sectionData);
                    run.restorePending = false;
                    sink_.restore();
                }
                if (run.handover != nullptr) handOver();
                run.interrupted();
                run.delivered = false;
                sink_.streamRead();
                vw.VwStreamRead(chars, run.instance);
                ++result.readCalls;
                run.rethrowFailure();
                if (run.delivered || run.sectionEnd != 0) {
                    idleReads = 0;
                } else if (++idleReads > limits.idleReads) {
                    throw FilterError("VwStreamRead returned " + std::to_string(idleReads) +
                                      " times in a row without delivering anything or ending the "
                                      "section");
                }
            }
            // A checkpoint belongs to its section.
            run.restorePending = false;
            if (!repeated || !options_.repeat->again()) break;
            writeBack(repeatSave, repeatSection);
            run.startRepeat();
            if (run.handover != nullptr) startHandover();
            sink_.sectionRepeated();
        }
        // A section chosen as it comes may be followed by others.
        if (repeated && !options_.repeat->chosen) break;
        if (run.sectionEnd == BREAK_LAST_SECTION_END) break;
    }
    result.stops = run.stopCount;
    return result;
}

} // namespace wg2::host
