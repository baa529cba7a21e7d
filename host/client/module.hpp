// Loading the filter module and reaching its entry table and exported data.
#pragma once

#include "interface/vs_wg2.h"

#include <filesystem>
#include <optional>
#include <span>

namespace wg2::host {

// The module's file name; the program looks for it beside itself (and in lib/wg2 beside its
// folder, where an installed program has it), a Python extension beside itself.
inline constexpr const char* kModuleFileName = "libvs_wg2.so";
// Environment variable naming the module when it is not beside the program.
inline constexpr const char* kModuleEnvVar = "WG2_MODULE";

// A loaded filter module.  Owns the library handle; move-only.
class Module {
public:
    // Loads the module at `path` (made absolute, so no library search path is involved).
    // Throws ModuleError when it cannot be loaded or lacks VwGetRtns, an entry the host calls,
    // or one of the exported data tables.
    explicit Module(const std::filesystem::path& path);

    // Loads the module from `explicitPath` when given, else libvs_wg2.so beside the running
    // program (or in lib/wg2 beside its folder), else beside the shared object holding the
    // host, else the path in WG2_MODULE.
    static Module locate(const std::optional<std::filesystem::path>& explicitPath = {});

    // Where locate() would load the module from; throws ModuleError when no candidate exists.
    static std::filesystem::path findPath(const std::optional<std::filesystem::path>& explicitPath);

    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    const std::filesystem::path& path() const { return path_; }

    // The entry table as filled by VwGetRtns for host version 19.
    const VwRtns& rtns() const { return rtns_; }

    // The exported data: VwWg2OverlayId (two 44-byte entries) and Wg2Init.
    std::span<const VwOverlayEntry, 2> overlayEntries() const {
        return std::span<const VwOverlayEntry, 2>(overlay_, 2);
    }
    const VwInitBlock& init() const { return *init_; }

    // Any other exported symbol, or null.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    VwRtns rtns_{};
    const VwOverlayEntry* overlay_ = nullptr;
    const VwInitBlock* init_ = nullptr;
};

} // namespace wg2::host
