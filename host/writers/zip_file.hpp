// A zip file written front to back (the container of an XLSX workbook): parts are deflated with
// zlib as they are written and the central directory follows the last. Every entry carries the
// same fixed time (1 January 1980), so that the same parts give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace wg2::host {

class ZipFile {
public:
    // Creates (or empties) `path`; throws OutputError.
    explicit ZipFile(const std::filesystem::path& path);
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

    void put(std::string_view bytes);
    void flush();
    void patch(std::uint64_t at, std::string_view bytes);
    void deflateInto(std::string_view data, int flush);
    void localHeader(const Entry& e);
    [[noreturn]] void fail(const std::string& why) const;

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t offset_ = 0; // of buffer_'s first byte
    std::string buffer_;
    std::vector<Entry> entries_;
    // The part being written in pieces.
    Entry current_;
    std::uint64_t headAt_ = 0; // where its head's bytes go
    std::size_t head_ = 0;
    z_stream zs_{};
    bool zsReady_ = false;
};

} // namespace wg2::host
