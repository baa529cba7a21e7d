// Inventories of files and folders as `wg2 info` makes them, for every caller of the library.
#include "wg2/wg2.hpp"

#include "host/api/api_support.hpp"
#include "host/convert/convert.hpp"
#include "host/writers/json_writer.hpp"

#include <algorithm>
#include <thread>

namespace wg2 {

namespace {

using json = nlohmann::ordered_json;

// Both the progress callback and the returned list are built through this function, so a caller
// sees the same form of a record in either place. The fields and the three rendered forms (json,
// csv, text) all come from the one info object.
InventoryEntry publicEntry(const host::InventoryRecord& r) {
    const json& info = r.info;
    InventoryEntry out;
    out.path = info.value("file", std::string());
    // As info is const, operator[] does not add a missing key: size and sha256 must be present in
    // it. A value of another type, such as null, leaves the field at its default.
    if (info["size"].is_number_unsigned()) out.size = info["size"].get<std::uint64_t>();
    if (info["sha256"].is_string()) out.sha256 = info["sha256"].get<std::string>();
    out.kind = info.value("kind", std::string());
    out.status = info.value("status", std::string());
    // An empty array sets the count to 0; a missing one leaves sheets and cells at their defaults.
    if (const auto sheets = info.find("sheets"); sheets != info.end() && sheets->is_array()) {
        out.sheets = sheets->size();
        out.cells = host::inventoryCells(info);
    }
    if (const auto charts = info.find("charts"); charts != info.end() && charts->is_array()) {
        out.charts = charts->size();
    }
    if (const auto p = info.find("passwordProtected"); p != info.end() && p->is_boolean()) {
        out.passwordProtected = p->get<bool>();
    }
    if (const auto damage = info.find("damage"); damage != info.end() && damage->is_array()) {
        // An element without a text still adds an empty string, so the list keeps one item per
        // damage element.
        for (const json& d : *damage) out.damage.push_back(d.value("text", std::string()));
    }
    out.message = info.value("message", std::string());
    out.json = host::dumpJson(info);
    out.csv = host::inventoryCsvRow(info);
    out.text = host::inventoryTableRow(info);
    return out;
}

} // namespace

std::string inventoryCsvHeader() {
    return host::inventoryCsvHeader();
}

std::vector<InventoryEntry> inventory(const std::vector<std::filesystem::path>& paths,
                                      const OpenOptions& options, unsigned jobs,
                                      const InventoryProgress& progress) {
    // Zero passes this check and is replaced by a thread count below.
    if (jobs > maxJobs()) {
        throw UsageError("jobs " + std::to_string(jobs) + ": at most " + std::to_string(maxJobs()) +
                         " (files read at once)");
    }
    const auto module = detail::module(options.module);
    std::optional<host::FileType> type;
    if (options.type) {
        type = *options.type == FileType::chart ? host::FileType::chart : host::FileType::worksheet;
    }
    // hardware_concurrency() may give 0 when the count is unknown; max makes that one thread.
    const unsigned threads = jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<InventoryEntry> entries;
    const auto records = host::inventory(
        *module, paths, type, threads,
        [&](std::size_t done, std::size_t total, const host::InventoryRecord& record) {
            // Without a callback this conversion is skipped.
            if (progress) progress(done, total, publicEntry(record));
        });
    entries.reserve(records.size());
    for (const auto& r : records) entries.push_back(publicEntry(r));
    return entries;
}

} // namespace wg2
