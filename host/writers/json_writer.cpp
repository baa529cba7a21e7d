#include "host/writers/json_writer.hpp"

#include "host/client/error.hpp"
#include "host/client/json_line.hpp"
#include "host/writers/bands.hpp"
#include "host/writers/output.hpp"
#include "host/writers/svg_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace wg2::host {

using namespace std::string_view_literals;

namespace {

// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kOutputChunk = 256 * 1024;
// Cells are made into text on other threads in batches of this many.
constexpr std::size_t kBatchCells = 8192;

// For each byte below 0x80, whether a JSON string must escape it; bytes from 0x80 on (UTF-8)
// pass as they are.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

void appendBox(std::string& out, const VwBox& b) {
    out += '[';
    appendInteger(out, b.left);
    out += ',';
    appendInteger(out, b.top);
    out += ',';
    appendInteger(out, b.right);
    out += ',';
    appendInteger(out, b.bottom);
    out += ']';
}

// Writes an object's members in call order, as the chart's operations have them.
class Members {
public:
    explicit Members(std::string& out) : out_(out) { out_ += '{'; }
    ~Members() {
        if (close_) out_ += '}';
    }
    // The object stays open for members written after this one's end.
    void leaveOpen() { close_ = false; }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":"sv;
        return out_;
    }
    template <Integer T> Members& add(std::string_view name, T value) {
        appendInteger(key(name), value);
        return *this;
    }
    template <class T>
    requires std::is_enum_v<T> Members& add(std::string_view name, T value) {
        return add(name, static_cast<std::underlying_type_t<T>>(value));
    }
    template <class T>
    requires std::same_as<T, bool> Members& add(std::string_view name, T value) {
        key(name) += value ? "true" : "false";
        return *this;
    }
    Members& add(std::string_view name, std::string_view text) {
        appendJsonString(key(name), text);
        return *this;
    }
    Members& add(std::string_view name, const char* text) {
        return add(name, std::string_view(text));
    }
    Members& colour(std::string_view name, Colour c) { return add(name, cssColour(c)); }
    Members& box(std::string_view name, const VwBox& b) {
        appendBox(key(name), b);
        return *this;
    }

private:
    std::string& out_;
    bool first_ = true;
    bool close_ = true;
};

struct OpJson {
    std::string& out;

    void operator()(const Font& f) const {
        Members(out)
            .add("op", "font")
            .add("code", ATTR_FONT)
            .add("height", f.height)
            .add("bold", f.bold)
            .add("italic", f.italic)
            .add("underline", f.underline)
            .add("face", f.face);
    }
    void operator()(const Pen& p) const {
        Members(out)
            .add("op", "pen")
            .add("code", ATTR_PEN)
            .add("style", p.style)
            .add("width", p.width)
            .colour("colour", p.colour);
    }
    void operator()(const Brush& b) const {
        Members(out)
            .add("op", "brush")
            .add("code", ATTR_BRUSH)
            .add("style", b.style)
            .colour("colour", b.colour)
            .add("hatch", b.hatch);
    }
    void operator()(const TextColour& c) const {
        Members(out)
            .add("op", "textColour")
            .add("code", ATTR_TEXT_COLOUR)
            .colour("colour", c.colour);
    }
    void operator()(const BackMode& m) const {
        Members(out).add("op", "backMode").add("code", ATTR_BACK_MODE).add("mode", m.mode);
    }
    void operator()(const BackColour& c) const {
        Members(out)
            .add("op", "backColour")
            .add("code", ATTR_BACK_COLOUR)
            .colour("colour", c.colour);
    }
    void operator()(const Ellipse& e) const {
        Members(out).add("op", "ellipse").add("code", ITEM_ELLIPSE).box("box", e.box);
    }
    void operator()(const Rectangle& r) const {
        Members(out).add("op", "rectangle").add("code", ITEM_RECTANGLE).box("box", r.box);
    }
    void operator()(const Line& l) const {
        Members m(out);
        m.add("op", "line").add("code", ITEM_LINE);
        std::string& o = m.key("line");
        o += '[';
        appendInteger(o, l.from.x);
        o += ',';
        appendInteger(o, l.from.y);
        o += ',';
        appendInteger(o, l.to.x);
        o += ',';
        appendInteger(o, l.to.y);
        o += ']';
    }
    void operator()(const Polygon& p) const {
        Members m(out);
        m.add("op", p.closed ? "polygon" : "polyline").add("code", ITEM_POLY_POINTS);
        std::string& o = m.key("points");
        o += '[';
        for (std::size_t i = 0; i < p.points.size(); ++i) {
            if (i != 0) o += ',';
            o += '[';
            appendInteger(o, p.points[i].x);
            o += ',';
            appendInteger(o, p.points[i].y);
            o += ']';
        }
        o += ']';
    }
    void operator()(const TextItem& t) const {
        Members(out)
            .add("op", "text")
            .add("code", ITEM_TEXT)
            .add("x", t.at.x)
            .add("y", t.at.y)
            .add("align", t.align)
            .add("text", t.text);
    }
    void operator()(const PieSlice& s) const {
        Members(out)
            .add("op", "pieSlice")
            .add("code", ITEM_PIE_SLICE)
            .box("box", s.box)
            .add("startAngle", s.startAngle)
            .add("endAngle", s.endAngle);
    }
    void operator()(const ArcText& t) const {
        Members(out)
            .add("op", "arcText")
            .add("code", ITEM_ARC_TEXT)
            .box("box", t.box)
            .add("angle", t.angle)
            .add("align", t.align)
            .add("text", t.text);
    }
    void operator()(const UnknownOp& u) const {
        Members(out)
            .add("op", u.attribute ? "unknownAttribute" : "unknownItem")
            .add("code", u.code)
            .add("size", u.size);
    }
};

// Text written through a pointer at the end of a string, as a cell's JSON is (a million times a
// second): room is made for the most it can take, and what was not written is cut off again.
class Room {
public:
    Room(std::string& out, std::size_t most) : out_(out) {
        const std::size_t size = out.size();
        out.resize(size + most);
        at = out.data() + size;
    }
    std::size_t offset(const char* p) const { return static_cast<std::size_t>(p - out_.data()); }
    void close() { out_.resize(offset(at)); }

    char* at;

private:
    std::string& out_;
};

// Text of a range's cells, written through a pointer like a Room's but grown without zeroing
// the room it makes (a range's cells come by the million a second): size() is what was written.
class GrowingText {
public:
    // Room for `most` more bytes at the end; what is written there counts once end() says so.
    char* room(std::size_t most) {
        if (most > capacity_ - size_) grow(size_ + most);
        return data_.get() + size_;
    }
    void end(const char* at) { size_ = static_cast<std::size_t>(at - data_.get()); }
    void reserve(std::size_t bytes) {
        if (bytes > capacity_) grow(bytes);
    }
    void clear() { size_ = 0; }
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void grow(std::size_t least) {
        const std::size_t capacity = std::max(least, 2 * capacity_);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ != 0) std::copy_n(data_.get(), size_, data.get());
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

template <Integer T> char* putInteger(char* at, T value) {
    return std::to_chars(at, at + 24, value).ptr;
}
// A row's or a column's number: five digits at most but for a damaged file's.
char* putPlaceNumber(char* at, std::uint32_t v) {
    if (v < 10) {
        *at = static_cast<char>('0' + v);
        return at + 1;
    }
    if (v < 100) return putDigits(at, v, 2);
    if (v < 1000) return putDigits(at, v, 3);
    if (v < 10000) return putDigits(at, v, 4);
    if (v < 100000) return putDigits(at, v, 5);
    return putInteger(at, v);
}
// A UTF-8 text as a JSON string: at most 2 + 6 bytes per byte of it.
char* putJsonString(char* at, std::string_view text) {
    *at++ = '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kEscaped[byte]) {
            at = writeJsonAscii(at, byte);
        } else {
            *at++ = c;
        }
    }
    *at++ = '"';
    return at;
}

constexpr std::size_t kNoFormat = JsonExport::Formats::kNone;
// About what a cell of the benchmark's mix takes, so that a text made for many cells seldom
// grows (a string grows by doubling: a text just past its room would take twice the memory).
constexpr std::size_t cellBytes(JsonCells form) {
    return form == JsonCells::full ? 176 : 80;
}
// Cells of a range of columns read side by side with others: about as many as one holds; and
// the text all the ranges in flight hold at most.
constexpr std::size_t kRangeCells = 1u << 15;
constexpr std::size_t kRangesBytes = 20u << 20;

// Whether a cell's object ends with "iso", its stored value as a date or a time, and the room
// that field takes.
bool hasIso(const Cell& cell) {
    return cell.type == CellType::number && isDateTimeFormat(cell.format);
}
constexpr std::size_t kIsoRoom = 10 + kMaxStoredText;
// The room a cell's object takes after `before` at the most: `fixed` bytes besides its texts,
// each of which may take six bytes a byte escaped, and its ISO text.
std::size_t cellRoom(const Cell& cell, std::size_t fixed, std::string_view before) {
    const std::size_t texts =
        cell.display.size() + (cell.type == CellType::text ? cell.text.size() : 0);
    return fixed + (hasIso(cell) ? kIsoRoom : 0) + before.size() + 6 * texts;
}
constexpr std::size_t kLeanFixed = 176, kFullFixed = 336;

// `before`, then the start of a cell's object: its place.
char* putPlace(char* at, std::string_view before, const Cell& cell) {
    at = putText(at, before);
    at = putText(at, "{\"row\":"sv);
    at = putPlaceNumber(at, cell.row);
    at = putText(at, ",\"column\":"sv);
    return putPlaceNumber(at, cell.column);
}

// The end of a cell's object: for a date or a time, its last field, "iso", first.
char* putEnd(char* at, const Cell& cell, std::int32_t dateBase) {
    if (hasIso(cell)) {
        at = putText(at, ",\"iso\":\""sv);
        at = writeStoredNumber(at, cell.number, cell.format, dateBase);
        *at++ = '"';
    }
    *at++ = '}';
    return at;
}

// Writes `before`, then a cell's JSON object in its lean form, in cellRoom(cell, kLeanFixed,
// before) bytes; `format` is its index in the sheet's formats, or kNoFormat, and `formatAt`
// where that index was written (null: none).
char* putLeanCell(char* at, std::string_view before, const Cell& cell, std::int32_t dateBase,
                  std::size_t format, char*& formatAt) {
    at = putPlace(at, before, cell);
    // A display that repeats the value is left out: a text's own text, a number's as written.
    bool repeats = false;
    switch (cell.type) {
    case CellType::number: {
        at = putText(at, ",\"value\":"sv);
        char* const value = at;
        at = writeDouble(at, cell.number);
        repeats = std::string_view(value, static_cast<std::size_t>(at - value)) == cell.display;
        break;
    }
    case CellType::text:
        at = putText(at, ",\"type\":\"text\",\"value\":"sv);
        at = putJsonString(at, cell.text);
        repeats = cell.display == cell.text;
        break;
    case CellType::error:
        at = putText(at, ",\"type\":\"error\",\"value\":null"sv);
        break;
    }
    if (!repeats) {
        at = putText(at, ",\"display\":"sv);
        at = putJsonString(at, cell.display);
    }
    if (cell.formula) at = putText(at, ",\"formula\":true"sv);
    if (cell.valueKind != 0) {
        at = putText(at, ",\"valueKind\":"sv);
        at = putInteger(at, cell.valueKind);
    }
    formatAt = nullptr;
    if (format != kNoFormat) {
        at = putText(at, ",\"format\":"sv);
        formatAt = at;
        at = putInteger(at, format);
    }
    return putEnd(at, cell, dateBase);
}

// The same appended to `out`; returns where the format's index was written (npos: none).
std::size_t appendLeanCell(std::string& out, std::string_view before, const Cell& cell,
                           std::int32_t dateBase, std::size_t format) {
    Room room(out, cellRoom(cell, kLeanFixed, before));
    char* formatAt = nullptr;
    room.at = putLeanCell(room.at, before, cell, dateBase, format, formatAt);
    const std::size_t placed = formatAt != nullptr ? room.offset(formatAt) : std::string::npos;
    room.close();
    return placed;
}

std::size_t decimalDigits(std::size_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

// A cell's display text as the document builder gives it, for cells read without one.
void addDisplay(Cell& cell, std::int32_t dateBase) {
    if (cell.type == CellType::number) {
        cell.display.clear();
        appendDisplayNumber(cell.display, cell.number, cell.format, dateBase);
    } else if (cell.type == CellType::text) {
        cell.display = cell.text;
    }
}

} // namespace

// Cells made into text on several threads and written in the order they came: the reading
// thread hands in batches of cells (and texts that are ready, such as a sheet's head), workers
// make each batch's display texts and JSON, and a writer thread writes what is done, in order,
// so that the reading thread only reads. No more than a few batches per thread are held, and
// the written jobs come back with their cells' buffers for the next batches.
class JsonExport::Pipeline {
public:
    // The workers start with the first batch: a document whose sheets are all read in ranges
    // needs none.
    Pipeline(unsigned threads, JsonCells form, Gate& gate)
        : form_(form), threads_(threads), window_(std::size_t{threads} * 2), gate_(gate) {}
    ~Pipeline() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        done_.notify_all();
        for (auto& t : workers_) t.join();
        if (writer_.joinable()) writer_.join();
    }

    // The text goes out after what came before; `text` is left empty.
    void text(std::string& text, Part part, std::ostream& out) {
        std::unique_ptr<Job> job = spare();
        std::swap(job->text, text);
        job->part = part;
        job->done = true;
        add(std::move(job), out);
    }
    // The batch is made on a worker; `batch` is left empty, with buffers to reuse.
    void cells(Batch& batch, std::ostream& out) {
        startWorkers();
        std::unique_ptr<Job> job = spare();
        std::swap(job->batch, batch);
        job->part = Part::content;
        batch.dateBase = 0;
        batch.first = false;
        Job* raw = job.get();
        {
            std::lock_guard lock(mutex_);
            todo_.push_back(raw);
        }
        work_.notify_one();
        add(std::move(job), out);
    }
    // Waits until every job is written.
    void drain() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return failed_ || (jobs_.empty() && !writing_); });
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    struct Job {
        Batch batch;
        std::string text;
        Part part = Part::content;
        bool done = false;
    };

    // As many workers as asked for, or as the system gives (one at least).
    void startWorkers() {
        try {
            while (workers_.size() < threads_) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (workers_.empty()) throw;
            threads_ = static_cast<unsigned>(workers_.size());
        }
    }

    std::unique_ptr<Job> spare() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                std::unique_ptr<Job> job = std::move(spare_.back());
                spare_.pop_back();
                return job;
            }
        }
        return std::make_unique<Job>();
    }

    void add(std::unique_ptr<Job> job, std::ostream& out) {
        std::unique_lock lock(mutex_);
        if (!writer_.joinable()) writer_ = std::thread([this, &out] { write(out); });
        jobs_.push_back(std::move(job));
        done_.notify_one();
        room_.wait(lock, [&] { return failed_ || jobs_.size() <= window_; });
        if (failed_) std::rethrow_exception(failed_);
    }

    void fail() {
        std::lock_guard lock(mutex_);
        if (!failed_) failed_ = std::current_exception();
    }

    // Writes the jobs in order as they are done, until stopped.
    void write(std::ostream& out) {
        for (;;) {
            std::unique_ptr<Job> front;
            {
                std::unique_lock lock(mutex_);
                done_.wait(lock, [&] {
                    return stop_ || failed_ || (!jobs_.empty() && jobs_.front()->done);
                });
                if (stop_ || failed_) return; // the reading thread hears of the failure
                front = std::move(jobs_.front());
                jobs_.pop_front();
                writing_ = true;
            }
            room_.notify_one();
            try {
                gate_.put(out, front->part, front->text);
            } catch (...) {
                fail();
                room_.notify_one();
                return;
            }
            front->text = std::string(); // a batch's text is not kept: memory stays flat
            front->done = false;
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
                spare_.push_back(std::move(front));
            }
            room_.notify_one();
        }
    }

    void work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stop_ || !todo_.empty(); });
                if (todo_.empty()) return;
                job = todo_.front();
                todo_.pop_front();
            }
            try {
                make(*job);
            } catch (...) {
                fail();
                room_.notify_one();
            }
            {
                std::lock_guard lock(mutex_);
                job->done = true;
            }
            done_.notify_one(); // only the writer waits for it
        }
    }

    void make(Job& job) const {
        Batch& b = job.batch;
        std::string& out = job.text;
        out.reserve(b.cells.size() * cellBytes(form_));
        for (std::size_t i = 0; i < b.cells.size(); ++i) {
            Cell& cell = b.cells[i];
            const std::string_view before = b.first && i == 0 ? "\n"sv : ",\n"sv;
            addDisplay(cell, b.dateBase);
            if (form_ == JsonCells::full) {
                appendCellJson(out, before, cell, b.dateBase);
            } else {
                appendLeanCell(out, before, cell, b.dateBase, b.formats[i]);
            }
        }
        b = Batch{}; // not kept: memory stays flat
    }

    JsonCells form_;
    unsigned threads_;
    std::size_t window_;
    std::mutex mutex_;
    // A batch to make; a job done (for the writer); room for a job or all written (for the
    // reading thread).
    std::condition_variable work_, done_, room_;
    std::deque<std::unique_ptr<Job>> jobs_; // in output order, not yet written
    std::deque<Job*> todo_;                 // batches not yet taken by a worker
    std::vector<std::unique_ptr<Job>> spare_;
    bool writing_ = false;
    bool stop_ = false;
    std::exception_ptr failed_;
    Gate& gate_; // used by the writer alone while it runs
    std::vector<std::thread> workers_;
    std::thread writer_;
};

std::string dumpJson(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void appendJsonString(std::string& out, std::string_view text) {
    Room room(out, 2 + 6 * text.size());
    room.at = putJsonString(room.at, text);
    room.close();
}

// Writes `before`, then a cell's JSON object in its full form, in cellRoom(cell, kFullFixed,
// before) bytes.
char* putFullCell(char* at, std::string_view before, const Cell& cell, std::int32_t dateBase) {
    at = putPlace(at, before, cell);
    at = putText(at, ",\"ref\":\""sv);
    at = putText(at, columnName(cell.column));
    at = putInteger(at, std::uint64_t{cell.row} + 1);
    *at++ = '"';
    switch (cell.type) {
    case CellType::number:
        at = putText(at, ",\"type\":\"number\",\"value\":"sv);
        at = writeDouble(at, cell.number);
        break;
    case CellType::text:
        at = putText(at, ",\"type\":\"text\",\"value\":"sv);
        at = putJsonString(at, cell.text);
        break;
    case CellType::error:
        at = putText(at, ",\"type\":\"error\",\"value\":null"sv);
        break;
    }
    at = putText(at, ",\"display\":"sv);
    at = putJsonString(at, cell.display);
    at = putText(at, cell.formula ? ",\"formula\":true"sv : ",\"formula\":false"sv);
    if (cell.type != CellType::text) {
        at = putText(at, ",\"valueKind\":"sv);
        at = putInteger(at, cell.valueKind);
        at = putText(at, ",\"formatKind\":"sv);
        at = putInteger(at, cell.format.formatKind);
        at = putText(at, ",\"formatFlags\":"sv);
        at = putInteger(at, cell.format.formatFlags);
        at = putText(at, ",\"formatDetail\":"sv);
        at = putInteger(at, cell.format.formatDetail);
    }
    at = putText(at, ",\"alignment\":"sv);
    at = putInteger(at, cell.format.alignment);
    at = putText(at, ",\"attributes\":"sv);
    at = putInteger(at, cell.format.attributes);
    return putEnd(at, cell, dateBase);
}

void appendCellJson(std::string& out, std::string_view before, const Cell& cell,
                    std::int32_t dateBase) {
    Room room(out, cellRoom(cell, kFullFixed, before));
    room.at = putFullCell(room.at, before, cell, dateBase);
    room.close();
}

void appendChartJson(std::string& out, const Chart& chart) {
    const DrawingHeader& h = chart.header;
    Members m(out);
    m.add("index", chart.index).add("name", chart.name);
    {
        Members header(m.key("header"));
        header.box("bounds", h.bounds)
            .add("unitsX", h.unitsX)
            .add("unitsY", h.unitsY)
            .add("headerCode", h.headerCode)
            .colour("backColour", h.backColour);
    }
    appendDrawingJson(m.key("drawing"), chart);
}

void appendDrawingJson(std::string& out, const Chart& chart) {
    out += '[';
    for (std::size_t i = 0; i < chart.drawing.size(); ++i) {
        if (i != 0) out += ',';
        std::visit(OpJson{out}, chart.drawing[i]);
    }
    out += ']';
}

JsonExport::JsonExport(std::ostream& out, const std::string& file, FileType type, JsonCells cells,
                       unsigned threads)
    : out_(out), form_(cells), threads_(std::max(1u, threads)) {
    if (threads > 1) pipeline_ = std::make_unique<Pipeline>(threads, cells, gate_);
    head_ = "{\"file\":" + dumpJson(file) + ",\"type\":\"" + std::string(fileTypeName(type)) +
            "\",\"filterId\":" + std::to_string(filterId(type)) + ",\n\"sheets\":[";
}

void JsonExport::Gate::put(std::ostream& out, Part part, std::string_view text) {
    switch (part) {
    case Part::frame:
        break;
    case Part::sheetHead:
        sheetLeftOut_ = cut_;
        if (sheetLeftOut_) return;
        break;
    case Part::sheetEnd:
        if (sheetLeftOut_) return;
        break;
    case Part::content:
        cut_ = cut_ || !outputFits(out, text.size());
        if (cut_) return;
        break;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void JsonExport::begin(Part part) {
    if (part != part_) flush(true);
    part_ = part;
}

void JsonExport::start() {
    if (started_) return;
    started_ = true;
    begin(Part::frame);
    text_ += head_;
}

void JsonExport::flush(bool always) {
    if (text_.empty() || (!always && text_.size() < kOutputChunk)) return;
    if (pipeline_) return pipeline_->text(text_, part_, out_);
    gate_.put(out_, part_, text_);
    text_.clear();
}

void JsonExport::beginSheet(const SheetHeader& sheet) {
    // A worksheet's sheets come first, then its charts.
    if (inCharts_) throw FilterError("sheet " + sheet.name + " announced after the charts");
    start();
    begin(Part::sheetHead);
    text_ += firstSheet_ ? "\n"sv : ",\n"sv;
    Members head(text_);
    head.add("index", sheet.index).add("name", sheet.name).add("dateBase", sheet.dateBase);
    if (sheet.rows) {
        head.add("rows", *sheet.rows);
    } else {
        head.key("rows") += "null"sv;
    }
    std::string& columns = head.key("columns");
    columns += '[';
    for (std::size_t i = 0; i < sheet.columns.size(); ++i) {
        if (i != 0) columns += ',';
        Members(columns).add("name", sheet.columns[i].name).add("width", sheet.columns[i].width);
    }
    columns += "],\"cells\":["sv;
    head.leaveOpen(); // endSheet closes it
    firstSheet_ = false;
    firstCell_ = true;
    used_ = {};
    formulas_ = 0;
    formats_.clear();
    inRanges_ = sheet.index < ranged_.size() && ranged_[sheet.index].has_value();
}

std::size_t JsonExport::Formats::of(const Cell& cell) {
    const CellFormat& f = cell.format;
    return of(cell.type == CellType::text ? FormatKey{0, 0, 0, f.alignment, f.attributes}
                                          : FormatKey{f.formatKind, f.formatFlags, f.formatDetail,
                                                      f.alignment, f.attributes});
}

std::size_t JsonExport::Formats::of(const FormatKey& key) {
    if (key == FormatKey{}) return kNone;
    if (!hasLast_ || key != last_) {
        const auto [it, added] = index_.try_emplace(key, keys_.size());
        if (added) keys_.push_back(key);
        last_ = key;
        lastIndex_ = it->second;
        hasLast_ = true;
    }
    return lastIndex_;
}

void JsonExport::Formats::clear() {
    index_.clear();
    keys_.clear();
    hasLast_ = false;
}

void JsonExport::Formats::seed(const std::vector<FormatKey>& keys) {
    clear();
    for (const FormatKey& key : keys) index_.emplace(key, index_.size());
    keys_ = keys;
}

void JsonExport::cell(const SheetHeader& sheet, Cell&& cell) {
    if (inRanges_) return; // row 0 only, read again in ranges
    const std::size_t format = form_ == JsonCells::lean ? formats_.of(cell) : kNoFormat;
    used_.add(cell);
    if (cell.formula) ++formulas_;
    if (pipeline_) {
        if (batch_.cells.empty()) {
            batch_.first = firstCell_;
            batch_.dateBase = sheet.dateBase;
            batch_.cells.reserve(kBatchCells);
            batch_.formats.reserve(kBatchCells);
        }
        batch_.cells.push_back(std::move(cell));
        batch_.formats.push_back(format);
        firstCell_ = false;
        if (batch_.cells.size() >= kBatchCells) sendBatch();
        return;
    }
    const std::string_view before = firstCell_ ? "\n"sv : ",\n"sv;
    begin(Part::content);
    if (form_ == JsonCells::full) {
        appendCellJson(text_, before, cell, sheet.dateBase);
    } else {
        appendLeanCell(text_, before, cell, sheet.dateBase, format);
    }
    firstCell_ = false;
    flush();
}

void JsonExport::sendBatch() {
    if (batch_.cells.empty()) return;
    flush(true);
    pipeline_->cells(batch_, out_);
}

void JsonExport::endSheet(const SheetHeader& sheet) {
    if (pipeline_) sendBatch();
    if (inRanges_) readLarge(sheet);
    inRanges_ = false;
    begin(Part::sheetEnd);
    text_ += ']';
    if (form_ == JsonCells::lean) {
        text_ += ",\"formats\":["sv;
        const std::vector<FormatKey>& formats = formats_.keys();
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const auto& [kind, flags, detail, alignment, attributes] = formats[i];
            if (i != 0) text_ += ',';
            Members(text_)
                .add("formatKind", kind)
                .add("formatFlags", flags)
                .add("formatDetail", detail)
                .add("alignment", alignment)
                .add("attributes", attributes);
        }
        text_ += ']';
    }
    text_ += ",\"usedRange\":"sv;
    appendJsonString(text_, used_.range());
    text_ += ",\"usedRows\":"sv;
    appendInteger(text_, used_.rows);
    text_ += ",\"usedColumns\":"sv;
    appendInteger(text_, used_.columns);
    text_ += ",\"formulas\":"sv;
    appendInteger(text_, formulas_);
    allFormulas_ += formulas_;
    text_ += '}';
    flush();
}

void JsonExport::startCharts() {
    start();
    if (inCharts_) return;
    inCharts_ = true;
    begin(Part::frame);
    text_ += "],\n\"charts\":["sv;
}

// Sheets come before charts: the first chart ends the sheets.
void JsonExport::chart(Chart&& chart) {
    startCharts();
    begin(Part::content);
    text_ += firstChart_ ? "\n"sv : ",\n"sv;
    firstChart_ = false;
    appendChartJson(text_, chart);
    flush(true); // a chart goes out whole, before the next one is drawn
}

// A sheet read in ranges is passed over at row 0 in the first reading: the damage met in its
// cells is its ranges'.
void JsonExport::damaged(const Damage& damage) {
    if (!inRanges_) addDamage(damage);
}

void JsonExport::addDamage(const Damage& damage) {
    met_.push_back(damage);
    damage_.push_back(
        {{"section", damage.section}, {"reason", damage.reason}, {"what", damage.what()}});
}

// ---- Large sheets in ranges of columns ----------------------------------------------------------

namespace {

// The pieces of the ranges of a conversion, kept for the next one in the process: a range's
// text takes 2 to 3 MB, and freeing those of a conversion (about 11 of them) took 5 to 7 ms at
// its end, while the process's end gives them back at a fraction of that. A conversion after
// it takes them up again instead of touching fresh memory for its own. The store is never
// destroyed, and holds at most kKept pieces.
class KeptPieces {
public:
    static constexpr std::size_t kKept = 16;

    std::unique_ptr<ColumnPiece> take() {
        std::lock_guard lock(mutex_);
        if (pieces_.empty()) return nullptr;
        std::unique_ptr<ColumnPiece> piece = std::move(pieces_.back());
        pieces_.pop_back();
        return piece;
    }
    void keep(std::vector<std::unique_ptr<ColumnPiece>>& pieces) {
        std::lock_guard lock(mutex_);
        for (auto& piece : pieces) {
            if (pieces_.size() == kKept) break;
            pieces_.push_back(std::move(piece));
        }
        pieces.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<ColumnPiece>> pieces_;
};

KeptPieces& keptPieces() {
    static auto* const kept = new KeptPieces;
    return *kept;
}

} // namespace

JsonExport::~JsonExport() {
    keptPieces().keep(spare_);
}

// A range's cells made into text on the thread that read them, each after ",\n", with the
// formats numbered in the order the range first uses them; the sheet's numbers are put in as
// the ranges are taken in order (take()).
class JsonExport::Piece final : public ColumnPiece {
public:
    explicit Piece(JsonCells form) : form_(form) {}

    // Made again for another range, in the form given, keeping its buffers.
    void reset(JsonCells form) {
        form_ = form;
        walk.clear();
        damage.clear();
        text.clear();
        cells = 0;
        formulas = 0;
        used = {};
        formats.clear();
        sites.clear();
    }

    void cell(const SheetHeader& sheet, Cell&& cell) override {
        ++cells;
        if (cell.formula) ++formulas;
        used.add(cell);
        constexpr std::string_view before = ",\n"sv;
        if (form_ == JsonCells::full) {
            char* const at = text.room(cellRoom(cell, kFullFixed, before));
            return text.end(putFullCell(at, before, cell, sheet.dateBase));
        }
        const std::size_t format = formats.of(cell);
        char* formatAt = nullptr;
        char* const at = text.room(cellRoom(cell, kLeanFixed, before));
        text.end(putLeanCell(at, before, cell, sheet.dateBase, format, formatAt));
        if (formatAt != nullptr) {
            sites.emplace_back(static_cast<std::uint32_t>(formatAt - text.data()),
                               static_cast<std::uint32_t>(format));
        }
    }

    GrowingText text;
    std::uint64_t cells = 0, formulas = 0;
    UsedArea used;
    Formats formats;
    // Where each format number stands in the text, and the range's number.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sites;

private:
    JsonCells form_;
};

RowBand JsonExport::band(const SheetHeader& sheet, std::optional<std::uint32_t> rows,
                         bool written) {
    if (ranged_.size() <= sheet.index) ranged_.resize(sheet.index + 1);
    ranged_[sheet.index].reset();
    // The band a reading of the whole sheet takes, by default.
    const RowBand whole =
        rows ? rowsBand(0, std::min(*rows, kMaxSheetRows)) : BandPolicy::kUnknownSheet;
    // Ranges of columns pay off for a large sheet of several columns, when the memory allows as
    // many in flight as half the threads at least (ranges of tall columns in the full form hold
    // too much: fewer ranges side by side are slower than one reading with its cells made into
    // text on the threads); a sheet whose rows or columns are not known is read whole.
    const std::size_t columns = sheet.columns.size();
    const std::size_t cells = rows ? std::size_t{std::min(*rows, kMaxSheetRows)} * columns : 0;
    const bool ranged = written && pipeline_ && read_ && rows && *rows >= 2 && columns >= 2 &&
                        cells > std::min(kParallelCells, rangeCells_) &&
                        2 * rangesOf(std::min(*rows, kMaxSheetRows)).inFlight >= threads_;
    if (early_ != nullptr) early_->decided(sheet.index, ranged);
    if (!ranged) return whole;
    ranged_[sheet.index] = whole;
    return {0, 0};
}

JsonExport::Ranges JsonExport::rangesOf(std::uint32_t rows) const {
    Ranges r;
    r.columns = static_cast<std::uint32_t>(
        std::max<std::size_t>(std::min(kRangeCells, rangeCells_) / rows, 1));
    r.bytes = std::size_t{rows} * r.columns * cellBytes(form_);
    // The ranges read or waiting to be written hold no more than about kRangesBytes (but two
    // ranges at least, a range being one column at least).
    r.inFlight = std::clamp<std::size_t>(kRangesBytes / r.bytes, 2, std::size_t{threads_} + 1);
    return r;
}

void JsonExport::readLarge(const SheetHeader& sheet) {
    const RowBand whole = *ranged_[sheet.index];
    const auto rows = static_cast<std::uint32_t>(whole.last) + 1;
    const auto columns = static_cast<std::uint32_t>(sheet.columns.size());
    const Ranges ranges = rangesOf(rows);
    // What came before goes out first; the ranges are then written here, in order.
    flush(true);
    if (pipeline_) pipeline_->drain();
    LargeSheet large{sheet.index, 0, {}, 0};
    bool first = true;
    // The pieces written are made again, their buffers kept: the ranges' texts of every sheet
    // take the same memory over and over, not new memory for every range. A range starts from
    // the sheet's formats as far as they are known, so that its numbers are mostly the sheet's
    // already.
    std::mutex mutex;
    std::vector<FormatKey> known;
    readInColumns(
        read_, sheet.index, whole, columns, ranges.columns, threads_, ranges.inFlight, true,
        [&](std::uint32_t) -> std::unique_ptr<ColumnPiece> {
            std::unique_lock lock(mutex);
            ++bandReadings_;
            std::unique_ptr<ColumnPiece> made;
            if (!spare_.empty()) {
                made = std::move(spare_.back());
                spare_.pop_back();
            } else if (!(made = keptPieces().take())) {
                made = std::make_unique<Piece>(form_);
            }
            auto& piece = static_cast<Piece&>(*made);
            piece.reset(form_);
            piece.formats.seed(known);
            // Room for twice the range's estimate: only what is written takes memory, and a
            // range past its room (a column of dates takes 110 bytes a cell, not 80) was copied
            // into room twice as large on the thread that read it, the sheet's first ranges too.
            piece.text.reserve(2 * ranges.bytes + (64u << 10));
            return made;
        },
        [&](std::unique_ptr<ColumnPiece>& p) {
            auto& piece = static_cast<Piece&>(*p);
            large.cells += piece.cells;
            large.formulas += piece.formulas;
            large.used.rows = std::max(large.used.rows, piece.used.rows);
            large.used.columns = std::max(large.used.columns, piece.used.columns);
            take(piece, first);
            std::lock_guard lock(mutex);
            if (known.size() != formats_.keys().size()) known = formats_.keys();
            spare_.push_back(std::move(p));
            return true;
        },
        early_);
    used_ = large.used;
    formulas_ = large.formulas;
    large_.push_back(large);
}

// Writes a range's cells with the sheet's format numbers, and keeps what its reading met.
void JsonExport::take(Piece& piece, bool& first) {
    std::string_view text(piece.text.data(), piece.text.size());
    // The sheet's number of each of the range's formats: the same as the range's own, or of as
    // many digits (written over in place), or of another length (the text made again).
    std::vector<std::size_t> number;
    bool same = true, sameWidth = true;
    for (const FormatKey& key : piece.formats.keys()) {
        number.push_back(formats_.of(key));
        same = same && number.back() == number.size() - 1;
        sameWidth = sameWidth && decimalDigits(number.back()) == decimalDigits(number.size() - 1);
    }
    if (!same && sameWidth) {
        // Each number's digits are made once: a range of one column has tens of thousands of
        // sites, mostly of one number, and this runs on the one thread that writes.
        std::string digits;
        std::vector<std::size_t> from; // number k's digits: from[k] to from[k + 1]
        for (const std::size_t n : number) {
            from.push_back(digits.size());
            appendInteger(digits, n);
        }
        from.push_back(digits.size());
        char* const written = piece.text.data();
        for (const auto& [at, local] : piece.sites) {
            std::memcpy(written + at, digits.data() + from[local], from[local + 1] - from[local]);
        }
    }
    std::string made;
    if (!same && !sameWidth) {
        made.reserve(text.size() + piece.sites.size());
        std::size_t from = 0;
        for (const auto& [at, local] : piece.sites) {
            made.append(text, from, at - from);
            appendInteger(made, number[local]);
            from = at + decimalDigits(local);
        }
        made.append(text, from);
        text = made;
    }
    // The sheet's first cell has no comma before it.
    const std::size_t skip = first && !text.empty() ? 1 : 0;
    if (!text.empty()) first = false;
    gate_.put(out_, Part::content, text.substr(skip));
    // Every reading meets the same on its way to the sheet, as the first reading did; the
    // ranges' own damage is that of one reading of the sheet, range by range.
    const std::size_t before = met_.size();
    mergeDamage(met_, piece.walk);
    for (std::size_t i = before; i < met_.size(); ++i) {
        const Damage& d = met_[i];
        damage_.push_back({{"section", d.section}, {"reason", d.reason}, {"what", d.what()}});
    }
    for (const Damage& d : piece.damage) addDamage(d);
}

void JsonExport::finish(const std::string& status) {
    startCharts();
    begin(Part::frame);
    flush(true);
    if (pipeline_) pipeline_->drain(); // the gate has seen every part
    text_ += "],\n\"formulas\":" + std::to_string(allFormulas_);
    if (gate_.cut()) {
        OutputBudget* budget = outputBudget(out_);
        const std::string limit = budget ? " of " + sizeText(budget->limit()) : std::string();
        text_ += ",\n\"cut\":" + dumpJson("the output reached its limit" + limit +
                                          ": the cells and charts past it are left out");
        if (budget) budget->cut("the cells and charts past the limit");
    }
    text_ += ",\n\"damage\":" + dumpJson(damage_) +
             ",\n\"status\":" + dumpJson(gate_.cut() ? "partial" : status) + "}\n";
    flush(true);
    if (pipeline_) pipeline_->drain();
}

} // namespace wg2::host
