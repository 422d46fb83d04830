// A few worker threads that run queued jobs off the caller's thread. The queue holds a bounded
// number of jobs, so a burst of work starts no more threads and holds no unbounded memory; the
// threads start with the first job. Destroying the pool drops the queued jobs and waits for the
// running ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brovi {

class Workers {
 public:
  Workers(size_t threads, size_t queueCap) : threads_(threads), cap_(queueCap) {}
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  // Queues a job; false (and the job is dropped) when the queue is full.
  bool post(std::function<void()> job);

 private:
  void run();
  size_t threads_, cap_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace brovi
