// A fresh directory for one test, removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace wg2::host {

// Gives a test its own directory: the constructor names it after the running test and process id,
// clears leftovers and creates it, and the destructor deletes it with its contents. Construct it
// inside a running test, because current_test_info() is null elsewhere.
class TempDir {
public:
    TempDir() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("wg2_host_test_") + test->test_suite_name() + "_" +
                           test->name() + "_" + std::to_string(::getpid());
        // Parameterised tests have slashes in their names; left in, they would nest directories,
        // and the destructor would remove only the innermost.
        for (char& c : name) c = c == '/' ? '_' : c;
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { std::filesystem::remove_all(path_); }

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, std::string_view content) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path path_;
};

} // namespace wg2::host
