// A library to preload into kerno-batch that lets it run only KERNO_THREAD_LIMIT threads at a
// time besides its first: a pthread_create beyond those fails with EAGAIN, as it does under a
// limit on the number of processes (a container's pids limit, ulimit -u). A thread that has
// ended makes room for another. Without the variable every thread starts.

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> running{0};

struct Start {
  void* (*start)(void*);
  void* arg;
};

// Runs the thread's own start routine, then makes room for another thread.
void* Counted(void* start) {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  void* const result = s.start(s.arg);
  running.fetch_sub(1);
  return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Create = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static auto* const next = reinterpret_cast<Create*>(dlsym(RTLD_NEXT, "pthread_create"));
  static const char* const limit = std::getenv("KERNO_THREAD_LIMIT");
  if (limit == nullptr) return next(thread, attr, start, arg);
  if (running.fetch_add(1) >= std::strtol(limit, nullptr, 10)) {
    running.fetch_sub(1);
    return EAGAIN;
  }
  Start* const counted = new (std::nothrow) Start{start, arg};
  const int error = counted == nullptr ? EAGAIN : next(thread, attr, Counted, counted);
  if (error != 0) {
    delete counted;
    running.fetch_sub(1);
  }
  return error;
}
