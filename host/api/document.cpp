// The public documents, sheets and charts over the host: a document is read once when it is
// opened, keeping its charts (small) and what each sheet holds in outline; a sheet's cells are
// read again when they are asked for, so a large sheet is never held as cells and a table.
#include "wg2/wg2.hpp"

#include "host/api/api_support.hpp"
#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/convert/convert.hpp"
#include "host/document/document.hpp"
#include "host/writers/json_writer.hpp"
#include "host/writers/svg_writer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace wg2 {

namespace fs = std::filesystem;

namespace detail {

// A sheet's header, read when the document is opened, and its used area and cell count, read
// with the document's outline when first asked for.
struct SheetOutline {
    host::SheetHeader header;
    mutable host::UsedArea used;
    mutable std::uint64_t cells = 0;
    mutable std::uint64_t formulas = 0;
};

struct DocumentData {
    std::shared_ptr<const host::Module> module;
    std::string name;
    std::optional<fs::path> path;    // a file on disk, or
    std::vector<std::uint8_t> bytes; // the document in memory
    host::FileType type = host::FileType::worksheet;
    std::vector<SheetOutline> sheets;
    std::vector<host::Chart> charts;
    // The outline: every cell read once, for the used areas, the cell counts and the damage;
    // made when first asked for (opening reads the headers and charts only), once.
    mutable std::once_flag outlined;
    mutable std::vector<Damage> damage;
    // A file's cells are read again when asked for: each reading checks that it is still the
    // file the document was opened from.
    std::shared_ptr<host::FileWatch> watch = std::make_shared<host::FileWatch>();
    std::function<void()> interruptCheck; // OpenOptions::interruptCheck

    host::BlockFilePtr openFile() const {
        return path ? host::openDiskFile(*path, watch) : host::openMemoryFile(bytes);
    }
    // Throws when the file has changed since the document was opened: what a reading gives
    // now is not of the document the outline describes, or not whole.
    void requireUnchanged() const {
        if (watch->hasChanged()) {
            throw Error(name + ": the file changed after it was opened; open it again to read it "
                               "as it is now");
        }
    }
};

} // namespace detail

namespace {

using detail::DocumentData;

// Each module is loaded once and kept for the process.
std::shared_ptr<const host::Module> loadModule(const std::optional<fs::path>& explicitPath) {
    static std::mutex mutex;
    static std::map<fs::path, std::shared_ptr<const host::Module>> loaded;
    try {
        // The absolute path is the key, so a relative path still means the same module file if the
        // working directory changes later.
        const fs::path path = fs::absolute(host::Module::findPath(explicitPath));
        // The lock is held while the module is being built too, so two threads asking for the same
        // path at once cannot both load it.
        std::lock_guard lock(mutex);
        // operator[] puts in an empty pointer before the module is built. If building it throws,
        // the empty entry stays and the next call tries again, because of the test below.
        auto& module = loaded[path];
        if (!module) module = std::make_shared<const host::Module>(path);
        return module;
    } catch (const host::Error& e) {
        throw Error(e.what());
    }
}

// Ends a reading once the sheet it was for has ended.
struct SheetDone {};

// What the interrupt check threw, carried past the host's own handling of failures (which
// would make it a message) to come out of the public call as it was thrown.
struct Interrupted {
    std::exception_ptr thrown;
};

// The document's interrupt check for a reading, its exceptions carried as Interrupted.
std::function<void()> interruptCheck(const DocumentData& data) {
    if (!data.interruptCheck) return {};
    return [&check = data.interruptCheck] {
        try {
            check();
        } catch (...) {
            throw Interrupted{std::current_exception()};
        }
    };
}

// The sheets' headers and the charts (the reading at opening), or the outline: every sheet's
// used area and cell count and the damage (a reading of every cell).
class Outliner final : public host::DocumentHandler {
public:
    // The headers and charts, into `data` as it is opened.
    explicit Outliner(DocumentData& data) : data_(data), opening_(&data) {}
    // The outline, into the members of `data` made for it.
    explicit Outliner(const DocumentData& data) : data_(data) {}

    bool wantsDisplay() const override { return false; }
    void beginSheet(const host::SheetHeader& sheet) override {
        if (opening_ != nullptr) {
            opening_->sheets.push_back({sheet, {}, 0, 0});
        } else {
            sheet_ = sheet.index < data_.sheets.size() ? &data_.sheets[sheet.index] : nullptr;
        }
    }
    void cell(const host::SheetHeader&, host::Cell&& cell) override {
        if (sheet_ != nullptr) {
            sheet_->used.add(cell);
            ++sheet_->cells;
            if (cell.formula) ++sheet_->formulas;
        }
    }
    void chart(host::Chart&& chart) override {
        if (opening_ != nullptr) opening_->charts.push_back(std::move(chart));
    }
    void damaged(const host::Damage& d) override {
        if (opening_ != nullptr) return; // the outline's reading meets it again
        const auto at = std::find(seen_.begin(), seen_.end(), d);
        if (at != seen_.end()) {
            Damage& same = data_.damage[static_cast<std::size_t>(at - seen_.begin())];
            same.text = host::DamageCount{d, ++same.count}.text();
            return;
        }
        seen_.push_back(d);
        data_.damage.push_back({d.section, d.reason, d.what(), 1, host::DamageCount{d, 1}.text()});
    }

private:
    const DocumentData& data_;
    DocumentData* opening_ = nullptr;
    const detail::SheetOutline* sheet_ = nullptr;
    std::vector<host::Damage> seen_;
};

// Rows `band` of sheet `sheet`; the other sheets are asked for their first row only.
struct SheetBand {
    // A position in DocumentData::sheets, compared with the index of the sheet the builder is in.
    std::size_t sheet = 0;
    // Both ends are included: Sheet::table passes `end - 1` as the last row.
    host::RowBand rows;
};
constexpr std::size_t kNoSheet = SIZE_MAX;

// Reads the document through `handler`. Throws the public errors for a file that gives nothing.
void read(const DocumentData& data, host::DocumentHandler& handler,
          std::optional<SheetBand> band = {}) {
    host::BlockFilePtr file = data.openFile();
    const host::CharMap chars;
    host::DocumentBuilder builder(chars, handler);
    host::ReadOptions options;
    options.type = data.type;
    options.interruptCheck = interruptCheck(data);
    options.extensions = VW_EXT_CELL_FLAGS;
    if (band) {
        options.bandChooser = [&](std::optional<std::uint32_t>) {
            return builder.currentSheet().index == band->sheet ? band->rows : host::RowBand{0, 0};
        };
    }
    host::Driver driver(*data.module, builder, std::move(options));
    host::ReadResult result;
    try {
        result = driver.run(*file);
        builder.finish();
    } catch (const SheetDone&) {
        return;
    }
    if (const std::string why = host::refusalReason(result, data.type); !why.empty()) {
        if (result.openResult == VW_PROTECTED) throw ProtectedError(data.name + ": " + why);
        if (result.notOfForm) throw NotLotusError(data.name + ": " + why);
        throw Error(data.name + ": " + why);
    }
}

// Runs `work`, turning the host's failures into the public ones, each naming the file.
template <class Work> auto guarded(const std::string& name, Work&& work) {
    // Calls nest (a table's reading makes the outline first): what the interrupt check threw
    // stays carried until the outermost, which throws it as it was thrown.
    static thread_local int depth = 0;
    struct Nested {
        Nested() { ++depth; }
        ~Nested() { --depth; }
    } nested;
    try {
        return work();
    } catch (const Interrupted& interrupted) {
        if (depth > 1) throw;
        std::rethrow_exception(interrupted.thrown);
    } catch (const Error&) {
        throw;
    } catch (const host::FileError& e) {
        const std::string what = e.what();
        const std::error_code code =
            e.code() != 0 ? std::error_code(e.code(), std::generic_category()) : std::error_code();
        throw FileError(what.rfind(name, 0) == 0 ? what : name + ": " + what, code);
    } catch (const std::exception& e) {
        throw Error(name + ": " + e.what());
    }
}

std::shared_ptr<const DocumentData> openData(std::shared_ptr<DocumentData> data,
                                             const OpenOptions& options) {
    data->module = loadModule(options.module);
    data->interruptCheck = options.interruptCheck;
    guarded(data->name, [&] {
        if (options.type) {
            data->type = *options.type == FileType::chart ? host::FileType::chart
                                                          : host::FileType::worksheet;
        } else {
            host::BlockFilePtr probe = data->openFile();
            const auto type = host::detectFileType(*probe);
            if (!type) throw NotLotusError(data->name + ": " + std::string(host::kNotLotusFile));
            data->type = *type;
        }
        // The headers and charts: every sheet's first row only.
        Outliner outliner(*data);
        read(*data, outliner, SheetBand{kNoSheet, host::RowBand{0, 0}});
    });
    return data;
}

// Makes the document's outline, once (the first call reads every cell).
const DocumentData& outlined(const DocumentData& data) {
    guarded(data.name, [&] {
        std::call_once(data.outlined, [&] {
            data.damage.clear();
            for (const detail::SheetOutline& sheet : data.sheets) {
                sheet.used = {};
                sheet.cells = 0;
                sheet.formulas = 0;
            }
            Outliner outliner(data);
            read(data, outliner);
            if (data.watch->hasChanged()) outliner.damaged({"", host::kFileChanged, std::nullopt});
        });
    });
    return data;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down to the
    // right 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    // The day within the March-based year, from 0: 1 March gives 0 and 1 April gives (153 + 2) / 5
    // = 31.
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves the zero to 1970. For 1970-01-01 the shifted year
    // is 1969, so era = 4, yoe = 369, doy = 306 and doe = 135080; 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Nanoseconds since 1970 of a moment datetime64[ns] holds (the years 1678 to 2261), else empty.
std::optional<std::int64_t> nanoseconds(const Moment& m) {
    // Signed 64-bit nanoseconds run out partway through 1677 and 2262. Keeping to the whole years
    // between them means the multiplication below cannot overflow.
    if (m.year < 1678 || m.year > 2261) return std::nullopt;
    const std::int64_t seconds =
        daysFromCivil(m.year, m.month, m.day) * 86400 + (m.hour * 60 + m.minute) * 60 + m.second;
    return seconds * 1'000'000'000 + std::int64_t(m.millisecond) * 1'000'000;
}

// Empty when the serial number gives no date. Callers have to allow for that even when the cell
// has a date format.
std::optional<Moment> momentOf(const host::Cell& cell, std::int32_t dateBase) {
    const auto dt = host::dateTimeFromSerial(cell.number, dateBase);
    if (!dt) return std::nullopt;
    return Moment{dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second, dt->millisecond};
}

// A date is not a cell type of its own: it is a number whose format shows a date or time.
bool isDate(const host::Cell& cell) {
    return cell.type == host::CellType::number && host::isDateTimeFormat(cell.format);
}

Cell publicCell(host::Cell&& c, std::int32_t dateBase) {
    Cell out;
    out.row = c.row;
    out.column = c.column;
    out.kind = c.type == host::CellType::text    ? CellKind::text
               : c.type == host::CellType::error ? CellKind::error
               : isDate(c)                       ? CellKind::date
                                                 : CellKind::number;
    out.number = c.number;
    if (out.kind == CellKind::date) out.moment = momentOf(c, dateBase);
    out.stored = c.stored(dateBase);
    out.text = std::move(c.text);
    out.display = std::move(c.display);
    out.format = {c.format.formatKind, c.format.formatFlags, c.format.formatDetail,
                  c.format.alignment, c.format.attributes};
    out.formula = c.formula;
    return out;
}

// The cells of one sheet.
class CellReader final : public host::DocumentHandler {
public:
    // `cells` is the caller's vector and is appended to directly, so it must outlive the reading.
    CellReader(std::size_t index, std::vector<Cell>& cells) : index_(index), cells_(cells) {}

    void beginSheet(const host::SheetHeader& sheet) override { in_ = sheet.index == index_; }
    void cell(const host::SheetHeader& sheet, host::Cell&& cell) override {
        if (in_) cells_.push_back(publicCell(std::move(cell), sheet.dateBase));
    }
    void endSheet(const host::SheetHeader&) override {
        // Stops the driver as soon as the wanted sheet is complete, so the sheets after it are not
        // read. read() catches this and returns normally.
        if (in_) throw SheetDone{};
    }

private:
    std::size_t index_;
    std::vector<Cell>& cells_;
    bool in_ = false;
};

// One column of the rows of a band, of the kind its cells make it (empty: no cell).
struct ColumnPart {
    enum class Kind { empty, number, datetime, object } kind = Kind::empty;
    std::vector<double> numbers;
    std::vector<std::int64_t> times;
    std::vector<TableColumn::Value> values;
    std::optional<std::string> name; // from the header row, when this band holds it
    bool timesOfDay = false;         // datetime: every cell a time format's, of the base date
};

// Whether a cell shows a time of day alone: a time format, and no day past the date base.
bool isTimeOfDay(const host::Cell& cell) {
    return cell.format.formatKind == host::kFormatTime && cell.number >= 0 && cell.number < 1;
}

// The value of a cell in an object column.
TableColumn::Value objectValue(const host::Cell& cell, Values values, std::int32_t dateBase) {
    if (values == Values::displayed) return cell.display;
    switch (cell.type) {
    case host::CellType::text:
        return cell.text;
    case host::CellType::error:
        return std::string(host::kErrorText);
    case host::CellType::number:
        break;
    }
    if (isDate(cell)) {
        if (auto moment = momentOf(cell, dateBase)) {
            if (isTimeOfDay(cell)) {
                return TimeOfDay{moment->hour, moment->minute, moment->second, moment->millisecond};
            }
            return *moment;
        }
    }
    return cell.number;
}

// The rows [first, end) of one sheet's table, a column at a time as the filter delivers them
// (column by column, rows in order): a column's cells are held only until the next begins.
class BandBuilder final : public host::DocumentHandler {
public:
    // `first` must not be greater than `end`, as make() sizes its vectors with their unsigned
    // difference. `header` may lie outside that range; its cells then give names but no values.
    BandBuilder(std::size_t index, std::uint32_t columns, Values values,
                std::optional<std::uint32_t> header, std::uint32_t first, std::uint32_t end)
        : index_(index), values_(values), header_(header), first_(first), end_(end),
          parts_(columns), made_(columns, false) {}

    bool wantsDisplay() const override { return values_ == Values::displayed; }
    void beginSheet(const host::SheetHeader& sheet) override {
        in_ = sheet.index == index_;
        // Kept in a member because a column can be finished where no sheet header is at hand, as
        // in take().
        if (in_) dateBase_ = sheet.dateBase;
    }
    void cell(const host::SheetHeader&, host::Cell&& cell) override {
        // The column count comes from the opening read. Cells beyond it are dropped, which keeps
        // the indexing of `parts_` and `made_` within bounds.
        if (!in_ || cell.column >= parts_.size()) return;
        const bool named = header_ && cell.row == *header_;
        if (!named && (cell.row < first_ || cell.row >= end_)) return;
        // A cell of another column means that the pending one is complete, so it is converted now
        // and its cells are let go.
        if (cell.column != column_) {
            finishColumn();
            column_ = cell.column;
        }
        pending_.push_back(std::move(cell));
    }
    void endSheet(const host::SheetHeader&) override {
        if (!in_) return;
        // The last column has no following cell to close it, so it is finished here, before the
        // throw leaves the reading.
        finishColumn();
        throw SheetDone{};
    }

    // The parts, once the reading has ended (also early, on damage).
    std::vector<ColumnPart> take() {
        finishColumn();
        return std::move(parts_);
    }
    // After take(): the row after the last that holds a cell of the table (first, when none),
    // and the columns up to the last that holds one or a name.
    std::uint32_t endRow() const { return endRow_; }
    std::uint32_t usedColumns() const { return usedColumns_; }

private:
    void finishColumn() {
        // A column delivered in two pieces keeps the first.
        if (column_ != kNone && !made_[column_]) {
            made_[column_] = true;
            ColumnPart& part = parts_[column_];
            make(part);
            if (part.kind != ColumnPart::Kind::empty || part.name) {
                usedColumns_ = std::max(usedColumns_, column_ + 1);
            }
        }
        pending_.clear();
        column_ = kNone;
    }

    void make(ColumnPart& part) {
        std::vector<const host::Cell*> rows;
        bool numbers = true, dates = true;
        for (const host::Cell& cell : pending_) {
            if (header_ && cell.row == *header_) {
                part.name = values_ == Values::displayed ? cell.display : cell.stored(dateBase_);
                if (part.name->empty()) part.name.reset();
            }
            if (cell.row < first_ || cell.row >= end_) continue;
            rows.push_back(&cell);
            endRow_ = std::max(endRow_, cell.row + 1);
            const bool date = isDate(cell);
            numbers = numbers && cell.type == host::CellType::number && !date;
            dates = dates && date;
        }
        if (rows.empty()) return;
        const std::size_t n = end_ - first_;
        if (values_ == Values::stored && numbers) {
            part.kind = ColumnPart::Kind::number;
            part.numbers.assign(n, std::numeric_limits<double>::quiet_NaN());
            for (const host::Cell* cell : rows) part.numbers[cell->row - first_] = cell->number;
            return;
        }
        if (values_ == Values::stored && dates) {
            part.times.assign(n, TableColumn::kNoTime);
            bool fits = true;
            part.timesOfDay = true;
            for (const host::Cell* cell : rows) {
                part.timesOfDay = part.timesOfDay && isTimeOfDay(*cell);
                const auto moment = momentOf(*cell, dateBase_);
                const auto ns = moment ? nanoseconds(*moment) : std::nullopt;
                if (!ns) {
                    fits = false;
                    break;
                }
                part.times[cell->row - first_] = *ns;
            }
            if (fits) {
                part.kind = ColumnPart::Kind::datetime;
                return;
            }
            part.times.clear();
        }
        part.kind = ColumnPart::Kind::object;
        part.values.assign(n, std::monostate{});
        for (const host::Cell* cell : rows) {
            part.values[cell->row - first_] = objectValue(*cell, values_, dateBase_);
        }
    }

    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::size_t index_;
    Values values_;
    std::optional<std::uint32_t> header_;
    std::uint32_t first_, end_;
    std::uint32_t endRow_ = first_, usedColumns_ = 0;
    std::vector<ColumnPart> parts_;
    std::vector<bool> made_;
    bool in_ = false;
    std::int32_t dateBase_ = DATE_BASE_1899;
    std::uint32_t column_ = kNone;
    std::vector<host::Cell> pending_;
};

// The moment of a time a datetime column holds.
Moment momentFromNanoseconds(std::int64_t ns) {
    // Loses nothing for times made by nanoseconds(), which are whole milliseconds.
    const std::int64_t ms = ns / 1'000'000;
    std::int64_t days = ms / 86'400'000;
    std::int64_t rest = ms % 86'400'000;
    // Division truncates toward zero, so a time before 1970 leaves a negative rest and borrows a
    // day. For ms = -1, days goes from 0 to -1 and rest becomes 86399999, which is 1969-12-31
    // 23:59:59.999.
    if (rest < 0) {
        rest += 86'400'000;
        --days;
    }
    // The civil date of a day count from 1970-01-01.
    const std::int64_t z = days + 719468;
    // From here the steps of daysFromCivil are undone. For days = -1, z = 719467, so era = 4, doe
    // = 135079, yoe = 369, doy = 305 and mp = 9, which gives day 31, month 12 and year 1969.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days passed so far are taken out first, so that dividing by 365 gives the year of
    // the era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    // `mp` counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February, which belong to the next calendar year.
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2));
    return {year,
            month,
            day,
            int(rest / 3'600'000),
            int(rest / 60'000 % 60),
            int(rest / 1000 % 60),
            int(rest % 1000)};
}

// The table of the bands' parts, in row order: a column keeps the kind of its values when every
// band that has any agrees on it; else it becomes object, each value as it was.
Table mergeParts(std::vector<std::vector<ColumnPart>>& bands,
                 const std::vector<std::uint32_t>& sizes, std::size_t rows, Values values) {
    Table table;
    table.rows = rows;
    const std::size_t columns = bands.empty() ? 0 : bands.front().size();
    table.columns.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        TableColumn& column = table.columns[c];
        column.name = host::columnName(static_cast<std::uint32_t>(c));
        std::optional<ColumnPart::Kind> kind;
        bool mixed = false, timesOfDay = true;
        for (auto& band : bands) {
            ColumnPart& part = band[c];
            if (part.name) column.name = *part.name;
            if (part.kind == ColumnPart::Kind::empty) continue;
            mixed = mixed || (kind && *kind != part.kind);
            kind = part.kind;
            timesOfDay = timesOfDay && part.timesOfDay;
        }
        // A column without cells: NaN as stored, None as displayed.
        const ColumnPart::Kind none =
            values == Values::stored ? ColumnPart::Kind::number : ColumnPart::Kind::object;
        const ColumnPart::Kind k = mixed ? ColumnPart::Kind::object : kind.value_or(none);
        column.kind = k == ColumnPart::Kind::number     ? TableColumn::Kind::number
                      : k == ColumnPart::Kind::datetime ? TableColumn::Kind::datetime
                                                        : TableColumn::Kind::object;
        for (std::size_t b = 0; b < bands.size(); ++b) {
            ColumnPart& part = bands[b][c];
            const std::size_t n = sizes[b];
            switch (column.kind) {
            case TableColumn::Kind::number:
                if (part.kind == ColumnPart::Kind::empty) {
                    column.numbers.insert(column.numbers.end(), n,
                                          std::numeric_limits<double>::quiet_NaN());
                } else if (bands.size() == 1) {
                    column.numbers = std::move(part.numbers);
                } else {
                    column.numbers.insert(column.numbers.end(), part.numbers.begin(),
                                          part.numbers.end());
                }
                break;
            case TableColumn::Kind::datetime:
            case TableColumn::Kind::time:
                if (part.kind == ColumnPart::Kind::empty) {
                    column.times.insert(column.times.end(), n, TableColumn::kNoTime);
                } else if (bands.size() == 1) {
                    column.times = std::move(part.times);
                } else {
                    column.times.insert(column.times.end(), part.times.begin(), part.times.end());
                }
                break;
            case TableColumn::Kind::object:
                switch (part.kind) {
                case ColumnPart::Kind::empty:
                    column.values.insert(column.values.end(), n, std::monostate{});
                    break;
                case ColumnPart::Kind::number:
                    for (double d : part.numbers) {
                        if (std::isnan(d)) {
                            column.values.emplace_back(std::monostate{});
                        } else {
                            column.values.emplace_back(d);
                        }
                    }
                    break;
                case ColumnPart::Kind::datetime:
                    for (std::int64_t t : part.times) {
                        if (t == TableColumn::kNoTime) {
                            column.values.emplace_back(std::monostate{});
                        } else if (const Moment m = momentFromNanoseconds(t); part.timesOfDay) {
                            column.values.emplace_back(
                                TimeOfDay{m.hour, m.minute, m.second, m.millisecond});
                        } else {
                            column.values.emplace_back(m);
                        }
                    }
                    break;
                case ColumnPart::Kind::object:
                    for (auto& v : part.values) column.values.push_back(std::move(v));
                    break;
                }
                break;
            }
            part = {};
        }
        if (column.kind == TableColumn::Kind::datetime && timesOfDay) {
            // The moments are on the date base: what is left of a day is the time of day.
            constexpr std::int64_t day = 86'400'000'000'000;
            column.kind = TableColumn::Kind::time;
            for (std::int64_t& t : column.times) {
                if (t != TableColumn::kNoTime) t = (t % day + day) % day;
            }
        }
    }
    return table;
}

// A sheet of more positions than this is read in bands of rows on several threads.
constexpr std::uint64_t kBandedPositions = 1u << 16;

} // namespace

std::string_view fileTypeName(FileType type) {
    return type == FileType::chart ? "chart" : "worksheet";
}

std::string Cell::ref() const {
    // Rows are held from 0 and shown from 1, so row 0 is written as 1.
    return host::columnName(column) + std::to_string(row + 1);
}

// ---- Document ----------------------------------------------------------------------------------

Document Document::open(const fs::path& path, const OpenOptions& options) {
    auto data = std::make_shared<DocumentData>();
    data->name = path.string();
    data->path = path;
    return Document(openData(std::move(data), options));
}

// The bytes are kept with the document, as later calls read the cells from them again.
Document Document::open(std::vector<std::uint8_t> bytes, std::string name,
                        const OpenOptions& options) {
    auto data = std::make_shared<DocumentData>();
    data->name = std::move(name);
    data->bytes = std::move(bytes);
    return Document(openData(std::move(data), options));
}

const std::string& Document::name() const {
    return data_->name;
}

FileType Document::type() const {
    return data_->type == host::FileType::chart ? FileType::chart : FileType::worksheet;
}

std::string Document::status() const {
    return outlined(*data_).damage.empty() && !data_->watch->hasChanged() ? "complete" : "partial";
}

const std::vector<Damage>& Document::damage() const {
    return outlined(*data_).damage;
}

std::vector<Sheet> Document::sheets() const {
    std::vector<Sheet> out;
    for (std::size_t i = 0; i < data_->sheets.size(); ++i) out.push_back(Sheet(data_, i));
    return out;
}

std::vector<Chart> Document::charts() const {
    std::vector<Chart> out;
    for (std::size_t i = 0; i < data_->charts.size(); ++i) out.push_back(Chart(data_, i));
    return out;
}

// Gives the first sheet whose name matches exactly, including case.
std::optional<Sheet> Document::sheet(const std::string& name) const {
    for (std::size_t i = 0; i < data_->sheets.size(); ++i) {
        if (data_->sheets[i].header.name == name) return Sheet(data_, i);
    }
    return std::nullopt;
}

std::uint64_t Document::formulaCount() const {
    std::uint64_t formulas = 0;
    for (const detail::SheetOutline& s : outlined(*data_).sheets) formulas += s.formulas;
    return formulas;
}

std::string Document::infoJson() const {
    return guarded(data_->name, [&] {
        host::Status status = host::Status::failed;
        std::string message;
        const auto info = host::fileInfo(
            *data_->module, data_->name, [&] { return data_->openFile(); }, data_->type, status,
            message, interruptCheck(*data_));
        return host::dumpJson(info);
    });
}

// ---- Sheet -------------------------------------------------------------------------------------

const std::string& Sheet::name() const {
    return document_->sheets[index_].header.name;
}

std::size_t Sheet::index() const {
    return index_;
}

std::string Sheet::usedRange() const {
    return outlined(*document_).sheets[index_].used.range();
}

std::uint32_t Sheet::usedRows() const {
    return outlined(*document_).sheets[index_].used.rows;
}

std::uint32_t Sheet::usedColumns() const {
    return outlined(*document_).sheets[index_].used.columns;
}

std::uint64_t Sheet::cellCount() const {
    return outlined(*document_).sheets[index_].cells;
}

std::uint64_t Sheet::formulaCount() const {
    return outlined(*document_).sheets[index_].formulas;
}

std::vector<std::uint32_t> Sheet::columnWidths() const {
    std::vector<std::uint32_t> out;
    for (const auto& c : document_->sheets[index_].header.columns) out.push_back(c.width);
    return out;
}

std::vector<Cell> Sheet::cells() const {
    return guarded(document_->name, [&] {
        std::vector<Cell> cells;
        CellReader reader(index_, cells);
        read(*document_, reader);
        document_->requireUnchanged();
        return cells;
    });
}

Table Sheet::table(Values values, std::optional<std::uint32_t> header) const {
    TableOptions options;
    options.values = values;
    options.header = header;
    return table(options);
}

Table Sheet::table(const TableOptions& options) const {
    return guarded(document_->name, [&] {
        const detail::SheetOutline& outline = document_->sheets[index_];
        // A table reads only its rows (and the header's), without the outline: its columns are
        // those up to the last one used in the rows read, and its rows end with the last used
        // one among them, as the whole table's do in the whole sheet (reading the outline first
        // took as long as the table's own readings). It needs the sheet's row count as the file
        // gives it; without one the outline tells it.
        const std::optional<std::uint32_t> reported = outline.header.rows;
        const bool someRows = reported && *reported <= 0x8000;
        if (!someRows) outlined(*document_);
        const std::uint32_t used = someRows ? *reported : outline.used.rows;
        const std::uint32_t width =
            someRows ? std::max<std::uint32_t>(256, std::uint32_t(outline.header.columns.size()))
                     : outline.used.columns;
        const Values values = options.values;
        const std::optional<std::uint32_t> header = options.header;
        const std::uint32_t first = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(used, options.firstRow ? std::uint64_t(*options.firstRow)
                                          : header         ? std::uint64_t(*header) + 1
                                                           : 0));
        std::uint32_t rows = used > first ? used - first : 0;
        if (options.rows) rows = std::min(rows, *options.rows);
        const bool headed = header && *header < used;
        // A large table is read in bands of rows, one reading each, on as many threads; a table
        // of some of the rows reads only those (and the header's).
        const std::uint64_t positions = std::uint64_t(rows) * width;
        const bool bandable = used <= 0x8000; // bands end at row 32767
        const bool partRows = first > 0 || rows < used;
        const unsigned threads = bandable && positions > kBandedPositions
                                     ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u)
                                     : 1u;
        const std::uint32_t bandRows = std::max<std::uint32_t>(1, (rows + threads - 1) / threads);
        std::vector<std::uint32_t> starts;
        for (std::uint32_t r = first; r < first + rows || starts.empty(); r += bandRows) {
            starts.push_back(r);
        }
        std::vector<std::vector<ColumnPart>> parts(starts.size());
        std::vector<std::uint32_t> sizes(starts.size()), ends(starts.size(), first),
            columns(starts.size(), 0);
        std::vector<std::exception_ptr> failures(starts.size());
        const auto readBand = [&](std::size_t b) {
            try {
                const std::uint32_t end = std::min(first + rows, starts[b] + bandRows);
                sizes[b] = end > starts[b] ? end - starts[b] : 0;
                BandBuilder builder(index_, width, values, header, starts[b], end);
                // The header row is read with the first band.
                std::uint32_t from = starts[b], to = end;
                if (b == 0 && headed) {
                    from = std::min(from, *header);
                    to = std::max(to, *header + 1);
                }
                if (to > from) {
                    std::optional<SheetBand> band;
                    if (bandable && (starts.size() > 1 || partRows)) {
                        band = SheetBand{index_, host::RowBand{static_cast<std::int16_t>(from),
                                                               static_cast<std::int16_t>(to - 1)}};
                    }
                    read(*document_, builder, band);
                } // else neither rows nor a header to read
                parts[b] = builder.take();
                ends[b] = builder.endRow();
                columns[b] = builder.usedColumns();
            } catch (...) {
                failures[b] = std::current_exception();
            }
        };
        std::vector<std::thread> pool;
        std::size_t band = 1;
        try {
            for (; band < starts.size(); ++band) pool.emplace_back(readBand, band);
        } catch (const std::system_error&) {
            // The bands the system gave no thread for are read on this one.
            for (; band < starts.size(); ++band) readBand(band);
        }
        readBand(0);
        for (auto& t : pool) t.join();
        for (const auto& f : failures) {
            if (f) std::rethrow_exception(f);
        }
        document_->requireUnchanged();
        if (someRows) {
            // The table ends with the last row and column the rows read use.
            rows = *std::max_element(ends.begin(), ends.end()) - first;
            const std::uint32_t tableColumns = *std::max_element(columns.begin(), columns.end());
            const auto shrink = [](auto& v, std::size_t n) {
                if (v.size() > n) v.resize(n);
            };
            for (std::size_t b = 0; b < starts.size(); ++b) {
                sizes[b] =
                    std::min(sizes[b], first + rows > starts[b] ? first + rows - starts[b] : 0);
                parts[b].resize(tableColumns);
                for (ColumnPart& part : parts[b]) {
                    shrink(part.numbers, sizes[b]);
                    shrink(part.times, sizes[b]);
                    shrink(part.values, sizes[b]);
                }
            }
        }
        return mergeParts(parts, sizes, rows, values);
    });
}

// ---- Chart -------------------------------------------------------------------------------------

const std::string& Chart::name() const {
    return document_->charts[index_].name;
}

std::size_t Chart::index() const {
    return index_;
}

std::string Chart::svg() const {
    // Drawn from the chart kept at opening, so the file is not read again.
    return host::chartSvg(document_->charts[index_]);
}

std::string Chart::operationsJson() const {
    std::string out;
    host::appendDrawingJson(out, document_->charts[index_]);
    return out;
}

// ---- Information -------------------------------------------------------------------------------

InfoResult info(const fs::path& path, const OpenOptions& options) {
    // Works without a Document and without guarded(): apart from exceptions, the outcome is
    // reported through `status` and `message` in the result.
    const auto module = loadModule(options.module);
    std::optional<host::FileType> type;
    if (options.type) {
        type = *options.type == FileType::chart ? host::FileType::chart : host::FileType::worksheet;
    }
    host::Status status = host::Status::failed;
    InfoResult result;
    const auto json = host::fileInfo(*module, path, type, status, result.message);
    result.json = host::dumpJson(json, 2);
    // Made from the same value as the JSON, so the two forms agree.
    result.text = host::infoText(json);
    result.status = std::string(host::statusName(status));
    return result;
}

namespace detail {

// Goes through the same cache, so callers here share the module that open documents use.
std::shared_ptr<const host::Module> module(const std::optional<fs::path>& explicitPath) {
    return loadModule(explicitPath);
}

} // namespace detail

} // namespace wg2
