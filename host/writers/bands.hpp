// A sheet in bands of rows, for the writers that go row by row (CSV, HTML) while the filter
// delivers a sheet column by column: a band's cells are kept compactly as they arrive, then
// taken row by row; a sheet too large to keep whole is read in several bands, on several
// threads, and the bands are taken in order as they come.
#pragma once

#include "host/client/driver.hpp"
#include "host/document/document.hpp"

#include <algorithm>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wg2::host {

// The filter's rows are signed 16-bit numbers.
inline constexpr std::uint32_t kMaxSheetRows = 32768;
// A sheet of more positions than this is read in parts on several threads when there are.
inline constexpr std::size_t kParallelCells = 1u << 16;

// The band of rows from `first` to one before `end`.
RowBand rowsBand(std::uint32_t first, std::uint32_t end);

// The room of bands written, for the bands read after them: a band's texts take about as much
// room as the one before, and room fresh from the system costs a page fault every 4 KB, which
// bands that come by the hundred pay again and again. Shared by the threads of one sheet; it
// keeps no more than `most` pieces of each kind (what the bands read side by side take), so
// that it holds no more than they do.
class BandRoom {
public:
    explicit BandRoom(std::size_t most) : most_(most) {}
    // Empty, with the room of one given back when there is one.
    std::string text();
    std::vector<std::uint32_t> places();
    void give(std::string&& text);
    void give(std::vector<std::uint32_t>&& places);

private:
    template <class Piece> Piece take(std::vector<Piece>& kept);
    template <class Piece> void keep(std::vector<Piece>& kept, Piece&& piece);

    std::size_t most_;
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::vector<std::uint32_t>> places_;
};

// The cells of a band of rows of one sheet as they arrive, column by column: one text per cell
// that holds something (what the writer makes of the cell), kept compactly (a length-prefixed
// text and a place per position), so that the band can be taken row by row.
class CellBand {
public:
    // With `room`, the band takes its room from there and gives it back as it is done with it
    // (prepare(), giveBack()).
    CellBand(std::uint32_t firstRow, std::uint32_t rows, BandRoom* room = nullptr);

    std::uint32_t firstRow() const { return firstRow_; }
    std::uint32_t rows() const { return rows_; }
    std::uint64_t cells() const { return cells_; }
    // Of the cells, those holding a formula's value.
    std::uint64_t formulas() const { return formulas_; }
    // The area of the sheet up to the band's last cell (rows counted from the sheet's first).
    const UsedArea& used() const { return used_; }
    // The columns up to the last one holding a text.
    std::uint32_t storedColumns() const {
        return rows_ == 0 ? 0 : static_cast<std::uint32_t>(places_.size() / rows_);
    }

    // A cell of the band (`formula`: holding a formula's value); cells outside it are passed
    // over, an empty text only counted.
    void add(std::uint32_t row, std::uint32_t column, std::string_view text, bool formula = false) {
        add(
            row, column, [text](std::string& out) { out += text; }, formula);
    }
    // The same with the text that make(out) appends to `out`, made in place in the band.
    template <class Make>
    requires std::invocable<Make&, std::string&>
    void add(std::uint32_t row, std::uint32_t column, Make&& make, bool formula = false);
    // Whether the band holds a text at `row` (counted from the band's first) of `column`
    // (below storedColumns()), and that text (empty when it holds none).
    bool has(std::uint32_t row, std::uint32_t column) const {
        return places_[std::size_t{column} * rows_ + row] != 0;
    }
    std::string_view text(std::uint32_t row, std::uint32_t column) const {
        const std::uint32_t place = places_[std::size_t{column} * rows_ + row];
        if (place == 0) return {};
        const auto n = static_cast<unsigned char>(text_[place - 1]);
        if (n < 0x80) return {text_.data() + place, n};
        return longText(place - 1);
    }
    // The bytes the texts take, with their lengths.
    std::size_t textBytes() const { return text_.size(); }

    // What a format made of the band's rows on the thread that read it, ready to be written out
    // in order (BandFormat::prepare): the rows from the first that holds a text to the last, and
    // how many rows hold none before and after them (all the band's rows are "before" when none
    // holds any), for a sheet `columns` wide.
    struct Prepared {
        std::uint32_t columns = 0;
        std::uint32_t before = 0, after = 0;
        std::string text;
    };
    const std::optional<Prepared>& prepared() const { return prepared_; }
    // Room for what is made of the band (Prepared::text).
    std::string preparedRoom() { return room_ != nullptr ? room_->text() : std::string(); }
    // Keeps what was made of the band and lets its texts go: has() and text() are not to be
    // asked any more.
    void prepare(Prepared made);
    // The band has been written: its room goes back to where it came from.
    void giveBack();

private:
    // Keeps the text appended to text_ after the length byte at `at` as the text at position
    // `p`, when it needs a longer length or the position has no place yet.
    void place(std::size_t p, std::size_t at);
    // The text whose length, of several bytes, begins at `at`.
    std::string_view longText(std::size_t at) const;
    // The texts and places go back to the room, or are freed.
    void letTextsGo();

    std::uint32_t firstRow_, rows_;
    std::uint64_t cells_ = 0, formulas_ = 0;
    UsedArea used_;
    std::string text_;                  // length-prefixed texts
    std::vector<std::uint32_t> places_; // per position (column-major): 1 + place in text_, or 0
    std::optional<Prepared> prepared_;
    BandRoom* room_;
};

template <class Make>
requires std::invocable<Make&, std::string&>
void CellBand::add(std::uint32_t row, std::uint32_t column, Make&& make, bool formula) {
    if (row < firstRow_ || row - firstRow_ >= rows_) return;
    ++cells_;
    if (formula) ++formulas_;
    used_.rows = std::max(used_.rows, row + 1);
    used_.columns = std::max(used_.columns, column + 1);
    // One byte for the length, the most a text usually needs; place() makes room for more.
    const std::size_t at = text_.size();
    text_ += '\0';
    make(text_);
    const std::size_t n = text_.size() - at - 1;
    const std::size_t p = std::size_t{column} * rows_ + (row - firstRow_);
    if (n == 0) {
        text_.resize(at);
    } else if (n < 0x80 && p < places_.size()) {
        text_[at] = static_cast<char>(n);
        places_[p] = static_cast<std::uint32_t>(at + 1);
    } else {
        place(p, at);
    }
}

// The sheet a band reading reads in bands: the sheet of index `index`, or, when `chosen` is
// given, each sheet it says yes to, asked as each section starts (it may wait, and may throw
// to end the reading).
struct BandSheet {
    BandSheet(std::size_t i = 0) : index(i) {} // NOLINT: a sheet's index is a BandSheet
    std::size_t index = 0;
    std::function<bool(std::size_t section)> chosen;
};

// Reads the document with the band of `band()` answered for the sheet `sheet` names (every
// other sheet gets one row), its events going to `handler`; each time that sheet's section
// ends, it is read again from its start while again() says so, and the reading ends after it
// (goes on, for sheets chosen as they come). The readings of that section hand their position
// over through `handover`.
using ReadBand =
    std::function<void(const BandSheet& sheet, const std::function<RowBand()>& band,
                       const std::function<bool()>& again, const ReadOptions::Handover& handover,
                       DocumentHandler& handler)>;

// What a band's cell becomes, appended to `out` (the band's texts); a survey (null) only
// counts the cells.
using CellText = std::function<void(const SheetHeader&, Cell&&, std::string& out)>;
// What is done with a whole band on the thread that read it, before it is handed in.
using BandDone = std::function<void(CellBand&)>;

class SheetWorker; // one thread's part in reading a sheet in parts

// Band readings of a document begun before its first reading has found its large sheets: each
// opens the document at once, side by side with the first reading, and waits as each sheet's
// section starts until the first reading has told whether that sheet is read in bands. Each
// sheet that is takes them up as readers of its bands (readInBands) or ranges of columns
// (readInColumns), which so begin without the time it takes to open the document and walk to
// the sheet; then they go on to the next such sheet in the same reading, and end after the
// last.
class EarlyBands {
public:
    // `readers` readings through `read`; `display` as readInBands takes it.
    EarlyBands(ReadBand read, unsigned readers, bool display);
    ~EarlyBands(); // ends the readings and waits for them
    EarlyBands(const EarlyBands&) = delete;
    EarlyBands& operator=(const EarlyBands&) = delete;

    // From the first reading, as each sheet's section starts: whether it is read in bands.
    void decided(std::size_t sheet, bool banded);
    // The first reading has ended: the sheets it did not decide are not read in bands.
    void finished();

    // For readInBands and readInColumns: whether the readings will take part in `sheet`'s
    // parts, how many there are, and, while it reads them, the workers they take part through.
    bool waitsFor(std::size_t sheet);
    unsigned readers() const { return static_cast<unsigned>(threads_.size()); }
    void serve(std::size_t sheet, std::function<std::unique_ptr<SheetWorker>()> make);
    // For a reading that stands by while the readings begun early read `sheet`'s parts: waits
    // until they are read (false) or every reading begun early has ended without reading them,
    // failing before it reached the sheet (true: the parts are for it to read).
    bool standBy(std::size_t sheet);
    // The sheet's bands are read: no reading joins any more; waits for those taking part.
    void served(std::size_t sheet);

private:
    struct Ended {}; // thrown to end a reading that has nothing more to read
    enum class Serving : std::uint8_t { notYet, now, over };
    struct Sheet {
        std::uint8_t decided = 0; // 0 not yet, 1 in bands, 2 not
        Serving serving = Serving::notYet;
    };

    void reader();
    bool chosen(std::size_t section, std::unique_ptr<SheetWorker>& worker);
    void leave(std::unique_ptr<SheetWorker>& worker);

    ReadBand read_;
    bool display_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sheet> sheets_;
    bool finished_ = false, stop_ = false;
    std::function<std::unique_ptr<SheetWorker>()> make_; // of the sheet served now
    unsigned inside_ = 0;                                // readings taking part in it
    unsigned running_ = 0;                               // readings not yet ended
    std::vector<std::thread> threads_;
};

// The rows of each band when `rows` rows of a sheet `columns` wide (the columns its section
// reported) are read in bands on `threads` threads, `window` bands held at once in about `cells`
// cells: as many rows as that budget allows, but enough bands to keep every thread busy, and as
// many bands as a multiple of the threads, so that the last bands are not read by a few threads
// while the others wait.
std::uint32_t bandRowsFor(std::uint32_t rows, std::uint32_t columns, std::size_t cells,
                          unsigned threads, std::size_t window);

// Reads the first `rows` rows of sheet `sheet` in bands of `bandRows` rows on `threads` threads,
// no more than `window` bands ahead of the one taken last, and gives each band with the damage
// its reading met to consume() in order, on this thread; consume returns false to stop.
// `display` says whether the cells need their display texts; `done`, when given, is called for
// each whole band on the thread that read it. Readings begun early that wait for this sheet
// (`early`) take part in place of as many threads. Throws what `read`, `done` or consume throws.
void readInBands(const ReadBand& read, std::size_t sheet, std::uint32_t rows,
                 std::uint32_t bandRows, unsigned threads, std::size_t window, const CellText& text,
                 bool display,
                 const std::function<bool(CellBand&, const std::vector<Damage>&)>& consume,
                 const BandDone& done = {}, EarlyBands* early = nullptr);

// ---- A sheet in ranges of whole columns ---------------------------------------------------------

// What a format makes of a range of whole columns of one sheet, on the thread that reads it: the
// range's cells, in the order a reading of the whole sheet delivers them, and the damage its
// reading met: in the range's columns (`damage`), and, for the first range of a reading, on
// its way to the sheet (`walk`, which every reading meets alike).
class ColumnPiece {
public:
    virtual ~ColumnPiece() = default;
    virtual void cell(const SheetHeader& sheet, Cell&& cell) = 0;
    std::vector<Damage> walk, damage;
};

// Reads sheet `sheet`, whose whole reading has the band `rows` (from row 0), in ranges of
// `perRange` whole columns on `threads` threads, no more than `window` ranges ahead of the one
// taken last, and gives each range's piece to consume() in column order on this thread (which
// may keep it, to make another of it); consume returns false to stop. make(first) makes the
// piece of the range from column `first`;
// the last range, of `columns` counted, runs to the sheet's last column. `display` says
// whether the cells need their display texts. Throws what `read`, `make` or consume throws.
//
// A range's reading passes the columns before it with a band of row 0 only (a seek and a
// record each), stops after row 0 of its first column, reads on with the whole band to the
// end of its last column, and passes the rest with row 0 again; the cells outside the range
// are passed over, and so is the damage met there.
void readInColumns(const ReadBand& read, std::size_t sheet, RowBand rows, std::uint32_t columns,
                   std::uint32_t perRange, unsigned threads, std::size_t window, bool display,
                   const std::function<std::unique_ptr<ColumnPiece>(std::uint32_t first)>& make,
                   const std::function<bool(std::unique_ptr<ColumnPiece>&)>& consume,
                   EarlyBands* early = nullptr);

} // namespace wg2::host
