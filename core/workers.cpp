/*
 * Runs posted jobs on a pool of threads that grows as jobs arrive. post appends under the mutex,
 * starts one more thread while the pool is below its size, and wakes one waiter. Each thread pops
 * and runs jobs until the destructor sets stop_ and joins them.
 */
#include "core/workers.h"

namespace brovi {

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  for (auto& t : pool_) t.join();
}

bool Workers::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stop_ || queue_.size() >= cap_) return false;
    queue_.push_back(std::move(job));
    if (pool_.size() < threads_) pool_.emplace_back([this] { run(); });
  }
  cv_.notify_one();
  return true;
}

void Workers::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [this] { return stop_ || !queue_.empty(); });
      // Stop is checked before the queue, so a woken thread returns even when jobs remain.
      if (stop_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace brovi
