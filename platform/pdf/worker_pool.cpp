#include "platform/pdf/worker_pool.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dorv::pdf::detail {

namespace {

// One parallel_for call: workers and the caller claim indices until none are left.
struct Job {
    const std::function<void(size_t)>* task = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;

    // Claims and runs indices; returns when none are left to claim.
    void work() {
        for (;;) {
            size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            (*task)(i);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class Pool {
  public:
    explicit Pool(size_t workers) {
        for (size_t i = 0; i < workers; ++i) {
            std::thread([this] { run(); }).detach();
        }
        workers_ = workers;
    }

    size_t workers() const { return workers_; }

    // Links pools abandoned in forked children (see after_fork_child).
    Pool* next_abandoned = nullptr;

    void submit(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(job);
        }
        wake_.notify_all();
    }

  private:
    // Workers are detached and live as long as the process: the pool is never
    // destroyed, so no thread outlives its pool.
    void run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                job = queue_.front();
                // A job stays queued while indices remain so that every idle
                // worker can join it; the first to find it exhausted drops it.
                if (job->next.load(std::memory_order_relaxed) >= job->count) {
                    queue_.pop_front();
                    continue;
                }
            }
            job->work();
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty() && queue_.front() == job)
                queue_.pop_front();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    size_t workers_ = 0;
};

std::mutex g_create_mutex;
Pool* g_pool = nullptr;
// Pools abandoned in a forked child stay reachable (their threads do not exist
// in the child, and their locks may be in any state). An intrusive list, since
// the fork handler must not allocate: another thread of the parent may have held
// an allocator lock at the moment of the fork.
Pool* g_abandoned = nullptr;

void before_fork() {
    g_create_mutex.lock();
}
void after_fork_parent() {
    g_create_mutex.unlock();
}
void after_fork_child() {
    // The child has only the forking thread: the parent's workers are gone.
    // Start over with a new pool on first use.
    if (g_pool) {
        g_pool->next_abandoned = g_abandoned;
        g_abandoned = g_pool;
        g_pool = nullptr;
    }
    g_create_mutex.unlock();
}

Pool& pool() {
    static const bool registered = [] {
        pthread_atfork(before_fork, after_fork_parent, after_fork_child);
        return true;
    }();
    (void)registered;
    std::lock_guard<std::mutex> lock(g_create_mutex);
    if (!g_pool) {
        unsigned n = std::thread::hardware_concurrency();
        g_pool = new Pool(n > 1 ? n - 1 : 0);
    }
    return *g_pool;
}

}  // namespace

size_t parallelism() {
    return pool().workers() + 1;
}

void parallel_for(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0)
        return;
    Pool& p = pool();
    if (count == 1 || p.workers() == 0) {
        for (size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->count = count;
    p.submit(job);
    job->work();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == count; });
}

}  // namespace dorv::pdf::detail
