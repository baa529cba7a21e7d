#include "host/writers/output.hpp"

#include "host/client/error.hpp"

#include <dirent.h>
#include <fcntl.h>
#ifdef __linux__
#include <linux/magic.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <system_error>
#include <thread>

namespace wg2::host {

namespace fs = std::filesystem;

namespace {

std::string reason(int error) {
    return std::generic_category().message(error);
}

// The temporary files that exist now, for removal on a signal. Never destroyed, so that the
// signal's thread may use it while the process ends.
struct Temporaries {
    std::mutex mutex;
    std::set<std::string> paths;
};

Temporaries& temporaries() {
    static Temporaries* const all = new Temporaries;
    return *all;
}

void registerTemporary(const fs::path& path) {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    t.paths.insert(path.string());
}

// Makes `link` a symbolic link to `target` and, when it is made, knows it for removal on a
// signal, both under the lock the signal's thread takes: a name that may be another run's (a
// claim) cannot be known before it is made, and a signal between the two would leave it. False
// with errno set when the link cannot be made.
bool linkTemporary(const fs::path& target, const fs::path& link) {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    if (::symlink(target.c_str(), link.c_str()) != 0) return false;
    t.paths.insert(link.string());
    return true;
}

// Removes the file (unless it was renamed) and forgets it.
void removeTemporary(const fs::path& path, bool unlink) {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    if (unlink) ::unlink(path.c_str());
    t.paths.erase(path.string());
}

// ---- The files of runs (see OutputRun) ----

constexpr std::string_view kRunPrefix = ".wg2-";
constexpr std::size_t kIdDigits = 16;

bool isHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::string hex64(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(kIdDigits, '0');
    for (std::size_t i = kIdDigits; i-- > 0; value >>= 4) out[i] = digits[value & 15];
    return out;
}

// The name of a run's lock file: ".wg2-ID.run".
std::string lockName(std::string_view id) {
    return std::string(kRunPrefix) + std::string(id) + ".run";
}

// The run a file of a run's belongs to, from its name (".wg2-ID.run", ".wg2-ID-N.part"), or empty.
std::string_view runOfName(std::string_view name, std::string_view& kind) {
    if (name.substr(0, kRunPrefix.size()) != kRunPrefix) return {};
    const std::string_view rest = name.substr(kRunPrefix.size());
    const std::string_view id = rest.substr(0, kIdDigits);
    if (id.size() != kIdDigits || !isHex(id)) return {};
    const std::string_view tail = rest.substr(kIdDigits);
    if (tail == ".run") {
        kind = "run";
        return id;
    }
    if (tail == ".claim") {
        kind = "claim";
        return id;
    }
    constexpr std::string_view part = ".part";
    if (tail.size() > 1 + part.size() && tail[0] == '-' &&
        tail.substr(tail.size() - part.size()) == part &&
        std::all_of(tail.begin() + 1, tail.end() - long(part.size()),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        kind = "part";
        return id;
    }
    return {};
}

// The claim of a final name in its folder: ".wg2-HASH.claim", HASH the FNV-1a hash of the name,
// so that every run (of any build) names the claim of one name alike.
fs::path claimOf(const fs::path& path) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : path.filename().string()) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return path.parent_path() / (std::string(kRunPrefix) + hex64(hash) + ".claim");
}

// The run a claim (a symbolic link to its run's lock file) belongs to, or empty when `claim` is
// no claim.
std::string claimRun(const fs::path& claim) {
#ifdef __EMSCRIPTEN__
    // The web build's file system answers readlink with the target made absolute.
    char target[4096];
#else
    char target[64];
#endif
    const ssize_t n = ::readlink(claim.c_str(), target, sizeof target);
    if (n <= 0 || std::size_t(n) >= sizeof target) return {};
    std::string_view name(target, std::size_t(n));
#ifdef __EMSCRIPTEN__
    name.remove_prefix(name.rfind('/') + 1); // npos + 1: none
#endif
    std::string_view kind;
    const std::string_view id = runOfName(name, kind);
    return kind == "run" ? std::string(id) : std::string();
}

// Whether `path` still names the file open as `fd` (no other run removed or replaced it).
bool namesOpenFile(const fs::path& path, int fd) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

// Whether the run `id` holds its lock in `dir`. A lock file that cannot be opened for a reason
// other than its absence counts as held: what cannot be told is left alone.
bool runLive(const fs::path& dir, std::string_view id) {
    const int fd = ::open((dir / lockName(id)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Removes the files in `dir` of runs that are no longer live: their temporary files and claims,
// then their lock files. Files of `own` (the run sweeping) and every other file are left.
void removeDebris(const fs::path& dir, std::string_view own) {
    // Read with readdir(): a folder of many outputs is read on every run's first write there,
    // and all but a few names are told apart by their first bytes.
    DIR* const folder = ::opendir(dir.c_str());
    if (folder == nullptr) return;
    std::vector<std::string> locks;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        std::string_view kind;
        const std::string_view run = runOfName(name, kind);
        if (run.empty() || run == own) continue;
        if (kind == "run") {
            locks.emplace_back(name);
            continue;
        }
        const fs::path path = dir / name;
        // A claim's name holds a hash: its run is the lock it links to.
        const std::string id = kind == "claim" ? claimRun(path) : std::string(run);
        if (id.empty() || id == own || runLive(dir, id)) continue;
        ::unlink(path.c_str());
    }
    ::closedir(folder);
    for (const std::string& name : locks) {
        const fs::path path = dir / name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Unlocked, and still the file of that name: its run has ended without removing it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesOpenFile(path, fd)) ::unlink(path.c_str());
        ::close(fd);
    }
}

std::string randomId() {
    std::random_device random;
    return hex64((std::uint64_t(random()) << 32) ^ random());
}

} // namespace

// ---- OutputRun ---------------------------------------------------------------------------------

bool isRunFileName(std::string_view name) {
    std::string_view kind;
    return !runOfName(name, kind).empty();
}

OutputRun::OutputRun() : id_(randomId()) {}

OutputRun::~OutputRun() {
    std::lock_guard lock(mutex_);
    // No other run removes a claim of a run whose lock is held: each is still this run's.
    for (const auto& [path, claim] : tokens_) removeTemporary(claim, true);
    for (auto& [id, f] : folders_) {
        if (f.lock < 0) continue;
        removeTemporary(f.dir / f.lockName, true);
        ::close(f.lock);
    }
}

const OutputRun::Folder* OutputRun::folder(const fs::path& dir) {
    // A folder is known by what it is, not by how it is spelled: one lock file in each.
    const auto id = fileIdOf(dir);
    if (!id) return nullptr;
    auto [at, made] = folders_.try_emplace(*id);
    Folder& f = at->second;
    if (!made) return f.lock >= 0 ? &f : nullptr;
    f.lockName = lockName(id_);
    f.dir = dir;
    const fs::path path = dir / f.lockName;
    // A run removing debris may take the file away between its making and its locking: then it
    // is made again.
    for (int attempt = 0; attempt < 16 && f.lock < 0; ++attempt) {
        registerTemporary(path);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) break;
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            // No locks on this file system: no claims between processes, and no debris removed.
            ::unlink(path.c_str());
            ::close(fd);
            break;
        }
        if (namesOpenFile(path, fd)) {
            f.lock = fd;
        } else {
            ::close(fd);
        }
    }
    if (f.lock < 0) {
        removeTemporary(path, false);
        return nullptr;
    }
    // Once per process and folder: a process that converts many files one run at a time (the
    // Python module, a Dask worker) reads a large folder once, not once for each file.
    // (Known by path and identity both: a folder removed and made again may get the same one.)
    static std::mutex sweptMutex;
    static auto* const swept = new std::set<std::pair<std::string, FileId>>;
    bool first = false;
    {
        std::lock_guard sweptLock(sweptMutex);
        first = swept->emplace(dir.string(), *id).second;
    }
    if (first) removeDebris(dir, id_);
    return &f;
}

namespace {

fs::path absoluteOf(const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return (ec ? path : full).lexically_normal();
}

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

} // namespace

void OutputRun::claim(const fs::path& path, const std::string& owner) {
    const fs::path key = absoluteOf(path);
    const std::string shown = path.string();
    std::string lockName;
    {
        std::lock_guard lock(mutex_);
        if (const auto had = claims_.find(key); had != claims_.end()) {
            if (had->second == owner) {
                throw OutputError("cannot write " + shown +
                                  ": two of its sections have this file name, and no output is "
                                  "written twice in one run (-o with %n names them apart)");
            }
            throw OutputError("cannot write " + shown + ": it is an output of " + had->second +
                              " in this run, and no output is written twice in one run");
        }
        claims_.emplace(key, owner.empty() ? std::string("another output") : owner);
        // A folder without a lock of this run cannot be written either: the file's own opening
        // says why.
        if (const Folder* f = folder(folderOf(key))) lockName = f->lockName;
    }
    if (lockName.empty()) return;
    // The claim between processes is made outside the lock: the threads of a run converting
    // many small files do not wait for one another's links.
    const fs::path claim = claimOf(key);
    std::string refused;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Known for removal on a signal as it is made (a name known before would be another
        // run's claim while the link fails).
        if (linkTemporary(lockName, claim)) {
            std::lock_guard lock(mutex_);
            tokens_.emplace(key, claim);
            return;
        }
        // A file system without symbolic links: the claim holds within this run only.
        if (errno != EEXIST) return;
        const std::string other = claimRun(claim);
        if (other == id_) {
            refused = "this run writes it already (under another name of its folder), and no "
                      "output is written twice in one run";
        } else if (other.empty()) {
            refused = claim.string() + ", the name of its claim, is taken by a file that is no "
                                       "claim";
        } else if (runLive(key.parent_path(), other)) {
            refused = "another run of wg2 that is still going on writes it (" +
                      claim.filename().string() + " is its claim)";
        } else {
            // The claim of a run that ended without removing it.
            if (claimRun(claim) == other) ::unlink(claim.c_str());
            continue;
        }
        break;
    }
    if (refused.empty()) {
        refused = "its claim " + claim.string() + " is taken and given up over and over";
    }
    {
        std::lock_guard lock(mutex_);
        claims_.erase(key);
    }
    throw OutputError("cannot write " + shown + ": " + refused);
}

void OutputRun::release(const fs::path& path) {
    const fs::path key = absoluteOf(path);
    std::lock_guard lock(mutex_);
    claims_.erase(key);
    if (const auto token = tokens_.find(key); token != tokens_.end()) {
        if (claimRun(token->second) == id_) removeTemporary(token->second, true);
        tokens_.erase(token);
    }
}

fs::path OutputRun::temporaryBeside(const fs::path& path) {
    const fs::path dir = folderOf(path);
    std::lock_guard lock(mutex_);
    folder(absoluteOf(path).parent_path());
    return dir / (std::string(kRunPrefix) + id_ + "-" + std::to_string(next_++) + ".part");
}

namespace {

// Whether space is reserved ahead of the writes of a new file (see OutputBuffer): on ext4, where
// it was measured. A file system in memory (tmpfs) would only zero the pages it reserves, and
// free those it reserved past the end.
bool reservesAhead(int fd) {
#ifdef __linux__
    struct statfs st {};
    return ::fstatfs(fd, &st) == 0 && st.f_type == EXT4_SUPER_MAGIC;
#else
    (void)fd; // the web build's files are in memory
    return false;
#endif
}

} // namespace

// stat follows symbolic links, and hard links share device and inode, so another name for the same
// file gives an equal id. A path that does not exist gives none.
std::optional<FileId> fileIdOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// ---- OutputBudget ------------------------------------------------------------------------------

std::size_t OutputBudget::take(std::size_t n) {
    const std::uint64_t before = used_.fetch_add(n, std::memory_order_relaxed);
    if (limit_ == kUnlimited) return n;
    // Output may pass the limit by kClosing, room for ending a document properly once outputFull
    // has reported the limit reached. The comparison keeps the sum from wrapping.
    const std::uint64_t hard = limit_ > kUnlimited - kClosing ? kUnlimited : limit_ + kClosing;
    if (before + n <= hard) return n;
    overrun_.store(true, std::memory_order_relaxed);
    // With `hard` at 100, 90 used and 30 asked, 10 are granted. The count still grows to 120, so
    // later calls get 0 and nothing is written after the gap.
    return before >= hard ? 0 : static_cast<std::size_t>(hard - before);
}

void OutputBudget::cut(std::string what) {
    std::lock_guard lock(mutex_);
    cuts_.push_back(std::move(what));
}

std::vector<std::string> OutputBudget::cuts() const {
    std::lock_guard lock(mutex_);
    return cuts_;
}

// Up to three names are spelled out, more are given as a count with the first and last. Sheets A,
// B, C and chart D give "sheets A, B and C, D"; five sheets give "5 sheets (A to E)".
std::string sectionList(const std::vector<std::string>& sheets,
                        const std::vector<std::string>& charts) {
    // `one` and `few` start a list of one and of two or three names, `word` a count.
    const auto list = [](const std::vector<std::string>& names, const std::string& one,
                         const std::string& few, const std::string& word) {
        if (names.empty()) return std::string();
        if (names.size() > 3) {
            return std::to_string(names.size()) + " " + word + " (" + names.front() + " to " +
                   names.back() + ")";
        }
        std::string out = names.size() == 1 ? one : few;
        for (std::size_t i = 0; i < names.size(); ++i) {
            out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        }
        return out;
    };
    std::string out = list(sheets, "sheet ", "sheets ", "sheets");
    const std::string c = list(charts, "", "", "charts");
    if (!c.empty()) out += (out.empty() ? "" : ", ") + c;
    return out;
}

// Uses the largest unit that divides the size exactly, so nothing is rounded: 2048 is "2 KiB", but
// 1536 stays "1536 bytes".
std::string sizeText(std::uint64_t bytes) {
    constexpr const char* units[] = {"TiB", "GiB", "MiB", "KiB"};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t unit = std::uint64_t{1} << (10 * (4 - i));
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + " " + units[i];
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Reads digits and an optional unit in either case, without spaces between. K, KB and KiB all mean
// 1024; "2m" gives 2 << 20 = 2097152. No digits, an unknown unit or a size beyond 64 bits gives
// none.
std::optional<std::uint64_t> parseSize(std::string_view text) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checked before multiplying, with room for a digit of 9, so the next step cannot wrap.
        // The last few values below 2^64 are refused as well.
        if (n > (~std::uint64_t{0} - 9) / 10) return std::nullopt;
        n = n * 10 + std::uint64_t(text[i] - '0');
    }
    if (i == 0) return std::nullopt;
    std::string unit;
    for (; i < text.size(); ++i)
        unit += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    int shift = 0;
    if (!unit.empty()) {
        const std::string_view letters = "KMGT";
        const auto at = letters.find(unit[0]);
        if (at == std::string_view::npos) return unit == "B" ? std::optional(n) : std::nullopt;
        if (unit.size() > 1 && unit.substr(1) != "B" && unit.substr(1) != "IB") return std::nullopt;
        // The position in `letters` gives the power of 1024: K at 0 shifts by 10, T at 3 by 40.
        shift = 10 * int(at + 1);
    }
    // Bits shifted out at the top would silently give a smaller size.
    if (shift > 0 && n > (~std::uint64_t{0} >> shift)) return std::nullopt;
    return n << shift;
}

// ---- OutputBuffer ------------------------------------------------------------------------------

OutputBuffer::OutputBuffer(int fd, OutputBudget* budget, bool ahead, std::size_t size)
    : fd_(fd), budget_(budget), ahead_(ahead),
      buffer_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {
    setp(buffer_.get(), buffer_.get() + size_);
}

void OutputBuffer::reserveFor(std::uint64_t end) {
    // Small files are written as they are; a large one has room up to 16 MB ahead.
    constexpr std::uint64_t kFrom = 1u << 20, kAhead = 16u << 20;
    if (!ahead_ || end <= reserved_ || end < kFrom) return;
    const std::uint64_t to = end + kAhead;
#ifdef __linux__
    const int failed = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                                   static_cast<off_t>(to - reserved_));
#else
    const int failed = 1; // reservesAhead said no
#endif
    // Not supported here, or the disk is about full: the writes find out for themselves, and
    // what a failed call reserved all the same is given back with the rest.
    if (failed != 0) ahead_ = false;
    reserved_ = to;
}

// Truncates at written_, so it must run after the last flush, and it relies on the file having
// been written from its start.
void OutputBuffer::release() {
    if (reserved_ <= written_) return;
    // Only space is at stake: the file holds what was written either way.
    if (::ftruncate(fd_, static_cast<off_t>(written_)) == 0) reserved_ = written_;
}

// The first error is kept in error_ and refuses all later writes. False means a write error only:
// bytes the budget holds back are dropped while the stream stays good, and the budget's overrun
// flag records it.
bool OutputBuffer::writeOut(const char* data, std::size_t n) {
    if (error_ != 0) return false;
    if (budget_ != nullptr) n = budget_->take(n);
    reserveFor(written_ + n);
    while (n > 0) {
        const ssize_t wrote = ::write(fd_, data, n);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        data += wrote;
        // write may take only part of the data; the loop goes on with the rest, and written_
        // counts what really reached the descriptor.
        n -= static_cast<std::size_t>(wrote);
        written_ += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Empties the buffer even when writing fails: the text is lost then, but error_ remembers it and
// close() reports it.
bool OutputBuffer::flushAll() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = n == 0 || writeOut(pbase(), n);
    setp(buffer_.get(), buffer_.get() + size_);
    return ok && error_ == 0;
}

// Called when the buffer is full. The flush comes first, so there is room for `c`; an eof argument
// asks for the flush alone.
OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    if (!flushAll()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize OutputBuffer::xsputn(const char* s, std::streamsize count) {
    const auto n = static_cast<std::size_t>(count);
    if (n <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), s, n);
        pbump(static_cast<int>(n));
        return count;
    }
    if (!flushAll()) return 0;
    // Text at least as large as the whole buffer goes straight out without a copy. The flush above
    // has to come before it to keep the bytes in order.
    if (n >= size_) return writeOut(s, n) ? count : 0;
    std::memcpy(pptr(), s, n);
    pbump(static_cast<int>(n));
    return count;
}

int OutputBuffer::sync() {
    return flushAll() ? 0 : -1;
}

// Null for a stream that does not write through an OutputBuffer, such as a string stream, and for
// one without a budget.
OutputBudget* outputBudget(const std::ostream& out) {
    const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
    return buffer == nullptr ? nullptr : buffer->budget();
}

bool outputFull(const std::ostream& out) {
    const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
    if (buffer == nullptr) return false;
    if (buffer->error() != 0) return true;
    const OutputBudget* budget = buffer->budget();
    // Counts buffered text that the budget has not seen yet: with a limit of 1000, 700 used and
    // 300 pending is full. It compares with the limit itself, not with the extra room that take()
    // allows.
    return budget != nullptr && budget->used() + buffer->pending() >= budget->limit();
}

bool outputFits(const std::ostream& out, std::size_t n) {
    const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
    if (buffer == nullptr) return true;
    if (buffer->error() != 0) return false;
    const OutputBudget* budget = buffer->budget();
    return budget == nullptr || budget->used() + buffer->pending() + n <= budget->limit();
}

// ---- OutputFile --------------------------------------------------------------------------------

struct OutputFile::Open {
    // `ahead`: a new file of the conversion's, written from its start (see OutputBuffer).
    Open(int file, bool own, OutputBudget* budget, bool ahead = false)
        : fd(file), owned(own), buffer(file, budget, ahead), stream(&buffer) {}
    ~Open() {
        if (owned && fd >= 0) ::close(fd);
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

    int fd;
    bool owned;
    // Declared before the stream, which is built on its address and must be destroyed first.
    OutputBuffer buffer;
    std::ostream stream;
};

OutputFile::OutputFile(fs::path path, const OutputRules& rules)
    : path_(std::move(path)), rules_(rules) {
    if (toStdout()) {
        temp_ = path_;
        // Standard output sent into an input (wg2 convert a.wg2 >> a.wg2) is refused too.
        struct stat st {};
        if (rules_.inputs && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
            std::binary_search(rules_.inputs->begin(), rules_.inputs->end(),
                               FileId{st.st_dev, st.st_ino})) {
            throw OutputError("cannot write standard output: it is an input of this conversion");
        }
        open_ = std::make_unique<Open>(STDOUT_FILENO, false, rules_.budget.get());
        inPlace_ = true;
        return;
    }
    guard(path_);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw OutputError("cannot write " + path_.string() + ": it is a folder");
    }
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written as it is: a file renamed onto it would replace it.
        temp_ = path_;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) fail(errno);
        open_ = std::make_unique<Open>(fd, true, rules_.budget.get());
        inPlace_ = true;
        return;
    }
    std::error_code ec;
    if (path_.has_parent_path() && !fs::is_directory(path_.parent_path(), ec)) {
        fs::create_directories(path_.parent_path(), ec);
        if (ec) throw OutputError("cannot write " + path_.string() + ": " + ec.message());
    }
    if (!rules_.run) rules_.run = std::make_shared<OutputRun>();
    rules_.run->claim(path_, rules_.owner);
    temp_ = rules_.run->temporaryBeside(path_);
    // Known before it exists, so that a signal cannot come between its creation and its
    // registration.
    registerTemporary(temp_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        removeTemporary(temp_, false);
        rules_.run->release(path_);
        fail(error);
    }
    open_ = std::make_unique<Open>(fd, true, rules_.budget.get(), reservesAhead(fd));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), rules_(std::move(other.rules_)),
      open_(std::move(other.open_)), inPlace_(other.inPlace_), committed_(other.committed_) {
    // Marks the moved-from object as done, so its destructor neither flushes nor removes anything.
    other.committed_ = true;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        temp_ = std::move(other.temp_);
        rules_ = std::move(other.rules_);
        open_ = std::move(other.open_);
        inPlace_ = other.inPlace_;
        committed_ = other.committed_;
        other.committed_ = true;
    }
    return *this;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() noexcept {
    if (committed_) return;
    committed_ = true;
    if (inPlace_) {
        if (open_) open_->buffer.flushAll();
        open_.reset();
        return;
    }
    open_.reset();
    removeTemporary(temp_, true);
    if (rules_.run) rules_.run->release(path_);
}

void OutputFile::fail(int error) const {
    throw OutputError("cannot write " +
                      (toStdout() ? std::string("standard output") : path_.string()) + ": " +
                      reason(error));
}

// Compares file ids rather than paths, so an input reached through a link or another spelling is
// also caught.
void OutputFile::guard(const fs::path& path) const {
    if (!rules_.inputs) return;
    const auto id = fileIdOf(path);
    if (id && std::binary_search(rules_.inputs->begin(), rules_.inputs->end(), *id)) {
        throw OutputError("cannot write " + path.string() + ": it is an input of this conversion");
    }
}

void OutputFile::retarget(fs::path path) {
    guard(path);
    if (inPlace_) {
        temp_ = path;
    } else if (rules_.run) {
        rules_.run->claim(path, rules_.owner);
        rules_.run->release(path_);
    }
    path_ = std::move(path);
}

std::ostream& OutputFile::stream() {
    if (!open_) throw OutputError("cannot write " + path_.string() + ": already closed");
    return open_->stream;
}

// Flush, release, close, in that order: releasing earlier would truncate at a length that is not
// final. The first error is the one reported, and close's own counts too, as a file system may
// report a failed write only there.
void OutputFile::close() {
    if (!open_) return;
    open_->buffer.flushAll();
    open_->buffer.release();
    int error = open_->buffer.error();
    if (open_->owned) {
        const int fd = open_->fd;
        // Cleared before closing, so that ~Open does not close the same number again, which might
        // by then belong to another file.
        open_->fd = -1;
        if (::close(fd) != 0 && error == 0) error = errno;
    }
    open_.reset();
    if (error != 0) fail(error);
}

void OutputFile::rewrite(std::uint64_t at, std::string_view bytes) {
    if (!open_ || inPlace_) {
        throw OutputError("cannot write " + path_.string() + ": not a file that can be rewritten");
    }
    if (!open_->buffer.flushAll()) fail(open_->buffer.error());
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(open_->fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
}

void OutputFile::commit() {
    close();
    if (inPlace_) {
        committed_ = true;
        return;
    }
    // Checked again right before the rename, as the path may have come to lead to an input since
    // the constructor looked.
    guard(path_);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
    // Forgotten only after the rename. A signal in between finds no file under the temporary name,
    // so its unlink does no harm. If the rename fails, committed_ stays false and the destructor
    // removes the temporary.
    removeTemporary(temp_, false);
    committed_ = true;
}

bool writtenInPlace(const fs::path& path) {
    struct stat st {};
    return path == kStdout ||
           (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

OutputFile& OutputSet::add(fs::path path) {
    files_.emplace_back(std::move(path), rules_);
    return files_.back();
}

std::vector<fs::path> OutputSet::commit() {
    std::vector<fs::path> paths;
    // All files are closed before the first rename, so a full disk noticed in the last one leaves
    // every regular target untouched. A rename that fails later does not undo those before it.
    for (OutputFile& f : files_) f.close();
    for (OutputFile& f : files_) {
        f.commit();
        paths.push_back(f.path());
    }
    return paths;
}

// ---- Interruption ------------------------------------------------------------------------------

void removeTemporariesOnSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        const auto take = [signals] {
            int sig = 0;
            while (sigwait(&signals, &sig) != 0) {
            }
            Temporaries& t = temporaries();
            // Held to the end: no file is created, renamed or forgotten meanwhile.
            t.mutex.lock();
            for (const std::string& path : t.paths) ::unlink(path.c_str());
            // End as the signal would have ended the process.
            std::signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(sig);
            ::_exit(128 + sig);
        };
        // Caught here: an exception cannot leave call_once's callable through the C library.
        try {
            std::thread(take).detach();
        } catch (const std::system_error&) {
            // No thread to take the signals: they end the process as they would have, leaving
            // its temporary files.
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        }
    });
}

// Bytes from 0x80 up are kept, so UTF-8 names survive. "a/b:c" gives "a_b_c", an empty name "_"
// and ".." gives "_..", so the result is neither hidden nor a step to another folder.
std::string safeFileName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool keep = (u >= 0x80) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        out += keep ? c : '_';
    }
    if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
    return out;
}

// Reads pairs as expandTemplate does: "%%s" is a literal percent sign and an s, so it holds no
// placeholder, while "%%%s" does.
bool hasPlaceholder(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 's' || pattern[i + 1] == 'n') return true;
        ++i; // "%%"
    }
    return false;
}

// With the name "Q1/Q2" and number 3, "out-%s-%n.csv" gives "out-Q1_Q2-3.csv". A percent sign
// before another character, or at the end, stays as it is.
std::string expandTemplate(std::string_view pattern, std::string_view name, std::size_t number) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == 's' || next == 'n' || next == '%') {
                if (next == 's') out += safeFileName(name);
                if (next == 'n') out += std::to_string(number);
                if (next == '%') out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// Percent signs in the folder and stem are doubled, so that expandTemplate gives them back as
// single ones: "out/50%.csv" becomes "out/50%%-%s.csv".
std::string templateFrom(const fs::path& path) {
    const fs::path base = path.parent_path() / path.stem();
    std::string out;
    for (const char c : base.string()) out += c == '%' ? "%%" : std::string(1, c);
    return out + "-%s" + path.extension().string();
}

} // namespace wg2::host
