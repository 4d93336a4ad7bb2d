#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiosk::bridge {

// A fixed set of threads taking jobs in order. The destructor lets every
// running job finish; jobs that never started get their `dropped` callback.
class ThreadPool {
 public:
  struct Job {
    std::function<void()> run;
    std::function<void()> dropped;  // may be empty
  };

  ThreadPool(std::string name, std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False when the pool is stopping; the job is then not taken.
  bool submit(Job job);

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kiosk::bridge
