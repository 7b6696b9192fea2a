// The two-level walk of a package tree (<tree>/<id>/<version>/) that the
// catalogue scan and the legacy migration share. Only directories count,
// symbolic links followed; other entries are passed over.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace CorvaneV4 {

using ModVersionFolderVisit =
    std::function<void(const std::string& id, const std::string& version, const std::filesystem::path& folder)>;

// Calls `visit` for every version folder, in the order the system lists
// them. Stops at the first listing that cannot be opened (the tree's or an id
// folder's) and returns false with `error` set; what was visited before stays
// visited.
bool mod_walk_package_tree(const std::filesystem::path& tree, const ModVersionFolderVisit& visit,
                           std::error_code& error);

}  // namespace CorvaneV4
