#include "host/writers/band_export.hpp"

#include "host/client/error.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace wg2::host {

namespace {

// The filter's rows are signed 16-bit numbers.
constexpr std::uint32_t kMaxRows = std::numeric_limits<std::int16_t>::max() + 1u;
// A sheet of more positions than this is read in bands on several threads when there are.
constexpr std::size_t kParallelCells = 1u << 16;
// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kOutputChunk = 256 * 1024;

RowBand rowsBand(std::uint32_t first, std::uint32_t end) {
    return {static_cast<std::int16_t>(first), static_cast<std::int16_t>(end - 1)};
}

void putLength(std::string& out, std::size_t n) {
    for (; n >= 0x80; n >>= 7) out += static_cast<char>(0x80 | (n & 0x7F));
    out += static_cast<char>(n);
}

std::string_view takeField(const std::string& text, std::size_t at) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        n |= std::size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) break;
    }
    return std::string_view(text).substr(at, n);
}

void flushTo(std::ostream& out, std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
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
    BandHandler(const BandExport& exporter, std::size_t sheet, bool keepText)
        : exporter_(exporter), sheet_(sheet), keepText_(keepText) {}

    // Where the cells and the damage go from now on.
    void target(SheetBand& band, std::vector<Damage>& damage) {
        band_ = &band;
        damage_ = &damage;
    }

    // A survey counts cells only: no display texts.
    bool wantsDisplay() const override { return keepText_ && exporter_.wantsDisplay(); }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        if (sheet.index != sheet_) return;
        const std::uint32_t row = cell.row, column = cell.column;
        band_->add(row, column,
                   keepText_ ? exporter_.field(sheet, std::move(cell)) : std::string());
    }
    void damaged(const Damage& d) override { damage_->push_back(d); }

private:
    const BandExport& exporter_;
    std::size_t sheet_;
    bool keepText_;
    SheetBand* band_ = nullptr;
    std::vector<Damage>* damage_ = nullptr;
};

struct BandResult {
    std::optional<SheetBand> band;
    std::vector<Damage> damage;
};

} // namespace

// ---- SheetBand
// -----------------------------------------------------------------------------------

void SheetBand::add(std::uint32_t row, std::uint32_t column, std::string_view field) {
    if (row < firstRow_ || row - firstRow_ >= rows_) return;
    ++cells_;
    used_.rows = std::max(used_.rows, row + 1);
    used_.columns = std::max(used_.columns, column + 1);
    if (field.empty()) return;
    const std::size_t at = std::size_t{column} * rows_ + (row - firstRow_);
    if (places_.size() <= at) places_.resize((std::size_t{column} + 1) * rows_);
    places_[at] = static_cast<std::uint32_t>(text_.size() + 1);
    putLength(text_, field.size());
    text_ += field;
}

std::string_view SheetBand::field(std::uint32_t r, std::uint32_t column) const {
    const std::uint32_t place = places_[std::size_t{column} * rows_ + r];
    return place == 0 ? std::string_view() : takeField(text_, place - 1);
}

// ---- BandExport ---------------------------------------------------------------------------------

BandExport::BandExport(BandFormat& format, Wanted wanted, Open open, Close close,
                       std::size_t bandCells, unsigned threads)
    : format_(format), wanted_(std::move(wanted)), open_(std::move(open)), close_(std::move(close)),
      bandCells_(std::max<std::size_t>(bandCells, 1)), threads_(std::max(1u, threads)) {}

BandExport::Plan& BandExport::planOf(const SheetHeader& sheet) {
    if (plans_.size() <= sheet.index) plans_.resize(sheet.index + 1);
    return plans_[sheet.index];
}

RowBand BandExport::band(const SheetHeader& sheet, std::optional<std::uint32_t> reported) {
    Plan& plan = planOf(sheet);
    plan = Plan{};
    if (!wanted_(sheet)) return {0, 0};
    // A sheet that does not say how many rows it has is read as far as row 8191.
    plan.rows = std::min(reported.value_or(BandPolicy::kUnknownSheet.last + 1u), kMaxRows);
    if (plan.rows == 0) return {0, -1};
    const std::size_t columns = sheet.columns.empty() ? 256 : sheet.columns.size();
    // With threads to spare, a sheet of more than kParallelCells is read in bands too: bands
    // read side by side finish sooner than one reading.
    const std::size_t cells = std::size_t{plan.rows} * columns;
    plan.large = cells > bandCells_ || (threads_ > 1 && cells > kParallelCells);
    if (!plan.large) return rowsBand(0, plan.rows);
    plan.header = sheet;
    return {0, 0}; // read later, in bands
}

void BandExport::beginSheet(const SheetHeader& sheet) {
    const Plan& plan = planOf(sheet);
    band_.reset();
    if (wanted_(sheet) && !plan.large) band_.emplace(0, plan.rows);
}

void BandExport::cell(const SheetHeader& sheet, Cell&& cell) {
    if (!band_) return;
    const std::uint32_t row = cell.row, column = cell.column;
    band_->add(row, column, field(sheet, std::move(cell)));
}

void BandExport::endSheet(const SheetHeader& sheet) {
    if (!band_) return;
    std::ostream& out = open_(sheet);
    std::string text;
    std::uint64_t pending = 0;
    format_.write(sheet, *band_, band_->used().columns, pending, text);
    flushTo(out, text);
    band_.reset();
    if (close_) close_(sheet);
}

void BandExport::writeLarge(const ReadBand& read) {
    for (const Plan& plan : plans_) {
        if (plan.large) writeLargeSheet(plan, read);
    }
}

void BandExport::writeLargeSheet(const Plan& plan, const ReadBand& read) {
    const SheetHeader& sheet = plan.header;
    // Every band's reading delivers as many columns as the section reported (256 at most).
    const std::uint32_t reported =
        sheet.columns.empty() ? 256u : static_cast<std::uint32_t>(sheet.columns.size());
    const std::size_t window = std::size_t{threads_} + 2;
    // Bands as large as the budget allows, but enough of them to keep every thread busy.
    const std::size_t byBudget = bandCells_ / window / reported;
    const std::size_t byThreads = (std::size_t{plan.rows} + threads_ - 1) / threads_;
    const auto bandRows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(std::min(byBudget, byThreads), 1, kMaxRows));

    auto readBands = [&](std::uint32_t rows, bool keepText, auto consume) {
        const std::size_t bands = (std::size_t{rows} + bandRows - 1) / bandRows;
        runInOrder<BandResult>(
            bands, threads_, window,
            [&](OrderedBands<BandResult>& queue) {
                // A worker reads its sheet once and its section again for every further band it
                // takes, until none is left.
                std::optional<std::size_t> b = queue.take();
                while (b) {
                    BandResult r;
                    BandHandler handler(*this, sheet.index, keepText);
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
                    const auto again = [&] {
                        queue.handIn(*b, std::move(r));
                        b = queue.take();
                        if (b) start();
                        return b.has_value();
                    };
                    read(sheet.index, band, again, handler);
                    // A reading that ended before the section did hands in what it has.
                    if (b && r.band) {
                        queue.handIn(*b, std::move(r));
                        b = queue.take();
                    }
                }
            },
            [&](BandResult&& r) {
                ++bandReadings_;
                for (const Damage& d : r.damage) addDamageOnce(bandDamage_, d);
                return consume(*r.band);
            });
    };

    LargeSheet found{sheet.index, 0, {}};
    std::ostream* out = nullptr;
    std::string text;
    std::uint64_t pending = 0;
    std::optional<std::uint32_t> columns;
    std::uint32_t rows = plan.rows;
    auto writeBand = [&](const SheetBand& band) {
        found.cells += band.cells();
        found.used.rows = std::max(found.used.rows, band.used().rows);
        found.used.columns = std::max(found.used.columns, band.used().columns);
        if (!columns) {
            // The first band tells the used columns only when it reaches the last one.
            if (band.used().columns < reported) return false;
            columns = reported;
        }
        if (band.used().columns > *columns) {
            throw FilterError("sheet " + sheet.name + ": cells beyond the " +
                              std::to_string(*columns) + " columns its section reported");
        }
        if (out == nullptr) out = &open_(sheet);
        format_.write(sheet, band, *columns, pending, text);
        if (text.size() >= kOutputChunk) flushTo(*out, text);
        return true;
    };
    readBands(rows, true, writeBand);
    if (!columns) {
        // Survey the bands for the used area, then read them again to write them.
        UsedArea used;
        readBands(rows, false, [&](const SheetBand& band) {
            used.rows = std::max(used.rows, band.used().rows);
            used.columns = std::max(used.columns, band.used().columns);
            return true;
        });
        found = LargeSheet{sheet.index, 0, {}};
        columns = used.columns;
        rows = used.rows;
        if (rows > 0) readBands(rows, true, writeBand);
    }
    if (out == nullptr) out = &open_(sheet);
    flushTo(*out, text);
    if (close_) close_(sheet);
    large_.push_back(found);
}

} // namespace wg2::host
