// A process-local recursive mutex with a timed wait (the trace terminal's
// lock).
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // True when the mutex was taken within timeout_ms.
  bool lock_for(uint32_t timeout_ms);
  void unlock();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
