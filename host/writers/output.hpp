// Output files that never look complete before they are: each is written under a temporary
// name beside its final one and renamed into place only when the conversion has succeeded.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

// The path that names standard output.
inline constexpr std::string_view kStdout = "-";

class OutputFile {
public:
    // Opens a temporary file beside `path` (or standard output for "-"); throws OutputError.
    explicit OutputFile(std::filesystem::path path);
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless commit() moved it into place.
    ~OutputFile();

    std::ostream& stream();
    const std::filesystem::path& path() const { return path_; }
    // Where the content goes until commit(); the final path for standard output.
    const std::filesystem::path& writingPath() const { return temp_; }
    bool toStdout() const { return path_ == kStdout; }

    // Changes the final path (in the same directory as the first one).
    void retarget(std::filesystem::path path) { path_ = std::move(path); }
    // Flushes and closes the file (for libraries that write the path themselves, call it first).
    void close();
    // Closes the file and renames it to its final path; throws OutputError.
    void commit();

private:
    void discard() noexcept;

    std::filesystem::path path_;
    std::filesystem::path temp_;
    std::unique_ptr<char[]> buffer_; // the file's stream buffer; outlives file_
    std::unique_ptr<std::ofstream> file_;
    bool committed_ = false;
};

// Several output files that succeed or fail together.
class OutputSet {
public:
    OutputFile& add(std::filesystem::path path);
    // Commits every file; the paths in order.
    std::vector<std::filesystem::path> commit();
    bool empty() const { return files_.empty(); }

private:
    std::deque<OutputFile> files_; // references stay valid as files are added
};

// A section name made safe as a file name: characters other than letters, digits, "-", "_"
// and "." (and any non-ASCII letter) become "_", as does a leading "."; empty becomes "_".
std::string safeFileName(std::string_view name);

// Whether a name template holds %s (the section name made safe) or %n (its number, from 1).
bool hasPlaceholder(std::string_view pattern);

// The template with %s and %n replaced and %% made "%".
std::string expandTemplate(std::string_view pattern, std::string_view name, std::size_t number);

// A template for several files made from one file name: "out.csv" becomes "out-%s.csv".
std::string templateFrom(const std::filesystem::path& path);

} // namespace wg2::host
