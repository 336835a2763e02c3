// A shared mutex that lets a waiting writer in before readers that come after it. The robots'
// threads read the world one after another without pause, so that with the usual preference
// for readers the one that moves the world could wait for ever.
#pragma once

#include <pthread.h>

namespace sim::world {

class WriterFirstMutex {
 public:
  WriterFirstMutex() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
  }
  ~WriterFirstMutex() { pthread_rwlock_destroy(&lock_); }
  WriterFirstMutex(const WriterFirstMutex &) = delete;
  WriterFirstMutex &operator=(const WriterFirstMutex &) = delete;

  // For std::unique_lock and std::shared_lock. A reader must not take it again while it holds
  // it: a writer that waits meanwhile would keep both waiting.
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

}  // namespace sim::world
