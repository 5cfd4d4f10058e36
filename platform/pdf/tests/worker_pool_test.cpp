// The worker pool under the conditions a validator meets: concurrent loads,
// loads from inside pool tasks, and fork().
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/pdf/document.h"
#include "platform/pdf/worker_pool.h"
#include "testing/pdf_files.h"

namespace dorv::pdf {
namespace {

TEST(PdfWorkerPool, RunsEveryTaskOnce) {
    std::vector<std::atomic<int>> hits(10000);
    detail::parallel_for(hits.size(), [&](size_t i) { hits[i].fetch_add(1); });
    for (auto& h : hits)
        ASSERT_EQ(h.load(), 1);
    EXPECT_GE(detail::parallelism(), 1u);
}

TEST(PdfWorkerPool, NestedCallsDoNotDeadlock) {
    std::atomic<size_t> total{0};
    detail::parallel_for(16, [&](size_t) {
        detail::parallel_for(
            16, [&](size_t) { detail::parallel_for(4, [&](size_t) { total.fetch_add(1); }); });
    });
    EXPECT_EQ(total.load(), 16u * 16u * 4u);
}

TEST(PdfWorkerPool, LoadsFromSeveralThreadsAndFromInsideTasks) {
    auto reference = load(testing::pool_sized_document(), {});
    ASSERT_TRUE(reference);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 3; ++k) {
                auto r = load(testing::pool_sized_document(), {});
                if (!r || (*r)->objects() != (*reference)->objects())
                    mismatches.fetch_add(1);
            }
        });
    }
    // Loads started from pool tasks while another document is alive.
    detail::parallel_for(6, [&](size_t) {
        auto r = load(testing::pool_sized_document(), {});
        if (!r || (*r)->objects() != (*reference)->objects())
            mismatches.fetch_add(1);
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Waits for a forked child for at most two minutes; a child that is stuck
// (alarm() set in the child cannot end a deadlock inside fork() itself) is
// killed and counts as a failure.
int wait_for_child(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        usleep(100 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(PdfWorkerPool, WorksInForkedChild) {
    if (kAddressSanitizer) {
        // The sanitizer's allocator is not reset in a forked child: a fork while
        // another thread allocates can leave its lock held for ever.
        GTEST_SKIP() << "fork during allocation deadlocks the sanitizer runtime";
    }
    ASSERT_TRUE(load(testing::pool_sized_document(), {}));  // the parent's pool exists
    // Fork while another thread is busy loading, so the pool is in use.
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load())
            (void)load(testing::pool_sized_document(), {});
    });
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);  // a deadlock ends the child instead of the test run
        auto r = load(testing::pool_sized_document(), {});
        _exit(r && (*r)->object_count() == 2500 ? 0 : 1);
    }
    int status = wait_for_child(pid);
    stop.store(true);
    busy.join();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A forked child starts without a pool: a small file, or a large one whose
// caller keeps the workers out, loads on the calling thread alone (and whole);
// only a large one starts the workers.
TEST(PdfWorkerPool, SmallFilesLoadWithoutStartingThePool) {
    ASSERT_TRUE(load(testing::pool_sized_document(), {}));  // the parent's pool exists
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        const std::string small = testing::minimal_document().build();
        bool ok = testing::thread_count() == 1;
        for (int k = 0; k < 3; ++k)
            ok = ok && load(small, {}) && testing::thread_count() == 1;
        LoadOptions alone;
        alone.use_worker_pool = false;
        auto large = load(testing::pool_sized_document(), alone);
        ok = ok && large && (*large)->object_count() == 2500 && testing::thread_count() == 1;
        ok = ok && load(testing::pool_sized_document(), {}) &&
             testing::thread_count() == static_cast<int>(detail::parallelism());
        _exit(ok ? 0 : 1);
    }
    int status = wait_for_child(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dorv::pdf
