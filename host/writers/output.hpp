// Output files that never look complete before they are: each is written under a temporary
// name beside its final one and renamed into place only when the conversion has succeeded. A
// run claims each final name once (see OutputRun and docs/output-files.md).
// Every write and close is checked (a failure names the final file and says why); the bytes a
// conversion writes are counted against its budget; a file that is an input of the run is
// never written; and a temporary file is removed on SIGINT, SIGTERM and SIGHUP too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace wg2::host {

// The path that names standard output.
inline constexpr std::string_view kStdout = "-";

// A file as the system knows it, whatever path leads to it (links included).
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};
// The file at `path` (following symbolic links), or none when there is none.
std::optional<FileId> fileIdOf(const std::filesystem::path& path);

// ---- The budget --------------------------------------------------------------------------------

// The bytes one conversion may write, over all its files. Writers ask outputFull() at the
// places where their document can end neatly (a row, a cell, a chart), stop there and say in
// the document what they left out (cut()). A writer that goes on regardless is stopped by its
// files: past the limit and an allowance for closing the document, further bytes are dropped
// (overrun()). Safe to use from several threads.
class OutputBudget {
public:
    static constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
    // Bytes a writer may still write after outputFull() said yes, to end its document.
    static constexpr std::uint64_t kClosing = 1u << 20;

    explicit OutputBudget(std::uint64_t limit = kUnlimited) : limit_(limit) {}

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
    bool reached() const { return used() >= limit_; }

    // Takes `n` bytes; returns how many of them fit (all of them until the limit and the
    // allowance for closing are spent).
    std::size_t take(std::size_t n);

    // A writer's note of what it left out at the limit ("rows 40 to 8192 of sheet A").
    void cut(std::string what);
    // What writers left out, and whether bytes were dropped with no writer's note.
    std::vector<std::string> cuts() const;
    bool overrun() const { return overrun_.load(std::memory_order_relaxed); }

private:
    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
    std::atomic<bool> overrun_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> cuts_;
};

// Sections left out, in few words: "sheet B", "sheets B and C, Chart 1", "255 sheets (B to
// IV), 6 charts (Chart 1 to Chart 6)".
std::string sectionList(const std::vector<std::string>& sheets,
                        const std::vector<std::string>& charts);

// "256 MiB", "64 GiB", "1500 bytes".
std::string sizeText(std::uint64_t bytes);
// A size as given to --max-output: a number with an optional K, M, G or T (powers of 1024).
std::optional<std::uint64_t> parseSize(std::string_view text);

// Whether the stream's budget is spent or the stream cannot be written any more: a writer
// stops at the next place where its document can end. False for a stream that is not an
// output file's.
bool outputFull(const std::ostream& out);
// Whether `n` more bytes stay within the stream's budget (true for a stream without one; false
// for one that cannot be written any more).
bool outputFits(const std::ostream& out, std::size_t n);
// The budget of an output file's stream (null for another stream).
OutputBudget* outputBudget(const std::ostream& out);

// A stream buffer over a file descriptor: every write is checked, and the first failure kept
// (with its errno) until close. Bytes are counted against the budget, if any.
//
// For a new file written from its start (`ahead`), a large output has its disk space reserved
// some way ahead of the writes (the file's size is not changed): a file system writes into
// space it has already allocated much faster than it allocates space as it writes (a third
// less time for the 72 MB of a JSON document of 1,000,000 cells, and without the pauses of tens
// of milliseconds the allocation makes now and then). release() gives back what was reserved
// past the end. A file system that cannot reserve space is written as it is. OutputFile reserves
// on ext4 only, where this was measured.
class OutputBuffer final : public std::streambuf {
public:
    OutputBuffer(int fd, OutputBudget* budget, bool ahead = false, std::size_t size = 256 * 1024);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Writes out what is buffered; false once any write has failed.
    bool flushAll();
    // The errno of the first failed write, or 0.
    int error() const { return error_; }
    OutputBudget* budget() const { return budget_; }
    // Bytes handed over, whether written yet or not.
    std::uint64_t pending() const { return std::uint64_t(pptr() - pbase()); }
    // Gives back the space reserved past what was written (after the last flushAll()).
    void release();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool writeOut(const char* data, std::size_t n);
    // Reserves space for the file to reach `end` bytes, and some more, once it is large.
    void reserveFor(std::uint64_t end);

    int fd_;
    OutputBudget* budget_;
    bool ahead_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_;
    int error_ = 0;
    std::uint64_t written_ = 0, reserved_ = 0;
};

// ---- Files -------------------------------------------------------------------------------------

// ---- Runs --------------------------------------------------------------------------------------

// One run of conversions (one `wg2 convert`, one call of the library's convert): it claims every
// final name it writes, once, for as long as it lasts, and names its temporary files so that a
// later run can tell them from a live run's (docs/output-files.md). In each folder it writes, a
// run holds a lock file ".wg2-ID.run" (ID: 16 random hex digits) under an exclusive flock();
// its claims are symbolic links ".wg2-HASH.claim" to that file (HASH: of the final name), made
// atomically, and its temporary files ".wg2-ID-N.part". A run's files whose lock is no longer
// held (its process died) are debris, removed by the next run that writes into the folder.
// Safe to use from several threads.
class OutputRun {
public:
    OutputRun();
    // Gives up the claims and removes the lock files.
    ~OutputRun();
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;

    // Claims the final path `path` for `owner` (the input it is written for). Throws
    // OutputError when this run claimed it already (for another input, or under another
    // spelling) or a live run holds it.
    void claim(const std::filesystem::path& path, const std::string& owner);
    // Gives up a claim under which nothing was written.
    void release(const std::filesystem::path& path);
    // A new name for a temporary file in the folder of `path`: ".wg2-ID-N.part", at most 37
    // bytes whatever the final name's length.
    std::filesystem::path temporaryBeside(const std::filesystem::path& path);

    const std::string& id() const { return id_; }

private:
    struct Folder {
        int lock = -1; // the open lock file, flock()ed
        std::string lockName;
        std::filesystem::path dir;
    };
    // The run's lock in `dir`, made (and the folder's debris removed) on first use; null when
    // the folder takes no lock file (it cannot be written, say). Called under mutex_.
    const Folder* folder(const std::filesystem::path& dir);

    std::string id_;
    std::mutex mutex_;
    std::map<FileId, Folder> folders_;
    std::map<std::filesystem::path, std::string> claims_;           // final path -> its owner
    std::map<std::filesystem::path, std::filesystem::path> tokens_; // final path -> its claim
    unsigned next_ = 0;
};

// Whether a file name is one of a run's own (".wg2-ID.run", ".wg2-HASH.claim",
// ".wg2-ID-N.part"): never an input, whatever folder it is found in.
bool isRunFileName(std::string_view name);

// What every output of a conversion must respect: its budget, the files it must not write, and
// the run whose claims it takes part in.
struct OutputRules {
    std::shared_ptr<OutputBudget> budget;              // none: unlimited
    std::shared_ptr<const std::vector<FileId>> inputs; // sorted; none: no input to protect
    std::shared_ptr<OutputRun> run;                    // none: a run of the file's own
    std::string owner;                                 // the input, as clashes name it
};

class OutputFile {
public:
    // Opens a temporary file beside `path`; standard output for "-", and a path that is no
    // regular file (a device such as /dev/null, a named pipe) is written in place. Throws
    // OutputError.
    explicit OutputFile(std::filesystem::path path, const OutputRules& rules = {});
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless commit() moved it into place.
    ~OutputFile();

    std::ostream& stream();
    const std::filesystem::path& path() const { return path_; }
    // Where the content goes until commit(); the final path when written in place.
    const std::filesystem::path& writingPath() const { return temp_; }
    bool toStdout() const { return path_ == kStdout; }
    // Written in place, with no temporary file: standard output, a device, a pipe.
    bool inPlace() const { return inPlace_; }

    // Changes the final path (in the same directory as the first one); throws OutputError
    // when the new path is an input.
    void retarget(std::filesystem::path path);
    // Flushes and closes the file (for libraries that write the path themselves, call it
    // first); throws OutputError naming the final path and the reason.
    void close();
    // Closes the file and renames it to its final path; throws OutputError.
    void commit();
    // Writes `bytes` over what was written from `at` (not past its end), for a writer that can
    // tell only at its end what belongs at its start; not for a file written in place. Throws
    // OutputError.
    void rewrite(std::uint64_t at, std::string_view bytes);

    // Throws the OutputError of a failed write: "cannot write PATH: REASON".
    [[noreturn]] void fail(int error) const;

private:
    struct Open;
    void discard() noexcept;
    void guard(const std::filesystem::path& path) const;

    std::filesystem::path path_;
    std::filesystem::path temp_;
    OutputRules rules_;
    std::unique_ptr<Open> open_;
    bool inPlace_ = false;
    bool committed_ = false;
};

// Whether an output path is written in place (see OutputFile): "-", a device, a pipe.
bool writtenInPlace(const std::filesystem::path& path);

// Several output files that succeed or fail together, under the same rules.
class OutputSet {
public:
    // Without a run in `rules`, the files are a run of their own.
    explicit OutputSet(OutputRules rules = {}) : rules_(std::move(rules)) {
        if (!rules_.run) rules_.run = std::make_shared<OutputRun>();
    }

    OutputFile& add(std::filesystem::path path);
    // Commits every file; the paths in order.
    std::vector<std::filesystem::path> commit();
    bool empty() const { return files_.empty(); }
    const OutputRules& rules() const { return rules_; }

private:
    OutputRules rules_;
    std::deque<OutputFile> files_; // references stay valid as files are added
};

// ---- Interruption ------------------------------------------------------------------------------

// From now on, SIGINT, SIGTERM and SIGHUP are taken by a thread of their own, which removes
// every temporary output file and then ends the process by the same signal (so its status is
// the usual 130, 143 or 129). Call it before any other thread starts: the signals are blocked
// in the calling thread and every thread started after it. Once per process.
void removeTemporariesOnSignal();

// ---- Names -------------------------------------------------------------------------------------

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
