#include "host/writers/picture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace wg2::host {

namespace fs = std::filesystem;

namespace {

// A private temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "wg2-png-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

std::string pngRenderer() {
    const char* env = std::getenv("WG2_RSVG_CONVERT");
    return env != nullptr && *env != '\0' ? env : "rsvg-convert";
}

Png renderPng(const std::string& svg, int pixelWidth) {
    Png png;
    TempDir dir;
    if (dir.path().empty()) {
        png.error = "no temporary directory for the picture";
        return png;
    }
    const fs::path in = dir.path() / "chart.svg", out = dir.path() / "chart.png";
    {
        std::ofstream file(in, std::ios::binary);
        file << svg;
        if (!file) {
            png.error = "cannot write the picture's temporary file";
            return png;
        }
    }
    const std::string program = pngRenderer();
    const std::string width = std::to_string(pixelWidth);
    const std::string inPath = in.string(), outPath = out.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>("--format"),
                               const_cast<char*>("png"),
                               const_cast<char*>("--width"),
                               const_cast<char*>(width.c_str()),
                               const_cast<char*>("--output"),
                               const_cast<char*>(outPath.c_str()),
                               const_cast<char*>(inPath.c_str()),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        png.error = rc == ENOENT ? program + " is not installed (Debian package librsvg2-bin)"
                                 : "cannot run " + program + ": " + std::strerror(rc);
        return png;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        png.error = program + " could not render the chart";
        return png;
    }
    std::ifstream file(out, std::ios::binary);
    png.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (png.bytes.empty()) png.error = program + " made no picture";
    return png;
}

} // namespace wg2::host
