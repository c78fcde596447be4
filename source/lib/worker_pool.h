#ifndef INCLUDED_WORKERPOOL
#define INCLUDED_WORKERPOOL

// Worker threads for work that splits into independent jobs (the path
// searches of a simulation turn, the examination of a large folder's
// entries).
//
// ParallelFor calls job(n) once for every n < count, on the workers and on
// the calling thread, and returns when every job has returned. The jobs may
// only read what the caller leaves alone until then and write their own
// results: the order in which they run is not fixed, so whatever the caller
// does with the results happens afterwards, on the calling thread, in an
// order of its own (ticket order for the path searches). Jobs must not
// throw, log or profile (the logger and profiler are the main thread's).
//
// One ParallelFor runs at a time; a call made while another runs (from
// another thread, or from within a job) runs its jobs itself, one by one,
// as does every call in a child process forked after the workers started
// (a child has none of its parent's threads).

#include <cstddef>
#include <functional>

namespace WorkerPool
{
	void ParallelFor(size_t count, const std::function<void(size_t)>& job);

	// The number of threads (the caller's included) that ParallelFor uses:
	// by default one per core, at most 8. SetThreads(1) makes it run every
	// job on the calling thread (for comparing the two in tests and
	// benchmarks); 0 restores the default.
	size_t GetThreads();
	void SetThreads(size_t threads);
}

#endif // INCLUDED_WORKERPOOL
