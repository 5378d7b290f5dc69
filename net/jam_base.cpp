/*
 * Reads and appends messages in a JAM message base. The encode and decode functions translate
 * between structs and bytes without touching a file; JamBase applies them to the base's files,
 * which it opens afresh for each call. read_after copies the base header and index under a read
 * lock, lets the lock go, then follows each index entry to a header and text and hands the message
 * to the sink. post keeps a write lock throughout and writes text, header, index entry and base
 * header in that order, so the index never points at something not yet written.
 */
#include "net/jam_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "door/text/characters.h"
#include "net/message_base.h"

namespace plebix::net {

namespace {

// Stores byte by byte, so the result does not depend on the host's byte order: 0x01020304 becomes
// 04 03 02 01. `out` must already reach at + 4.
void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
// Starts from the highest byte. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended over the others; the caller has checked the length.
std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t get_u16(std::string_view in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8));
}

// The length is given because the view would otherwise end before the NUL, which is part of the
// signature.
constexpr std::string_view k_signature{"JAM\0", 4};

}  // namespace

std::uint32_t jam_crc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char ch : text) {
    crc ^= static_cast<unsigned char>(text::lower(ch));
    // 0 - (crc & 1) is all ones when the bit shifted out is set and zero otherwise, so the
    // polynomial is applied without a branch. Empty text gives 0xFFFFFFFF, the same value a
    // JamMessageHeader holds by default.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

std::string encode_jam_base_header(const JamBaseHeader& h) {
  std::string out(k_jam_base_header_size, '\0');
  std::memcpy(out.data(), k_signature.data(), 4);
  put_u32(out, 4, h.date_created);
  put_u32(out, 8, h.mod_counter);
  put_u32(out, 12, h.active);
  put_u32(out, 16, 0xFFFFFFFF);
  put_u32(out, 20, h.base_number);
  return out;
}

std::optional<JamBaseHeader> decode_jam_base_header(std::string_view in) {
  // The size test comes first: the get_u32 calls below do no bounds check of their own.
  if (in.size() < k_jam_base_header_size || in.substr(0, 4) != k_signature) return std::nullopt;
  JamBaseHeader h;
  h.date_created = get_u32(in, 4);
  h.mod_counter = get_u32(in, 8);
  h.active = get_u32(in, 12);
  h.base_number = get_u32(in, 20);
  return h;
}

// The subfields are built first because their total length goes into the fixed part. Each takes 8
// bytes of head (id, two zero bytes, length) and then its data without padding, so 10 bytes of
// data occupy 18.
std::string encode_jam_message_header(const JamMessageHeader& h) {
  std::string subfields;
  for (const auto& f : h.subfields) {
    std::string head(8, '\0');
    put_u16(head, 0, f.id);
    put_u32(head, 4, static_cast<std::uint32_t>(f.data.size()));
    subfields += head + f.data;
  }
  std::string out(k_jam_message_header_size, '\0');
  std::memcpy(out.data(), k_signature.data(), 4);
  put_u16(out, 4, 1);
  put_u32(out, 8, static_cast<std::uint32_t>(subfields.size()));
  put_u32(out, 16, h.msgid_crc);
  put_u32(out, 20, h.reply_crc);
  put_u32(out, 36, h.date_written);
  put_u32(out, 40, h.date_written);
  put_u32(out, 44, h.date_processed);
  put_u32(out, 48, h.number);
  put_u32(out, 52, h.attribute);
  put_u32(out, 60, h.text_offset);
  put_u32(out, 64, h.text_length);
  put_u32(out, 68, 0xFFFFFFFF);
  return out + subfields;
}

// Leaves `subfields` empty: the caller reads the next `subfield_length` bytes and passes them to
// decode_jam_subfields. On nullopt `subfield_length` is not set.
std::optional<JamMessageHeader> decode_jam_fixed_header(std::string_view in, std::uint32_t& subfield_length) {
  if (in.size() < k_jam_message_header_size || in.substr(0, 4) != k_signature) return std::nullopt;
  JamMessageHeader h;
  subfield_length = get_u32(in, 8);
  h.msgid_crc = get_u32(in, 16);
  h.reply_crc = get_u32(in, 20);
  h.date_written = get_u32(in, 36);
  h.date_processed = get_u32(in, 44);
  h.number = get_u32(in, 48);
  h.attribute = get_u32(in, 52);
  h.text_offset = get_u32(in, 60);
  h.text_length = get_u32(in, 64);
  return h;
}

std::optional<std::vector<JamSubfield>> decode_jam_subfields(std::string_view in) {
  std::vector<JamSubfield> out;
  std::size_t at = 0;
  while (at < in.size()) {
    // One to seven bytes left over cannot hold a head, so the whole block is refused.
    if (in.size() - at < 8) return std::nullopt;
    JamSubfield f;
    f.id = get_u16(in, at);
    const std::uint32_t length = get_u32(in, at + 4);
    at += 8;
    // Compared with what remains instead of adding to `at`, so a huge length cannot wrap. Twenty
    // bytes whose first subfield has length 4 leave 8, just enough for an empty second one.
    if (length > in.size() - at) return std::nullopt;
    f.data = std::string(in.substr(at, length));
    at += length;
    out.push_back(std::move(f));
  }
  return out;
}

namespace {

// Bounds on what a base may make plbnet read.
constexpr std::uint32_t k_max_subfields = 16 * 1024;
// 128 MiB, which is 16,777,216 index entries of 8 bytes.
constexpr std::uint64_t k_max_index_bytes = 8ull * 16 * 1024 * 1024;
constexpr auto k_lock_wait = std::chrono::seconds(10);

// Sole owner of a descriptor; copying is deleted so that it is closed once. For the .jhr closing
// also ends the record lock, and POSIX drops that lock when the process closes any descriptor of
// the file, so do not open and close the .jhr a second time while it is locked.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  [[nodiscard]] int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Returns -1 with errno left for the caller. O_NOFOLLOW refuses a path whose last part is a
// symbolic link; the mode matters only when O_CREAT makes the file.
int open_file(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Goes on after short reads and succeeds only with all `length` bytes; the end of the file before
// that is a failure. pread takes its own offset, so calls do not depend on each other's position.
bool read_at(int fd, std::uint64_t at, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int write_at(int fd, std::uint64_t at, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is reported as EIO, since trying again could loop for ever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Gives 0 for an empty file and also when fstat fails.
std::uint64_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The base's lock: a classic record lock on byte 0 of the .jhr, which is what
// tossers take, held for one read or one append. Tried for ten seconds.
int lock_byte_zero(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  const auto until = std::chrono::steady_clock::now() + k_lock_wait;
  for (;;) {
    // F_SETLK returns at once where F_SETLKW would block, which lets the loop keep its own
    // deadline. EAGAIN and EACCES both mean that another process holds the lock; other errors end
    // the attempt immediately.
    if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return errno;
    if (std::chrono::steady_clock::now() >= until) return EBUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// `line` must start with `key`, as the callers have tested.
std::string kludge_value(std::string_view line, std::string_view key) {
  return std::string(text::trim(line.substr(key.size())));
}

class JamBase final : public MessageBase {
 public:
  explicit JamBase(std::string path) : m_path(std::move(path)) {}

  ReadSummary read_after(std::uint64_t after, const MessageSink& sink) override {
    ReadSummary summary;
    Fd jhr(open_file(m_path + ".jhr", O_RDONLY));
    if (!jhr) {
      // A base the tosser has not made yet holds no messages.
      if (errno != ENOENT) summary.sys_errno = errno;
      return summary;
    }
    Fd jdx(open_file(m_path + ".jdx", O_RDONLY));
    Fd jdt(open_file(m_path + ".jdt", O_RDONLY));
    // Once the .jhr exists, a missing .jdx or .jdt is an error and not an empty base.
    if (!jdx || !jdt) {
      summary.sys_errno = errno;
      return summary;
    }
    // The index and the header under the base's lock; each message after it,
    // checked as it is read, for a tosser appends only.
    std::string index;
    std::string base_bytes;
    {
      if (const int error = lock_byte_zero(jhr.get(), F_RDLCK); error != 0) {
        summary.sys_errno = error;
        return summary;
      }
      // Rounded down to whole entries: 20 bytes count as 16, two entries. Entries past the cap are
      // not looked at.
      const std::uint64_t length = std::min<std::uint64_t>(size_of(jdx.get()), k_max_index_bytes) / 8 * 8;
      const bool ok = read_at(jhr.get(), 0, k_jam_base_header_size, base_bytes) && read_at(jdx.get(), 0, length, index);
      // Unlocked by hand because the .jhr stays open for the headers below. l_start is zero from
      // the initialiser, so this is the same byte that was locked.
      struct flock fl {};
      fl.l_type = F_UNLCK;
      fl.l_whence = SEEK_SET;
      fl.l_len = 1;
      (void)::fcntl(jhr.get(), F_SETLK, &fl);
      if (!ok) {
        summary.sys_errno = EIO;
        return summary;
      }
    }
    const auto base = decode_jam_base_header(base_bytes);
    if (!base) {
      summary.sys_errno = EINVAL;
      return summary;
    }
    const std::uint64_t count = index.size() / 8;
    // Numbers follow from the position in the index: base number 1 and five entries give 5,
    // deleted messages included.
    summary.highest = count == 0 ? 0 : base->base_number + count - 1;
    // A base that ends below the caller's mark has been numbered anew, so it is read from its
    // start. With `after` 120 and a highest number of 40, all 40 entries are looked at again.
    if (summary.highest < after) after = 0;
    // Taken after the index was copied, so texts and headers appended before that copy lie within
    // these sizes.
    const std::uint64_t jhr_size = size_of(jhr.get());
    const std::uint64_t jdt_size = size_of(jdt.get());
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t number = base->base_number + i;
      if (number <= after) continue;
      const std::uint32_t offset = get_u32(index, i * 8 + 4);
      // An entry with both halves all ones holds no message and is skipped without a note.
      if (offset == 0xFFFFFFFF && get_u32(index, i * 8) == 0xFFFFFFFF) continue;
      const std::string name = "message " + std::to_string(number);
      std::string fixed;
      std::uint32_t subfield_length = 0;
      if (offset >= jhr_size || !read_at(jhr.get(), offset, k_jam_message_header_size, fixed)) {
        summary.notes.push_back(name + " passed over: its header lies outside the .jhr");
        continue;
      }
      auto header = decode_jam_fixed_header(fixed, subfield_length);
      if (!header) {
        summary.notes.push_back(name + " passed over: its header has no signature");
        continue;
      }
      if ((header->attribute & k_jam_deleted) != 0) continue;
      std::string sub;
      // The limit is tested before read_at sizes its buffer by this length.
      if (subfield_length > k_max_subfields ||
          !read_at(jhr.get(), std::uint64_t{offset} + k_jam_message_header_size, subfield_length, sub)) {
        summary.notes.push_back(name + " passed over: its subfields are too long or cut short");
        continue;
      }
      const auto subfields = decode_jam_subfields(sub);
      if (!subfields) {
        summary.notes.push_back(name + " passed over: a subfield runs past its header");
        continue;
      }
      if (header->text_length > k_max_message_bytes ||
          std::uint64_t{header->text_offset} + header->text_length > jdt_size) {
        summary.notes.push_back(name + " passed over: its text is larger than 64 KiB or outside the .jdt");
        continue;
      }
      BaseMessage m;
      m.number = number;
      m.local = (header->attribute & k_jam_local) != 0;
      if (!read_at(jdt.get(), header->text_offset, header->text_length, m.text)) {
        summary.notes.push_back(name + " passed over: its text cannot be read");
        continue;
      }
      // MSGID and REPLY get back the names that their subfields lack, while a k_kludge subfield
      // already holds its whole line. Other ids, PID among them, are not passed on.
      for (const auto& f : *subfields) {
        if (f.id == jam_subfield::k_msgid) m.kludges.push_back("MSGID: " + f.data);
        if (f.id == jam_subfield::k_replyid) m.kludges.push_back("REPLY: " + f.data);
        if (f.id == jam_subfield::k_kludge) m.kludges.push_back(f.data);
      }
      ++summary.messages;
      sink(m);
    }
    return summary;
  }

  // Returns 0 or an errno value. O_CREAT lets the first post make the base, and the lock is taken
  // before the size is looked at, so two processes cannot both start a new one.
  int post(const PostedMessage& p) override {
    Fd jhr(open_file(m_path + ".jhr", O_RDWR | O_CREAT));
    if (!jhr) return errno;
    if (const int error = lock_byte_zero(jhr.get(), F_WRLCK); error != 0) return error;
    // Closing the descriptor lets the lock go on every path.
    Fd jdt(open_file(m_path + ".jdt", O_RDWR | O_CREAT));
    Fd jdx(open_file(m_path + ".jdx", O_RDWR | O_CREAT));
    if (!jdt || !jdx) return errno;
    {
      // Only makes sure that the .jlr exists; its content is left as it is.
      Fd jlr(open_file(m_path + ".jlr", O_RDWR | O_CREAT));
      if (!jlr) return errno;
    }
    std::string base_bytes;
    JamBaseHeader base;
    if (size_of(jhr.get()) == 0) {
      base.date_created = static_cast<std::uint32_t>(p.when);
      if (const int error = write_at(jhr.get(), 0, encode_jam_base_header(base)); error != 0) return error;
    } else {
      if (!read_at(jhr.get(), 0, k_jam_base_header_size, base_bytes)) return EIO;
      const auto read = decode_jam_base_header(base_bytes);
      if (!read) return EINVAL;
      base = *read;
    }

    // The kludges at the top of the text go into subfields of their own.
    std::string_view text = p.message.text;
    JamMessageHeader h;
    std::vector<JamSubfield> kludges;
    // Ends at the first line without a leading \x01; later ones stay in the text. For "\x01PID:
    // x\rHi" cr is 7, the line is the 6 characters "PID: x", and removing 8 leaves "Hi". Without a
    // CR the whole rest is one kludge.
    while (!text.empty() && text.front() == '\x01') {
      const std::size_t cr = text.find('\r');
      const std::string_view line = text.substr(1, cr == std::string_view::npos ? std::string_view::npos : cr - 1);
      text.remove_prefix(cr == std::string_view::npos ? text.size() : cr + 1);
      if (line.starts_with("MSGID: ")) {
        kludges.push_back({jam_subfield::k_msgid, kludge_value(line, "MSGID: ")});
        // Taken over the trimmed value without its name, exactly what the subfield stores.
        h.msgid_crc = jam_crc(kludges.back().data);
      } else if (line.starts_with("REPLY: ")) {
        kludges.push_back({jam_subfield::k_replyid, kludge_value(line, "REPLY: ")});
        h.reply_crc = jam_crc(kludges.back().data);
      } else if (line.starts_with("PID: ")) {
        kludges.push_back({jam_subfield::k_pid, kludge_value(line, "PID: ")});
      } else {
        kludges.push_back({jam_subfield::k_kludge, std::string(line)});
      }
    }
    std::tm local{};
    ::localtime_r(&p.when, &local);
    // Local time counted as if it were UTC: at two hours east of Greenwich 7200 is added.
    const std::uint32_t written = static_cast<std::uint32_t>(p.when + local.tm_gmtoff);
    h.subfields.push_back({jam_subfield::k_oaddress, full_form(p.from)});
    h.subfields.push_back({jam_subfield::k_sender, p.message.from});
    h.subfields.push_back({jam_subfield::k_receiver, p.message.to});
    h.subfields.push_back({jam_subfield::k_subject, p.message.subject});
    for (auto& k : kludges) h.subfields.push_back(std::move(k));
    h.date_written = written;
    h.attribute = k_jam_local | k_jam_type_echo;
    // Rounding down lets a partly written entry at the end be overwritten, and keeps the number in
    // step with read_after: 20 bytes give 16, so with base number 1 the new message is 3.
    const std::uint64_t index_size = size_of(jdx.get()) / 8 * 8;
    h.number = static_cast<std::uint32_t>(base.base_number + index_size / 8);
    const std::uint64_t text_at = size_of(jdt.get());
    const std::uint64_t header_at = std::max<std::uint64_t>(size_of(jhr.get()), k_jam_base_header_size);
    // Offsets are stored in 32 bits. The test stands before the message's first write, so a
    // refusal appends nothing.
    if (text_at > 0xFFFFFFFFull - text.size() || header_at > 0xFFFFFFFFull) return EFBIG;
    h.text_offset = static_cast<std::uint32_t>(text_at);
    h.text_length = static_cast<std::uint32_t>(text.size());
    std::string entry(8, '\0');
    put_u32(entry, 0, jam_crc(p.message.to));
    put_u32(entry, 4, static_cast<std::uint32_t>(header_at));
    ++base.active;
    ++base.mod_counter;
    // A failure before the .jdx is written leaves only bytes at the file ends that no index entry
    // refers to.
    if (const int error = write_at(jdt.get(), text_at, text); error != 0) return error;
    if (const int error = write_at(jhr.get(), header_at, encode_jam_message_header(h)); error != 0) return error;
    if (const int error = write_at(jdx.get(), index_size, entry); error != 0) return error;
    if (const int error = write_at(jhr.get(), 0, encode_jam_base_header(base)); error != 0) return error;
    // Flushed while the lock is still held, so 0 is returned only after fsync succeeded for all
    // three files.
    for (const int fd : {jdt.get(), jdx.get(), jhr.get()}) {
      if (::fsync(fd) != 0) return errno;
    }
    return 0;
  }

 private:
  std::string m_path;
};

}  // namespace

// Touches no file yet: a missing or damaged base shows at the first read_after or post.
std::unique_ptr<MessageBase> open_jam_base(const std::string& base_path) {
  return std::make_unique<JamBase>(base_path);
}

}  // namespace plebix::net
