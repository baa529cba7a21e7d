#include "host/client/block_file.hpp"

#include "host/client/error.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

namespace wg2::host {

namespace {

constexpr std::int32_t kOk = VW_OK;
constexpr std::int32_t kFail = VW_FAIL;
constexpr std::uint64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();

// The name of an OpenBesideSpec, or empty when it is not terminated within its field or is not
// a plain file name (separators, "." and ".." would leave the directory).
std::string_view besideName(const OpenBesideSpec& spec) {
    const std::size_t length = strnlen(spec.name, VW_BESIDE_NAME_SIZE);
    if (length == VW_BESIDE_NAME_SIZE) return {};
    const std::string_view name(spec.name, length);
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) return {};
    return name;
}

// Copies up to `count` bytes of `bytes` from `at` to `dst`; gives how many (none past the end).
std::uint32_t copyAt(std::span<const std::uint8_t> bytes, std::uint64_t at, void* dst,
                     std::uint32_t count) {
    if (at >= bytes.size()) return 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bytes.size() - at));
    std::memcpy(dst, bytes.data() + at, n);
    return n;
}

// ---- Disk files ------------------------------------------------------------------------------

// Reads go through a read-ahead buffer and the position is kept here, so that the filter's
// small reads and seeks cost no system call while they stay within the buffer.
constexpr std::size_t kReadAhead = 64 * 1024;

struct DiskFile {
    BlockFile rtns; // first: the filter's handle
    int fd;
    std::string path;
    std::uint64_t size = 0;     // at opening
    std::uint64_t position = 0; // where the next read starts
    std::uint64_t bufferAt = 0; // file offset of buffer[0]
    std::size_t buffered = 0;   // valid bytes in buffer
    char* buffer = nullptr;     // the read-ahead, kReadAhead bytes; none for a mapped file
    std::shared_ptr<const MappedFile> mapped = nullptr;
    std::shared_ptr<FileWatch> watch = nullptr;
};
static_assert(std::is_standard_layout_v<DiskFile>, "the handle must convert back");

DiskFile& disk(BlockFile* self) {
    return *reinterpret_cast<DiskFile*>(self);
}

std::int32_t diskClose(BlockFile* self) {
    DiskFile* file = &disk(self);
    if (file->watch) {
        file->watch->note(file->mapped ? file->mapped->fd() : file->fd);
        if (file->mapped && file->mapped->failed()) file->watch->changed();
    }
    const int rc = file->fd >= 0 ? ::close(file->fd) : 0;
    delete[] file->buffer;
    delete file;
    return rc == 0 ? kOk : kFail;
}

// Fills the buffer from `at`; false on a read error.
bool fillFrom(DiskFile& file, std::uint64_t at) {
    file.bufferAt = at;
    file.buffered = 0;
    while (file.buffered < kReadAhead) {
        const ssize_t n = ::pread(file.fd, file.buffer + file.buffered, kReadAhead - file.buffered,
                                  static_cast<off_t>(at + file.buffered));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return file.buffered > 0;
        if (n == 0) break;
        file.buffered += static_cast<std::size_t>(n);
    }
    return true;
}

// A read of a mapped file copies from the mapping; it fails once a page could not be read.
std::int32_t mappedRead(DiskFile& file, void* dst, std::uint32_t count, std::uint32_t* got) {
    const std::uint32_t n = copyAt(file.mapped->bytes(), file.position, dst, count);
    const bool failed = file.mapped->failed();
    if (!failed) file.position += n;
    if (got != nullptr) *got = failed ? 0 : n;
    return failed ? kFail : kOk;
}

std::int32_t diskRead(BlockFile* self, void* dst, std::uint32_t count, std::uint32_t* got) {
    DiskFile& file = disk(self);
    if (file.mapped) return mappedRead(file, dst, count, got);
    auto* out = static_cast<char*>(dst);
    std::uint32_t total = 0;
    bool failed = false;
    while (total < count) {
        if (file.position < file.bufferAt || file.position >= file.bufferAt + file.buffered) {
            if (!fillFrom(file, file.position)) {
                failed = true;
                break;
            }
            if (file.buffered == 0) {
                // The end of the file: before the size it had when it was opened, it has been
                // cut short since, and what was there cannot be read.
                if (file.position < file.size) {
                    failed = true;
                    if (file.watch) file.watch->changed();
                }
                break;
            }
        }
        const std::size_t offset = static_cast<std::size_t>(file.position - file.bufferAt);
        const std::size_t n = std::min<std::size_t>(file.buffered - offset, count - total);
        std::memcpy(out + total, file.buffer + offset, n);
        total += static_cast<std::uint32_t>(n);
        file.position += n;
    }
    if (got != nullptr) *got = total;
    return failed && total == 0 ? kFail : kOk;
}

std::int32_t diskSeek(BlockFile* self, std::uint16_t origin, std::int32_t offset) {
    DiskFile& file = disk(self);
    std::int64_t target = 0;
    if (origin == VW_SEEK_SET && offset >= 0) {
        target = offset;
    } else if (origin == VW_SEEK_END) {
        target = static_cast<std::int64_t>(file.size) + offset;
    } else {
        return kFail;
    }
    if (target < 0 || static_cast<std::uint64_t>(target) > kMaxPosition) return kFail;
    file.position = static_cast<std::uint64_t>(target);
    return kOk;
}

std::int32_t diskTell(BlockFile* self, std::uint32_t* pos) {
    const std::uint64_t here = disk(self).position;
    if (here > kMaxPosition || pos == nullptr) return kFail;
    *pos = static_cast<std::uint32_t>(here);
    return kOk;
}

std::int32_t diskOpen(BlockFile** out, std::uint32_t kind, const void* spec, std::uint32_t mode);

// A disk file's handle, read from `fd` (-1: read from a mapping, which the caller gives it).
DiskFile* newDiskFile(int fd, const std::string& path, std::uint64_t size) {
    auto* file = new DiskFile{
        {diskClose, diskRead, nullptr, diskSeek, diskTell, nullptr, diskOpen}, fd, path};
    file->size = size;
    return file;
}

// Opens a regular file; on failure the result is null and `why` (when given) tells why, `code`
// (when given) as an errno (0 for a file that is no regular file).
DiskFile* openDisk(const std::string& path, std::string* why = nullptr,
                   std::shared_ptr<FileWatch> watch = nullptr, int* code = nullptr) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    const char* reason = nullptr;
    int error = 0;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error = errno;
        reason = std::strerror(error);
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
        reason = "is a directory";
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    }
    if (reason == nullptr) {
        DiskFile* file = newDiskFile(fd, path, static_cast<std::uint64_t>(st.st_size));
        file->buffer = new char[kReadAhead];
        if (watch) {
            watch->note(fd);
            file->watch = std::move(watch);
        }
        // The first read-ahead tells a file that cannot be read (an I/O error) from a foreign one.
        if (fillFrom(*file, 0)) return file;
        error = errno;
        reason = std::strerror(error);
        diskClose(&file->rtns);
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (why != nullptr) *why = reason;
    if (code != nullptr) *code = error;
    return nullptr;
}

std::int32_t diskOpen(BlockFile** out, std::uint32_t kind, const void* spec, std::uint32_t) {
    if (out == nullptr || spec == nullptr) return kFail;
    std::string path;
    if (kind == VW_OPEN_PATH) {
        path = static_cast<const char*>(spec);
    } else if (kind == VW_OPEN_BESIDE) {
        const auto& beside = *static_cast<const OpenBesideSpec*>(spec);
        if (beside.file == nullptr || beside.file->open != diskOpen) return kFail;
        const std::string_view name = besideName(beside);
        if (name.empty()) return kFail;
        const std::string& sibling = disk(beside.file).path;
        const std::size_t slash = sibling.rfind('/');
        path = slash == std::string::npos ? std::string() : sibling.substr(0, slash + 1);
        path += name;
    } else {
        return kFail;
    }
    DiskFile* file = openDisk(path);
    if (file == nullptr) return kFail;
    *out = &file->rtns;
    return kOk;
}

// ---- Mapped files ----------------------------------------------------------------------------

// The mappings the bus-error handler knows, by slot; a slot is free while its end is 0. The
// handler reads them without a lock, so they are atomics, and slots are taken and given back
// under a mutex.
struct MappedRange {
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<bool> failed{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler reads them");
constexpr std::size_t kMappedSlots = 64;
std::array<MappedRange, kMappedSlots> mappedRanges;
std::array<bool, kMappedSlots> slotTaken{};
std::mutex slotMutex;
struct sigaction previousBusAction {};
std::uintptr_t pageSize = 4096;

// A page of a mapped file that the system cannot read raises SIGBUS where it is read. The page
// is replaced by zeros, so that the copy that met it can end, and the mapping is marked failed,
// which the read that made the copy sees. Any other bus error goes where it went before.
void onBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR) {
        for (MappedRange& range : mappedRanges) {
            if (at < range.begin.load() || at >= range.end.load()) continue;
            void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
            if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
                MAP_FAILED) {
                break;
            }
            range.failed.store(true);
            return;
        }
    }
    // A signal that was sent (not a fault) has a code of 0 or less.
    const bool sent = info->si_code <= 0;
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    } else if (!(sent && previousBusAction.sa_handler == SIG_IGN)) {
        // A fault comes again on return and ends the process as it would have; a signal that
        // was sent is sent again. One sent to a process that ignored it stays ignored.
        ::signal(SIGBUS, SIG_DFL);
        if (sent) ::raise(SIGBUS);
    }
}

void handleBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
}

// ---- Memory files ----------------------------------------------------------------------------

struct MemoryFile {
    BlockFile rtns; // first: the filter's handle
    std::span<const std::uint8_t> bytes;
    std::uint64_t pos;
    std::shared_ptr<const MemoryFolder> folder;
};
static_assert(std::is_standard_layout_v<MemoryFile>, "the handle must convert back");

MemoryFile& memory(BlockFile* self) {
    return *reinterpret_cast<MemoryFile*>(self);
}

std::int32_t memoryClose(BlockFile* self) {
    delete &memory(self);
    return kOk;
}

std::int32_t memoryRead(BlockFile* self, void* dst, std::uint32_t count, std::uint32_t* got) {
    MemoryFile& file = memory(self);
    const std::uint32_t n = copyAt(file.bytes, file.pos, dst, count);
    file.pos += n;
    if (got != nullptr) *got = n;
    return kOk;
}

std::int32_t memorySeek(BlockFile* self, std::uint16_t origin, std::int32_t offset) {
    MemoryFile& file = memory(self);
    std::int64_t pos = 0;
    if (origin == VW_SEEK_SET) {
        pos = offset;
    } else if (origin == VW_SEEK_END) {
        pos = static_cast<std::int64_t>(file.bytes.size()) + offset;
    } else {
        return kFail;
    }
    if (pos < 0 || static_cast<std::uint64_t>(pos) > kMaxPosition) return kFail;
    file.pos = static_cast<std::uint64_t>(pos);
    return kOk;
}

std::int32_t memoryTell(BlockFile* self, std::uint32_t* pos) {
    if (pos == nullptr) return kFail;
    *pos = static_cast<std::uint32_t>(memory(self).pos);
    return kOk;
}

BlockFile* newMemoryFile(std::span<const std::uint8_t> bytes,
                         std::shared_ptr<const MemoryFolder> folder);

// Memory files have no paths: kind 1 always fails, kind 9 looks the name up in the folder.
std::int32_t memoryOpen(BlockFile** out, std::uint32_t kind, const void* spec, std::uint32_t) {
    if (out == nullptr || spec == nullptr || kind != VW_OPEN_BESIDE) return kFail;
    const auto& beside = *static_cast<const OpenBesideSpec*>(spec);
    if (beside.file == nullptr || beside.file->open != memoryOpen) return kFail;
    const auto& folder = memory(beside.file).folder;
    const std::string_view name = besideName(beside);
    if (folder == nullptr || name.empty()) return kFail;
    const auto found = folder->find(name);
    if (found == folder->end()) return kFail;
    *out = newMemoryFile(found->second, folder);
    return kOk;
}

BlockFile* newMemoryFile(std::span<const std::uint8_t> bytes,
                         std::shared_ptr<const MemoryFolder> folder) {
    auto* file = new MemoryFile{
        {memoryClose, memoryRead, nullptr, memorySeek, memoryTell, nullptr, memoryOpen},
        bytes,
        0,
        std::move(folder)};
    return &file->rtns;
}

} // namespace

void FileWatch::note(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const auto nanoseconds = [](const timespec& t) {
        return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
    };
    const Identity now{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                       nanoseconds(st.st_ctim)};
    const std::lock_guard lock(mutex_);
    if (!first_) {
        first_ = now;
    } else if (*first_ != now) {
        changed_ = true;
    }
}

void FileWatch::changed() {
    const std::lock_guard lock(mutex_);
    changed_ = true;
}

bool FileWatch::hasChanged() const {
    const std::lock_guard lock(mutex_);
    return changed_;
}

BlockFilePtr openDiskFile(const std::filesystem::path& path, std::shared_ptr<FileWatch> watch) {
    std::string why;
    int code = 0;
    DiskFile* file = openDisk(path.string(), &why, std::move(watch), &code);
    if (file == nullptr) throw FileError(path.string() + ": " + why, code);
    return BlockFilePtr(&file->rtns);
}

MappedFile::MappedFile(std::string path, int fd, const std::uint8_t* data, std::size_t size,
                       std::size_t slot)
    : path_(std::move(path)), fd_(fd), data_(data), size_(size), slot_(slot) {}

MappedFile::~MappedFile() {
    {
        const std::lock_guard lock(slotMutex);
        MappedRange& range = mappedRanges[slot_];
        range.end.store(0);
        range.begin.store(0);
        range.failed.store(false);
        slotTaken[slot_] = false;
    }
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
    ::close(fd_);
}

bool MappedFile::failed() const {
    return mappedRanges[slot_].failed.load();
}

std::shared_ptr<const MappedFile> mapDiskFile(const std::filesystem::path& path,
                                              std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* data = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= std::min(limit, kMaxPosition)) {
        data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    }
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    handleBusErrors();
    std::size_t slot = kMappedSlots;
    {
        const std::lock_guard lock(slotMutex);
        for (std::size_t i = 0; i < kMappedSlots && slot == kMappedSlots; ++i) {
            if (!slotTaken[i]) slot = i;
        }
        if (slot < kMappedSlots) {
            slotTaken[slot] = true;
            const auto begin = reinterpret_cast<std::uintptr_t>(data);
            mappedRanges[slot].begin.store(begin);
            mappedRanges[slot].end.store(begin + size);
        }
    }
    if (slot == kMappedSlots) {
        ::munmap(data, size);
        ::close(fd);
        return nullptr;
    }
    // The file stays open beside its mapping, so that its readings can tell whether it changed.
    std::shared_ptr<const MappedFile> mapped(
        new MappedFile(path.string(), fd, static_cast<const std::uint8_t*>(data), size, slot));
    // A file whose first page cannot be read is read from the disk, which tells why.
    const volatile std::uint8_t first = mapped->bytes()[0];
    static_cast<void>(first);
    return mapped->failed() ? nullptr : mapped;
}

BlockFilePtr openMappedFile(std::shared_ptr<const MappedFile> mapped,
                            std::shared_ptr<FileWatch> watch) {
    DiskFile* file = newDiskFile(-1, mapped->path(), mapped->bytes().size());
    if (watch) watch->note(mapped->fd());
    file->mapped = std::move(mapped);
    file->watch = std::move(watch);
    return BlockFilePtr(&file->rtns);
}

BlockFilePtr openMemoryFile(std::span<const std::uint8_t> bytes) {
    return BlockFilePtr(newMemoryFile(bytes, nullptr));
}

BlockFilePtr openMemoryFile(std::shared_ptr<const MemoryFolder> folder, std::string_view name) {
    const auto found = folder->find(name);
    if (found == folder->end()) throw FileError(std::string(name) + ": no such memory file");
    return BlockFilePtr(newMemoryFile(found->second, std::move(folder)));
}

std::optional<std::uint32_t> blockFileSize(BlockFile& file) {
    std::uint32_t size = 0;
    const bool ok = file.seek(&file, VW_SEEK_END, 0) == kOk && file.tell(&file, &size) == kOk;
    if (file.seek(&file, VW_SEEK_SET, 0) != kOk || !ok) return std::nullopt;
    return size;
}

std::vector<std::uint8_t> readBlockFileHead(BlockFile& file, std::size_t limit) {
    std::vector<std::uint8_t> head(limit);
    std::uint32_t got = 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(limit, kMaxPosition));
    if (file.seek(&file, VW_SEEK_SET, 0) != kOk ||
        file.read(&file, head.data(), count, &got) != kOk) {
        got = 0;
    }
    head.resize(got);
    file.seek(&file, VW_SEEK_SET, 0);
    return head;
}

} // namespace wg2::host
