// A zip file written front to back (the container of an XLSX workbook): parts are deflated with
// zlib as they are written and the central directory follows the last. Every entry carries the
// same fixed time (1 January 1980), so that the same parts give the same bytes.
//
// A part is deflated in pieces of 256 KB, each from its own start with the 32 KB before it as
// its dictionary and ended on a byte boundary (a sync flush), the pieces' output joined in
// order: a large part is so deflated on several threads at once, and the bytes do not depend on
// how many there are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <zlib.h>

namespace wg2::host {

class ZipFile {
public:
    // Creates (or empties) `path`; throws OutputError. Large parts are deflated on `threads`
    // threads (the caller's among them).
    explicit ZipFile(const std::filesystem::path& path, unsigned threads = 1);
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    ~ZipFile();

    // A whole part at once, deflated (or stored, for data that deflate does not shrink, such as
    // PNG pictures).
    void add(const std::string& name, std::string_view data, bool deflate = true);

    // A part written in pieces: begin, any number of write, end. `head` bytes are kept free at
    // its start, to be filled by end() with what is only known once the rest is written (the
    // part reads the head, padded with spaces to exactly `head` bytes, then the pieces).
    void begin(const std::string& name, std::size_t head = 0);
    void write(std::string_view data);
    void end(std::string_view head = {});

    // Writes the central directory and closes the file; throws OutputError.
    void close();

    // Bytes written so far.
    std::uint64_t size() const { return offset_ + buffer_.size(); }

private:
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint32_t crc = 0;
        std::uint64_t packed = 0, size = 0;
        bool deflated = true;
    };

    // A piece of a part being deflated.
    struct Piece {
        std::string input, dictionary, output;
        std::uint32_t crc = 0; // of the input
        std::size_t size = 0;  // of the input
        bool last = false, taken = false, done = false;
        std::string error;
    };

    void put(std::string_view bytes);
    void flush();
    void patch(std::uint64_t at, std::string_view bytes);
    void localHeader(const Entry& e);
    [[noreturn]] void fail(const std::string& why) const;
    // Hands the next piece of the part on to be deflated (`last`: the part's end).
    void send(std::string_view input, bool last);
    // Writes the pieces deflated at the front, in order; with `all`, waits for every one.
    void drain(bool all);
    void deflatePiece(Piece& piece, z_stream& zs);
    bool deflateNext(std::unique_lock<std::mutex>& lock, z_stream& zs);
    void work();

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t offset_ = 0; // of buffer_'s first byte
    std::string buffer_;
    std::vector<Entry> entries_;
    // The part being written in pieces.
    Entry current_;
    std::uint64_t headAt_ = 0; // where its head's bytes go
    std::size_t head_ = 0;
    std::string gathered_; // its bytes not yet handed on
    std::string window_;   // the 32 KB before them
    z_stream zs_{};        // the caller's
    bool zsReady_ = false;
    // Pieces in order; the helper threads take the first not taken.
    unsigned threads_;
    std::deque<std::unique_ptr<Piece>> pieces_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace wg2::host
