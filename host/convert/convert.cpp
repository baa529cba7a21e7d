#include "host/convert/convert.hpp"

#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/document/text.hpp"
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
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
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

// The format's name as messages give it: "CSV".
std::string formatLabel(OutputFormat format) {
    std::string label(formatInfo(format).name);
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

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
        if (cell.formula) ++sections.back().formulas;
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

    bool wants(const std::string& name) const { return !only_ || *only_ == name; }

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

// Hands each chart on as the reading delivers it (SVG writes it at once); the cells pass by.
class ChartWriter final : public DocumentHandler {
public:
    explicit ChartWriter(std::function<void(Chart&&)> write) : write_(std::move(write)) {}

    bool wantsDisplay() const override { return false; }
    void chart(Chart&& chart) override { write_(std::move(chart)); }

private:
    std::function<void(Chart&&)> write_;
};

// ---- Reading -----------------------------------------------------------------------------------

// Files of this size or more have their band readings begun beside the first reading: a sheet
// of 65,536 positions, the least read in bands on several threads, takes about a megabyte.
constexpr std::uintmax_t kEarlyBandsBytes = 1u << 20;

// Files up to this size are read through one mapping of the file that all the readings of a
// conversion share. The mapped pages count toward the process's resident memory; no output holds
// more than about 45 MB of its own, so every peak stays under 64 MB.
constexpr std::uint64_t kMappedBytes = 16u << 20;

// The document's file as the readings of one conversion open it: through one shared mapping
// when it is small enough and can be mapped, else each from the disk with a read-ahead of its
// own. Nine readings side by side had the system copy the whole file for each. Every reading
// checks that the file is still the one the first found (FileWatch).
class Input {
public:
    // `shared`: the file is read by several readings side by side; one reading alone gains
    // nothing from the mapping (and a batch of documents would hold a mapping each).
    Input(const fs::path& path, bool shared)
        : path_(path), mapped_(shared ? mapDiskFile(path, kMappedBytes) : nullptr) {
        if (mapped_) watch_->note(mapped_->fd());
    }
    BlockFilePtr open() const {
        return mapped_ ? openMappedFile(mapped_, watch_) : openDiskFile(path_, watch_);
    }
    // Whether a reading found the file changed since the first opened it.
    bool changed() const { return watch_->hasChanged(); }

private:
    fs::path path_;
    std::shared_ptr<const MappedFile> mapped_;
    std::shared_ptr<FileWatch> watch_ = std::make_shared<FileWatch>();
};

ReadResult readInto(const Module& module, const Input& input, FileType type,
                    DocumentBuilder& builder, BandChooser chooser = {},
                    std::optional<ReadOptions::Repeat> repeat = {},
                    std::optional<ReadOptions::Handover> handover = {}) {
    BlockFilePtr file = input.open();
    ReadOptions options;
    options.type = type;
    // Cells that hold a formula's value are marked, for the outputs and the report to say so.
    options.extensions = VW_EXT_CELL_FLAGS;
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
    std::string skipReason = {}; // of a skip whose `why` says more: the reason alone
};

// Thrown when --sheet names no section exactly but one by its letters alone (`b` for sheet B):
// the conversion is begun again for the section of that name.
struct NamedOtherwise {
    std::string name;
};

// The two names are the same but for the case of their ASCII letters.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

void checkOpened(const ReadResult& result, FileType type) {
    if (std::string why = refusalReason(result, type); !why.empty()) {
        throw Refusal{Status::failed, std::move(why)};
    }
}

// ---- Naming the outputs of one document ---------------------------------------------------------

// Names the files of a format that writes one per section (see convertFile).
class Naming {
public:
    Naming(std::string output, bool single)
        : output_(std::move(output)), single_(single), inPlace_(writtenInPlace(output_)) {}

    // The output of a section, or null when standard output (or a device, a pipe) already
    // holds one.
    OutputFile* open(OutputSet& set, const std::string& name, std::size_t number) {
        if (inPlace_) return count_++ == 0 ? &set.add(output_) : nullptr;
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
    bool inPlace_;
    std::size_t count_ = 0;
    OutputFile* first_ = nullptr;
    std::string firstName_;
    std::size_t firstNumber_ = 0;
};

// ---- One conversion ----------------------------------------------------------------------------

class Conversion {
public:
    Conversion(const Module& module, const fs::path& input, const std::string& output,
               const ConvertOptions& options, FileType type, OutputRules rules,
               ConvertReport& report)
        : module_(module), input_(input), output_(output), options_(options), type_(type),
          rules_(std::move(rules)), report_(report) {}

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
        OutputSet outputs(rules_);
        Naming naming(output_, options_.only.has_value());
        std::ostream discard(nullptr);
        std::set<std::size_t> written;
        std::map<std::size_t, std::string> unwritten; // sheets past the output limit
        OutputFile* last = nullptr;
        // The files of the sheets being written; each is closed when its sheet ends (and renamed
        // into place with the others at the end), so that a document of many sheets holds one
        // open at a time.
        std::map<std::size_t, OutputFile*> open;
        // Once the limit is reached, the sheets that follow are neither read nor written (the
        // budget counts what the files have written out).
        const auto past = [&](const SheetHeader& s) {
            if (last != nullptr) last->stream().flush();
            if (!rules_.budget->reached()) return false;
            unwritten.emplace(s.index, s.name);
            return true;
        };
        CsvFormat format(options_.values);
        BandExport csv(
            format,
            [&](const SheetHeader& s) {
                return (!options_.only || *options_.only == s.name) && !past(s);
            },
            [&](const SheetHeader& s) -> std::ostream& {
                if (past(s)) return discard;
                OutputFile* file = naming.open(outputs, s.name, s.index + 1);
                if (file == nullptr) return discard;
                written.insert(s.index);
                last = open[s.index] = file;
                if (options_.bom) file->stream() << kUtf8Bom;
                return file->stream();
            },
            [&](const SheetHeader& s) {
                const auto file = open.find(s.index);
                if (file == open.end()) return;
                file->second->close(); // the budget has seen every byte
                if (last == file->second) last = nullptr;
                open.erase(file);
            },
            options_.bandCells, options_.threads);
        Summary summary(csv);
        readBanded(summary, csv);
        std::size_t sheet = 0;
        for (SectionReport& s : summary.sections) {
            if (s.kind == "chart") {
                // A subset asked for leaves out the rest by the user's choice.
                if (!options_.only) leaveOut(SectionKind::chart, s.name, "CSV holds sheets");
                continue;
            }
            s.written = written.count(sheet) != 0;
            const bool wanted =
                (!options_.only || *options_.only == s.name) && unwritten.count(sheet) == 0;
            ++sheet;
            if (wanted && !s.written) {
                leaveOut(SectionKind::sheet, s.name,
                         "standard output holds one sheet; give --sheet NAME or -o with %s");
            }
        }
        requireChosen(summary, true, false);
        if (!unwritten.empty()) {
            std::vector<std::string> names;
            for (const auto& [index, name] : unwritten) names.push_back(name);
            rules_.budget->cut(sectionList(names, {}));
        }
        // A document without sheets (a chart file) has nothing for CSV.
        if (written.empty() && unwritten.empty()) nothingToWrite(summary, "sheets", "CSV");
        settle(summary, {});
        noteCuts();
        report_.outputs = paths(outputs.commit());
    }

    // Reads the document with `bands` choosing each sheet's rows, then its large sheets again in
    // bands; the summary learns what those hold.
    void readBanded(Summary& summary, BandExport& bands) {
        const std::unique_ptr<EarlyBands> early = readEarly(bands.wantsDisplay());
        bands.readEarly(early.get());
        {
            DocumentBuilder builder(chars_, summary);
            const ReadResult result =
                readInto(module_, file_, type_, builder, [&](std::optional<std::uint32_t> rows) {
                    return bands.band(builder.currentSheet(), rows);
                });
            if (early) early->finished();
            checkOpened(result, type_);
            ++report_.readings;
        }
        bands.writeLarge(readBand());
        bands.readEarly(nullptr);
        report_.readings += bands.bandReadings();
        takeLarge(summary, bands.largeSheets(), bands.bandDamage());
    }

    // A file large enough to hold a sheet read in bands has its band readings begun at once,
    // beside the first reading, one for each thread.
    std::unique_ptr<EarlyBands> readEarly(bool display) {
        std::error_code ec;
        if (!options_.earlyBands || options_.threads <= 1 ||
            fs::file_size(input_, ec) < kEarlyBandsBytes || ec) {
            return nullptr;
        }
        return std::make_unique<EarlyBands>(readBand(), options_.threads, display);
    }

    // Reads a band of a sheet the first reading passed over (see CsvExport::ReadBand).
    ReadBand readBand() {
        return [this](const BandSheet& sheet, const std::function<RowBand()>& band,
                      const std::function<bool()>& again, const ReadOptions::Handover& handover,
                      DocumentHandler& handler) {
            DocumentBuilder builder(chars_, handler);
            // Sheets come before charts, so sheet k is section k.
            std::optional<std::size_t> banded;
            ReadOptions::Repeat repeat{static_cast<std::uint32_t>(sheet.index), again, {}};
            if (sheet.chosen) {
                repeat.chosen = [&](std::uint32_t section) {
                    if (!sheet.chosen(section)) return false;
                    banded = section;
                    return true;
                };
            } else {
                banded = sheet.index;
            }
            readInto(
                module_, file_, type_, builder,
                [&](std::optional<std::uint32_t>) {
                    return banded == builder.currentSheet().index ? band() : RowBand{0, 0};
                },
                repeat, handover);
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
                s.formulas = l.formulas;
                s.usedRange = l.used.range();
            }
        }
        mergeDamage(summary.damage, damage);
    }

    // A page streamed as the sheets are read (see HtmlExport).
    void html() {
        HtmlExport page(
            [&](const SheetHeader& s) { return !options_.only || *options_.only == s.name; },
            options_.htmlMaxCells, options_.bandCells / 3, options_.threads,
            options_.htmlKeptDrawing);
        SectionFilter filter(options_.only, page);
        Summary summary(filter);
        // The survey's readings begin beside the first reading.
        const std::unique_ptr<EarlyBands> early = readEarly(false);
        page.readEarly(early.get());
        {
            DocumentBuilder builder(chars_, summary);
            const ReadResult result =
                readInto(module_, file_, type_, builder, [&](std::optional<std::uint32_t> rows) {
                    return page.band(builder.currentSheet(), rows);
                });
            if (early) early->finished();
            checkOpened(result, type_);
            ++report_.readings;
        }
        markWritten(summary, filter);
        requireChosen(summary, true, true);
        const ReadBand read = readBand();
        page.survey(read);
        takeLarge(summary, page.largeSheets(), page.bandDamage());
        settle(summary, {});
        OutputSet outputs(rules_);
        OutputFile& out = outputs.add(output_);
        HtmlOptions shown{input_.filename().string(), report_.message};
        if (!out.inPlace()) {
            shown.rewrite = [&out](std::uint64_t at, std::string_view text) {
                out.rewrite(at, text);
            };
        }
        page.write(out.stream(), type_, shown, read);
        // The page's rows were read after the status was settled.
        if (file_.changed()) settle(summary, {});
        noteCuts();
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
        OutputSet outputs(rules_);
        OutputFile& out = outputs.add(output_);
        // The workbook is written with seeks: for standard output (or a device, a pipe), to a
        // file of its own first, then copied out.
        OutputSet scratch;
        OutputFile& target = out.inPlace()
                                 ? scratch.add(fs::temp_directory_path() /
                                               ("wg2-workbook-" + rules_.run->id() + ".xlsx"))
                                 : out;
        target.close();
        // What the workbook's writer says of its file names the final one, not the temporary.
        const std::string final = out.toStdout() ? "standard output" : out.path().string();
        const auto named = [&](const OutputError& e) {
            std::string what = e.what();
            const std::string temp = target.writingPath().string();
            for (auto at = what.find(temp); at != std::string::npos; at = what.find(temp, at)) {
                what.replace(at, temp.size(), final);
                at += final.size();
            }
            return OutputError(what);
        };
        const auto wanted = [&](const std::string& name) {
            return !options_.only || *options_.only == name;
        };
        std::optional<XlsxExport> book;
        try {
            // A band made ready to be written holds its cells a second time, row by row.
            book.emplace(target.writingPath(), wanted, options_.bandCells / 2, options_.threads);
        } catch (const OutputError& e) {
            throw named(e);
        }
        Summary summary(*book);
        readBanded(summary, book->bands());
        for (SectionReport& s : summary.sections) s.written = wanted(s.name);
        requireChosen(summary, true, true);
        std::vector<std::string> dropped;
        try {
            dropped = book->close();
        } catch (const OutputError& e) {
            throw named(e);
        }
        settle(summary, dropped);
        noteControlPictures(summary, book->picturedTexts());
        if (out.inPlace()) {
            std::ifstream in(target.writingPath(), std::ios::binary);
            char buffer[64 * 1024];
            while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
                out.stream().write(buffer, in.gcount());
            }
            if (in.bad()) {
                throw OutputError("cannot write " + final +
                                  ": the workbook could not be read back from " +
                                  target.writingPath().string());
            }
        }
        noteCuts();
        report_.outputs = paths(outputs.commit());
    }

    void jsonOutput() {
        OutputSet outputs(rules_);
        OutputFile& out = outputs.add(output_);
        JsonExport json(out.stream(), input_.string(), type_, options_.jsonCells, options_.threads);
        const std::unique_ptr<EarlyBands> early = readEarly(true);
        json.readColumns(readBand(), options_.bandCells, early.get());
        SectionFilter filter(options_.only, json);
        Summary summary(filter);
        DocumentBuilder builder(chars_, summary);
        const ReadResult result =
            readInto(module_, file_, type_, builder, [&](std::optional<std::uint32_t> rows) {
                const SheetHeader& sheet = builder.currentSheet();
                return json.band(sheet, rows, filter.wants(sheet.name));
            });
        if (early) early->finished();
        checkOpened(result, type_);
        ++report_.readings;
        report_.readings += json.bandReadings();
        takeLarge(summary, json.largeSheets(), json.bandDamage());
        markWritten(summary, filter);
        requireChosen(summary, true, true);
        settle(summary, {});
        json.finish(std::string(statusName(report_.status)));
        out.stream().flush(); // the budget sees every byte
        noteCuts();
        report_.outputs = paths(outputs.commit());
    }

    // SVG writes each chart as it is drawn; no cell is kept.
    void whole() {
        OutputSet outputs(rules_);
        Naming naming(output_, options_.only.has_value());
        std::vector<std::string> unwritten; // charts past the output limit
        std::vector<std::string> oneOutput; // charts standard output had no room for
        std::size_t charts = 0;
        ChartWriter writer([&](Chart&& chart) {
            ++charts;
            if (rules_.budget->reached()) {
                unwritten.push_back(chart.name);
                return;
            }
            OutputFile* file = naming.open(outputs, chart.name, chart.index + 1);
            if (file == nullptr) {
                oneOutput.push_back(chart.name);
                return;
            }
            file->stream() << chartSvg(chart);
            file->close(); // counted now, and one file open at a time
        });
        SectionFilter filter(options_.only, writer);
        Summary summary(filter);
        DocumentBuilder builder(chars_, summary);
        checkOpened(readInto(module_, file_, type_, builder), type_);
        ++report_.readings;
        markWritten(summary, filter);
        requireChosen(summary, false, true);
        for (SectionReport& s : summary.sections) {
            if (s.kind != "sheet") continue;
            s.written = false;
            if (!options_.only) leaveOut(SectionKind::sheet, s.name, "SVG holds charts");
        }
        // A worksheet without charts has nothing for SVG.
        if (charts == 0) nothingToWrite(summary, "charts", "SVG");
        for (const std::string& name : oneOutput) {
            leaveOut(SectionKind::chart, name,
                     "standard output holds one chart; give --sheet NAME or -o with %s");
        }
        if (!unwritten.empty()) rules_.budget->cut(sectionList({}, unwritten));
        settle(summary, {});
        noteCuts();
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
        const std::string format = formatLabel(options_.format);
        report_.notes.push_back(
            std::to_string(texts) + (texts == 1 ? " text holds" : " texts hold") +
            " control characters, shown as their control pictures (U+2400 plus the byte, U+2421 "
            "for 0x7F): " +
            format + " cannot hold them");
    }

    // The file keeps each formula's value beside the formula, and the filter reads the value
    // only: the formulas of the sheets written are said to be missing from the output.
    void noteFormulas(const Summary& summary) {
        std::uint64_t formulas = 0;
        for (const SectionReport& s : summary.sections) {
            if (s.written && s.kind == "sheet") formulas += s.formulas;
        }
        if (formulas == 0) return;
        report_.notes.push_back(formulaNote(formulas));
    }

    // Nothing in the document for the format: a failure for a file named alone, a skip for one
    // of many. The report keeps what was read of it, its damage too.
    [[noreturn]] void nothingToWrite(Summary& summary, const std::string& what,
                                     const std::string& format) {
        settle(summary, {});
        const std::string reason = "no " + what + " to write as " + format;
        std::string why = reason;
        if (!summary.damage.empty()) {
            why += "; what was read of it: " + damageSummary(summary.damage);
        }
        throw Refusal{options_.skipUnsuitable ? Status::skipped : Status::failed, why, reason};
    }

    // What the writers left out at the output limit makes the conversion partial.
    void noteCuts() {
        const OutputBudget& budget = *rules_.budget;
        std::vector<std::string> cuts = budget.cuts();
        if (cuts.empty() && !budget.overrun()) return;
        const std::string why = "(the output reached its limit of " + sizeText(budget.limit()) +
                                "; --max-output SIZE raises it)";
        // A writer that could not stop in time was cut off by its files.
        if (budget.overrun()) {
            cuts.push_back("everything past " + sizeText(budget.limit() + OutputBudget::kClosing) +
                           " of output (cut off where it stood)");
        }
        std::string left;
        for (const auto& c : cuts) left += (left.empty() ? "" : "; ") + c;
        report_.dropped.push_back(left + " " + why);
        if (report_.status == Status::complete) {
            report_.status = Status::partial;
            report_.message = input_.string() + ": output cut short " + why + ": left out " + left;
        } else {
            report_.message += "; output cut short " + why;
        }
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

    void leaveOut(SectionKind kind, const std::string& name, std::string why) {
        report_.leftOut.push_back({kind, name, std::move(why)});
    }

    // The section --sheet names must be one this output writes: a sheet (`sheets`) or a chart.
    // A name that matches none exactly finds the one section it matches but for case.
    void requireChosen(const Summary& summary, bool sheets, bool charts) {
        if (!options_.only) return;
        std::string names;
        const SectionReport* other = nullptr;
        std::vector<const SectionReport*> byLetters;
        for (const auto& s : summary.sections) {
            if (s.name == *options_.only) {
                if (s.kind == "sheet" ? sheets : charts) return;
                other = &s;
            } else if (sameIgnoringCase(s.name, *options_.only)) {
                byLetters.push_back(&s);
            }
            names += (names.empty() ? "" : ", ") + s.name;
        }
        if (other == nullptr && byLetters.size() == 1) {
            if (byLetters.front()->kind == "sheet" ? sheets : charts) {
                throw NamedOtherwise{byLetters.front()->name};
            }
            other = byLetters.front();
        }
        if (byLetters.size() > 1 && other == nullptr) {
            std::string matches;
            for (const auto* s : byLetters) matches += (matches.empty() ? "" : ", ") + s->name;
            throw Refusal{Status::failed, "has no section named exactly " + *options_.only +
                                              ", and several but for case (" + matches +
                                              "): name one of them exactly"};
        }
        if (other != nullptr) {
            throw Refusal{Status::failed, other->name + " is a " + other->kind + "; " +
                                              formatLabel(options_.format) + " writes " +
                                              (sheets ? "sheets" : "charts")};
        }
        const std::string wanted = sheets && charts ? "sheet or chart" : sheets ? "sheet" : "chart";
        throw Refusal{Status::failed, "has no " + wanted + " named " + *options_.only +
                                          " (its sections: " + (names.empty() ? "none" : names) +
                                          ")"};
    }

    // The status and the message from what the reading met and what the writer could not keep.
    // A file that changed while it was read is damage of the whole document, which the writer
    // hears of too (JSON and HTML say it in the document). Called again once more readings
    // have ended, it says what they found.
    void settle(Summary& summary, const std::vector<std::string>& writerDropped) {
        const Damage change{"", kFileChanged, std::nullopt};
        if (file_.changed() && std::find(summary.damage.begin(), summary.damage.end(), change) ==
                                   summary.damage.end()) {
            summary.damaged(change);
        }
        report_.sections = summary.sections;
        noteFormulas(summary);
        const std::string name = input_.string();
        report_.damage = countDamage(summary.damage);
        report_.dropped.clear();
        for (const DamageCount& d : report_.damage) {
            report_.dropped.push_back("what could not be read (" + d.text() + ")");
        }
        for (const auto& d : writerDropped) report_.dropped.push_back(d);
        if (!summary.damage.empty()) {
            std::size_t sheets = 0, charts = 0;
            std::uint64_t cells = 0;
            for (const auto& s : summary.sections) {
                (s.kind == "sheet" ? sheets : charts) += 1;
                cells += s.cells;
            }
            report_.status = Status::partial;
            report_.message = name + ": " + damageSummary(summary.damage) +
                              "; kept what could be read: " + std::to_string(sheets) +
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
    OutputRules rules_;
    ConvertReport& report_;
    Input file_{input_, options_.threads > 1};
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
        if (sameIgnoringCase(f.name, name)) return f;
    }
    return std::nullopt;
}

std::uint64_t defaultMaxOutput(OutputFormat format) {
    switch (format) {
    case OutputFormat::html:
    case OutputFormat::svg:
        return std::uint64_t{256} << 20;
    default:
        return std::uint64_t{64} << 30;
    }
}

const FormatInfo& formatInfo(OutputFormat format) {
    for (const auto& f : kFormats) {
        if (f.format == format) return f;
    }
    return kFormats[0];
}

std::string misnamedLotusFile(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".wg2") return {};
    std::error_code ec;
    const bool empty = fs::file_size(path, ec) == 0 && !ec;
    return std::string(kMisnamedLotusFile) + " (" +
           (empty ? "it is empty" : "neither a worksheet nor a chart file") + ")";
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

std::string formulaNote(std::uint64_t formulas) {
    return std::to_string(formulas) +
           (formulas == 1 ? " formula written as its value" : " formulas written as their values") +
           " (the file keeps the value each formula had when it was saved; the formulas "
           "themselves are not read)";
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
    case Status::skipped:
        return "skipped";
    }
    return "failed";
}

json damageJson(const DamageCount& d) {
    return {{"section", d.damage.section},
            {"reason", d.damage.reason},
            {"what", d.damage.what()},
            {"count", d.count},
            {"text", d.text()}};
}

std::string LeftOut::text() const {
    return (kind ? sectionLabel(*kind, name) : std::string("everything")) + " (" + why + ")";
}

json ConvertReport::toJson() const {
    json sectionList = json::array();
    for (const auto& s : sections) {
        json j = {{"kind", s.kind}, {"name", s.name}, {"written", s.written}};
        if (s.kind == "sheet") {
            j["cells"] = s.cells;
            j["formulas"] = s.formulas;
            j["usedRange"] = s.usedRange;
        } else {
            j["drawingOps"] = s.drawingOps;
        }
        sectionList.push_back(std::move(j));
    }
    json damageList = json::array();
    for (const auto& d : damage) damageList.push_back(damageJson(d));
    json skippedTexts = json::array();
    for (const auto& l : leftOut) skippedTexts.push_back(l.text());
    json j = {{"input", input},
              {"status", statusName(status)},
              {"type", type ? json(fileTypeName(*type)) : json(nullptr)},
              {"message", message},
              {"skipReason", status == Status::skipped ? json(skipReason) : json(nullptr)},
              {"sections", std::move(sectionList)},
              {"damage", std::move(damageList)},
              {"dropped", dropped},
              {"skipped", skippedTexts},
              {"notes", notes},
              {"outputs", outputs},
              {"readings", readings}};
    // A name that is not UTF-8 shows its stray bytes as U+FFFD in the text above; its bytes
    // are kept too, so that it can be matched to its file.
    if (!validUtf8(input)) j["inputBytes"] = percentEncoded(input);
    if (std::any_of(outputs.begin(), outputs.end(),
                    [](const std::string& o) { return !validUtf8(o); })) {
        json bytes = json::array();
        for (const auto& o : outputs) bytes.push_back(percentEncoded(o));
        j["outputsBytes"] = std::move(bytes);
    }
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
                const std::string misnamed = misnamedLotusFile(input);
                const std::string why = !misnamed.empty()        ? misnamed
                                        : options.skipUnsuitable ? std::string(kNotLotusShort)
                                                                 : std::string(kNotLotusFile);
                throw Refusal{options.skipUnsuitable ? Status::skipped : Status::failed, why,
                              std::string(misnamed.empty() ? kNotLotusShort : kMisnamedLotusFile)};
            }
        }
        report.type = type;
        OutputRules rules;
        rules.budget = std::make_shared<OutputBudget>(
            options.maxOutput.value_or(defaultMaxOutput(options.format)));
        rules.inputs = options.inputs;
        rules.run = options.run ? options.run : std::make_shared<OutputRun>();
        rules.owner = input.string();
        if (const auto id = fileIdOf(input);
            id && (!rules.inputs ||
                   !std::binary_search(rules.inputs->begin(), rules.inputs->end(), *id))) {
            auto ids = std::make_shared<std::vector<FileId>>();
            if (rules.inputs) *ids = *rules.inputs;
            ids->insert(std::upper_bound(ids->begin(), ids->end(), *id), *id);
            rules.inputs = std::move(ids);
        }
        try {
            Conversion(module, input, output, options, *type, rules, report).run();
        } catch (const NamedOtherwise& named) {
            // Nothing was written for the name as given: begin again with the section's own.
            ConvertOptions exact = options;
            exact.only = named.name;
            report = ConvertReport{};
            report.input = input.string();
            report.type = type;
            rules.budget = std::make_shared<OutputBudget>(
                options.maxOutput.value_or(defaultMaxOutput(options.format)));
            Conversion(module, input, output, exact, *type, std::move(rules), report).run();
        }
    } catch (const Refusal& r) {
        report.status = r.status;
        report.message = input.string() + ": " + r.why;
        if (r.status == Status::skipped) {
            report.skipReason = r.skipReason.empty() ? r.why : r.skipReason;
        }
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
    } catch (const std::exception& e) {
        // What no conversion should meet (the system refused memory or a thread): this file
        // ends with it, the others of a run go on.
        report.status = Status::broken;
        report.message = input.string() + ": the conversion could not go on: " + e.what();
    }
    if (report.status == Status::failed || report.status == Status::broken ||
        report.status == Status::skipped) {
        report.outputs.clear();
        for (auto& s : report.sections) s.written = false;
    }
    return report;
}

// ---- Many files --------------------------------------------------------------------------------

namespace {

// What a folder entry that is no regular file is ("a named pipe").
std::string entryKind(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::fifo:
        return "a named pipe";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
        return "a device";
    default:
        return "not a regular file";
    }
}

// Calls `take` for every regular file below `dir` (and every link to one), and for every other
// entry with why it is passed over: a link to a folder is not followed (so a walk cannot leave
// the folder or go round in circles), a link to nothing, a pipe, a socket or a device is no
// file to convert, and a folder that cannot be read is named.
void walkFolder(const fs::path& dir,
                const std::function<void(const fs::path&, std::string)>& take) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        // The hidden files of runs writing into the folder (or killed there) are no inputs.
        if (isRunFileName(path.filename().string())) continue;
        std::error_code kindError;
        const fs::file_type own = it->symlink_status(kindError).type();
        if (own == fs::file_type::directory) {
            walkFolder(path, take);
            continue;
        }
        if (own == fs::file_type::regular) {
            take(path, {});
            continue;
        }
        if (own != fs::file_type::symlink) {
            take(path, entryKind(own) + ", not a file to convert");
            continue;
        }
        const fs::file_type target = fs::status(path, kindError).type();
        std::error_code linkError;
        const fs::path to = fs::read_symlink(path, linkError);
        if (target == fs::file_type::regular) {
            take(path, {});
        } else if (target == fs::file_type::not_found) {
            take(path, "a symbolic link to nothing (" + to.string() + " does not exist)");
        } else if (target == fs::file_type::directory) {
            take(path, "a symbolic link to a folder (" + to.string() +
                           "); links to folders are not followed");
        } else if (kindError) {
            take(path, "a symbolic link that cannot be followed (" + kindError.message() + ")");
        } else {
            take(path, "a symbolic link to " + entryKind(target) + ", not a file to convert");
        }
    }
    if (ec) take(dir, "a folder that cannot be read (" + ec.message() + ")");
}

} // namespace

std::vector<InputFile> listInputs(const std::vector<fs::path>& inputs) {
    std::vector<InputFile> found;
    for (const fs::path& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            std::vector<InputFile> files;
            walkFolder(input, [&](const fs::path& path, std::string skip) {
                // Named by its place below the folder: a link's target plays no part.
                files.push_back({path, path.lexically_relative(input), true, std::move(skip)});
            });
            std::sort(files.begin(), files.end(),
                      [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
            found.insert(found.end(), files.begin(), files.end());
        } else {
            found.push_back({input, input.filename(), false, {}});
        }
    }
    return found;
}

std::vector<BatchJob> planBatch(const std::vector<fs::path>& inputs, const fs::path& folder,
                                OutputFormat format) {
    struct Found {
        fs::path input;
        fs::path relative; // below the folder
        bool inFolder = false;
        std::string skip;
        bool notAFile = false;
    };
    std::vector<Found> found;
    for (InputFile& f : listInputs(inputs)) {
        found.push_back({std::move(f.path), std::move(f.relative), f.inFolder, std::move(f.skip)});
    }
    // Files found in a folder are taken by their content: the others (earlier outputs, notes)
    // are passed over. A file that cannot be read is left to its conversion to report.
    std::set<FileId> ids;
    for (Found& f : found) {
        f.notAFile = !f.skip.empty();
        if ((f.inFolder || inputs.size() > 1) && !f.notAFile) {
            try {
                BlockFilePtr probe = openDiskFile(f.input);
                if (!detectFileType(*probe)) {
                    f.skip = misnamedLotusFile(f.input);
                    if (f.skip.empty()) f.skip = kNotLotusShort;
                }
            } catch (const Error&) {
            }
        }
        if (f.skip.empty()) {
            if (const auto id = fileIdOf(f.input)) ids.insert(*id);
        }
    }
    const std::string ext(formatInfo(format).extension);
    std::map<fs::path, int> uses;
    for (const auto& f : found) {
        if (f.skip.empty()) ++uses[f.relative.parent_path() / f.relative.stem()];
    }
    std::vector<BatchJob> jobs;
    std::set<fs::path> taken;
    for (const auto& f : found) {
        const fs::path stem = f.relative.parent_path() / f.relative.stem();
        fs::path out = folder / (uses[stem] > 1 ? f.relative : stem);
        out += ext;
        // An output never takes an input's place (a worksheet named book.json, for JSON).
        if (const auto id = fileIdOf(out); id && ids.count(*id) != 0 && f.skip.empty()) {
            out = folder / f.relative;
            out += ext;
        }
        // Nor another output's (a.wg2 of two folders given): the later gets a number.
        if (f.skip.empty()) {
            const fs::path first = out;
            for (int n = 2; !taken.insert(out.lexically_normal()).second; ++n) {
                out = first.parent_path() / first.stem();
                out += "-" + std::to_string(n) + ext;
            }
        }
        jobs.push_back({f.input, out.string(), f.inFolder, f.skip, f.notAFile});
    }
    return jobs;
}

void runEach(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& ended) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            for (std::size_t i; (i = next++) < count;) {
                work(i);
                std::lock_guard lock(mutex);
                if (ended) ended(i);
            }
        } catch (...) {
            // Thrown on to the caller once every thread has ended; the items not begun are not.
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    const unsigned n = std::max(1u, std::min<unsigned>(threads, unsigned(count)));
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < n; ++t) pool.emplace_back(run);
    } catch (const std::system_error&) {
        // The system gave fewer threads than asked for: the ones it gave take every item.
    }
    run();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

std::vector<ConvertReport> runBatch(const Module& module, const std::vector<BatchJob>& jobs,
                                    const ConvertOptions& options, unsigned threads,
                                    const BatchProgress& progress) {
    std::vector<ConvertReport> reports(jobs.size());
    std::size_t done = 0;
    // No job writes over the input of another.
    auto inputs = std::make_shared<std::vector<FileId>>();
    for (const BatchJob& job : jobs) {
        if (const auto id = fileIdOf(job.input); id && job.skip.empty()) inputs->push_back(*id);
    }
    std::sort(inputs->begin(), inputs->end());
    // Every input is one of many: what is not for the format is skipped, not failed. One run:
    // no input's output is written over by another's.
    ConvertOptions each = options;
    each.inputs = std::move(inputs);
    each.skipUnsuitable = true;
    each.run = options.run ? options.run : std::make_shared<OutputRun>();
    // What no job's report can hold (a progress call's failure, say) is thrown by runEach.
    runEach(
        jobs.size(), threads,
        [&](std::size_t i) {
            ConvertReport& report = reports[i];
            if (!jobs[i].skip.empty()) {
                report.input = jobs[i].input.string();
                report.status = Status::skipped;
                report.message = report.input + ": " + jobs[i].skip;
                report.notAFile = jobs[i].notAFile;
                // The reason without its detail: "named like a Lotus 1-2-3 OS/2 file but is not
                // one" of "... (it is empty)".
                report.skipReason = jobs[i].skip.substr(0, jobs[i].skip.find(" ("));
            } else {
                report = convertFile(module, jobs[i].input, jobs[i].output, each);
            }
        },
        [&](std::size_t i) {
            ++done;
            if (progress) progress(done, jobs.size(), reports[i]);
        });
    return reports;
}

} // namespace wg2::host
