// Internal: the process-wide worker pool that parses objects in parallel.
#pragma once

#include <cstddef>
#include <functional>

namespace dorv::pdf::detail {

// Runs task(i) for every i in [0, count), on the process-wide pool and on the
// calling thread, and returns when all have finished. The calling thread works
// on its own tasks instead of waiting for a free worker, so the call never
// deadlocks: it may be made from inside a task, from several threads at once,
// and in a child process after fork() (which gets a fresh pool). The pool is
// created on first use with one thread per processor (less the caller).
// Tasks must not throw.
void parallel_for(size_t count, const std::function<void(size_t)>& task);

// The number of threads a parallel_for may use (workers plus the caller).
size_t parallelism();

}  // namespace dorv::pdf::detail
