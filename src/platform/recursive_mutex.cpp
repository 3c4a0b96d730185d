// The recursive timed mutex over the standard library; the same code serves
// both targets (the Windows -posix toolchain provides std::recursive_timed_mutex).
#include <chrono>
#include <mutex>

#include "platform/mutex.h"

namespace platform {

struct RecursiveMutex::Impl {
  std::recursive_timed_mutex mutex;
};

RecursiveMutex::RecursiveMutex() : impl_(new Impl) {}
RecursiveMutex::~RecursiveMutex() = default;

bool RecursiveMutex::lock_for(uint32_t timeout_ms) {
  return impl_->mutex.try_lock_for(std::chrono::milliseconds(timeout_ms));
}

void RecursiveMutex::unlock() { impl_->mutex.unlock(); }

}  // namespace platform
