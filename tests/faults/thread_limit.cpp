// A library to preload into kerno-batch that lets it start only KERNO_THREAD_LIMIT threads
// besides its first: every pthread_create after those fails with EAGAIN, as it does under a
// limit on the number of processes (a container's pids limit, ulimit -u). Without the
// variable every thread starts.

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Create = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static auto* const next = reinterpret_cast<Create*>(dlsym(RTLD_NEXT, "pthread_create"));
  static const char* const limit = std::getenv("KERNO_THREAD_LIMIT");
  static std::atomic<long> started{0};
  if (limit != nullptr && started.fetch_add(1) >= std::strtol(limit, nullptr, 10)) return EAGAIN;
  return next(thread, attr, start, arg);
}
