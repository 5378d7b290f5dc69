#include "door/polls/shared_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "door/kit/os/directory_access.h"

// glibc names the thread of a SIGEV_THREAD_ID timer only in its own field.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace plebix {

namespace {

// record_size x index as a file offset; nullopt when it does not fit in off_t.
std::optional<off_t> record_offset(std::size_t index, std::size_t record_size) {
  constexpr auto k_max = static_cast<std::size_t>(std::numeric_limits<off_t>::max());
  if (record_size == 0 || index > (k_max - record_size) / record_size) return std::nullopt;
  return static_cast<off_t>(index * record_size);
}

// pread until the span is full, the file ends or an error; the bytes read.
std::size_t read_some(int fd, off_t at, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool read_all(int fd, off_t at, std::span<std::uint8_t> bytes) {
  return read_some(fd, at, bytes) == bytes.size();
}

bool write_all(int fd, off_t at, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file's data (and its length) on the disk.
bool sync_data(int fd) {
  for (;;) {
    if (::fdatasync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// A file just made is on the disk only once its directory's entry is: without
// this a power cut could take the whole file, records synced into it and all.
void sync_directory_of(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

int open_retrying(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A descriptor closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
  void reset() {
    // Not retried on EINTR: on Linux the descriptor is gone either way. Closing the
    // last descriptor of the open file releases its lock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// ---- locks ----

enum class LockResult { Locked, Busy, Failed };

// An open-file-description lock, not a classic POSIX record lock: a POSIX lock
// belongs to the process, so it would never refuse a second open in the same
// process, and closing any descriptor of the file would silently drop it.
//
// A descriptor open for reading only can take the shared form alone, which still
// conflicts with every exclusive lock.
struct flock whole_file(SharedMode mode) {
  struct flock fl {};
  fl.l_type = mode == SharedMode::ReadOnly ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however far it grows
  fl.l_pid = 0;
  return fl;
}

LockResult try_lock(int fd, SharedMode mode) {
  struct flock fl = whole_file(mode);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::Locked;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? LockResult::Busy : LockResult::Failed;
  }
}

// The signal of the timer that ends a wait on a lock. Its handler does nothing:
// installed without SA_RESTART, its arrival alone makes the waiting fcntl return
// with EINTR.
int wait_signal() { return SIGRTMIN; }

extern "C" void on_wait_timer(int) {}

void install_wait_signal() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = on_wait_timer;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return ::sigaction(wait_signal(), &action, nullptr) == 0;
  }();
  (void)installed;
}

timespec as_timespec(kit::Ms ms) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ms.count() / 1000);
  t.tv_nsec = static_cast<long>((ms.count() % 1000) * 1'000'000);
  return t;
}

enum class WaitResult { Granted, Ended, Failed };

// Waits for the lock on `fd` for at most `limit`: a blocking lock, which the
// system grants the moment the holder lets go, ended by a timer. A signal from
// elsewhere (the host's SIGTERM, SIGHUP) ends it early, as the timer does.
WaitResult wait_on_lock(int fd, SharedMode mode, kit::Ms limit, kit::Clock& clock) {
  if (!clock.is_real()) {
    // A test's clock: time passes when the clock says so, then one more attempt.
    clock.sleep_for(limit);
    switch (try_lock(fd, mode)) {
      case LockResult::Locked:
        return WaitResult::Granted;
      case LockResult::Busy:
        return WaitResult::Ended;
      case LockResult::Failed:
        break;
    }
    return WaitResult::Failed;
  }
  install_wait_signal();
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;  // this thread: it is the one in fcntl
  event.sigev_signo = wait_signal();
  event.sigev_notify_thread_id = ::gettid();
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    // No timer to end a blocking wait: a short pause and one more attempt.
    const kit::Ms pause = std::min(limit, kit::Ms(5));
    clock.sleep_for(pause);
    const LockResult r = try_lock(fd, mode);
    return r == LockResult::Locked ? WaitResult::Granted
           : r == LockResult::Busy ? WaitResult::Ended
                                   : WaitResult::Failed;
  }
  sigset_t wanted;
  sigset_t previous;
  sigemptyset(&wanted);
  sigaddset(&wanted, wait_signal());
  ::pthread_sigmask(SIG_UNBLOCK, &wanted, &previous);
  // Repeating after the first expiry: should the first one come just before the
  // fcntl below starts to wait, the next one ends the wait.
  itimerspec when{};
  when.it_value = as_timespec(std::max(limit, kit::Ms(1)));
  when.it_interval = as_timespec(kit::Ms(10));
  ::timer_settime(timer, 0, &when, nullptr);
  struct flock fl = whole_file(mode);
  const int r = ::fcntl(fd, F_OFD_SETLKW, &fl);
  const int error = errno;
  ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (r == 0) return WaitResult::Granted;
  errno = error;
  return error == EINTR ? WaitResult::Ended : WaitResult::Failed;
}

// ---- what an open file is ----

// What an open needs to know of its file, from one call.
struct FileFacts {
  mode_t mode = 0;
  std::uint64_t links = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  uid_t owner = 0;
};

// statx, asked for these fields only: on Linux much cheaper than fstat, which
// also makes the write after it dearer. fstat where statx is missing.
bool facts_of(int dirfd, const char* path, int flags, FileFacts& facts) {
  struct statx sx {};
  if (::statx(dirfd, path, flags, STATX_TYPE | STATX_NLINK | STATX_SIZE | STATX_INO | STATX_UID, &sx) ==
      0) {
    facts.mode = sx.stx_mode;
    facts.links = sx.stx_nlink;
    facts.size = sx.stx_size;
    facts.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    facts.inode = sx.stx_ino;
    facts.owner = sx.stx_uid;
    return true;
  }
  if (errno != ENOSYS) return false;
  struct stat st {};
  if (::fstatat(dirfd, path, &st, flags) != 0) return false;
  facts.mode = st.st_mode;
  facts.links = st.st_nlink;
  facts.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  facts.owner = st.st_uid;
  return true;
}

bool facts_of(int fd, FileFacts& facts) { return facts_of(fd, "", AT_EMPTY_PATH, facts); }

// ---- opening ----

bool is_symlink(const char* name) {
  struct stat st {};
  return ::lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

bool others_may_write_directory_of(const char* name) {
  return kit::check_directory_of(name).access != kit::DirectoryAccess::Own;
}

// Opens `name` with `flags`; for "a+b" a missing file is created, only as a new
// file of its own name (O_EXCL never follows a symbolic link: a link to nowhere
// would otherwise make the door create its file wherever the link points,
// outside the door's directory). `created` tells whether this open made it.
int open_or_create(const char* name, int flags, SharedMode mode, bool& created) {
  int fd = open_retrying(name, flags);
  if (fd < 0 && errno == ENOENT && mode == SharedMode::ReadAppend) {
    fd = open_retrying(name, flags | O_CREAT | O_EXCL);
    if (fd >= 0) {
      created = true;
    } else if (errno == EEXIST) {
      // Another node created it meanwhile, or the name is a link to nowhere.
      fd = open_retrying(name, flags);
      if (fd < 0 && errno == ENOENT) errno = ELOOP;
    }
  }
  return fd;
}

// How an open of a poll file went: the descriptor, or the errno of the failure
// and whether it was a link refused.
struct PollOpen {
  Descriptor fd;
  int error = 0;
  bool link = false;
};

PollOpen failed_open(int error, bool link = false) { return {Descriptor(), error, link}; }

// Opens a poll file for reading and writing (reading only for "rb").
//
// The name is opened as a file of its own first (O_NOFOLLOW). Only when it is a
// link is the directory looked at: a link the sysop made to an existing file
// opens as that file, unless other users may write the directory, where no link
// is followed. A dangling link fails with ELOOP, and so the operation's
// "Unable to ..." message. No O_APPEND for "a+b": Linux's pwrite ignores its
// offset on an O_APPEND descriptor, and appends must land on the last record
// boundary, not at the raw end of the file. O_NONBLOCK keeps a FIFO of that name
// from blocking.
PollOpen open_poll_name(const char* name, SharedMode mode) {
  const int flags =
      (mode == SharedMode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool created = false;
  int fd = open_or_create(name, flags | O_NOFOLLOW, mode, created);
  if (fd < 0 && errno == ELOOP) {
    if (others_may_write_directory_of(name)) return failed_open(ELOOP, is_symlink(name));
    fd = open_or_create(name, flags, mode, created);
  }
  if (fd < 0) return failed_open(errno);
  if (created) sync_directory_of(name);
  return {Descriptor(fd), 0, false};
}

// Why the open file is no poll file, as an errno (0: it is one). Only a regular
// file is: a directory of that name fails with EISDIR, a device or a FIFO with
// EINVAL. A file with a second name is refused (EMLINK, a link) where other
// users may write the directory. Fills `st`.
int refusal_of(int fd, const char* name, FileFacts& st, bool& link) {
  link = false;
  if (!facts_of(fd, st)) return errno;
  if (!S_ISREG(st.mode)) return S_ISDIR(st.mode) ? EISDIR : EINVAL;
  if (st.links > 1 && others_may_write_directory_of(name)) {
    link = true;
    return EMLINK;
  }
  return 0;
}

// The open file still bears `name`: it was not removed (a reset) while this
// open waited for it.
bool still_named(const FileFacts& st, const char* name) {
  FileFacts named;
  return st.links > 0 && facts_of(AT_FDCWD, name, 0, named) && named.device == st.device &&
         named.inode == st.inode;
}

// ---- the journal's file ----

// The journal beside `name`, opened as a file of this user's own, never through
// a link: one another user made could make the repair write anything into the
// poll file. -1 when there is none that may be used (errno ENOENT when none).
int open_journal(const std::string& name, bool for_writing) {
  const std::string journal = journal_name_of(name);
  const int flags =
      (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  int fd = open_retrying(journal.c_str(), flags);
  bool created = false;
  if (fd < 0 && errno == ENOENT && for_writing) {
    fd = open_retrying(journal.c_str(), flags | O_CREAT | O_EXCL);
    created = fd >= 0;
  }
  if (fd < 0) return -1;
  FileFacts st;
  if (!facts_of(fd, st) || !S_ISREG(st.mode) || st.links != 1 || st.owner != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  if (created) sync_directory_of(journal);
  return fd;
}

std::optional<JournalEntry> read_journal(const std::string& name) {
  Descriptor fd(open_journal(name, false));
  if (fd.get() < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(64 + 2 * k_journal_max_write);
  bytes.resize(read_some(fd.get(), 0, bytes));
  return decode_journal(bytes);
}

// An entry no longer needed: its magic overwritten. Not synced: should the old
// entry survive a power cut, its write is whole (or written over) and the repair
// leaves it alone.
void clear_journal(int fd) {
  const std::array<std::uint8_t, k_journal_magic_size> zeros{};
  (void)write_all(fd, 0, zeros);
}

}  // namespace

// Builds handles; the only code that may call SharedFile's private constructor.
struct SharedFileOpener {
  struct Attempt {
    std::optional<SharedFile> file;
    SharedOpenError error = SharedOpenError::None;
    int sys_errno = 0;
    Descriptor waiting;  // with Busy: the descriptor to wait on for the lock
  };

  static Attempt refused(int error, bool link) {
    if (link) return {std::nullopt, SharedOpenError::Link, error, {}};
    return {std::nullopt, error == ENOENT ? SharedOpenError::NotFound : SharedOpenError::OtherFailure,
            error, {}};
  }

  // Opens, tries the lock once and looks at what was opened: the file is
  // inspected after the lock is granted, so that its length is the one no other
  // node changes while this open holds it.
  static Attempt attempt(const char* name, SharedMode mode) {
    PollOpen opened = open_poll_name(name, mode);
    if (opened.fd.get() < 0) return refused(opened.error, opened.link);
    const LockResult locked = try_lock(opened.fd.get(), mode);
    const int lock_error = errno;
    FileFacts st;
    bool link = false;
    if (const int refusal = refusal_of(opened.fd.get(), name, st, link); refusal != 0) {
      return refused(refusal, link);
    }
    switch (locked) {
      case LockResult::Locked:
        return {handle(opened.fd.release(), mode, name, st), SharedOpenError::None, 0, {}};
      case LockResult::Busy:
        return {std::nullopt, SharedOpenError::Busy, lock_error, std::move(opened.fd)};
      case LockResult::Failed:
        break;
    }
    return {std::nullopt, SharedOpenError::OtherFailure, lock_error, {}};
  }

  // The lock the attempt waited for was granted: the handle, unless the file
  // was removed meanwhile (nullopt: open the name afresh) or no longer passes.
  static Attempt granted(const char* name, SharedMode mode, Descriptor fd) {
    FileFacts st;
    bool link = false;
    if (const int refusal = refusal_of(fd.get(), name, st, link); refusal != 0) {
      return refused(refusal, link);
    }
    if (!still_named(st, name)) return {};
    return {handle(fd.release(), mode, name, st), SharedOpenError::None, 0, {}};
  }

  static SharedFile handle(int fd, SharedMode mode, const char* name, const FileFacts& st) {
    return SharedFile(fd, mode, name, st.device, st.inode, static_cast<std::size_t>(st.size));
  }
};

std::optional<SharedMode> parse_shared_mode(const char* mode) {
  if (mode == nullptr) return std::nullopt;
  if (std::strcmp(mode, "r+b") == 0) return SharedMode::ReadWrite;
  if (std::strcmp(mode, "a+b") == 0) return SharedMode::ReadAppend;
  if (std::strcmp(mode, "rb") == 0) return SharedMode::ReadOnly;
  return std::nullopt;
}

SharedFile::SharedFile(int fd, SharedMode mode, std::string name, std::uint64_t device,
                       std::uint64_t inode, std::size_t length)
    : m_fd(fd), m_mode(mode), m_name(std::move(name)), m_device(device), m_inode(inode), m_length(length) {}

SharedFile::SharedFile(SharedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_mode(other.m_mode),
      m_name(std::move(other.m_name)),
      m_device(other.m_device),
      m_inode(other.m_inode),
      m_length(other.m_length),
      m_last(std::move(other.m_last)),
      m_last_at(std::exchange(other.m_last_at, -1)) {}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_mode = other.m_mode;
    m_name = std::move(other.m_name);
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_length = other.m_length;
    m_last = std::move(other.m_last);
    m_last_at = std::exchange(other.m_last_at, -1);
  }
  return *this;
}

SharedFile::~SharedFile() { close(); }

void SharedFile::close() {
  if (m_fd >= 0) {
    // Not retried on EINTR: on Linux the descriptor is gone either way. Closing the
    // last descriptor of the open file releases its lock.
    ::close(m_fd);
    m_fd = -1;
  }
}

std::size_t SharedFile::record_count(std::size_t record_size) const {
  if (record_size == 0 || m_fd < 0) return 0;
  return m_length / record_size;
}

void SharedFile::remember(off_t at, std::span<const std::uint8_t> bytes) const {
  if (bytes.size() > k_journal_max_write) return;
  m_last.assign(bytes.begin(), bytes.end());
  m_last_at = at;
}

std::span<const std::uint8_t> SharedFile::current_bytes(off_t at, std::size_t size,
                                                        std::vector<std::uint8_t>& scratch) const {
  if (m_last_at == at && m_last.size() == size) return m_last;
  const off_t end = static_cast<off_t>(m_length);
  const std::size_t present = at >= end ? 0 : std::min(size, static_cast<std::size_t>(end - at));
  scratch.resize(present);
  scratch.resize(read_some(m_fd, at, scratch));
  return scratch;
}

bool SharedFile::read_record(std::size_t index, std::span<std::uint8_t> bytes) const {
  const auto at = record_offset(index, bytes.size());
  if (m_fd < 0 || !at || !read_all(m_fd, *at, bytes)) return false;
  remember(*at, bytes);
  return true;
}

std::size_t SharedFile::read_records(std::size_t first, std::size_t record_size,
                                     std::span<std::uint8_t> bytes) const {
  const auto at = record_offset(first, record_size);
  if (m_fd < 0 || !at) return 0;
  const std::size_t wanted = bytes.size() / record_size * record_size;
  return read_some(m_fd, *at, bytes.first(wanted)) / record_size;
}

bool SharedFile::write_durably(off_t at, std::span<const std::uint8_t> before,
                               std::span<const std::uint8_t> bytes) {
  // A write that changes one disk block is whole or absent after a power cut; one
  // that changes more is first made durable in the journal, from which a torn one
  // is completed. The journal is used under this file's lock only.
  Descriptor journal;
  if (bytes.size() <= k_journal_max_write && write_spans_blocks(static_cast<std::uint64_t>(at), before, bytes)) {
    journal = Descriptor(open_journal(m_name, true));
    if (journal.get() >= 0) {
      JournalEntry entry;
      entry.device = m_device;
      entry.inode = m_inode;
      entry.offset = static_cast<std::uint64_t>(at);
      entry.before.assign(before.begin(), before.end());
      entry.after.assign(bytes.begin(), bytes.end());
      // Without a durable entry the write goes on as any other: still synced.
      if (!write_all(journal.get(), 0, encode_journal(entry)) || !sync_data(journal.get())) {
        journal.reset();
      }
    }
  }
  const bool written = write_all(m_fd, at, bytes) && sync_data(m_fd);
  if (journal.get() >= 0 && written) clear_journal(journal.get());
  if (written) {
    remember(at, bytes);
    m_length = std::max(m_length, static_cast<std::size_t>(at) + bytes.size());
  } else {
    // A short write may have made the file longer: its length is read again.
    m_last_at = -1;
    FileFacts st;
    if (facts_of(m_fd, st)) m_length = static_cast<std::size_t>(st.size);
  }
  return written;
}

bool SharedFile::write_record(std::size_t index, std::span<const std::uint8_t> bytes) {
  if (m_fd < 0 || m_mode != SharedMode::ReadWrite) return false;
  const auto at = record_offset(index, bytes.size());
  if (!at) return false;
  std::vector<std::uint8_t> scratch;
  return write_durably(*at, current_bytes(*at, bytes.size(), scratch), bytes);
}

std::optional<std::size_t> SharedFile::append_record(std::span<const std::uint8_t> bytes) {
  if (m_fd < 0 || bytes.empty() || m_mode == SharedMode::ReadOnly) return std::nullopt;
  // The new record goes right after the last whole record. A partial record left
  // there by a crash is shorter than a record, so writing a whole one covers it
  // completely and no truncation is needed; cutting it off first would only add a
  // second step that a crash could interrupt. A short write here leaves a partial
  // record in turn, which the next append covers the same way.
  const std::size_t index = m_length / bytes.size();
  const auto at = record_offset(index, bytes.size());
  if (!at) return std::nullopt;
  std::vector<std::uint8_t> scratch;
  if (!write_durably(*at, current_bytes(*at, bytes.size(), scratch), bytes)) return std::nullopt;
  return index;
}

// ---- opening with waits ----

SharedOpen open_shared_file_with(const char* name, const char* mode,
                                 const std::function<void()>& between_attempts, kit::Clock& clock,
                                 kit::Ms timeout, kit::Ms step) {
  const auto parsed = parse_shared_mode(mode);
  if (!parsed) return {SharedOpenError::BadMode, EINVAL};
  if (name == nullptr) return {SharedOpenError::OtherFailure, EINVAL};
  const kit::TimePoint start = clock.now();
  for (;;) {
    auto attempt = SharedFileOpener::attempt(name, *parsed);
    if (attempt.file) return {std::move(*attempt.file)};
    // Only a lock held by another open is worth waiting for; a missing file or a
    // permission error will not go away by itself.
    if (attempt.error != SharedOpenError::Busy) return {attempt.error, attempt.sys_errno};
    for (;;) {
      auto elapsed = std::chrono::duration_cast<kit::Ms>(clock.now() - start);
      if (elapsed >= timeout) return {SharedOpenError::Busy, attempt.sys_errno};
      if (between_attempts) {
        between_attempts();
        elapsed = std::chrono::duration_cast<kit::Ms>(clock.now() - start);
        if (elapsed >= timeout) return {SharedOpenError::Busy, attempt.sys_errno};
      }
      const kit::Ms left = timeout - elapsed;
      const kit::Ms wait = between_attempts ? std::min(left, step) : left;
      const WaitResult waited = wait_on_lock(attempt.waiting.get(), *parsed, wait, clock);
      if (waited == WaitResult::Failed) return {SharedOpenError::OtherFailure, errno};
      if (waited == WaitResult::Ended) continue;
      auto held = SharedFileOpener::granted(name, *parsed, std::move(attempt.waiting));
      if (held.file) return {std::move(*held.file)};
      if (held.error != SharedOpenError::None) return {held.error, held.sys_errno};
      break;  // the file went while this open waited: open the name afresh
    }
  }
}

SharedPair open_shared_pair_with(const char* first_name, const char* first_mode,
                                 const char* second_name, const char* second_mode,
                                 const std::function<void()>& between_attempts, kit::Clock& clock,
                                 kit::Ms timeout, kit::Ms step) {
  const kit::TimePoint start = clock.now();
  auto left = [&] {
    const auto elapsed = std::chrono::duration_cast<kit::Ms>(clock.now() - start);
    return elapsed >= timeout ? kit::Ms(0) : timeout - elapsed;
  };
  for (;;) {
    SharedOpen first =
        open_shared_file_with(first_name, first_mode, between_attempts, clock, left(), step);
    if (!first) return {std::move(first), SharedOpen(SharedOpenError::None, 0)};
    // One attempt only while `first` is held: nobody waits holding a file.
    SharedOpen second = open_shared_file_with(second_name, second_mode, {}, clock, kit::Ms(0), step);
    if (second || second.error() != SharedOpenError::Busy || left() <= kit::Ms(0)) {
      return {std::move(first), std::move(second)};
    }
    first.reset();
    // The wait is on `second`, holding nothing; once it is granted, `first` is
    // tried once while `second` is held.
    second = open_shared_file_with(second_name, second_mode, between_attempts, clock, left(), step);
    first = open_shared_file_with(first_name, first_mode, {}, clock, kit::Ms(0), step);
    if (first && second) return {std::move(first), std::move(second)};
    if (!second) {
      // Held past the limit, or gone: told as `second`'s failure while `first`
      // is held, as the contract reads.
      if (!first) return {std::move(first), SharedOpen(SharedOpenError::None, 0)};
      return {std::move(first), std::move(second)};
    }
    if (first.error() != SharedOpenError::Busy || left() <= kit::Ms(0)) {
      return {std::move(first), SharedOpen(SharedOpenError::None, 0)};
    }
    // `first` is held by another node in turn: let `second` go and wait for `first`.
  }
}

// ---- the journal's repair ----

struct JournalAccess {
  // The entry of `file`'s journal and what the file says about it; nullopt when
  // there is none for this very file.
  static std::optional<std::pair<JournalEntry, JournalVerdict>> judge(const SharedFile& file) {
    if (file.m_fd < 0) return std::nullopt;
    auto entry = read_journal(file.m_name);
    if (!entry || entry->device != file.m_device || entry->inode != file.m_inode) return std::nullopt;
    const auto at = static_cast<off_t>(entry->offset);
    std::vector<std::uint8_t> present(entry->after.size());
    const std::size_t reach =
        at >= static_cast<off_t>(file.m_length)
            ? 0
            : std::min(present.size(), file.m_length - static_cast<std::size_t>(at));
    present.resize(read_some(file.m_fd, at, std::span(present).first(reach)));
    const JournalVerdict verdict = judge_journal(*entry, present);
    return std::make_pair(std::move(*entry), verdict);
  }

  static RepairResult repair(SharedFile& file) {
    if (file.m_mode == SharedMode::ReadOnly) return RepairResult::Nothing;
    const auto judged = judge(file);
    if (!judged) return RepairResult::Nothing;
    const auto& [entry, verdict] = *judged;
    RepairResult result = RepairResult::Nothing;
    if (verdict == JournalVerdict::Torn) {
      const auto at = static_cast<off_t>(entry.offset);
      if (!write_all(file.m_fd, at, entry.after) || !sync_data(file.m_fd)) return RepairResult::Failed;
      file.m_length = std::max(file.m_length, static_cast<std::size_t>(at) + entry.after.size());
      file.m_last_at = -1;
      result = RepairResult::Completed;
    }
    Descriptor journal(open_journal(file.m_name, true));
    if (journal.get() >= 0) clear_journal(journal.get());
    return result;
  }
};

RepairResult repair_torn_write(SharedFile& file) { return JournalAccess::repair(file); }

std::optional<JournalEntry> torn_write_in(const SharedFile& file) {
  auto judged = JournalAccess::judge(file);
  if (!judged || judged->second != JournalVerdict::Torn) return std::nullopt;
  return std::move(judged->first);
}

RepairResult repair_torn_write_of(const char* name, const std::function<void()>& between_attempts,
                                  kit::Clock& clock) {
  if (name == nullptr) return RepairResult::Nothing;
  {
    // A first look without the lock: most of the time there is no entry at all.
    Descriptor journal(open_journal(name, false));
    if (journal.get() < 0) return RepairResult::Nothing;
    std::array<std::uint8_t, k_journal_magic_size> magic{};
    if (!looks_like_journal(std::span(magic).first(read_some(journal.get(), 0, magic)))) {
      return RepairResult::Nothing;
    }
  }
  auto file = open_shared_file_with(name, "r+b", between_attempts, clock);
  if (!file) {
    return file.error() == SharedOpenError::NotFound ? RepairResult::Nothing : RepairResult::Failed;
  }
  return repair_torn_write(*file);
}

}  // namespace plebix
