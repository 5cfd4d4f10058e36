#include "testing/samples.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace dorv::testing {

std::string samples_dir() {
    namespace fs = std::filesystem;
    const char* source = std::getenv("DORV_SOURCE_DIR");
    const fs::path root = source != nullptr ? fs::path(source) : fs::current_path();
    // The samples sit next to the repository; a git worktree is one level deeper.
    for (const fs::path& candidate :
         {root / ".." / "shared" / "samples", root / ".." / ".." / "shared" / "samples"}) {
        std::error_code error;
        if (fs::is_directory(candidate, error))
            return candidate.lexically_normal().string();
    }
    return std::string();
}

bool samples_required() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace dorv::testing
