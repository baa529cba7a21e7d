#include "host/writers/bands.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

namespace wg2::host {

namespace {

// Whether this build starts threads: the single-threaded web build cannot, and reads a sheet's
// parts one after another on the calling thread, taking each as it is made.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

// What a reading that cannot reach a sheet the first reading found has met.
const Damage kChanged{"", kFileChanged, std::nullopt};

void putLength(std::string& out, std::size_t n) {
    for (; n >= 0x80; n >>= 7) out += static_cast<char>(0x80 | (n & 0x7F));
    out += static_cast<char>(n);
}

// Bands made on several threads and taken in order on one: workers take the next band to make
// (no more than `window` ahead of the one taken last) and hand it in; the taker gets them in
// band order. The first exception of any side ends it for all.
template <class Result> class OrderedBands {
public:
    OrderedBands(std::size_t bands, std::size_t window) : made_(bands), window_(window) {}

    // The next band to make, or none when every band is given out or the run has ended.
    std::optional<std::size_t> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [&] { return stop_ || given_ >= made_.size() || given_ < taken_ + window_; });
        if (stop_ || given_ >= made_.size()) return std::nullopt;
        return given_++;
    }
    // Whether every band has been given out (or the run has ended).
    bool allGiven() {
        std::lock_guard lock(mutex_);
        return stop_ || given_ >= made_.size();
    }
    void handIn(std::size_t band, Result r) {
        if (takeNow_) return takeInOrder(band, std::move(r));
        std::lock_guard lock(mutex_);
        made_[band] = std::move(r);
        changed_.notify_all();
    }
    // The next band in order, or none once the run has ended.
    std::optional<Result> next() {
        std::unique_lock lock(mutex_);
        if (taken_ >= made_.size()) return std::nullopt;
        changed_.wait(lock, [&] { return stop_ || made_[taken_].has_value(); });
        if (stop_) return std::nullopt;
        std::optional<Result> r = std::move(made_[taken_]);
        made_[taken_++].reset();
        changed_.notify_all();
        return r;
    }
    void fail(std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(e);
        stop_ = true;
        changed_.notify_all();
    }
    void end() {
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }
    // Without threads: consume(result) takes each band on the thread that hands it in, as soon
    // as it and those before it are in (with one worker, at once); false from it ends the run.
    template <class Consume> void takeOnHandIn(Consume& consume) {
        takeNow_ = [&consume](Result&& r) { return consume(std::move(r)); };
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> made_;
    std::size_t window_;
    std::size_t given_ = 0, taken_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::function<bool(Result&&)> takeNow_;

    void takeInOrder(std::size_t band, Result r) {
        made_[band] = std::move(r);
        while (!stop_ && taken_ < made_.size() && made_[taken_].has_value()) {
            Result next = std::move(*made_[taken_]);
            made_[taken_++].reset();
            try {
                if (!takeNow_(std::move(next))) end();
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }
};

// Runs work(queue) on `threads` threads while consume(result) takes the bands in order on
// this one; consume returns false to stop early. setUp(queue) comes first, before any worker:
// workers from outside the pool may be let in there, and left() waits for them to leave once
// the queue has ended. Throws the first exception of either side.
template <class Result, class SetUp, class Work, class Consume, class Left>
void runInOrder(std::size_t bands, unsigned threads, std::size_t window, SetUp setUp, Work work,
                Consume consume, Left left) {
    OrderedBands<Result> queue(bands, window);
    setUp(queue);
    if constexpr (!kThreads) {
        queue.takeOnHandIn(consume);
        try {
            work(queue);
        } catch (...) {
            queue.fail(std::current_exception());
        }
        queue.end();
        left();
        queue.rethrow();
        return;
    }
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), bands));
    std::vector<std::thread> pool;
    pool.reserve(n);
    try {
        for (unsigned i = 0; i < n; ++i) {
            pool.emplace_back([&] {
                try {
                    work(queue);
                } catch (...) {
                    queue.fail(std::current_exception());
                }
            });
        }
    } catch (const std::system_error&) {
        // The system gave fewer threads than asked for: the ones it gave do the work. With
        // none, the queue ends with the reason.
        if (pool.empty()) queue.fail(std::current_exception());
    }
    try {
        while (auto r = queue.next()) {
            if (!consume(std::move(*r))) break;
        }
    } catch (...) {
        queue.fail(std::current_exception());
    }
    queue.end();
    left();
    for (auto& t : pool) t.join();
    queue.rethrow();
}

struct BandResult {
    std::optional<CellBand> band;
    std::vector<Damage> damage;
};

// Takes the cells of one sheet of a band reading into a band.
class BandHandler final : public DocumentHandler {
public:
    BandHandler(std::size_t sheet, const CellText& text, bool display)
        : sheet_(sheet), text_(text), display_(display) {}

    // Where the cells and the damage go from now on; what the reading met before its first band
    // (its walk to the sheet) goes to that band.
    void target(CellBand& band, std::vector<Damage>& damage) {
        band_ = &band;
        damage_ = &damage;
        damage_->insert(damage_->end(), before_.begin(), before_.end());
        before_.clear();
    }

    bool wantsDisplay() const override { return display_; }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        if (sheet.index != sheet_) return;
        const std::uint32_t row = cell.row, column = cell.column;
        const bool formula = cell.formula;
        if (!text_) return band_->add(row, column, std::string_view(), formula);
        band_->add(
            row, column, [&](std::string& out) { text_(sheet, std::move(cell), out); }, formula);
    }
    void damaged(const Damage& d) override {
        if (damage_ != nullptr) {
            damage_->push_back(d);
        } else {
            before_.push_back(d);
        }
    }

private:
    std::size_t sheet_;
    const CellText& text_;
    bool display_;
    CellBand* band_ = nullptr;
    std::vector<Damage>* damage_ = nullptr;
    std::vector<Damage> before_;
};

// Where the readings of a sheet's columns stand: the save data taken after the last cell of each
// column in the band that read it last. Band k takes a column up from band k - 1's save data
// there when band k - 1 has left it, and otherwise walks the column from its start to its first
// row. Either way the filter delivers the same cells (it finds its records alike from any record
// boundary before them), so the output does not depend on which it was. A band does not wait
// for the one before it: on a busy machine bands held up by one another's threads, even briefly
// at every column, finish later than bands that walk a column now and then. Band k + 1 needs
// only band k's save data, so one place per column serves.
class ColumnHandover {
public:
    // The save data band `band` left `column` at; a later band's is not replaced.
    void put(std::uint64_t column, std::size_t band, std::span<const std::uint8_t> save) {
        std::lock_guard lock(mutex_);
        if (column >= kColumns) return;
        if (column >= bands_.size()) {
            bands_.resize(column + 1, 0);
            saves_.resize(bands_.size() * VW_SAVE_DATA_SIZE);
        }
        if (bands_[column] > band) return;
        std::copy_n(save.begin(), VW_SAVE_DATA_SIZE, saves_.begin() + column * VW_SAVE_DATA_SIZE);
        bands_[column] = band + 1;
    }
    // Fills `save` with the save data band `band` - 1 left `column` at; false when it has not
    // (yet) left any.
    bool take(std::uint64_t column, std::size_t band, std::span<std::uint8_t> save) {
        std::lock_guard lock(mutex_);
        if (band == 0 || column >= bands_.size() || bands_[column] != band) return false;
        std::copy_n(saves_.begin() + column * VW_SAVE_DATA_SIZE, VW_SAVE_DATA_SIZE, save.begin());
        return true;
    }

private:
    static constexpr std::uint64_t kColumns = 256; // the most a sheet's section reports

    std::mutex mutex_;
    std::vector<std::uint8_t> saves_;
    std::vector<std::size_t> bands_; // per column: 1 + the band that left its save data, or 0
};

} // namespace

std::uint32_t bandRowsFor(std::uint32_t rows, std::uint32_t columns, std::size_t cells,
                          unsigned threads, std::size_t window) {
    threads = std::max(threads, 1u);
    const std::size_t byBudget = cells / std::max<std::size_t>(window, 1) / std::max(columns, 1u);
    const std::size_t byThreads = (std::size_t{rows} + threads - 1) / threads;
    const std::size_t most =
        std::clamp<std::size_t>(std::min(byBudget, byThreads), 1, kMaxSheetRows);
    std::size_t bands = std::max<std::size_t>((std::size_t{rows} + most - 1) / most, 1);
    bands = (bands + threads - 1) / threads * threads;
    return static_cast<std::uint32_t>(
        std::max<std::size_t>((std::size_t{rows} + bands - 1) / bands, 1));
}

RowBand rowsBand(std::uint32_t first, std::uint32_t end) {
    return {static_cast<std::int16_t>(first), static_cast<std::int16_t>(end - 1)};
}

// ---- CellBand ----------------------------------------------------------------------------------

template <class Piece> Piece BandRoom::take(std::vector<Piece>& kept) {
    std::lock_guard lock(mutex_);
    if (kept.empty()) return {};
    Piece piece = std::move(kept.back());
    kept.pop_back();
    piece.clear();
    return piece;
}

template <class Piece> void BandRoom::keep(std::vector<Piece>& kept, Piece&& piece) {
    if (piece.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    if (kept.size() < most_) kept.push_back(std::move(piece));
}

std::string BandRoom::text() {
    return take(texts_);
}

std::vector<std::uint32_t> BandRoom::places() {
    return take(places_);
}

void BandRoom::give(std::string&& text) {
    keep(texts_, std::move(text));
}

void BandRoom::give(std::vector<std::uint32_t>&& places) {
    keep(places_, std::move(places));
}

CellBand::CellBand(std::uint32_t firstRow, std::uint32_t rows, BandRoom* room)
    : firstRow_(firstRow), rows_(rows), room_(room) {
    if (room_ == nullptr) return;
    text_ = room_->text();
    places_ = room_->places();
}

void CellBand::letTextsGo() {
    if (room_ != nullptr) {
        room_->give(std::move(text_));
        room_->give(std::move(places_));
    }
    std::string().swap(text_);
    std::vector<std::uint32_t>().swap(places_);
}

void CellBand::giveBack() {
    if (room_ == nullptr) return;
    letTextsGo();
    if (prepared_) room_->give(std::move(prepared_->text));
    prepared_.reset();
}

void CellBand::place(std::size_t p, std::size_t at) {
    const std::size_t n = text_.size() - at - 1;
    if (n < 0x80) {
        text_[at] = static_cast<char>(n);
    } else {
        std::string length;
        putLength(length, n);
        text_.replace(at, 1, length);
    }
    if (places_.size() <= p) places_.resize((p / rows_ + 1) * rows_);
    places_[p] = static_cast<std::uint32_t>(at + 1);
}

std::string_view CellBand::longText(std::size_t at) const {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text_[at++]);
        n |= std::size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) break;
    }
    return std::string_view(text_).substr(at, n);
}

void CellBand::prepare(Prepared made) {
    prepared_ = std::move(made);
    letTextsGo();
}

// ---- Reading in bands --------------------------------------------------------------------------

// One thread's part in reading a sheet in parts (bands of rows, ranges of columns): it reads
// the sheet, takes the next part to read once its reading has reached the sheet, reads the
// sheet's section again for every further part it takes, and hands each part in, until none
// is left. A worker so takes no part while it walks to the sheet, which would hold up the
// parts after it.
class SheetWorker {
public:
    virtual ~SheetWorker() = default;
    SheetWorker(const SheetWorker&) = delete;
    SheetWorker& operator=(const SheetWorker&) = delete;

    // Takes the next part; false when none is left.
    virtual bool next() = 0;
    // The band to answer for the sheet now (for a worker that has found no part left, an empty
    // one, which ends the section).
    virtual RowBand band() = 0;
    // The section has ended: hands the part in and takes the next.
    virtual bool again() = 0;
    // A reading has returned: one that ended before the section did hands in what it has;
    // true when the worker is to read again for the next part.
    virtual bool afterReading() = 0;
    virtual const ReadOptions::Handover& handover() const = 0;
    // Where the reading's events go; damage that comes before the worker's reading has asked
    // for the sheet's band is the reading's walk to the sheet.
    virtual DocumentHandler& handler() = 0;
    virtual void fail(std::exception_ptr e) = 0;

    void read(const ReadBand& read) {
        read(
            sheet_, [this] { return band(); }, [this] { return again(); }, handover(), handler());
    }
    // Reads until no part is left.
    void run(const ReadBand& reader) {
        do {
            read(reader);
        } while (afterReading());
    }

protected:
    explicit SheetWorker(std::size_t sheet) : sheet_(sheet) {}

private:
    std::size_t sheet_;
};

// What every worker of one sheet's band readings shares.
struct BandRun {
    std::size_t sheet;
    std::uint32_t rows, bandRows;
    std::size_t bands;
    const CellText& text;
    bool display;
    const BandDone& done;
    OrderedBands<BandResult>& queue;
    ColumnHandover& columns;
    BandRoom& room;
};

// A worker of a sheet's bands of rows.
class BandWorker final : public SheetWorker {
public:
    explicit BandWorker(const BandRun& run)
        : SheetWorker(run.sheet), run_(run), handler_(run.sheet, run.text, run.display) {
        // The reading stops after the last cell of every column of its band, leaves its save
        // data there for the next band, and takes the next column up where the band before it
        // left that column instead of walking it from its start to the band's first row
        // (ColumnHandover). The bands together then read the sheet about once.
        handover_.every = [this] { return held() ? std::uint64_t{r_.band->rows()} : 0; };
        handover_.taken = [this](std::uint64_t cells, std::span<const std::uint8_t> save) {
            if (*b_ + 1 < run_.bands) run_.columns.put(cells / r_.band->rows() - 1, *b_, save);
        };
        handover_.resume = [this](std::uint64_t cells, std::span<std::uint8_t> save) {
            return b_ && cells % r_.band->rows() == 0 &&
                   run_.columns.take(cells / r_.band->rows(), *b_, save);
        };
    }

    bool next() override {
        b_ = run_.queue.take();
        if (!b_) {
            left_ = false;
            return false;
        }
        const auto first = static_cast<std::uint32_t>(*b_ * run_.bandRows);
        r_ = BandResult{};
        r_.band.emplace(first, std::min(run_.rows, first + run_.bandRows) - first, &run_.room);
        handler_.target(*r_.band, r_.damage);
        return true;
    }
    RowBand band() override {
        if (!held()) return {0, -1};
        return rowsBand(r_.band->firstRow(), r_.band->firstRow() + r_.band->rows());
    }
    bool again() override {
        if (b_) handIn();
        return next();
    }
    bool afterReading() override {
        if (!b_ && left_) {
            // The reading ended before it reached the sheet, which the first reading found: the
            // file is no longer what it was. The bands left are handed in empty, with what the
            // reading met, or the sheet would wait for them for ever.
            while (next()) {
                r_.damage.push_back(kChanged);
                handIn();
            }
            return false;
        }
        if (!b_) return false;
        handIn();
        return left_;
    }
    const ReadOptions::Handover& handover() const override { return handover_; }
    DocumentHandler& handler() override { return handler_; }
    void fail(std::exception_ptr e) override { run_.queue.fail(std::move(e)); }

private:
    // Whether the worker holds a band, taking the next when it holds none and some are left.
    bool held() { return b_ || (left_ && next()); }
    void handIn() {
        if (run_.done) run_.done(*r_.band);
        run_.queue.handIn(*b_, std::move(r_));
        b_.reset();
    }

    const BandRun& run_;
    BandHandler handler_;
    ReadOptions::Handover handover_;
    std::optional<std::size_t> b_;
    bool left_ = true; // bands may be left to take
    BandResult r_;
};

// Reads the `parts` parts of sheet `sheet` on `threads` threads with workers that
// makeWorkers(queue) gives the maker of, and gives each part to consume() in order on this
// thread. Readings begun early that wait for this sheet (`early`) take part in place of as
// many threads; one of the sheet's own is always made.
template <class Result, class MakeWorkers, class Consume>
void runInParts(const ReadBand& read, std::size_t sheet, std::size_t parts, unsigned threads,
                std::size_t window, EarlyBands* early, MakeWorkers makeWorkers, Consume consume) {
    if (early != nullptr && !early->waitsFor(sheet)) early = nullptr;
    // With a reading begun early for every thread, one of this sheet's own stands by: it reads
    // only when they have all ended before reaching the sheet. A reading made for the sheet walks
    // the whole file before it takes a part, and the sheet is done only when it is: for the
    // sheets after the first, the early readings had read all the parts long before.
    const bool standBy = early != nullptr && early->readers() >= threads;
    const unsigned own = early == nullptr ? threads : standBy ? 1 : threads - early->readers();
    std::function<std::unique_ptr<SheetWorker>()> make;
    runInOrder<Result>(
        parts, own, window,
        [&](OrderedBands<Result>& queue) {
            make = makeWorkers(queue);
            if (early != nullptr) early->serve(sheet, make);
        },
        [&](OrderedBands<Result>& queue) {
            if (!standBy || (early->standBy(sheet) && !queue.allGiven())) make()->run(read);
        },
        consume,
        [&] {
            if (early != nullptr) early->served(sheet);
        });
}

void readInBands(const ReadBand& read, std::size_t sheet, std::uint32_t rows,
                 std::uint32_t bandRows, unsigned threads, std::size_t window, const CellText& text,
                 bool display,
                 const std::function<bool(CellBand&, const std::vector<Damage>&)>& consume,
                 const BandDone& done, EarlyBands* early) {
    const std::size_t bands = (std::size_t{rows} + bandRows - 1) / bandRows;
    ColumnHandover columns;
    // A band reading takes a text and its places; a band made ready takes another text.
    BandRoom room(2 * std::size_t{std::max(1u, threads)});
    std::optional<BandRun> run;
    runInParts<BandResult>(
        read, sheet, bands, threads, window, early,
        [&](OrderedBands<BandResult>& queue) {
            run.emplace(
                BandRun{sheet, rows, bandRows, bands, text, display, done, queue, columns, room});
            return [&run] { return std::make_unique<BandWorker>(*run); };
        },
        [&](BandResult&& r) {
            const bool more = consume(*r.band, r.damage);
            r.band->giveBack();
            return more;
        });
}

// ---- Reading in ranges of columns ------------------------------------------------------------

namespace {

// A worker of a sheet's ranges of columns; it is its reading's handler, passing on the cells
// of its range.
class ColumnWorker final : public SheetWorker, public DocumentHandler {
public:
    using Make = std::function<std::unique_ptr<ColumnPiece>(std::uint32_t)>;
    using Queue = OrderedBands<std::unique_ptr<ColumnPiece>>;
    // What every worker of one sheet's ranges shares.
    struct Run {
        std::size_t sheet;
        RowBand rows;
        std::uint32_t columns, perRange;
        bool display;
        const Make& make;
        Queue& queue;
    };

    explicit ColumnWorker(const Run& run) : SheetWorker(run.sheet), run_(run) {
        // Stops after row 0 of the columns before the range, after row 0 of its first column,
        // then after its last cell.
        handover_.every = [this]() -> std::uint64_t {
            if (!held()) return 0;
            switch (stage_) {
            case Stage::before:
                return first_;
            case Stage::start:
                return 1;
            case Stage::inside:
                return end_ == kToTheEnd ? 0 : std::uint64_t{end_ - first_} * rowCount() - 1;
            case Stage::after:
                break;
            }
            return 0;
        };
        handover_.taken = [this](std::uint64_t, std::span<const std::uint8_t>) {
            stage_ = static_cast<Stage>(static_cast<int>(stage_) + 1);
        };
        handover_.resume = [](std::uint64_t, std::span<std::uint8_t>) { return false; };
    }

    bool next() override {
        r_ = run_.queue.take();
        if (!r_) {
            left_ = false;
            return false;
        }
        first_ = static_cast<std::uint32_t>(*r_ * run_.perRange);
        end_ = first_ + run_.perRange >= run_.columns ? kToTheEnd : first_ + run_.perRange;
        stage_ = first_ == 0 ? Stage::start : Stage::before;
        piece_ = run_.make(first_);
        // What the reading met before its first range (its walk to the sheet) is the first's.
        piece_->walk = std::move(before_);
        before_.clear();
        return true;
    }
    RowBand band() override {
        walking_ = false; // the reading has reached the sheet's cells
        if (!held()) return {0, -1};
        return stage_ == Stage::inside ? run_.rows : RowBand{0, 0};
    }
    bool again() override {
        if (piece_) handIn();
        return next();
    }
    bool afterReading() override {
        walking_ = true;
        if (!piece_ && left_) {
            // As a band's reading that did not reach the sheet (BandWorker::afterReading).
            while (next()) {
                piece_->damage.push_back(kChanged);
                handIn();
            }
            return false;
        }
        if (!piece_) return false;
        handIn();
        return left_;
    }
    const ReadOptions::Handover& handover() const override { return handover_; }
    DocumentHandler& handler() override { return *this; }
    void fail(std::exception_ptr e) override { run_.queue.fail(std::move(e)); }

    bool wantsDisplay() const override { return run_.display; }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        if (sheet.index != run_.sheet || !piece_ || cell.column < first_ || cell.column >= end_) {
            return;
        }
        piece_->cell(sheet, std::move(cell));
    }
    // What the reading meets on its way to the sheet is its walk; what it meets while it
    // passes the columns outside its range is another range's.
    void damaged(const Damage& d) override {
        if (!piece_) {
            before_.push_back(d);
        } else if (walking_) {
            piece_->walk.push_back(d);
        } else if (stage_ == Stage::start || stage_ == Stage::inside) {
            piece_->damage.push_back(d);
        }
    }

private:
    static constexpr std::uint32_t kToTheEnd = std::numeric_limits<std::uint32_t>::max();
    // Passing the columns before the range, at row 0 of its first column, reading the rest of
    // it, passing the columns after it.
    enum class Stage : std::uint8_t { before, start, inside, after };

    std::uint64_t rowCount() const { return static_cast<std::uint64_t>(run_.rows.last) + 1; }
    // Whether the worker holds a range, taking the next when it holds none and some are left.
    bool held() { return piece_ || (left_ && next()); }
    void handIn() {
        run_.queue.handIn(*r_, std::move(piece_));
        piece_.reset();
    }

    const Run& run_;
    ReadOptions::Handover handover_;
    std::optional<std::size_t> r_;
    std::uint32_t first_ = 0, end_ = 0;
    Stage stage_ = Stage::before;
    bool walking_ = true; // the reading has not asked for the sheet's band yet
    bool left_ = true;    // ranges may be left to take
    std::unique_ptr<ColumnPiece> piece_;
    std::vector<Damage> before_;
};

} // namespace

void readInColumns(const ReadBand& read, std::size_t sheet, RowBand rows, std::uint32_t columns,
                   std::uint32_t perRange, unsigned threads, std::size_t window, bool display,
                   const std::function<std::unique_ptr<ColumnPiece>(std::uint32_t first)>& make,
                   const std::function<bool(std::unique_ptr<ColumnPiece>&)>& consume,
                   EarlyBands* early) {
    perRange = std::max(1u, perRange);
    const std::size_t ranges = (std::size_t{std::max(columns, 1u)} + perRange - 1) / perRange;
    std::optional<ColumnWorker::Run> run;
    runInParts<std::unique_ptr<ColumnPiece>>(
        read, sheet, ranges, threads, window, early,
        [&](ColumnWorker::Queue& queue) {
            run.emplace(ColumnWorker::Run{sheet, rows, columns, perRange, display, make, queue});
            return [&run] { return std::make_unique<ColumnWorker>(*run); };
        },
        [&](std::unique_ptr<ColumnPiece>&& piece) { return consume(piece); });
}

// ---- Readings begun early ----------------------------------------------------------------------

namespace {

// The handler of a reading begun early: what comes before the reading takes part in a sheet's
// bands is another sheet's (passed over) or damage, which the first band it reads keeps.
class EarlyHandler final : public DocumentHandler {
public:
    explicit EarlyHandler(bool display) : display_(display) {}

    // Where the cells and damage go from now on (none: passed over, damage kept).
    void takePart(SheetWorker* worker) {
        worker_ = worker != nullptr ? &worker->handler() : nullptr;
        if (worker_ == nullptr) return;
        for (const Damage& d : before_) worker_->damaged(d);
        before_.clear();
    }

    bool wantsDisplay() const override { return display_; }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        if (worker_ != nullptr) worker_->cell(sheet, std::move(cell));
    }
    void damaged(const Damage& d) override {
        if (worker_ != nullptr) {
            worker_->damaged(d);
        } else {
            before_.push_back(d);
        }
    }

private:
    bool display_;
    DocumentHandler* worker_ = nullptr;
    std::vector<Damage> before_;
};

} // namespace

EarlyBands::EarlyBands(ReadBand read, unsigned readers, bool display)
    : read_(std::move(read)), display_(display) {
    // Without threads there are no readings begun early: each sheet's own reading reads it.
    if (!kThreads) readers = 0;
    threads_.reserve(readers);
    std::lock_guard lock(mutex_);
    running_ = readers;
    try {
        for (unsigned i = 0; i < readers; ++i) threads_.emplace_back([this] { reader(); });
    } catch (const std::system_error&) {
        // Fewer readings begin early than asked for; the sheets' own readings do the rest.
        running_ = static_cast<unsigned>(threads_.size());
    }
}

EarlyBands::~EarlyBands() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    for (auto& t : threads_) t.join();
}

void EarlyBands::decided(std::size_t sheet, bool banded) {
    std::lock_guard lock(mutex_);
    if (sheets_.size() <= sheet) sheets_.resize(sheet + 1);
    if (sheets_[sheet].decided != 0) return;
    sheets_[sheet].decided = banded ? 1 : 2;
    changed_.notify_all();
}

void EarlyBands::finished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

bool EarlyBands::waitsFor(std::size_t sheet) {
    std::lock_guard lock(mutex_);
    return !stop_ && sheet < sheets_.size() && sheets_[sheet].decided == 1 &&
           sheets_[sheet].serving == Serving::notYet;
}

void EarlyBands::serve(std::size_t sheet, std::function<std::unique_ptr<SheetWorker>()> make) {
    std::lock_guard lock(mutex_);
    make_ = std::move(make);
    sheets_.at(sheet).serving = Serving::now;
    changed_.notify_all();
}

bool EarlyBands::standBy(std::size_t sheet) {
    std::unique_lock lock(mutex_);
    changed_.wait(
        lock, [&] { return stop_ || running_ == 0 || sheets_.at(sheet).serving == Serving::over; });
    return !stop_ && sheets_.at(sheet).serving != Serving::over;
}

void EarlyBands::served(std::size_t sheet) {
    std::unique_lock lock(mutex_);
    sheets_.at(sheet).serving = Serving::over;
    changed_.notify_all();
    changed_.wait(lock, [&] { return inside_ == 0; });
    make_ = nullptr;
}

// Whether the reading takes part in `section`'s bands, waiting until the first reading has
// told and, for a sheet read in bands, until its bands are read; throws Ended when there is
// nothing more for it to read.
bool EarlyBands::chosen(std::size_t section, std::unique_ptr<SheetWorker>& worker) {
    std::unique_lock lock(mutex_);
    const auto known = [&] { return section < sheets_.size() && sheets_[section].decided != 0; };
    changed_.wait(lock, [&] { return stop_ || finished_ || known(); });
    // The readings are to end; or the first reading has ended without telling of this section
    // (a chart's), or no sheet from here on is read in bands.
    const auto more = [&] {
        for (std::size_t s = section; s < sheets_.size(); ++s) {
            if (sheets_[s].decided == 1 && sheets_[s].serving != Serving::over) return true;
        }
        return !finished_;
    };
    if (stop_ || !known() || !more()) throw Ended{};
    if (sheets_[section].decided != 1) return false;
    changed_.wait(lock, [&] { return stop_ || sheets_[section].serving != Serving::notYet; });
    if (stop_) throw Ended{};
    // Come too late for this sheet: on to the next.
    if (sheets_[section].serving == Serving::over) return false;
    ++inside_;
    worker = make_();
    return true;
}

// The reading's part in a sheet's bands has ended.
void EarlyBands::leave(std::unique_ptr<SheetWorker>& worker) {
    if (!worker) return;
    worker.reset();
    std::lock_guard lock(mutex_);
    --inside_;
    changed_.notify_all();
}

void EarlyBands::reader() {
    std::unique_ptr<SheetWorker> worker;
    EarlyHandler handler(display_);
    // The handover's calls come once the section is chosen, when the worker is there.
    ReadOptions::Handover handover;
    handover.every = [&] { return worker->handover().every(); };
    handover.taken = [&](std::uint64_t cells, std::span<const std::uint8_t> save) {
        worker->handover().taken(cells, save);
    };
    handover.resume = [&](std::uint64_t cells, std::span<std::uint8_t> save) {
        return worker->handover().resume(cells, save);
    };
    BandSheet sheet;
    sheet.chosen = [&](std::size_t section) {
        if (!chosen(section, worker)) return false;
        if (!worker->next()) {
            leave(worker);
            return false;
        }
        handler.takePart(worker.get());
        return true;
    };
    // After the sheet's last band the reading goes on to the next section.
    const auto again = [&] {
        if (worker->again()) return true;
        handler.takePart(nullptr);
        leave(worker);
        return false;
    };
    try {
        read_(
            sheet, [&] { return worker->band(); }, again, handover, handler);
        // A reading that ended inside a sheet's bands goes on as any worker of that sheet.
        while (worker && worker->afterReading()) worker->read(read_);
    } catch (const Ended&) {
    } catch (...) {
        // A reading that fails outside a sheet's bands is left: the sheets' own readings meet
        // the same.
        if (worker) worker->fail(std::current_exception());
    }
    handler.takePart(nullptr);
    leave(worker);
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

} // namespace wg2::host
