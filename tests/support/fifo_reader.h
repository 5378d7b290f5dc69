// A reader at a FIFO, on a thread of its own: whatever programs write into the
// FIFO until the last of them closes it. Its open never blocks, so a writer that
// never comes (or replaced the FIFO) cannot hang the test: the reader gives up
// after `give_up`, a bound for a broken writer only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace plebix::test {

class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo,
                      std::chrono::milliseconds give_up = std::chrono::seconds(30))
      : m_thread([this, fifo, give_up] { read_all(fifo, give_up); }) {}
  ~FifoReader() {
    if (m_thread.joinable()) m_thread.join();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Waits until the writers have closed the FIFO (or the reader gave up) and
  // returns what they wrote.
  std::string take() {
    if (m_thread.joinable()) m_thread.join();
    return m_bytes;
  }
  bool ended_by_writer() {
    take();
    return m_eof;
  }

 private:
  void read_all(const std::filesystem::path& fifo, std::chrono::milliseconds give_up) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + give_up;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        m_bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // Before the first writer came, an empty FIFO reads as the end too: wait
      // for the writer's hang-up (which the system reports only once one came).
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if ((p.revents & POLLIN) == 0 && (p.revents & POLLHUP) != 0) {
        m_eof = true;
        break;
      }
    }
    ::close(fd);
  }

  std::string m_bytes;
  bool m_eof = false;
  std::thread m_thread;
};

}  // namespace plebix::test
