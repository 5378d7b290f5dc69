// A *.msg area: one message per file N.msg in a directory.
//
// Numbers: a new message takes a number above both the highest file and the
// tosser's high-water mark (1.msg's reply field), never one in use: it is
// written under a temporary name and linked to N.msg, which fails rather than
// replace a message the tosser wrote meanwhile (then N + 1 is tried). Files are
// named in lower case; 1.msg is the tosser's and never read as a message.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/jam_base.h"
#include "net/message_base.h"
#include "net/stored_message.h"

namespace plebix::net {

namespace {

constexpr std::uint64_t k_max_msg_number = 999'999'999;

std::optional<std::uint64_t> number_of(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 5 || length > 13 || std::strcmp(name + length - 4, ".msg") != 0) return std::nullopt;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i + 4 < length; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return n;
}

// Reads one file, a regular one of a sane size, without following a link.
int read_file(const std::string& path, std::size_t limit, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    error = EFBIG;
  } else {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
  }
  ::close(fd);
  return error;
}

int write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

class MsgArea final : public MessageBase {
 public:
  explicit MsgArea(std::string dir) : m_dir(std::move(dir)) {}

  ReadSummary read_after(std::uint64_t after, const MessageSink& sink) override {
    ReadSummary summary;
    std::vector<std::uint64_t> numbers;
    if (const int error = list(numbers); error != 0) {
      summary.sys_errno = error;
      return summary;
    }
    summary.highest = numbers.empty() ? 0 : numbers.back();
    if (summary.highest < after) after = 0;
    for (const std::uint64_t n : numbers) {
      if (n <= after || n < 2) continue;
      std::string bytes;
      const std::string path = m_dir + "/" + std::to_string(n) + ".msg";
      if (const int error = read_file(path, k_max_stored_message, bytes); error != 0) {
        // A file the tosser removed meanwhile is no news.
        if (error != ENOENT) summary.notes.push_back(std::to_string(n) + ".msg passed over: " + std::strerror(error));
        continue;
      }
      const auto stored = decode_stored_message(bytes);
      if (!stored) {
        summary.notes.push_back(std::to_string(n) + ".msg passed over: shorter than a message header");
        continue;
      }
      BaseMessage m;
      m.number = n;
      m.local = (stored->attribute & k_attr_local) != 0;
      m.text = stored->text;
      ++summary.messages;
      sink(m);
    }
    return summary;
  }

  int post(const PostedMessage& p) override {
    if (m_next == 0) {
      std::vector<std::uint64_t> numbers;
      if (const int error = list(numbers); error != 0) return error;
      std::uint64_t highest = numbers.empty() ? 1 : numbers.back();
      // The tosser's mark: numbers at or below it are never sent.
      std::string one;
      if (read_file(m_dir + "/1.msg", k_max_stored_message, one) == 0) {
        if (const auto mark = decode_stored_message(one)) highest = std::max<std::uint64_t>(highest, mark->reply_to);
      }
      m_next = std::max<std::uint64_t>(highest + 1, 2);
    }
    std::tm local{};
    ::localtime_r(&p.when, &local);
    StoredMessage m;
    m.from = p.message.from;
    m.to = p.message.to;
    m.subject = p.message.subject;
    m.date = fts_date(local);
    m.orig_node = p.from.node;
    m.orig_net = p.from.net;
    m.attribute = k_attr_local;
    m.text = p.message.text;
    const std::string bytes = encode_stored_message(m);

    std::string temp = m_dir + "/.plbnet-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = write_all(fd, bytes);
    if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    while (error == 0) {
      if (m_next > k_max_msg_number) {
        error = ENOSPC;
        break;
      }
      const std::string target = m_dir + "/" + std::to_string(m_next) + ".msg";
      if (::link(temp.c_str(), target.c_str()) == 0) {
        ++m_next;
        break;
      }
      if (errno != EEXIST) {
        error = errno;
        break;
      }
      ++m_next;  // the tosser took this number meanwhile
    }
    ::unlink(temp.c_str());
    return error;
  }

 private:
  int list(std::vector<std::uint64_t>& numbers) const {
    DIR* dir = ::opendir(m_dir.c_str());
    if (dir == nullptr) return errno;
    while (const dirent* e = ::readdir(dir)) {
      if (const auto n = number_of(e->d_name)) numbers.push_back(*n);
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return 0;
  }

  std::string m_dir;
  std::uint64_t m_next = 0;
};

}  // namespace

std::unique_ptr<MessageBase> open_message_base(const NetConfig& config) {
  if (config.area_format == AreaFormat::Jam) return open_jam_base(config.area_path);
  return std::make_unique<MsgArea>(config.area_path);
}

}  // namespace plebix::net
