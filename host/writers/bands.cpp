#include "host/writers/bands.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

namespace wg2::host {

namespace {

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
    void handIn(std::size_t band, Result r) {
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

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> made_;
    std::size_t window_;
    std::size_t given_ = 0, taken_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
};

// Runs work(bands) on `threads` threads while consume(result) takes the bands in order on
// this one; consume returns false to stop early. Throws the first exception of either.
template <class Result, class Work, class Consume>
void runInOrder(std::size_t bands, unsigned threads, std::size_t window, Work work,
                Consume consume) {
    OrderedBands<Result> queue(bands, window);
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), bands));
    std::vector<std::thread> pool;
    pool.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        pool.emplace_back([&] {
            try {
                work(queue);
            } catch (...) {
                queue.fail(std::current_exception());
            }
        });
    }
    try {
        while (auto r = queue.next()) {
            if (!consume(std::move(*r))) break;
        }
    } catch (...) {
        queue.fail(std::current_exception());
    }
    queue.end();
    for (auto& t : pool) t.join();
    queue.rethrow();
}

// Takes the cells of one sheet of a band reading into a band.
class BandHandler final : public DocumentHandler {
public:
    BandHandler(std::size_t sheet, const CellText& text, bool display)
        : sheet_(sheet), text_(text), display_(display) {}

    // Where the cells and the damage go from now on.
    void target(CellBand& band, std::vector<Damage>& damage) {
        band_ = &band;
        damage_ = &damage;
    }

    bool wantsDisplay() const override { return display_; }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        if (sheet.index != sheet_) return;
        const std::uint32_t row = cell.row, column = cell.column;
        band_->add(row, column, text_ ? text_(sheet, std::move(cell)) : std::string());
    }
    void damaged(const Damage& d) override { damage_->push_back(d); }

private:
    std::size_t sheet_;
    const CellText& text_;
    bool display_;
    CellBand* band_ = nullptr;
    std::vector<Damage>* damage_ = nullptr;
};

struct BandResult {
    std::optional<CellBand> band;
    std::vector<Damage> damage;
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

RowBand rowsBand(std::uint32_t first, std::uint32_t end) {
    return {static_cast<std::int16_t>(first), static_cast<std::int16_t>(end - 1)};
}

// ---- CellBand ----------------------------------------------------------------------------------

void CellBand::add(std::uint32_t row, std::uint32_t column, std::string_view text) {
    if (row < firstRow_ || row - firstRow_ >= rows_) return;
    ++cells_;
    used_.rows = std::max(used_.rows, row + 1);
    used_.columns = std::max(used_.columns, column + 1);
    if (text.empty()) return;
    const std::size_t at = std::size_t{column} * rows_ + (row - firstRow_);
    if (places_.size() <= at) places_.resize((std::size_t{column} + 1) * rows_);
    places_[at] = static_cast<std::uint32_t>(text_.size() + 1);
    putLength(text_, text.size());
    text_ += text;
}

std::string_view CellBand::text(std::uint32_t row, std::uint32_t column) const {
    std::size_t at = places_[std::size_t{column} * rows_ + row] - 1;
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
    std::string().swap(text_);
    std::vector<std::uint32_t>().swap(places_);
}

// ---- Reading in bands --------------------------------------------------------------------------

void readInBands(const ReadBand& read, std::size_t sheet, std::uint32_t rows,
                 std::uint32_t bandRows, unsigned threads, std::size_t window, const CellText& text,
                 bool display,
                 const std::function<bool(CellBand&, const std::vector<Damage>&)>& consume,
                 const BandDone& done) {
    const std::size_t bands = (std::size_t{rows} + bandRows - 1) / bandRows;
    ColumnHandover columns;
    runInOrder<BandResult>(
        bands, threads, window,
        [&](OrderedBands<BandResult>& queue) {
            // A worker reads its sheet once and its section again for every further band it
            // takes, until none is left.
            std::optional<std::size_t> b = queue.take();
            while (b) {
                BandResult r;
                BandHandler handler(sheet, text, display);
                auto start = [&] {
                    const auto first = static_cast<std::uint32_t>(*b * bandRows);
                    r = BandResult{};
                    r.band.emplace(first, std::min(rows, first + bandRows) - first);
                    handler.target(*r.band, r.damage);
                };
                start();
                const auto band = [&] {
                    return rowsBand(r.band->firstRow(), r.band->firstRow() + r.band->rows());
                };
                // A whole band is finished here, then handed in.
                const auto handIn = [&] {
                    if (done) done(*r.band);
                    queue.handIn(*b, std::move(r));
                };
                const auto again = [&] {
                    handIn();
                    b = queue.take();
                    if (b) start();
                    return b.has_value();
                };
                // The reading stops after the last cell of every column of its band, leaves its
                // save data there for the next band, and takes the next column up where the band
                // before it left that column instead of walking it from its start to the band's
                // first row (ColumnHandover). The bands together then read the sheet about once.
                ReadOptions::Handover handover;
                handover.every = [&] { return std::uint64_t{r.band->rows()}; };
                handover.taken = [&](std::uint64_t cells, std::span<const std::uint8_t> save) {
                    if (*b + 1 < bands) columns.put(cells / r.band->rows() - 1, *b, save);
                };
                handover.resume = [&](std::uint64_t cells, std::span<std::uint8_t> save) {
                    return cells % r.band->rows() == 0 &&
                           columns.take(cells / r.band->rows(), *b, save);
                };
                read(sheet, band, again, handover, handler);
                // A reading that ended before the section did hands in what it has.
                if (b && r.band) {
                    handIn();
                    b = queue.take();
                }
            }
        },
        [&](BandResult&& r) { return consume(*r.band, r.damage); });
}

} // namespace wg2::host
