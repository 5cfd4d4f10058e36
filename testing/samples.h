// The shared sample files: one way for every C++ test to find them.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace dorv::testing {

// The shared samples folder (`shared/samples` beside the repository, or beside the
// folder of worktrees that holds it), or "" when there is none.
std::string samples_dir();

// Whether a missing samples folder is a failure rather than a reason to skip:
// under CI=true the sample sweeps must run.
bool samples_required();

}  // namespace dorv::testing

// Declares `std::string VAR` as the samples folder, or ends the test: skipped
// without samples, failed under CI=true.
#define DORV_SAMPLES_DIR_OR_SKIP(VAR)                                      \
    const std::string VAR = ::dorv::testing::samples_dir();                \
    if (VAR.empty()) {                                                     \
        if (::dorv::testing::samples_required())                           \
            FAIL() << "no shared samples folder, and CI=true requires it"; \
        GTEST_SKIP() << "no shared samples folder";                        \
    }
