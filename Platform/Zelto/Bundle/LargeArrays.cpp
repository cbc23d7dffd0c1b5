/*
 * Implements the large-array helpers declared in LargeArrays.h. ParallelFor cuts [0, count) into
 * fixed blocks and hands them to one of two lazily grown worker pools, the shared one or the
 * background one at lower priority, and collects one exception slot per block. Two thread-local
 * flags carry state between calls: t_Background picks the pool, and WorkerPool::t_InJob makes a
 * ParallelFor nested inside a job run on its caller. Cell arrays are built over consecutive point
 * ids, with the connectivity filled in parallel. PageBuffer maps and unmaps anonymous pages
 * itself, ReadAt reads a file range as parallel pread slices, and WriteAt loops pwrite on one
 * thread.
 */
#include "LargeArrays.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <exception>
#include <limits>
#include <numeric>
#include <type_traits>

namespace Zelto
{
  namespace Tractogram
  {
    namespace
    {
      // Set by SetThreadLimit and read once per ParallelFor; 0 means no limit beyond the hardware
      // threads. It is atomic because any thread may set it.
      std::atomic<int> threadLimit{0};

      // Whether the calling thread's work is background work (BackgroundWork).
      thread_local bool t_Background = false;

      // Lowers the calling thread (not the process: on Linux the priority is the thread's) to
      // the background's priority, when it runs above it.
      void LowerCallingThread()
      {
        const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
        // getpriority can legitimately return -1, so only a cleared errno tells success from
        // failure.
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, thread);
        // A smaller nice value means a higher priority. A thread already at nice 10 or above is
        // left alone, so this only ever lowers the priority.
        if (errno == 0 && now < BackgroundWork::Niceness)
          ::setpriority(PRIO_PROCESS, thread, BackgroundWork::Niceness);
      }

      int HardwareThreads()
      {
        // hardware_concurrency may report 0 when it is unknown, hence the floor of 1; the value is
        // computed once and cached.
        static const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        return threads;
      }

      // Threads that wait on a condition variable between jobs (threads that spin while they
      // wait take the cores from the threads that have work when the machine is busy). One job at
      // a time: a call while a job runs, or from inside a job, is refused and runs on its caller.
      class WorkerPool
      {
      public:
        // The workers every thread shares, and those of background work, at its priority.
        static WorkerPool &Instance()
        {
          // never destroyed: its threads wait on its members until the process ends
          static WorkerPool *pool = new WorkerPool(false);
          return *pool;
        }
        static WorkerPool &Background()
        {
          // The workers of this pool lower their own priority when they start (WorkerLoop), so its
          // threads never run at the shared workers' priority.
          static WorkerPool *pool = new WorkerPool(true);
          return *pool;
        }

        // Runs job(0) to job(blocks - 1) on the caller plus threads - 1 workers and returns true
        // once every block is done. It returns false without running anything when the caller is
        // inside a job or another Run holds the pool; the caller then runs the blocks itself.
        bool Run(std::int64_t blocks, int threads, const std::function<void(std::int64_t)> &job)
        {
          // Inside a job, on a worker or on a caller between its own blocks, waiting for the pool
          // would mean waiting on itself.
          if (t_InJob)
            return false;
          // try_to_lock refuses instead of queueing, so a second thread's ParallelFor goes on
          // serially rather than waiting for the first job.
          std::unique_lock<std::mutex> running(m_RunMutex, std::try_to_lock);
          if (!running.owns_lock())
            return false;
          // Workers are only added, never removed: a pool grown for 8 threads keeps 7 workers when
          // a later job asks for 4, and the extra ones skip that job through m_Helpers.
          while (static_cast<int>(m_Workers.size()) < threads - 1)
            m_Workers.emplace_back([this] { WorkerLoop(); });
          {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Job = &job;
            m_Blocks = blocks;
            m_Next = 0;
            m_Helpers = threads - 1;
            // A new generation wakes each waiting worker once for this job; m_Helpers caps how
            // many of them join at threads - 1.
            ++m_Generation;
          }
          m_Wake.notify_all();
          // Set while the caller works, so a ParallelFor inside its blocks runs serially instead
          // of re-entering Run.
          t_InJob = true;
          Work(job, blocks);
          t_InJob = false;
          std::unique_lock<std::mutex> lock(m_Mutex);
          // The caller's Work returns once no block is left to claim, but workers may still be
          // running theirs. m_Active reaches 0 only when every worker that joined is done.
          m_Finished.wait(lock, [this] { return m_Active == 0; });
          // A worker that wakes only now finds no helper slot and goes back to waiting, so it
          // never touches the job pointer after Run returns.
          m_Helpers = 0;
          m_Job = nullptr;
          return true;
        }

      private:
        explicit WorkerPool(bool background) : m_Background(background) {}

        // Each thread claims the next block from the shared atomic counter until the counter
        // passes blocks, so every block runs exactly once, whichever thread takes it.
        void Work(const std::function<void(std::int64_t)> &job, std::int64_t blocks)
        {
          for (std::int64_t block = m_Next++; block < blocks; block = m_Next++)
            job(block);
        }

        void WorkerLoop()
        {
          if (m_Background)
            LowerCallingThread();
          // Workers stay marked as in a job for their whole life, so any ParallelFor called from
          // inside a block runs on that worker.
          t_InJob = true;
          // Because seen starts at 0, a worker created after earlier jobs wakes at once. If its
          // job is not posted yet, it finds m_Helpers at 0 and waits for the next generation.
          std::uint64_t seen = 0;
          std::unique_lock<std::mutex> lock(m_Mutex);
          while (true)
          {
            m_Wake.wait(lock, [&] { return m_Generation != seen; });
            seen = m_Generation;
            // Helper slots are taken first come. A worker arriving after they are gone, or after
            // Run has reset them, skips this job.
            if (m_Helpers == 0)
              continue;
            --m_Helpers;
            ++m_Active;
            // The job and the block count are copied under the lock because Run clears m_Job once
            // m_Active falls to 0.
            const std::function<void(std::int64_t)> *job = m_Job;
            const std::int64_t blocks = m_Blocks;
            // Blocks run without the lock, so the workers and the caller make progress at the same
            // time.
            lock.unlock();
            Work(*job, blocks);
            lock.lock();
            if (--m_Active == 0)
              m_Finished.notify_all();
          }
        }

        static thread_local bool t_InJob;
        const bool m_Background;
        std::mutex m_RunMutex;
        std::vector<std::thread> m_Workers;
        std::mutex m_Mutex;
        std::condition_variable m_Wake;
        std::condition_variable m_Finished;
        const std::function<void(std::int64_t)> *m_Job = nullptr;
        std::int64_t m_Blocks = 0;
        // Atomic because the caller and the workers claim blocks from it concurrently, without
        // m_Mutex.
        std::atomic<std::int64_t> m_Next{0};
        // Helper slots still open for the current job; taken under m_Mutex.
        int m_Helpers = 0;
        // The number of workers currently running blocks of the job; Run waits for it to reach 0.
        int m_Active = 0;
        std::uint64_t m_Generation = 0;
      };

      thread_local bool WorkerPool::t_InJob = false;

      template <class TArray>
      void SetConsecutiveCellsOf(vtkCellArray *cells, TArray *offsets)
      {
        using Value = typename TArray::ValueType;
        // An offsets array of n + 1 values describes n cells; an empty array is treated as zero
        // cells.
        const vtkIdType count = std::max<vtkIdType>(offsets->GetNumberOfValues() - 1, 0);
        // The last offset is the total point count: offsets {0, 3, 5} give 2 cells over 5 points,
        // the second cell holding points 3 and 4.
        const vtkIdType points = count > 0 ? static_cast<vtkIdType>(offsets->GetValue(count)) : 0;
        // Frees the memory reserved beyond the values used. For an empty array it creates the
        // single value that zero cells need, which is then set to 0.
        Shrink(offsets, count + 1);
        if (count == 0)
          offsets->SetValue(0, 0);
        auto connectivity = vtkSmartPointer<TArray>::New();
        connectivity->SetNumberOfValues(points);
        AdviseHugePages(connectivity);
        Value *ids = connectivity->GetPointer(0);
        // The connectivity is the identity map 0 to points - 1, filled in blocks of 2^18 ids on
        // every core; each block writes only its own range.
        ParallelFor(points, 1 << 18,
                    [ids](std::int64_t begin, std::int64_t end)
                    { std::iota(ids + begin, ids + end, static_cast<Value>(begin)); });
        cells->SetData(offsets, connectivity);
      }
    } // namespace

    void AdviseHugePages(void *data, std::size_t bytes)
    {
      // 2 MiB, the huge page size used for alignment here.
      constexpr std::uintptr_t huge = 2u << 20;
      // Buffers under 8 MiB are skipped, because too few whole huge pages fit in them.
      if (!data || bytes < 4 * huge)
        return;
      const auto begin = reinterpret_cast<std::uintptr_t>(data);
      // madvise needs aligned bounds, so only the whole 2 MiB pages inside the buffer are advised:
      // a buffer from 1 MiB to 11 MiB advises 2 MiB to 10 MiB. A refusal is not reported.
      const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
      const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
      if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }

    void AdviseHugePages(vtkDataArray *array)
    {
      if (!array)
        return;
      // The size in bytes is the value count times the bytes per value.
      AdviseHugePages(array->GetVoidPointer(0),
                      static_cast<std::size_t>(array->GetDataSize()) * static_cast<std::size_t>(array->GetDataTypeSize()));
    }

    // A negative limit is stored as 0, which means no limit.
    void SetThreadLimit(int threads) { threadLimit = std::max(threads, 0); }

    // The previous flag is kept so that nested BackgroundWork scopes each restore it in turn.
    BackgroundWork::BackgroundWork() : m_WasBackground(t_Background)
    {
      LowerCallingThread();
      t_Background = true;
    }

    BackgroundWork::~BackgroundWork() { t_Background = m_WasBackground; }

    void ParallelFor(std::int64_t count, std::int64_t grain,
                     const std::function<void(std::int64_t begin, std::int64_t end)> &work)
    {
      if (count <= 0)
        return;
      grain = std::max<std::int64_t>(grain, 1);
      // Ceiling of count / grain: count 10 with grain 4 gives the blocks [0, 4), [4, 8) and [8,
      // 10).
      const std::int64_t blocks = (count - 1) / grain + 1;
      // One slot per block, written only by that block, so no lock is needed. The exception
      // rethrown is that of the lowest failing block, whatever the thread timing.
      std::vector<std::exception_ptr> errors(static_cast<std::size_t>(blocks));
      const std::function<void(std::int64_t)> job = [&](std::int64_t block)
      {
        try
        {
          // The last block is cut off at count.
          work(block * grain, std::min(count, (block + 1) * grain));
        }
        catch (...)
        {
          errors[static_cast<std::size_t>(block)] = std::current_exception();
        }
      };
      // the same blocks on any number of threads, so that results combined block by block agree
      const int limit = threadLimit;
      // Read once, so one call uses one thread count even if SetThreadLimit runs at the same time.
      const int threads = limit > 0 ? std::min(limit, HardwareThreads()) : HardwareThreads();
      WorkerPool &pool = t_Background ? WorkerPool::Background() : WorkerPool::Instance();
      // Runs serially when there is one block or one thread, or when the pool refuses (a nested
      // call, or another job running). The blocks are the same either way.
      if (blocks == 1 || threads <= 1 || !pool.Run(blocks, threads, job))
        for (std::int64_t block = 0; block < blocks; ++block)
          job(block);
      // Runs only after every block has run, so a failing block does not stop the others.
      for (const std::exception_ptr &error : errors)
        if (error)
          std::rethrow_exception(error);
    }

    vtkSmartPointer<vtkDataArray> NewIdArray(std::int64_t maxId)
    {
      if (maxId <= std::numeric_limits<vtkTypeInt32>::max())
        return vtkSmartPointer<vtkTypeInt32Array>::New();
      return vtkSmartPointer<vtkTypeInt64Array>::New();
    }

    IdWriter::IdWriter(vtkDataArray *ids)
    {
      // Only the raw pointer of the matching width is kept, so each write is a plain store with no
      // VTK call.
      if (auto *ids32 = vtkTypeInt32Array::SafeDownCast(ids))
        m_Ids32 = ids32->GetPointer(0);
      else
        m_Ids64 = vtkTypeInt64Array::SafeDownCast(ids)->GetPointer(0);
    }

    void Shrink(vtkDataArray *array, vtkIdType tuples)
    {
      array->SetNumberOfTuples(tuples);
      // realloc: large blocks are remapped in place, small ones copied
      array->Squeeze();
    }

    void SetConsecutiveCells(vtkCellArray *cells, vtkDataArray *offsets)
    {
      if (auto *offsets32 = vtkTypeInt32Array::SafeDownCast(offsets))
        SetConsecutiveCellsOf(cells, offsets32);
      else
        SetConsecutiveCellsOf(cells, vtkTypeInt64Array::SafeDownCast(offsets));
    }

    vtkSmartPointer<vtkCellArray> ConsecutiveCells(vtkDataArray *offsets)
    {
      auto cells = vtkSmartPointer<vtkCellArray>::New();
      SetConsecutiveCells(cells, offsets);
      return cells;
    }

    vtkSmartPointer<vtkPolyData> ContiguousPolyLines(vtkDataArray *coordinates, vtkDataArray *offsets)
    {
      auto points = vtkSmartPointer<vtkPoints>::New();
      // The points use the coordinates array itself as their data.
      points->SetData(coordinates);
      auto polyData = vtkSmartPointer<vtkPolyData>::New();
      polyData->SetPoints(points);
      polyData->SetLines(ConsecutiveCells(offsets));
      return polyData;
    }

    vtkMTimeType CellsTime(vtkCellArray *cells)
    {
      if (!cells)
        return 0;
      // The cell array and its two arrays can each change on their own, so the latest of the three
      // times is returned.
      vtkMTimeType time = cells->GetMTime();
      if (vtkDataArray *offsets = cells->GetOffsetsArray())
        time = std::max(time, offsets->GetMTime());
      if (vtkDataArray *connectivity = cells->GetConnectivityArray())
        time = std::max(time, connectivity->GetMTime());
      return time;
    }

    CellIds GetCellIds(vtkCellArray *cells)
    {
      CellIds ids;
      // With no cells every pointer stays null, so CellIds::Visit calls nothing.
      if (!cells || cells->GetNumberOfCells() == 0)
        return ids;
      ids.cells = cells->GetNumberOfCells();
      // A vtkCellArray keeps its offsets and connectivity in one width, so one pair of pointers
      // suffices.
      if (cells->IsStorage64Bit())
      {
        ids.offsets64 = cells->GetOffsetsArray64()->GetPointer(0);
        ids.connectivity64 = cells->GetConnectivityArray64()->GetPointer(0);
      }
      else
      {
        ids.offsets32 = cells->GetOffsetsArray32()->GetPointer(0);
        ids.connectivity32 = cells->GetConnectivityArray32()->GetPointer(0);
      }
      return ids;
    }

    PageBuffer::PageBuffer(std::size_t bytes) { resize(bytes); }

    PageBuffer::~PageBuffer()
    {
      if (m_Data)
        munmap(m_Data, m_Size);
    }

    void PageBuffer::resize(std::size_t bytes)
    {
      char *data = nullptr;
      if (bytes > 0)
      {
        // The mapping gives fresh anonymous pages, zero-filled and backed only once they are
        // touched, private to this process.
        void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure the old buffer stays as it was.
        if (pages == MAP_FAILED)
          throw std::bad_alloc();
        data = static_cast<char *>(pages);
        if (m_Data)
          std::memcpy(data, m_Data, std::min(bytes, m_Size));
      }
      // The old pages go straight back to the system, not to the allocator. resize(0) leaves a
      // null pointer and size 0.
      if (m_Data)
        munmap(m_Data, m_Size);
      m_Data = data;
      m_Size = bytes;
    }

    bool ReadAt(int file, void *buffer, std::size_t bytes, std::uint64_t offset)
    {
      // ParallelFor reads 1 MiB slices of the range at the same time, each slice with its own
      // pread calls.
      constexpr std::int64_t slice = 1 << 20;
      std::atomic<bool> ok{true};
      char *out = static_cast<char *>(buffer);
      ParallelFor(static_cast<std::int64_t>(bytes), slice,
                  [&](std::int64_t begin, std::int64_t end)
                  {
                    // Loops on short reads. ok is shared, so every slice stops once any slice
                    // fails.
                    while (begin < end && ok)
                    {
                      const ssize_t got = ::pread(file, out + begin, static_cast<std::size_t>(end - begin),
                                                  static_cast<off_t>(offset + static_cast<std::uint64_t>(begin)));
                      // A read interrupted by a signal is retried.
                      if (got < 0 && errno == EINTR)
                        continue;
                      // A result of 0 means the file ended before the range did. Either that or an
                      // error fails the whole read.
                      if (got <= 0)
                        ok = false;
                      else
                        begin += got;
                    }
                  });
      // A request for zero bytes reads nothing and returns true.
      return ok;
    }

    bool WriteAt(int file, const void *data, std::size_t bytes, std::uint64_t offset)
    {
      const char *in = static_cast<const char *>(data);
      while (bytes > 0)
      {
        // pwrite may write fewer bytes than asked, so the rest is written again at the advanced
        // offset.
        const ssize_t put = ::pwrite(file, in, bytes, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
          continue;
        if (put <= 0)
          return false;
        in += put;
        bytes -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
      }
      return true;
    }

    PointCoordinates::PointCoordinates(vtkPoints *points) : m_Points(points)
    {
      // Non-float storage leaves m_Floats null, so every lookup then goes through GetSlow.
      auto *floats = points ? vtkFloatArray::FastDownCast(points->GetData()) : nullptr;
      if (floats)
        m_Floats = floats->GetPointer(0);
    }

    void PointCoordinates::GetSlow(vtkIdType id, double p[3]) const { m_Points->GetPoint(id, p); }
  } // namespace Tractogram
} // namespace Zelto
