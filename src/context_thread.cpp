/*
 * Runs the context builder on a separate thread with a chosen stack size and hands its result, or
 * a fatal error, back to the waiting caller.
 */
#include "context_thread.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string>

#include "fatal.h"

namespace kiosk {
namespace {

// Lives on the caller's stack, which is sound because the caller joins the thread before leaving.
struct Job {
  const embed::EmbeddedFileTable* assets;
  const ContextBuilder* builder;
  std::optional<AppContext> result;
  std::string error;
};

void* build(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception leaving a thread's entry function would terminate the process, so it is turned
  // into text for the caller.
  try {
    job->result = (*job->builder)(*job->assets);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

AppContext build_context_on_own_thread(const embed::EmbeddedFileTable& assets,
                                       const ContextBuilder& builder, std::size_t stack_size) {
  Job job{&assets, &builder, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
  const bool created = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                       pthread_create(&thread, &attr, build, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) fatal("unable to create thread with 8MiB stack");
  // The join also makes the thread's writes visible, so `result` and `error` need no lock.
  pthread_join(thread, nullptr);
  if (!job.result) fatal("failed to create the generated context: " + job.error);
  return std::move(*job.result);
}

}  // namespace kiosk
