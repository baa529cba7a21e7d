#include "host/writers/output.hpp"

#include "host/client/error.hpp"

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <system_error>

namespace wg2::host {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> tempCounter{0};

fs::path temporaryBeside(const fs::path& path) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return dir / ("." + path.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                  std::to_string(tempCounter++));
}

} // namespace

OutputFile::OutputFile(fs::path path) : path_(std::move(path)) {
    if (toStdout()) {
        temp_ = path_;
        return;
    }
    temp_ = temporaryBeside(path_);
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    // Writers hand over a record at a time; a large buffer keeps that to few system calls.
    constexpr std::size_t kBuffer = 256 * 1024;
    buffer_ = std::make_unique<char[]>(kBuffer);
    file_ = std::make_unique<std::ofstream>();
    file_->rdbuf()->pubsetbuf(buffer_.get(), kBuffer);
    file_->open(temp_, std::ios::binary | std::ios::trunc);
    if (!*file_) {
        file_.reset();
        throw OutputError("cannot write " + path_.string());
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)),
      buffer_(std::move(other.buffer_)), file_(std::move(other.file_)),
      committed_(other.committed_) {
    other.committed_ = true;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        temp_ = std::move(other.temp_);
        file_ = std::move(other.file_);
        buffer_ = std::move(other.buffer_);
        committed_ = other.committed_;
        other.committed_ = true;
    }
    return *this;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() noexcept {
    if (committed_ || toStdout()) return;
    file_.reset();
    std::error_code ec;
    fs::remove(temp_, ec);
    committed_ = true;
}

std::ostream& OutputFile::stream() {
    if (toStdout()) return std::cout;
    if (!file_) throw OutputError("cannot write " + path_.string() + ": already closed");
    return *file_;
}

void OutputFile::close() {
    if (toStdout()) {
        std::cout.flush();
        return;
    }
    if (!file_) return;
    file_->flush();
    const bool ok = file_->good();
    file_->close();
    file_.reset();
    if (!ok) throw OutputError("cannot write " + path_.string());
}

void OutputFile::commit() {
    close();
    if (toStdout()) {
        if (!std::cout) throw OutputError("cannot write to standard output");
        committed_ = true;
        return;
    }
    std::error_code ec;
    fs::rename(temp_, path_, ec);
    if (ec) throw OutputError("cannot write " + path_.string() + ": " + ec.message());
    committed_ = true;
}

OutputFile& OutputSet::add(fs::path path) {
    files_.emplace_back(std::move(path));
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
