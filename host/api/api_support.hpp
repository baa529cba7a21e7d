// What the parts of the public interface share inside the library.
#pragma once

#include "host/client/module.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace wg2::detail {

// The filter module at `explicitPath`, or found as Module::locate finds it; each is loaded once
// for the process. Throws wg2::Error when it cannot be found or loaded.
std::shared_ptr<const host::Module>
module(const std::optional<std::filesystem::path>& explicitPath);

} // namespace wg2::detail
