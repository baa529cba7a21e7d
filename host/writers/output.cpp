#include "host/writers/output.hpp"

#include "host/client/error.hpp"

#include <fcntl.h>
#ifdef __linux__
#include <linux/magic.h>
#endif
#include <pthread.h>
#include <signal.h>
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
#include <set>
#include <system_error>
#include <thread>

namespace wg2::host {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> tempCounter{0};

fs::path temporaryBeside(const fs::path& path) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return dir / ("." + path.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                  std::to_string(tempCounter++));
}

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

// Removes the file (unless it was renamed) and forgets it.
void removeTemporary(const fs::path& path, bool unlink) {
    Temporaries& t = temporaries();
    std::lock_guard lock(t.mutex);
    if (unlink) ::unlink(path.c_str());
    t.paths.erase(path.string());
}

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

std::optional<FileId> fileIdOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// ---- OutputBudget ------------------------------------------------------------------------------

std::size_t OutputBudget::take(std::size_t n) {
    const std::uint64_t before = used_.fetch_add(n, std::memory_order_relaxed);
    if (limit_ == kUnlimited) return n;
    const std::uint64_t hard = limit_ > kUnlimited - kClosing ? kUnlimited : limit_ + kClosing;
    if (before + n <= hard) return n;
    overrun_.store(true, std::memory_order_relaxed);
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

std::string sizeText(std::uint64_t bytes) {
    constexpr const char* units[] = {"TiB", "GiB", "MiB", "KiB"};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t unit = std::uint64_t{1} << (10 * (4 - i));
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + " " + units[i];
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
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
        shift = 10 * int(at + 1);
    }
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

void OutputBuffer::release() {
    if (reserved_ <= written_) return;
    // Only space is at stake: the file holds what was written either way.
    if (::ftruncate(fd_, static_cast<off_t>(written_)) == 0) reserved_ = written_;
}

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
        n -= static_cast<std::size_t>(wrote);
        written_ += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool OutputBuffer::flushAll() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = n == 0 || writeOut(pbase(), n);
    setp(buffer_.get(), buffer_.get() + size_);
    return ok && error_ == 0;
}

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
    if (n >= size_) return writeOut(s, n) ? count : 0;
    std::memcpy(pptr(), s, n);
    pbump(static_cast<int>(n));
    return count;
}

int OutputBuffer::sync() {
    return flushAll() ? 0 : -1;
}

OutputBudget* outputBudget(const std::ostream& out) {
    const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
    return buffer == nullptr ? nullptr : buffer->budget();
}

bool outputFull(const std::ostream& out) {
    const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
    if (buffer == nullptr) return false;
    if (buffer->error() != 0) return true;
    const OutputBudget* budget = buffer->budget();
    return budget != nullptr && budget->used() + buffer->pending() >= budget->limit();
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
    temp_ = temporaryBeside(path_);
    // Known before it exists, so that a signal cannot come between its creation and its
    // registration.
    registerTemporary(temp_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        removeTemporary(temp_, false);
        fail(error);
    }
    open_ = std::make_unique<Open>(fd, true, rules_.budget.get(), reservesAhead(fd));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), rules_(std::move(other.rules_)),
      open_(std::move(other.open_)), inPlace_(other.inPlace_), committed_(other.committed_) {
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
}

void OutputFile::fail(int error) const {
    throw OutputError("cannot write " +
                      (toStdout() ? std::string("standard output") : path_.string()) + ": " +
                      reason(error));
}

void OutputFile::guard(const fs::path& path) const {
    if (!rules_.inputs) return;
    const auto id = fileIdOf(path);
    if (id && std::binary_search(rules_.inputs->begin(), rules_.inputs->end(), *id)) {
        throw OutputError("cannot write " + path.string() + ": it is an input of this conversion");
    }
}

void OutputFile::retarget(fs::path path) {
    guard(path);
    if (inPlace_) temp_ = path;
    path_ = std::move(path);
}

std::ostream& OutputFile::stream() {
    if (!open_) throw OutputError("cannot write " + path_.string() + ": already closed");
    return open_->stream;
}

void OutputFile::close() {
    if (!open_) return;
    open_->buffer.flushAll();
    open_->buffer.release();
    int error = open_->buffer.error();
    if (open_->owned) {
        const int fd = open_->fd;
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
    guard(path_);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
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
        std::thread([signals] {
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
        }).detach();
    });
}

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

bool hasPlaceholder(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 's' || pattern[i + 1] == 'n') return true;
        ++i; // "%%"
    }
    return false;
}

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

std::string templateFrom(const fs::path& path) {
    const fs::path base = path.parent_path() / path.stem();
    std::string out;
    for (const char c : base.string()) out += c == '%' ? "%%" : std::string(1, c);
    return out + "-%s" + path.extension().string();
}

} // namespace wg2::host
