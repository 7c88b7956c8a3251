/*
 * Closes the descriptor when its owner is destroyed or takes over another one, with -1 standing
 * for none.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace coursehost {

// Owns one file descriptor; moving hands it over.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(-1); }

  int Get() const { return fd_; }

 private:
  // Leaves -1 behind, so the moved-from object closes nothing.
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    // 0 is a valid descriptor, so only negative values count as empty.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

  int fd_ = -1;
};

}  // namespace coursehost
