#pragma once
// A device that does not answer: a gate that holds every thread that reaches
// it (a probe opening the device, through ScriptedBlockIo::beforeOpen) until
// the test releases it, or until a guard time has passed, so that a test of
// a program that waits for the device fails instead of hanging. It counts
// the threads that came and when the first and the last came.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace zvtest {

class DeviceGate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DeviceGate(std::chrono::milliseconds guard = std::chrono::seconds(30)) : guard_(guard) {}
  ~DeviceGate() { Release(); }

  // Holds the calling thread while the gate is closed and the guard time has
  // not passed since the gate was made.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (arrivals_ == 0) first_ = now;
    last_ = now;
    ++arrivals_;
    ++waiting_;
    passed_.wait_until(lock, made_ + guard_, [&] { return released_; });
    --waiting_;
    passed_.notify_all();
  }
  // Opens the gate for good.
  void Release() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = true;
    passed_.notify_all();
    // A held thread leaves before the gate goes.
    passed_.wait(lock, [&] { return waiting_ == 0; });
  }
  // The gate is closed and has held the device since it was made (the
  // guard time has not run out).
  bool Holding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !released_ && Clock::now() < made_ + guard_;
  }
  int Arrivals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  Clock::time_point FirstArrival() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }
  Clock::time_point LastArrival() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  const Clock::time_point made_ = Clock::now();
  const std::chrono::milliseconds guard_;
  mutable std::mutex mutex_;
  std::condition_variable passed_;
  bool released_ = false;
  int arrivals_ = 0;
  int waiting_ = 0;
  Clock::time_point first_{};
  Clock::time_point last_{};
};

}  // namespace zvtest
