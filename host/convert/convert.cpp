#include "host/convert/convert.hpp"

#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/writers/html_writer.hpp"
#include "host/writers/json_writer.hpp"
#include "host/writers/output.hpp"
#include "host/writers/svg_writer.hpp"
#include "host/writers/xlsx_writer.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace wg2::host {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr FormatInfo kFormats[] = {
    {OutputFormat::csv, "csv", ".csv", "one CSV file per sheet (RFC 4180, UTF-8)"},
    {OutputFormat::json, "json", ".json", "the whole document: sheets, cells, charts"},
    {OutputFormat::xlsx, "xlsx", ".xlsx", "a workbook; charts as pictures on sheets of their own"},
    {OutputFormat::html, "html", ".html", "one self-contained page: tables and inline charts"},
    {OutputFormat::svg, "svg", ".svg", "one SVG picture per chart"},
};

// ---- Handlers in front of the writers ----------------------------------------------------------

// Notes what the reading delivers and passes everything on.
class Summary final : public DocumentHandler {
public:
    explicit Summary(DocumentHandler& next) : next_(next) {}

    bool wantsDisplay() const override { return next_.wantsDisplay(); }

    std::vector<SectionReport> sections;
    std::vector<Damage> damage;

    void beginSheet(const SheetHeader& sheet) override {
        sections.push_back({"sheet", sheet.name, 0, {}, 0, false});
        used_ = {};
        next_.beginSheet(sheet);
    }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        ++sections.back().cells;
        if (cell.type == CellType::text && hasControlCharacters(cell.text)) {
            ++sections.back().controlTexts;
        }
        used_.add(cell);
        next_.cell(sheet, std::move(cell));
    }
    void endSheet(const SheetHeader& sheet) override {
        sections.back().usedRange = used_.range();
        next_.endSheet(sheet);
    }
    void chart(Chart&& chart) override {
        sections.push_back({"chart", chart.name, 0, {}, chart.drawing.size(), false});
        for (const DrawOp& op : chart.drawing) {
            const auto* text = std::get_if<TextItem>(&op);
            const auto* arc = std::get_if<ArcText>(&op);
            if ((text && hasControlCharacters(text->text)) ||
                (arc && hasControlCharacters(arc->text))) {
                ++sections.back().controlTexts;
            }
        }
        next_.chart(std::move(chart));
    }
    void damaged(const Damage& d) override {
        damage.push_back(d);
        next_.damaged(d);
    }

    std::string label(const std::string& section) const {
        for (const auto& s : sections) {
            if (s.name == section) return s.kind == "sheet" ? "sheet " + section : section;
        }
        return section.empty() ? "the document" : section;
    }

private:
    DocumentHandler& next_;
    UsedArea used_;
};

// Passes on only the section named by --sheet (every section without it).
class SectionFilter final : public DocumentHandler {
public:
    SectionFilter(const std::optional<std::string>& only, DocumentHandler& next)
        : only_(only), next_(next) {}

    bool wantsDisplay() const override { return next_.wantsDisplay(); }

    bool matched = false;

    bool wants(const std::string& name) {
        const bool yes = !only_ || *only_ == name;
        matched = matched || (only_ && yes);
        return yes;
    }

    void beginSheet(const SheetHeader& sheet) override {
        in_ = wants(sheet.name);
        if (in_) next_.beginSheet(sheet);
    }
    void cell(const SheetHeader& sheet, Cell&& cell) override {
        if (in_) next_.cell(sheet, std::move(cell));
    }
    void endSheet(const SheetHeader& sheet) override {
        if (in_) next_.endSheet(sheet);
        in_ = false;
    }
    void chart(Chart&& chart) override {
        if (wants(chart.name)) next_.chart(std::move(chart));
    }
    void damaged(const Damage& d) override { next_.damaged(d); }

private:
    const std::optional<std::string>& only_;
    DocumentHandler& next_;
    bool in_ = false;
};

// ---- Reading -----------------------------------------------------------------------------------

ReadResult readInto(const Module& module, const fs::path& input, FileType type,
                    DocumentBuilder& builder, BandChooser chooser = {},
                    std::optional<ReadOptions::Repeat> repeat = {},
                    std::optional<ReadOptions::Handover> handover = {}) {
    BlockFilePtr file = openDiskFile(input);
    ReadOptions options;
    options.type = type;
    options.handover = std::move(handover);
    options.bandChooser = std::move(chooser);
    options.repeat = std::move(repeat);
    Driver driver(module, builder, options);
    const ReadResult result = driver.run(*file);
    builder.finish();
    return result;
}

// Thrown to end a conversion with a failure; the message is complete but for the file's name.
struct Refusal {
    Status status;
    std::string why;
};

void checkOpened(const ReadResult& result, FileType type) {
    if (std::string why = refusalReason(result, type); !why.empty()) {
        throw Refusal{Status::failed, std::move(why)};
    }
}

// ---- Naming the outputs of one document ---------------------------------------------------------

// Names the files of a format that writes one per section (see convertFile).
class Naming {
public:
    Naming(std::string output, bool single) : output_(std::move(output)), single_(single) {}

    // The output of a section, or null when standard output already holds one.
    OutputFile* open(OutputSet& set, const std::string& name, std::size_t number) {
        if (output_ == kStdout) return count_++ == 0 ? &set.add(std::string(kStdout)) : nullptr;
        if (hasPlaceholder(output_)) return &set.add(expandTemplate(output_, name, number));
        if (single_) return &set.add(output_);
        const std::string pattern = templateFrom(output_);
        if (count_++ == 0) {
            first_ = &set.add(output_);
            firstName_ = name;
            firstNumber_ = number;
            return first_;
        }
        if (count_ == 2) first_->retarget(expandTemplate(pattern, firstName_, firstNumber_));
        return &set.add(expandTemplate(pattern, name, number));
    }

private:
    std::string output_;
    bool single_;
    std::size_t count_ = 0;
    OutputFile* first_ = nullptr;
    std::string firstName_;
    std::size_t firstNumber_ = 0;
};

// ---- One conversion ----------------------------------------------------------------------------

class Conversion {
public:
    Conversion(const Module& module, const fs::path& input, const std::string& output,
               const ConvertOptions& options, FileType type, ConvertReport& report)
        : module_(module), input_(input), output_(output), options_(options), type_(type),
          report_(report) {}

    void run() {
        switch (options_.format) {
        case OutputFormat::csv:
            csv();
            break;
        case OutputFormat::json:
            jsonOutput();
            break;
        case OutputFormat::xlsx:
            xlsx();
            break;
        case OutputFormat::html:
            html();
            break;
        default:
            whole();
            break;
        }
    }

private:
    void csv() {
        OutputSet outputs;
        Naming naming(output_, options_.only.has_value());
        std::ostream discard(nullptr);
        std::set<std::size_t> written;
        CsvFormat format(options_.values);
        BandExport csv(
            format,
            [&](const SheetHeader& s) { return !options_.only || *options_.only == s.name; },
            [&](const SheetHeader& s) -> std::ostream& {
                OutputFile* file = naming.open(outputs, s.name, s.index + 1);
                if (file == nullptr) return discard;
                written.insert(s.index);
                return file->stream();
            },
            {}, options_.bandCells, options_.threads);
        Summary summary(csv);
        readBanded(summary, csv);
        std::size_t sheet = 0;
        std::string charts;
        for (SectionReport& s : summary.sections) {
            if (s.kind == "chart") {
                charts += (charts.empty() ? "" : ", ") + s.name;
                continue;
            }
            s.written = written.count(sheet++) != 0;
            const bool wanted = !options_.only || *options_.only == s.name;
            if (wanted && !s.written) {
                report_.skipped.push_back("sheet " + s.name +
                                          " (standard output holds one sheet; give --sheet NAME "
                                          "or -o with %s)");
            }
        }
        if (!charts.empty()) report_.skipped.push_back(charts + " (CSV holds sheets only)");
        requireMatch(summary, written.size());
        // A document without sheets (a chart file) has nothing for CSV: no file, not a failure.
        if (written.empty()) report_.skipped.push_back("everything (the file has no sheets)");
        settle(summary, {});
        report_.outputs = paths(outputs.commit());
    }

    // Reads the document with `bands` choosing each sheet's rows, then its large sheets again in
    // bands; the summary learns what those hold.
    void readBanded(Summary& summary, BandExport& bands) {
        {
            DocumentBuilder builder(chars_, summary);
            const ReadResult result =
                readInto(module_, input_, type_, builder, [&](std::optional<std::uint32_t> rows) {
                    return bands.band(builder.currentSheet(), rows);
                });
            checkOpened(result, type_);
            ++report_.readings;
        }
        bands.writeLarge(readBand());
        report_.readings += bands.bandReadings();
        takeLarge(summary, bands.largeSheets(), bands.bandDamage());
    }

    // Reads a band of a sheet the first reading passed over (see CsvExport::ReadBand).
    ReadBand readBand() {
        return [this](std::size_t sheet, const std::function<RowBand()>& band,
                      const std::function<bool()>& again, const ReadOptions::Handover& handover,
                      DocumentHandler& handler) {
            DocumentBuilder builder(chars_, handler);
            // Sheets come before charts, so sheet k is section k.
            readInto(
                module_, input_, type_, builder,
                [&](std::optional<std::uint32_t>) {
                    return builder.currentSheet().index == sheet ? band() : RowBand{0, 0};
                },
                ReadOptions::Repeat{static_cast<std::uint32_t>(sheet), again}, handover);
        };
    }

    // The first reading passed over the large sheets; their bands tell what they hold.
    template <class Large>
    static void takeLarge(Summary& summary, const std::vector<Large>& large,
                          const std::vector<Damage>& damage) {
        for (const auto& l : large) {
            std::size_t at = 0;
            for (SectionReport& s : summary.sections) {
                if (s.kind != "sheet" || at++ != l.index) continue;
                s.cells = l.cells;
                s.usedRange = l.used.range();
            }
        }
        for (const Damage& d : damage) addDamageOnce(summary.damage, d);
    }

    // A page streamed as the sheets are read (see HtmlExport).
    void html() {
        HtmlExport page(
            [&](const SheetHeader& s) { return !options_.only || *options_.only == s.name; },
            options_.htmlMaxCells, options_.bandCells / 3, options_.threads);
        SectionFilter filter(options_.only, page);
        Summary summary(filter);
        {
            DocumentBuilder builder(chars_, summary);
            const ReadResult result =
                readInto(module_, input_, type_, builder, [&](std::optional<std::uint32_t> rows) {
                    return page.band(builder.currentSheet(), rows);
                });
            checkOpened(result, type_);
            ++report_.readings;
        }
        markWritten(summary, filter);
        requireMatch(summary, filter.matched ? 1 : 0);
        const ReadBand read = readBand();
        page.survey(read);
        takeLarge(summary, page.largeSheets(), page.bandDamage());
        settle(summary, {});
        OutputSet outputs;
        OutputFile& out = outputs.add(output_);
        page.write(out.stream(), type_, {input_.filename().string(), report_.message}, read);
        report_.readings += page.bandReadings();
        // A large sheet's texts are counted as its bands were written, its first reading's
        // (one row, passed over) not at all.
        for (const auto& large : page.largeSheets()) {
            std::size_t at = 0;
            for (SectionReport& s : summary.sections) {
                if (s.kind == "sheet" && at++ == large.index) s.controlTexts = large.controlTexts;
            }
        }
        noteControlPictures(summary);
        report_.sections = summary.sections;
        report_.outputs = paths(outputs.commit());
    }

    // XLSX is written as the cells come, a large sheet in bands of rows.
    void xlsx() {
        OutputSet outputs;
        OutputFile& out = outputs.add(output_);
        // The workbook is written with seeks: for standard output, to a file of its own first,
        // then copied out.
        OutputSet scratch;
        OutputFile& target =
            out.toStdout() ? scratch.add(fs::temp_directory_path() / "wg2-workbook.xlsx") : out;
        target.close();
        const auto wanted = [&](const std::string& name) {
            return !options_.only || *options_.only == name;
        };
        XlsxExport book(target.writingPath(), wanted, options_.bandCells, options_.threads);
        Summary summary(book);
        readBanded(summary, book.bands());
        std::size_t matched = 0;
        for (SectionReport& s : summary.sections) {
            s.written = wanted(s.name);
            matched += s.written ? 1 : 0;
        }
        requireMatch(summary, options_.only ? matched : 1);
        const std::vector<std::string> dropped = book.close();
        settle(summary, dropped);
        noteControlPictures(summary, book.picturedTexts());
        if (out.toStdout()) {
            std::ifstream in(target.writingPath(), std::ios::binary);
            std::cout << in.rdbuf();
        }
        report_.outputs = paths(outputs.commit());
    }

    void jsonOutput() {
        OutputSet outputs;
        OutputFile& out = outputs.add(output_);
        JsonExport json(out.stream(), input_.string(), type_, options_.jsonCells, options_.threads);
        SectionFilter filter(options_.only, json);
        Summary summary(filter);
        DocumentBuilder builder(chars_, summary);
        checkOpened(readInto(module_, input_, type_, builder), type_);
        ++report_.readings;
        markWritten(summary, filter);
        requireMatch(summary, filter.matched ? 1 : 0);
        settle(summary, {});
        json.finish(std::string(statusName(report_.status)));
        report_.outputs = paths(outputs.commit());
    }

    // SVG needs the whole document.
    void whole() {
        Document document;
        document.type = type_;
        // SVG draws charts: no display texts.
        DocumentCollector collector(document, false);
        SectionFilter filter(options_.only, collector);
        Summary summary(filter);
        DocumentBuilder builder(chars_, summary);
        checkOpened(readInto(module_, input_, type_, builder), type_);
        ++report_.readings;
        markWritten(summary, filter);
        OutputSet outputs;
        std::string sheets;
        for (SectionReport& s : summary.sections) {
            if (s.kind == "sheet") {
                s.written = false;
                sheets += (sheets.empty() ? "sheets " : ", ") + s.name;
            }
        }
        if (!sheets.empty()) report_.skipped.push_back(sheets + " (SVG holds charts only)");
        if (options_.only) requireMatch(summary, filter.matched ? 1 : 0);
        // A worksheet without charts has nothing for SVG: no file, not a failure.
        if (document.charts.empty()) {
            report_.skipped.push_back("everything (the file has no charts)");
        }
        Naming naming(output_, options_.only.has_value());
        for (const Chart& chart : document.charts) {
            OutputFile* file = naming.open(outputs, chart.name, chart.index + 1);
            if (file == nullptr) {
                report_.skipped.push_back(chart.name + " (standard output holds one chart)");
                continue;
            }
            file->stream() << chartSvg(chart);
        }
        settle(summary, {});
        noteControlPictures(summary);
        report_.outputs = paths(outputs.commit());
    }

    // XLSX, HTML and SVG are XML, which cannot hold most control characters: they show them
    // as their control pictures. `cellTexts`, when given, counts the sheets' texts so shown (a
    // writer that reads large sheets in bands counts them itself).
    void noteControlPictures(const Summary& summary,
                             std::optional<std::uint64_t> cellTexts = std::nullopt) {
        std::uint64_t texts = cellTexts.value_or(0);
        for (const SectionReport& s : summary.sections) {
            if (s.written && (!cellTexts || s.kind == "chart")) texts += s.controlTexts;
        }
        if (texts == 0) return;
        std::string format(formatInfo(options_.format).name);
        std::transform(format.begin(), format.end(), format.begin(), ::toupper);
        report_.notes.push_back(
            std::to_string(texts) + (texts == 1 ? " text holds" : " texts hold") +
            " control characters, shown as their control pictures (U+2400 plus the byte, U+2421 "
            "for 0x7F): " +
            format + " cannot hold them");
    }

    static std::vector<std::string> paths(const std::vector<fs::path>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.string());
        return out;
    }

    void markWritten(Summary& summary, const SectionFilter&) {
        for (SectionReport& s : summary.sections) {
            s.written = !options_.only || *options_.only == s.name;
        }
    }

    void requireMatch(const Summary& summary, std::size_t matched) {
        if (!options_.only || matched > 0) return;
        std::string names;
        for (const auto& s : summary.sections) names += (names.empty() ? "" : ", ") + s.name;
        throw Refusal{
            Status::failed,
            "has no " +
                std::string(options_.format == OutputFormat::svg ? "chart" : "sheet or chart") +
                " named " + *options_.only + " (its sections: " + (names.empty() ? "none" : names) +
                ")"};
    }

    // The status and the message from what the reading met and what the writer could not keep.
    void settle(const Summary& summary, const std::vector<std::string>& writerDropped) {
        report_.sections = summary.sections;
        const std::string name = input_.string();
        for (const Damage& d : summary.damage) {
            std::string what = "whatever followed the damage in " + summary.label(d.section) +
                               " (" + d.what() + ")";
            if (std::find(report_.dropped.begin(), report_.dropped.end(), what) ==
                report_.dropped.end()) {
                report_.dropped.push_back(std::move(what));
            }
        }
        for (const auto& d : writerDropped) report_.dropped.push_back(d);
        if (!summary.damage.empty()) {
            const Damage& d = summary.damage.front();
            const bool truncated =
                std::any_of(summary.damage.begin(), summary.damage.end(),
                            [](const Damage& x) { return x.reason == ABORT_DATA_ENDED; });
            std::size_t sheets = 0, charts = 0;
            std::uint64_t cells = 0;
            for (const auto& s : summary.sections) {
                (s.kind == "sheet" ? sheets : charts) += 1;
                cells += s.cells;
            }
            report_.status = Status::partial;
            report_.message = name + ": " + (truncated ? "truncated" : "damaged") + " (" +
                              d.what() + " in " + summary.label(d.section) +
                              "); kept what could be read: " + std::to_string(sheets) +
                              (sheets == 1 ? " sheet" : " sheets") + " with " +
                              std::to_string(cells) + (cells == 1 ? " cell" : " cells") + ", " +
                              std::to_string(charts) + (charts == 1 ? " chart" : " charts");
        } else if (!writerDropped.empty()) {
            report_.status = Status::partial;
            std::string what;
            for (const auto& d : writerDropped) what += (what.empty() ? "" : "; ") + d;
            report_.message = name + ": converted without " + what;
        }
    }

    const Module& module_;
    CharMap chars_;
    fs::path input_;
    std::string output_;
    const ConvertOptions& options_;
    FileType type_;
    ConvertReport& report_;
};

} // namespace

std::vector<FormatInfo> workingFormats() {
    std::vector<FormatInfo> out;
    for (const auto& f : kFormats) {
        if (f.format != OutputFormat::xlsx || xlsxAvailable()) out.push_back(f);
    }
    return out;
}

std::optional<FormatInfo> findFormat(std::string_view name) {
    for (const auto& f : workingFormats()) {
        if (f.name == name) return f;
    }
    return std::nullopt;
}

const FormatInfo& formatInfo(OutputFormat format) {
    for (const auto& f : kFormats) {
        if (f.format == format) return f;
    }
    return kFormats[0];
}

std::string refusalReason(const ReadResult& result, FileType type) {
    if (result.openResult == VW_PROTECTED) return "password-protected; nothing of it was decoded";
    if (result.cutInHeader) return std::string(kCutInHeader);
    if (result.notOfForm) {
        return "not a Lotus 1-2-3 OS/2 " + std::string(fileTypeName(type)) + " file";
    }
    if (result.refused()) {
        return "the filter refused it (VwStreamOpen gave " + std::to_string(result.openResult) +
               ")";
    }
    return {};
}

std::string_view statusName(Status status) {
    switch (status) {
    case Status::complete:
        return "complete";
    case Status::partial:
        return "partial";
    case Status::failed:
        return "failed";
    case Status::broken:
        return "broken";
    }
    return "failed";
}

json ConvertReport::toJson() const {
    json sectionList = json::array();
    for (const auto& s : sections) {
        json j = {{"kind", s.kind}, {"name", s.name}, {"written", s.written}};
        if (s.kind == "sheet") {
            j["cells"] = s.cells;
            j["usedRange"] = s.usedRange;
        } else {
            j["drawingOps"] = s.drawingOps;
        }
        sectionList.push_back(std::move(j));
    }
    json j = {{"input", input},
              {"status", statusName(status)},
              {"type", type ? json(fileTypeName(*type)) : json(nullptr)},
              {"message", message},
              {"sections", std::move(sectionList)},
              {"dropped", dropped},
              {"skipped", skipped},
              {"notes", notes},
              {"outputs", outputs},
              {"readings", readings}};
    return j;
}

ConvertReport convertFile(const Module& module, const fs::path& input, const std::string& output,
                          const ConvertOptions& options) {
    ConvertReport report;
    report.input = input.string();
    try {
        std::optional<FileType> type = options.type;
        if (!type) {
            BlockFilePtr probe = openDiskFile(input);
            type = detectFileType(*probe);
            if (!type) {
                throw Refusal{Status::failed, std::string(kNotLotusFile)};
            }
        }
        report.type = type;
        Conversion(module, input, output, options, *type, report).run();
    } catch (const Refusal& r) {
        report.status = r.status;
        report.message = input.string() + ": " + r.why;
    } catch (const FileError& e) {
        // The disk file's own messages name the path.
        const std::string what = e.what();
        report.status = Status::failed;
        report.message = what.rfind(input.string(), 0) == 0 ? what : input.string() + ": " + what;
    } catch (const OutputError& e) {
        report.status = Status::failed;
        report.message = input.string() + ": " + e.what();
    } catch (const Error& e) {
        report.status = Status::broken;
        report.message = input.string() + ": " + e.what();
    }
    if (report.status == Status::failed || report.status == Status::broken) {
        report.outputs.clear();
        for (auto& s : report.sections) s.written = false;
    }
    return report;
}

// ---- Many files --------------------------------------------------------------------------------

std::vector<BatchJob> planBatch(const std::vector<fs::path>& inputs, const fs::path& folder,
                                OutputFormat format) {
    struct Found {
        fs::path input;
        fs::path relative; // below the folder
    };
    std::vector<Found> found;
    for (const fs::path& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            std::vector<fs::path> files;
            for (auto it = fs::recursive_directory_iterator(input, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_regular_file(ec)) files.push_back(it->path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) found.push_back({f, fs::relative(f, input, ec)});
        } else {
            found.push_back({input, input.filename()});
        }
    }
    const std::string ext(formatInfo(format).extension);
    std::map<fs::path, int> uses;
    for (const auto& f : found) ++uses[f.relative.parent_path() / f.relative.stem()];
    std::vector<BatchJob> jobs;
    for (const auto& f : found) {
        const fs::path stem = f.relative.parent_path() / f.relative.stem();
        fs::path out = folder / (uses[stem] > 1 ? f.relative : stem);
        out += ext;
        jobs.push_back({f.input, out.string()});
    }
    return jobs;
}

std::vector<ConvertReport> runBatch(const Module& module, const std::vector<BatchJob>& jobs,
                                    const ConvertOptions& options, unsigned threads,
                                    const BatchProgress& progress) {
    std::vector<ConvertReport> reports(jobs.size());
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex mutex;
    const auto work = [&] {
        for (std::size_t i; (i = next++) < jobs.size();) {
            std::error_code ec;
            fs::create_directories(fs::path(jobs[i].output).parent_path(), ec);
            ConvertReport report = convertFile(module, jobs[i].input, jobs[i].output, options);
            std::lock_guard lock(mutex);
            reports[i] = std::move(report);
            ++done;
            if (progress) progress(done, jobs.size(), reports[i]);
        }
    };
    const unsigned n = std::max(1u, std::min<unsigned>(threads, unsigned(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return reports;
}

} // namespace wg2::host
