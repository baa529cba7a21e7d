#include "host/client/module.hpp"

#include "host/client/error.hpp"

#ifdef __EMSCRIPTEN__
#include "interface/exports.h"
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace wg2::host {

namespace fs = std::filesystem;

namespace {

#ifndef __EMSCRIPTEN__
std::string lastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown reason";
}
#endif

// The entries the driver calls, with their names for the error message.
void requireEntries(const VwRtns& r, const fs::path& path) {
    const std::pair<bool, const char*> entries[] = {
        {r.VwStreamOpen != nullptr, "VwStreamOpen"},
        {r.VwStreamSection != nullptr, "VwStreamSection"},
        {r.VwStreamRead != nullptr, "VwStreamRead"},
        {r.VwStreamSeek != nullptr, "VwStreamSeek"},
        {r.VwGetData != nullptr, "VwGetData"},
        {r.VwSetData != nullptr, "VwSetData"},
        {r.VwLocalUp != nullptr, "VwLocalUp"},
        {r.VwLocalDown != nullptr, "VwLocalDown"},
        {r.VwAllocProc != nullptr, "VwAllocProc"},
        {r.VwFreeProc != nullptr, "VwFreeProc"},
        {r.VwSetUser != nullptr, "VwSetUser"},
        {r.VwSetSoRtn != nullptr, "VwSetSoRtn"},
        {r.VwStreamClose != nullptr, "VwStreamClose"},
        {r.VwGetSectionData != nullptr, "VwGetSectionData"},
        {r.VwSetSectionData != nullptr, "VwSetSectionData"},
    };
    for (const auto& [present, name] : entries) {
        if (!present) {
            throw ModuleError("filter module " + path.string() + ": VwGetRtns left " + name +
                              " empty");
        }
    }
}

#ifdef __EMSCRIPTEN__
} // namespace

// The web build has the filter linked in (a browser loads no shared objects): its entry table
// and data are taken directly, and `path` only names it.
Module::Module(const fs::path& path) : path_(path) {
    VwGetRtns(&rtns_, VW_HOST_VERSION);
    requireEntries(rtns_, path_);
    overlay_ = VwWg2OverlayId;
    init_ = &Wg2Init;
}

Module Module::locate(const std::optional<fs::path>& explicitPath) {
    return Module(findPath(explicitPath));
}

fs::path Module::findPath(const std::optional<fs::path>& explicitPath) {
    return explicitPath.value_or(kModuleFileName);
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      rtns_(other.rtns_), overlay_(other.overlay_), init_(other.init_) {}

Module& Module::operator=(Module&& other) noexcept {
    handle_ = std::exchange(other.handle_, nullptr); // none: nothing is loaded
    path_ = std::move(other.path_);
    rtns_ = other.rtns_;
    overlay_ = other.overlay_;
    init_ = other.init_;
    return *this;
}

Module::~Module() = default;

void* Module::symbol(const char*) const {
    return nullptr;
}

#else
// The module in `folder` or, for an installed program (bin/wg2), in lib/wg2 beside `folder`.
std::optional<fs::path> moduleNear(const fs::path& folder) {
    std::error_code ec;
    for (const fs::path& candidate :
         {folder / kModuleFileName, folder.parent_path() / "lib" / "wg2" / kModuleFileName}) {
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Near the running program, else near the shared object that holds this code (the Python
// extension, which is loaded into a program of its own).
std::optional<fs::path> besideProgram() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        if (auto found = moduleNear(exe.parent_path())) return found;
    }
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&moduleNear), &where) != 0 && where.dli_fname != nullptr) {
        const fs::path object = fs::weakly_canonical(where.dli_fname, ec);
        if (!ec && object != exe) return moduleNear(object.parent_path());
    }
    return std::nullopt;
}

} // namespace

Module::Module(const fs::path& path) : path_(fs::absolute(path)) {
    dlerror();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw ModuleError("cannot load the filter module " + path_.string() + ": " + lastDlError());
    }
    try {
        auto* getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(handle_, "VwGetRtns"));
        if (getRtns == nullptr) {
            throw ModuleError("filter module " + path_.string() + " has no VwGetRtns");
        }
        getRtns(&rtns_, VW_HOST_VERSION);
        requireEntries(rtns_, path_);

        overlay_ = static_cast<const VwOverlayEntry*>(symbol("VwWg2OverlayId"));
        init_ = static_cast<const VwInitBlock*>(symbol("Wg2Init"));
        if (overlay_ == nullptr || init_ == nullptr) {
            throw ModuleError("filter module " + path_.string() +
                              " does not export VwWg2OverlayId and Wg2Init");
        }
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

Module Module::locate(const std::optional<fs::path>& explicitPath) {
    return Module(findPath(explicitPath));
}

fs::path Module::findPath(const std::optional<fs::path>& explicitPath) {
    if (explicitPath) return *explicitPath;
    if (auto beside = besideProgram()) return *beside;
    if (const char* env = std::getenv(kModuleEnvVar); env != nullptr && *env != '\0') return env;
    throw ModuleError(std::string("cannot find the filter module: no --module given, no ") +
                      kModuleFileName + " beside the program, and " + kModuleEnvVar +
                      " is not set");
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      rtns_(other.rtns_), overlay_(other.overlay_), init_(other.init_) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        rtns_ = other.rtns_;
        overlay_ = other.overlay_;
        init_ = other.init_;
    }
    return *this;
}

Module::~Module() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* Module::symbol(const char* name) const {
    return dlsym(handle_, name);
}
#endif

} // namespace wg2::host
