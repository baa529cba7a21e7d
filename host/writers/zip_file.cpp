#include "host/writers/zip_file.hpp"

#include "host/client/error.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace wg2::host {

namespace {

constexpr std::size_t kBuffer = 1u << 20;
// A part is deflated in pieces of this size, each with the bytes before it as its dictionary
// (deflate looks back at most 32 KB).
constexpr std::size_t kPiece = 256u << 10;
constexpr std::size_t kDictionary = 32u << 10;
// Deflate's fastest level: XML compresses well even so, and the workbook is written at the
// speed the cells come.
constexpr int kLevel = 1;
// 1 January 1980, 00:00, as DOS gives it.
constexpr std::uint16_t kDosTime = 0, kDosDate = (1u << 5) | 1u;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

void le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& out, std::uint64_t v) {
    le16(out, static_cast<std::uint32_t>(v & 0xFFFF));
    le16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

std::uint32_t crcOf(std::string_view data, std::uint32_t crc = 0) {
    // zlib's crc32 takes at most 4 GB at a time; the parts handed in are far smaller.
    return static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

} // namespace

ZipFile::ZipFile(const std::filesystem::path& path, unsigned threads)
    : path_(path), threads_(std::max(1u, threads)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail(std::strerror(errno));
    buffer_.reserve(kBuffer + (kBuffer >> 2));
    if (deflateInit2(&zs_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ::close(fd_);
        fail("zlib could not start");
    }
    zsReady_ = true;
}

ZipFile::~ZipFile() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    for (auto& t : helpers_) t.join();
    if (zsReady_) deflateEnd(&zs_);
    if (fd_ >= 0) ::close(fd_);
}

void ZipFile::fail(const std::string& why) const {
    throw OutputError("cannot write " + path_.string() + ": " + why);
}

void ZipFile::put(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kBuffer) flush();
}

void ZipFile::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? std::strerror(errno) : "nothing could be written");
        done += static_cast<std::size_t>(n);
    }
    offset_ += buffer_.size();
    buffer_.clear();
}

void ZipFile::patch(std::uint64_t at, std::string_view bytes) {
    if (at >= offset_) { // still in the buffer
        buffer_.replace(static_cast<std::size_t>(at - offset_), bytes.size(), bytes);
        return;
    }
    flush();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? std::strerror(errno) : "nothing could be written");
        done += static_cast<std::size_t>(n);
    }
}

void ZipFile::localHeader(const Entry& e) {
    std::string h;
    le32(h, 0x04034b50);
    le16(h, 20); // version needed: deflate
    le16(h, 0);  // flags
    le16(h, e.deflated ? 8 : 0);
    le16(h, kDosTime);
    le16(h, kDosDate);
    le32(h, e.crc);
    le32(h, e.packed);
    le32(h, e.size);
    le16(h, static_cast<std::uint32_t>(e.name.size()));
    le16(h, 0); // no extra field
    h += e.name;
    put(h);
}

void ZipFile::add(const std::string& name, std::string_view data, bool deflate) {
    if (!deflate) {
        Entry e{name, size(), crcOf(data), data.size(), data.size(), false};
        if (e.offset > kMax32 || data.size() > kMax32) fail("a workbook holds at most 4 GB");
        localHeader(e);
        put(data);
        entries_.push_back(std::move(e));
        return;
    }
    begin(name);
    write(data);
    end();
}

void ZipFile::begin(const std::string& name, std::size_t head) {
    current_ = Entry{name, size(), 0, 0, 0, true};
    if (current_.offset > kMax32) fail("a workbook holds at most 4 GB");
    localHeader(current_); // its CRC and sizes are filled in by end()
    head_ = head;
    if (head > 0) {
        // A stored deflate block that is not the last: its bytes are written over by end().
        if (head > 0xFFFF) fail("a part's head is too long");
        std::string block(1, '\0');
        le16(block, static_cast<std::uint32_t>(head));
        le16(block, static_cast<std::uint32_t>(~head & 0xFFFF));
        put(block);
        headAt_ = size();
        put(std::string(head, ' '));
    }
    gathered_.clear();
    window_.clear();
}

void ZipFile::deflatePiece(Piece& piece, z_stream& zs) {
    piece.crc = crcOf(piece.input);
    piece.size = piece.input.size();
    if (deflateReset(&zs) != Z_OK ||
        (!piece.dictionary.empty() &&
         deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(piece.dictionary.data()),
                              static_cast<uInt>(piece.dictionary.size())) != Z_OK)) {
        piece.error = "zlib failed";
        return;
    }
    piece.output.resize(deflateBound(&zs, static_cast<uLong>(piece.input.size())) + 64);
    zs.next_in = reinterpret_cast<Bytef*>(piece.input.data());
    zs.avail_in = static_cast<uInt>(piece.input.size());
    const int mode = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(piece.output.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(piece.output.size() - zs.total_out);
        const int rc = deflate(&zs, mode);
        if (rc == Z_STREAM_ERROR) {
            piece.error = "zlib failed";
            return;
        }
        if (piece.last ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0) break;
        piece.output.resize(piece.output.size() * 2);
    }
    piece.output.resize(zs.total_out);
    std::string().swap(piece.input);
    std::string().swap(piece.dictionary);
}

// Deflates the first piece not taken with `zs`, the lock let go meanwhile; false when every
// piece is taken.
bool ZipFile::deflateNext(std::unique_lock<std::mutex>& lock, z_stream& zs) {
    const auto untaken =
        std::find_if(pieces_.begin(), pieces_.end(), [](const auto& p) { return !p->taken; });
    if (untaken == pieces_.end()) return false;
    Piece& piece = **untaken;
    piece.taken = true;
    lock.unlock();
    deflatePiece(piece, zs);
    lock.lock();
    piece.done = true;
    changed_.notify_all();
    return true;
}

// A helper thread: deflates the pieces not taken, until the file is closed.
void ZipFile::work() {
    z_stream zs{};
    if (deflateInit2(&zs, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!deflateNext(lock, zs)) changed_.wait(lock);
    }
    deflateEnd(&zs);
}

void ZipFile::send(std::string_view input, bool last) {
    auto piece = std::make_unique<Piece>();
    piece->input.assign(input);
    piece->dictionary = window_;
    piece->last = last;
    // The dictionary of the next piece: the 32 KB before it (of a large piece, only its end is
    // copied).
    window_ += input.substr(input.size() - std::min(input.size(), kDictionary));
    if (window_.size() > kDictionary) window_.erase(0, window_.size() - kDictionary);
    {
        std::lock_guard lock(mutex_);
        pieces_.push_back(std::move(piece));
        try {
            while (helpers_.size() + 1 < threads_) helpers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer helpers than asked for: this thread deflates what they leave.
            threads_ = static_cast<unsigned>(helpers_.size()) + 1;
        }
        changed_.notify_all();
    }
    drain(last);
}

void ZipFile::drain(bool all) {
    for (;;) {
        std::unique_ptr<Piece> front;
        {
            std::unique_lock lock(mutex_);
            if (pieces_.empty()) return;
            if (!pieces_.front()->done) {
                // Helpers at work on few enough, and not waiting for all: go on gathering.
                if (!all && threads_ > 1 && pieces_.size() <= 2 * std::size_t{threads_}) return;
                // Otherwise help, or wait for the front piece.
                if (!deflateNext(lock, zs_)) {
                    changed_.wait(lock, [&] { return pieces_.front()->done; });
                }
                continue;
            }
            front = std::move(pieces_.front());
            pieces_.pop_front();
        }
        if (!front->error.empty()) fail(front->error);
        put(front->output);
        current_.packed += front->output.size();
        current_.crc = static_cast<std::uint32_t>(
            crc32_combine(current_.crc, front->crc, static_cast<z_off_t>(front->size)));
    }
}

void ZipFile::write(std::string_view data) {
    current_.size += data.size();
    // Whole pieces go from the data as it stands; only what is left of a piece waits, so that a
    // large write is not moved up behind each piece sent.
    if (!gathered_.empty()) {
        const std::size_t fill = std::min(kPiece - gathered_.size(), data.size());
        gathered_.append(data.substr(0, fill));
        data.remove_prefix(fill);
        if (gathered_.size() < kPiece) return;
        send(gathered_, false);
        gathered_.clear();
    }
    for (; data.size() >= kPiece; data.remove_prefix(kPiece)) send(data.substr(0, kPiece), false);
    gathered_.assign(data);
}

void ZipFile::end(std::string_view head) {
    send(gathered_, true);
    gathered_.clear();
    if (head_ > 0) {
        if (head.size() > head_) fail("a part's head outgrew its room");
        std::string padded(head);
        padded.resize(head_, ' ');
        patch(headAt_, padded);
        const std::uint32_t headCrc = crcOf(padded);
        current_.crc = static_cast<std::uint32_t>(
            crc32_combine(headCrc, current_.crc, static_cast<z_off_t>(current_.size)));
        current_.size += head_;
        current_.packed += 5 + head_;
    }
    if (current_.packed > kMax32 || current_.size > kMax32) fail("a workbook holds at most 4 GB");
    std::string fields;
    le32(fields, current_.crc);
    le32(fields, current_.packed);
    le32(fields, current_.size);
    patch(current_.offset + 14, fields);
    entries_.push_back(std::move(current_));
}

void ZipFile::close() {
    const std::uint64_t start = size();
    std::string dir;
    for (const Entry& e : entries_) {
        le32(dir, 0x02014b50);
        le16(dir, 20); // made by: MS-DOS conventions, version 2.0
        le16(dir, 20);
        le16(dir, 0);
        le16(dir, e.deflated ? 8 : 0);
        le16(dir, kDosTime);
        le16(dir, kDosDate);
        le32(dir, e.crc);
        le32(dir, e.packed);
        le32(dir, e.size);
        le16(dir, static_cast<std::uint32_t>(e.name.size()));
        le16(dir, 0); // extra
        le16(dir, 0); // comment
        le16(dir, 0); // disk
        le16(dir, 0); // internal attributes
        le32(dir, 0); // external attributes
        le32(dir, e.offset);
        dir += e.name;
    }
    if (start > kMax32 || entries_.size() > 0xFFFF) fail("a workbook holds at most 4 GB");
    const std::size_t dirSize = dir.size();
    le32(dir, 0x06054b50);
    le16(dir, 0); // this disk
    le16(dir, 0); // the directory's disk
    le16(dir, static_cast<std::uint32_t>(entries_.size()));
    le16(dir, static_cast<std::uint32_t>(entries_.size()));
    le32(dir, dirSize);
    le32(dir, start);
    le16(dir, 0); // no comment
    put(dir);
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(std::strerror(errno));
}

} // namespace wg2::host
