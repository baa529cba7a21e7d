// `wg2 info` of many files: one record per file, with its size and SHA-256.
#include "host/client/block_file.hpp"
#include "host/client/error.hpp"
#include "host/convert/convert.hpp"
#include "host/writers/csv_writer.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <sstream>

namespace wg2::host {

using json = nlohmann::ordered_json;

namespace {

// The SHA-256 of bytes fed in pieces, in lower-case hex.
class Sha256 {
public:
    // A failed setup throws, so add and hex can count on a digest that has been started.
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
            throw Error("the SHA-256 digest could not be set up");
        }
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    // The object owns its context and frees it once; a copy would free the same context again.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // The result depends on the bytes and their order, not on how they are cut into pieces, so the
    // mapped and the streamed path give the same hash. A piece of size 0 changes nothing.
    void add(const void* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
    // Ends the digest: call it once, after the last add.
    std::string hex() {
        // The buffer has room for the largest digest of the library. The final call sets size to
        // 32 for SHA-256, which gives 64 hex digits.
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_, digest.data(), &size);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < size; ++i) {
            // The high half of the byte comes first: 0xA7 gives "a7".
            out += kDigits[digest[i] >> 4];
            out += kDigits[digest[i] & 15];
        }
        return out;
    }

private:
    EVP_MD_CTX* context_;
};

// Files up to this size are mapped, hashed and read by the filter from the same pages.
constexpr std::uint64_t kInventoryMappedBytes = 64u << 20;

// Reads the three states fileInfo leaves behind: no type when the file could not be examined, null
// when it is foreign, and otherwise the type's name.
std::string kindOf(const json& info) {
    const auto type = info.find("type");
    if (type == info.end()) return "unreadable";
    if (!type->is_string()) return "not a Lotus file";
    return type->get<std::string>();
}

} // namespace

// Adds up the cells of the sheets: 10 numbers, 4 texts and 1 error make 15. Formulas are left out,
// since their cells are already in those three counts. Missing or malformed parts add nothing.
std::uint64_t inventoryCells(const json& info) {
    std::uint64_t cells = 0;
    const auto sheets = info.find("sheets");
    if (sheets == info.end() || !sheets->is_array()) return 0;
    for (const json& s : *sheets) {
        const auto counts = s.find("cells");
        if (counts == s.end() || !counts->is_object()) continue;
        for (const char* kind : {"numbers", "texts", "errors"}) {
            const auto count = counts->find(kind);
            if (count != counts->end() && count->is_number_unsigned()) {
                cells += count->get<std::uint64_t>();
            }
        }
    }
    return cells;
}

namespace {

// A missing list gives an empty text and an empty list "0", so a table can tell "not read" from
// "none".
std::string countOf(const json& info, const char* key) {
    const auto list = info.find(key);
    return list != info.end() && list->is_array() ? std::to_string(list->size()) : std::string();
}

std::string damageOf(const json& info) {
    std::string out;
    const auto damage = info.find("damage");
    if (damage == info.end() || !damage->is_array()) return out;
    for (const json& d : *damage) {
        // The separator goes in only once there is text before it: "a" and "b" give "a; b".
        out += (out.empty() ? "" : "; ") + d.value("text", std::string());
    }
    return out;
}

// Has three answers: empty when the reading did not get far enough to know, otherwise yes or no.
std::string protectionOf(const json& info) {
    const auto p = info.find("passwordProtected");
    if (p == info.end() || !p->is_boolean()) return {};
    return p->get<bool>() ? "yes" : "no";
}

} // namespace

// Hashes the file before the filter reads it, so a foreign or refused file has its size and hash
// too. Whatever happens, the record gets the same closing members, with null for a size or hash
// that is not known.
InventoryRecord inventoryRecord(const Module& module, const InputFile& input,
                                std::optional<FileType> type) {
    InventoryRecord record;
    const std::string name = input.path.string();
    std::string message;
    json size = nullptr, sha256 = nullptr;
    // A non-empty skip is the reason not to open the input; it becomes the message.
    if (!input.skip.empty()) {
        record.info = {{"file", name}};
        record.unreadable = true;
        message = name + ": " + input.skip;
    } else {
        std::function<BlockFilePtr()> open;
        std::shared_ptr<const MappedFile> mapped = mapDiskFile(input.path, kInventoryMappedBytes);
        Sha256 hash;
        if (mapped) {
            hash.add(mapped->bytes().data(), mapped->bytes().size());
            // Asked after the hash has gone through the mapped bytes, so that a failure met on the
            // way leaves size and hash null instead of recording a wrong hash.
            if (!mapped->failed()) {
                size = mapped->bytes().size();
                sha256 = hash.hex();
            }
            // Refers to the local pointer, so it must be called before this block ends, as
            // fileInfo does below.
            open = [&] { return openMappedFile(mapped); };
        } else {
            // Empty, too large to map, or not mappable: hashed as read here, then read by the
            // filter from the disk.
            std::ifstream in(input.path, std::ios::binary);
            std::vector<char> buffer(1u << 16);
            std::uint64_t total = 0;
            while (in) {
                // The last read is usually short and sets the end and fail flags, yet gcount still
                // tells what arrived: 70000 bytes come as 65536 and then 4464. The bytes must
                // therefore be added before the loop tests the stream again.
                in.read(buffer.data(), std::streamsize(buffer.size()));
                hash.add(buffer.data(), std::size_t(in.gcount()));
                total += std::uint64_t(in.gcount());
            }
            // Only a stream that reached its end has a full hash. One that could not be opened
            // skips the loop without the end flag and keeps null, while an empty file gets size 0
            // and the hash of no bytes.
            if (in.eof() && !in.bad()) {
                size = total;
                sha256 = hash.hex();
            }
            open = [&] { return openDiskFile(input.path); };
        }
        record.info = fileInfo(module, name, open, type, record.status, message);
        // A missing hash makes the record unreadable even when the filter got through the file;
        // the status member below then says so in place of fileInfo's status.
        record.unreadable = record.info.find("type") == record.info.end() || sha256.is_null();
        // Fills in a reason only where fileInfo gave none, so a more exact message is kept.
        if (sha256.is_null() && message.empty()) message = name + ": the file could not be read";
    }
    // These members are added last because fileInfo's result replaces the whole object above.
    record.info["size"] = size;
    record.info["sha256"] = sha256;
    // A skipped input has no type, and kindOf would call it unreadable.
    record.info["kind"] = input.skip.empty() ? kindOf(record.info) : "not a file";
    record.info["status"] =
        record.unreadable ? std::string("unreadable") : std::string(statusName(record.status));
    record.info["message"] = message;
    return record;
}

std::vector<InventoryRecord> inventory(const Module& module,
                                       const std::vector<std::filesystem::path>& inputs,
                                       std::optional<FileType> type, unsigned threads,
                                       const InventoryProgress& progress) {
    const std::vector<InputFile> files = listInputs(inputs);
    // Sized before the work starts, so that each task writes its own element and the vector does
    // not move. The records keep the order of the input list, whichever file is finished first.
    std::vector<InventoryRecord> records(files.size());
    std::size_t done = 0;
    runEach(
        files.size(), threads,
        [&](std::size_t i) { records[i] = inventoryRecord(module, files[i], type); },
        [&](std::size_t i) {
            // A plain counter without a lock: it relies on runEach making these calls one at a
            // time.
            ++done;
            if (progress) progress(done, files.size(), records[i]);
        });
    return records;
}

// The names must stay in the order of the fields in inventoryCsvRow; a new column has to be added
// in both places.
std::string inventoryCsvHeader() {
    return "path,size,sha256,kind,status,sheets,cells,charts,password_protected,damage,"
           "message\r\n";
}

std::string inventoryCsvRow(const json& record) {
    // Null and missing members become an empty field; a number such as the size is written as its
    // digits.
    const auto text = [&](const char* key) {
        const auto v = record.find(key);
        if (v == record.end() || v->is_null()) return std::string();
        return v->is_string() ? v->get<std::string>() : v->dump();
    };
    // Without sheets the cell count is left empty, because inventoryCells would give 0 and make an
    // unread file look like an empty one.
    const bool read = record.find("sheets") != record.end();
    const std::vector<std::string> fields = {text("file"),
                                             text("size"),
                                             text("sha256"),
                                             text("kind"),
                                             text("status"),
                                             countOf(record, "sheets"),
                                             read ? std::to_string(inventoryCells(record))
                                                  : std::string(),
                                             countOf(record, "charts"),
                                             protectionOf(record),
                                             damageOf(record),
                                             text("message")};
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        appendCsvField(out, fields[i]);
    }
    return out + "\r\n";
}

// One line for a reader at the terminal. Unlike the CSV row, which keeps its columns, it leaves
// out what is not known.
std::string inventoryTableRow(const json& record) {
    const auto text = [&](const char* key) {
        const auto v = record.find(key);
        return v != record.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    std::ostringstream out;
    out << text("file") << ": " << text("kind") << ", " << text("status");
    const auto size = record.find("size");
    if (size != record.end() && size->is_number())
        out << ", " << size->get<std::uint64_t>() << " bytes";
    // Counts are shown once the sheets have been read, so a refused or foreign file does not
    // appear with 0 cells.
    if (record.find("sheets") != record.end()) {
        out << ", " << countOf(record, "sheets") << " sheets, " << inventoryCells(record)
            << " cells, " << countOf(record, "charts") << " charts";
    }
    if (protectionOf(record) == "yes") out << ", password-protected";
    if (const std::string damage = damageOf(record); !damage.empty()) {
        out << "; damaged: " << damage;
    }
    const auto sha = record.find("sha256");
    if (sha != record.end() && sha->is_string()) out << "; sha256 " << sha->get<std::string>();
    out << "\n";
    return out.str();
}

} // namespace wg2::host
