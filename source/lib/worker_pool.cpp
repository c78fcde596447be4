#include "lib/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "lib/types.h"

namespace
{
	const size_t MAX_THREADS = 8;

	// Set in a forked child: the workers it seems to have are its parent's.
	std::atomic<bool> g_Forked{ false };

	void MarkForked()
	{
		g_Forked = true;
	}

	class Pool
	{
	public:
		void Run(size_t count, const std::function<void(size_t)>& job)
		{
			// Also keeps the count of workers wanted below from wrapping.
			if (count == 0)
				return;
			if (g_Forked.load(std::memory_order_relaxed))
			{
				for (size_t n = 0; n < count; ++n)
					job(n);
				return;
			}
			std::unique_lock<std::mutex> busy(m_Busy, std::try_to_lock);
			const size_t workers = std::min(count, Threads()) - 1;
			if (!busy.owns_lock() || workers == 0)
			{
				for (size_t n = 0; n < count; ++n)
					job(n);
				return;
			}
			if (m_Workers.empty())
			{
				static const int registered = pthread_atfork(nullptr, nullptr, MarkForked);
				(void)registered;
			}
			// A new worker waits for the next call, not the last one.
			while (m_Workers.size() < workers)
				m_Workers.emplace_back([this, id = m_Workers.size(), seen = m_Generation] { Work(id, seen); });

			{
				std::lock_guard<std::mutex> lock(m_Mutex);
				m_Job = &job;
				m_Count = count;
				m_Next = 0;
				m_Active = workers;
				m_Pending = workers;
				++m_Generation;
			}
			m_Wake.notify_all();
			Take(job, count);
			std::unique_lock<std::mutex> lock(m_Mutex);
			m_Done.wait(lock, [this] { return m_Pending == 0; });
			m_Job = nullptr;
		}

		size_t Threads() const
		{
			const size_t set = m_Threads.load();
			if (set)
				return set;
			// Asked once: the system answers by reading a file, and every
			// ParallelFor would ask again.
			static const size_t cores = std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), MAX_THREADS));
			return cores;
		}

		std::atomic<size_t> m_Threads{ 0 };

	private:
		void Take(const std::function<void(size_t)>& job, size_t count)
		{
			for (size_t n = m_Next.fetch_add(1); n < count; n = m_Next.fetch_add(1))
				job(n);
		}

		void Work(size_t id, u64 seen)
		{
			std::unique_lock<std::mutex> lock(m_Mutex);
			for (;;)
			{
				m_Wake.wait(lock, [&] { return m_Generation != seen; });
				seen = m_Generation;
				// Workers beyond the ones this call wants sit it out.
				if (id >= m_Active)
					continue;
				const std::function<void(size_t)>* job = m_Job;
				const size_t count = m_Count;
				lock.unlock();
				Take(*job, count);
				lock.lock();
				if (--m_Pending == 0)
					m_Done.notify_one();
			}
		}

		std::mutex m_Busy;
		std::mutex m_Mutex;
		std::condition_variable m_Wake, m_Done;
		std::vector<std::thread> m_Workers;
		const std::function<void(size_t)>* m_Job = nullptr;
		size_t m_Count = 0;
		std::atomic<size_t> m_Next{ 0 };
		size_t m_Active = 0, m_Pending = 0;
		u64 m_Generation = 0;
	};

	// Never destroyed: the workers wait for work until the process ends
	// (joining them at exit would add nothing), and a forked child could not
	// even destroy the pool's condition variables, which its parent's
	// threads were waiting on.
	Pool& ThePool()
	{
		static Pool* pool = new Pool;
		return *pool;
	}
}

void WorkerPool::ParallelFor(size_t count, const std::function<void(size_t)>& job)
{
	ThePool().Run(count, job);
}

size_t WorkerPool::GetThreads()
{
	return ThePool().Threads();
}

void WorkerPool::SetThreads(size_t threads)
{
	ThePool().m_Threads = std::min(threads, MAX_THREADS);
}
