#include "bridge/thread_pool.h"

#include <pthread.h>

#include <cstdio>

namespace kiosk::bridge {

ThreadPool::ThreadPool(std::string name, std::size_t threads) : name_(std::move(name)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(); });
    // Named threads make a stuck command easy to find in a debugger.
    pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
  }
}

ThreadPool::~ThreadPool() {
  std::deque<Job> never_started;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    never_started.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  for (auto& job : never_started)
    if (job.dropped) job.dropped();
}

bool ThreadPool::submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void ThreadPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The dispatcher wraps bodies so nothing escapes; this is the last guard
    // that keeps a worker thread (and with it the process) alive.
    try {
      job.run();
    } catch (...) {
      std::fprintf(stderr, "[bridge] a job of the %s pool ended with an exception\n",
                   name_.c_str());
    }
  }
}

}  // namespace kiosk::bridge
