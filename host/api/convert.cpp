// Converting files as `wg2 convert` does, for every caller of the library.
#include "wg2/wg2.hpp"

#include "host/api/api_support.hpp"
#include "host/client/error.hpp"
#include "host/convert/convert.hpp"
#include "host/document/text.hpp"
#include "host/writers/json_writer.hpp"
#include "host/writers/output.hpp"

#include <algorithm>
#include <map>
#include <thread>

namespace wg2 {

namespace fs = std::filesystem;

namespace {

// The JSON text is made here, while the host's report is still at hand. reportJson later parses
// that text back instead of rebuilding it from the public fields, so a change to those fields
// alone does not reach the written report.
ConvertReport publicReport(const host::ConvertReport& r) {
    ConvertReport out;
    out.input = r.input;
    out.status = std::string(host::statusName(r.status));
    out.message = r.message;
    out.skipReason = r.skipReason;
    out.outputs = r.outputs;
    out.dropped = r.dropped;
    // Each omission is kept twice: as a finished sentence in skipped, and in parts in leftOut,
    // which leftOutSummary groups. An absent kind becomes an empty string, which leftOutSummary
    // words as nothing written for the file.
    for (const host::LeftOut& l : r.leftOut) {
        out.skipped.push_back(l.text());
        out.leftOut.push_back(
            {l.kind ? (*l.kind == host::SectionKind::sheet ? "sheet" : "chart") : "", l.name,
             l.why});
    }
    out.notes = r.notes;
    for (const host::SectionReport& s : r.sections) {
        // Sheets that were not written are passed over, so the total that formulaSummary words
        // covers only formulas of written sheets.
        if (s.written && s.kind == "sheet") out.formulas += s.formulas;
    }
    out.json = host::dumpJson(r.toJson());
    out.notAFile = r.notAFile;
    return out;
}

} // namespace

std::vector<FormatDescription> formats() {
    std::vector<FormatDescription> out;
    for (const auto& f : host::workingFormats()) {
        out.push_back({std::string(f.name), std::string(f.extension), std::string(f.description)});
    }
    return out;
}

unsigned maxJobs() {
    // hardware_concurrency may return 0 when the count is unknown; the floor of 256 covers that
    // too.
    return std::max(256u, std::thread::hardware_concurrency());
}

// Checks the request before the filter module is loaded, then takes one of two paths: a single
// document goes straight to convertFile, while several inputs or a folder are planned and run as a
// batch. In both, each host report passes through publicReport before the caller sees it.
std::vector<ConvertReport> convert(const ConvertRequest& request, const ConvertProgress& progress) {
    const auto format = host::findFormat(request.format);
    if (!format) {
        std::string names;
        for (const auto& f : host::workingFormats()) {
            names += (names.empty() ? "" : ", ") + std::string(f.name);
        }
        throw UsageError("no output format " + request.format + " (this build writes " + names +
                         ")");
    }
    if (request.inputs.empty()) throw UsageError("no input given");

    host::ConvertOptions options;
    options.format = format->format;
    if (request.open.type) {
        options.type = *request.open.type == FileType::chart ? host::FileType::chart
                                                             : host::FileType::worksheet;
    }
    options.only = request.sheet;
    options.values =
        request.values == Values::displayed ? host::CsvValues::displayed : host::CsvValues::stored;
    options.jsonCells = request.jsonFull ? host::JsonCells::full : host::JsonCells::lean;
    options.htmlMaxCells = request.htmlMaxCells;
    // An absent limit is passed on as absent; only an explicit 0 is refused.
    if (request.maxOutput && *request.maxOutput == 0) throw UsageError("an output limit of 0");
    options.maxOutput = request.maxOutput;
    options.bom = request.bom;
    options.skipUnsuitable = request.skipUnsuitable;

    // A request of 0 jobs passes this check and means a number chosen from the hardware further
    // down.
    if (request.jobs > maxJobs()) {
        throw UsageError("jobs " + std::to_string(request.jobs) + ": at most " +
                         std::to_string(maxJobs()) +
                         " (documents converted at once, or threads reading one document)");
    }

    std::error_code ec;
    // front() relies on the check for empty inputs above. The error_code overload makes a path
    // that cannot be examined count as no folder instead of throwing, so a lone missing input goes
    // on to convertFile.
    const bool batch = request.inputs.size() > 1 || fs::is_directory(request.inputs.front(), ec);
    if (batch && request.output.empty()) throw UsageError("several inputs need -o FOLDER");
    // A path that does not exist yet is accepted; only an existing non-folder is refused.
    if (batch && fs::exists(request.output, ec) && !fs::is_directory(request.output, ec)) {
        throw UsageError("-o " + request.output + " is a file; several inputs need -o FOLDER");
    }
    const auto module = detail::module(request.open.module);

    std::vector<ConvertReport> reports;
    if (!batch) {
        std::string output = request.output.empty() ? std::string(host::kStdout) : request.output;
        // An existing folder, or one to be made ("-o out/"), receives FILE.EXT.
        if (fs::is_directory(output, ec) || output.back() == '/') {
            // The extension carries its own dot: the input a/b.wk4 with "-o out/" and the
            // extension ".csv" gives out/b.csv.
            output = (fs::path(output) / request.inputs.front().stem()).string() +
                     std::string(format->extension);
        }
        // One document: its large sheets are read in bands on several threads.
        options.threads = request.jobs != 0
                              ? request.jobs
                              : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        reports.push_back(
            publicReport(host::convertFile(*module, request.inputs.front(), output, options)));
        if (progress) progress(1, 1, reports.back());
        return reports;
    }
    const auto jobs = host::planBatch(request.inputs, request.output, format->format);
    // Here jobs counts documents converted at once, not threads within one, so options.threads
    // keeps its default and the cap of 8 does not apply.
    const unsigned threads =
        request.jobs != 0 ? request.jobs : std::max(1u, std::thread::hardware_concurrency());
    const auto done =
        host::runBatch(*module, jobs, options, threads,
                       [&](std::size_t n, std::size_t total, const host::ConvertReport& r) {
                           // The report is converted for the callback and again for the returned
                           // list below.
                           if (progress) progress(n, total, publicReport(r));
                       });
    for (const auto& r : done) reports.push_back(publicReport(r));
    return reports;
}

// Works in two passes: first it groups the omissions of all reports by kind and reason, in the
// order first met, then it words one line per group. If one file leaves out three charts and
// another one chart for the same reason, the line reads "4 charts left out of 2 files: " and the
// reason.
std::vector<std::string> leftOutSummary(const std::vector<ConvertReport>& reports) {
    struct Kind {
        std::string kind, why;
        std::size_t sections = 0, files = 0;
        std::vector<std::string> names;
        const ConvertReport* last = nullptr; // the input counted last
    };
    std::vector<Kind> kinds;
    for (const ConvertReport& r : reports) {
        if (r.status == "failed" || r.status == "broken" || r.status == "skipped") continue;
        for (const LeftOut& l : r.leftOut) {
            auto k = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& seen) {
                return seen.kind == l.kind && seen.why == l.why;
            });
            if (k == kinds.end()) {
                // insert may move the elements, so k is taken again from its result.
                k = kinds.insert(kinds.end(), Kind{l.kind, l.why, 0, 0, {}, nullptr});
            }
            ++k->sections;
            k->names.push_back(l.name);
            // Reports are visited one after another, so comparing with the last one counted is
            // enough to count a file once per group. The comparison has to come before last is
            // updated.
            if (k->last != &r) ++k->files;
            k->last = &r;
        }
    }
    std::vector<std::string> lines;
    const bool one = reports.size() == 1;
    for (const Kind& k : kinds) {
        const std::string files = std::to_string(k.files) + (k.files == 1 ? " file" : " files");
        if (k.kind.empty()) {
            lines.push_back(one ? reports[0].input + ": nothing written: " + k.why
                                : "nothing written for " + files + ": " + k.why);
            continue;
        }
        std::string what =
            std::to_string(k.sections) + " " + k.kind + (k.sections == 1 ? "" : "s") + " left out";
        if (!one) {
            lines.push_back(what + " of " + files + ": " + k.why);
            continue;
        }
        // Standard output: the names tell the user what to ask for next.
        if (k.why.rfind("standard output", 0) == 0) {
            // At most eight names are listed: ten give eight and ", and 2 more", while exactly
            // eight give no tail.
            constexpr std::size_t kNamed = 8;
            std::string names;
            for (std::size_t i = 0; i < k.names.size() && i < kNamed; ++i) {
                names += (i == 0 ? "" : ", ") + k.names[i];
            }
            if (k.names.size() > kNamed) {
                names += ", and " + std::to_string(k.names.size() - kNamed) + " more";
            }
            what += " (" + names + ")";
        }
        lines.push_back(reports[0].input + ": " + what + ": " + k.why);
    }
    return lines;
}

std::string formulaSummary(const std::vector<ConvertReport>& reports) {
    std::uint64_t formulas = 0;
    std::size_t files = 0;
    for (const ConvertReport& r : reports) {
        formulas += r.formulas;
        // Files without formulas are not counted, so the number of files can be smaller than the
        // number of reports.
        if (r.formulas != 0) ++files;
    }
    if (formulas == 0) return {};
    if (reports.size() == 1) return reports[0].input + ": " + host::formulaNote(formulas);
    // "12 formulas of 4 files written as their values (...)"
    std::string note = host::formulaNote(formulas);
    // This must be spelled exactly as formulaNote begins, because its length is what is cut from
    // the note. For 12 formulas the 11 characters of "12 formulas" are dropped, and the rest
    // follows the count of files.
    const std::string count = std::to_string(formulas) + (formulas == 1 ? " formula" : " formulas");
    return count + " of " + std::to_string(files) + (files == 1 ? " file" : " files") +
           note.substr(count.size());
}

std::string reportJson(const std::vector<ConvertReport>& reports) {
    using json = nlohmann::ordered_json;
    json inputs = json::array();
    // Starting from zeros makes all five statuses appear in the report even when no input has
    // them.
    std::map<std::string, std::size_t> counts = {
        {"complete", 0}, {"partial", 0}, {"failed", 0}, {"broken", 0}, {"skipped", 0}};
    for (const auto& r : reports) {
        // Parsing nests each report as an object rather than a quoted string. It throws when a
        // report's json is empty or malformed.
        inputs.push_back(json::parse(r.json));
        ++counts[r.status];
    }
    return host::dumpJson(json{{"inputs", std::move(inputs)}, {"counts", counts}}, 2) + '\n';
}

void writeReport(const fs::path& path, const std::vector<ConvertReport>& reports) {
    // Never over a file that was converted.
    auto inputs = std::make_shared<std::vector<host::FileId>>();
    for (const auto& r : reports) {
        // A skipped input was not converted, so it is left off the list handed to OutputFile.
        if (r.status == "skipped") continue;
        if (const auto id = host::fileIdOf(r.input)) inputs->push_back(*id);
    }
    // Sorting has to happen here, since the list is moved away on the next step.
    std::sort(inputs->begin(), inputs->end());
    try {
        host::OutputFile out(path, {nullptr, std::move(inputs), nullptr, {}});
        out.stream() << reportJson(reports);
        out.commit();
    } catch (const host::Error& e) {
        // Only the host's errors are reworded; a JSON parse error from reportJson passes through
        // unchanged.
        throw Error(std::string("the report: ") + e.what());
    }
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
    // The host:: qualifier is essential here and in the two functions below: without it each would
    // call itself.
    return host::parseSize(text);
}

void removeTemporariesOnSignal() {
    host::removeTemporariesOnSignal();
}

std::string escapedControls(std::string_view text) {
    return host::escapedControls(text);
}

} // namespace wg2
