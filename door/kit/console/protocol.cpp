/*
 * Turns console messages into length-prefixed frames and a byte stream back into messages. On the
 * way out, encode picks the payload_of overload for the message, which cuts or clamps values to
 * what the wire can hold, and frame puts the type and length in front. On the way in, Decoder
 * collects a header, checks it against limits, collects the payload and lets finish_frame parse it
 * through a Reader. Both directions must agree on each field's order and width, so a change to a
 * payload_of belongs with one in finish_frame and often in limits.
 */
#include "door/kit/console/protocol.h"

#include <algorithm>
#include <type_traits>

namespace plebix::kit::console {

namespace {

constexpr int k_rows = LocalScreen::k_rows;
constexpr int k_cols = LocalScreen::k_cols;
constexpr std::uint8_t k_cursor_visible = 0x01;
constexpr std::uint8_t k_ice = 0x02;
constexpr std::uint8_t k_silent = 0x01;
// A Summary's flags.
constexpr std::uint8_t k_summary_silent = 0x01;
constexpr std::uint8_t k_summary_wants_chat = 0x02;
constexpr std::uint8_t k_summary_watched = 0x04;
// Node, flags, viewers, pages and the two times: 21 bytes ahead of the texts. It must match what
// payload_of(Summary) writes, because limits() derives the shortest acceptable payload from it.
constexpr std::size_t k_summary_fixed = 2 + 1 + 1 + 1 + 8 + 8;
constexpr std::size_t k_summary_texts = 4;
// Magic 4, version 1, node 2, flags 1, role 1.
constexpr std::size_t k_hello_size = 9;  // of this version
constexpr std::size_t k_run_header = 3;
// A run goes on over at most this many unchanged cells (two bytes each) rather
// than start a new run (three bytes).
constexpr int k_max_gap = 1;

void put_u8(std::string& out, unsigned v) { out += static_cast<char>(v & 0xFF); }
void put_u16(std::string& out, unsigned v) {
  put_u8(out, v);
  put_u8(out, v >> 8);
}
void put_i64(std::string& out, std::int64_t v) {
  // Shifting the unsigned form keeps the bit pattern of a negative number; Reader::i64 turns it
  // back the same way.
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) put_u8(out, static_cast<unsigned>((u >> (8 * i)) & 0xFF));
}
// A length byte and at most `most` bytes of `text`.
void put_text(std::string& out, std::string_view text, std::size_t most) {
  // The length has to fit its single byte, so `most` may not exceed 255. Cutting by bytes cannot
  // split a character, since CP437 has one byte for each.
  const std::string_view cut = text.substr(0, most);
  put_u8(out, static_cast<unsigned>(cut.size()));
  out += cut;
}
void put_cell(std::string& out, const Cell& cell) {
  put_u8(out, cell.ch);
  put_u8(out, cell.attr);
}

std::uint8_t cursor_flags(bool visible, bool ice) {
  return static_cast<std::uint8_t>((visible ? k_cursor_visible : 0) | (ice ? k_ice : 0));
}

// Wraps `payload` of `type` into a frame.
void frame(Type type, std::string_view payload, std::string& out) {
  put_u8(out, static_cast<unsigned>(type));
  // The length field holds 16 bits, so a payload must stay below 65536 bytes; the cuts in the
  // payload_of overloads keep it far under that.
  put_u16(out, static_cast<unsigned>(payload.size()));
  out += payload;
}

int clamp_row(int row) { return std::clamp(row, 0, k_rows - 1); }
int clamp_col(int col) { return std::clamp(col, 0, k_cols - 1); }

std::string payload_of(const Hello& m) {
  std::string p(k_magic);
  put_u8(p, m.version);
  // Clamped rather than masked: a node of 70000 is sent as 65535, not wrapped round to 4464.
  put_u16(p, static_cast<unsigned>(std::clamp(m.node, 0, 0xFFFF)));
  put_u8(p, m.silent ? k_silent : 0);
  put_u8(p, static_cast<unsigned>(m.role));
  return p;
}

std::string payload_of(const Summary& m) {
  std::string p;
  put_u16(p, static_cast<unsigned>(std::clamp(m.node, 0, 0xFFFF)));
  put_u8(p, (m.silent ? k_summary_silent : 0) | (m.wants_chat ? k_summary_wants_chat : 0) |
                (m.watched ? k_summary_watched : 0));
  put_u8(p, static_cast<unsigned>(std::clamp(m.viewers, 0, 255)));
  put_u8(p, static_cast<unsigned>(std::clamp(m.pages, 0, 255)));
  put_i64(p, m.ends_at);
  put_i64(p, m.last_key_at);
  put_text(p, m.caller, k_max_caller);
  put_text(p, m.location, k_max_location);
  put_text(p, m.place, k_max_place);
  put_text(p, m.page_reason, k_max_reason);
  return p;
}

std::string payload_of(const Picture& m) {
  std::string p;
  p.reserve(k_picture_size);
  put_u8(p, static_cast<unsigned>(clamp_row(m.frame.cursor_row)));
  put_u8(p, static_cast<unsigned>(clamp_col(m.frame.cursor_col)));
  put_u8(p, cursor_flags(m.frame.cursor_visible, m.frame.ice));
  for (const auto& row : m.frame.cells) {
    for (const Cell& cell : row) put_cell(p, cell);
  }
  return p;
}

std::string payload_of(const Changes& m) {
  std::string p;
  put_u8(p, static_cast<unsigned>(clamp_row(m.cursor_row)));
  put_u8(p, static_cast<unsigned>(clamp_col(m.cursor_col)));
  put_u8(p, cursor_flags(m.cursor_visible, m.ice));
  for (const CellRun& run : m.runs) {
    // Runs that start off the screen or hold no cells are left out, because the decoder refuses
    // the whole frame for one such run.
    if (run.row < 0 || run.row >= k_rows || run.col < 0 || run.col >= k_cols || run.cells.empty()) continue;
    // A run reaching past the right edge is clipped: ten cells from column 75 are sent as five.
    const std::size_t count = std::min(run.cells.size(), static_cast<std::size_t>(k_cols - run.col));
    // Stops at the first run that would pass k_max_payload and leaves out those after it, so the
    // frame stays within what limits() accepts. Updates made by encode_update are below the size
    // of a Picture and do not reach this.
    if (p.size() + k_run_header + 2 * count > k_max_payload) break;
    put_u8(p, static_cast<unsigned>(run.row));
    put_u8(p, static_cast<unsigned>(run.col));
    put_u8(p, static_cast<unsigned>(count));
    for (std::size_t i = 0; i < count; ++i) put_cell(p, run.cells[i]);
  }
  return p;
}

std::string payload_of(const Status& m) {
  const std::size_t n = std::min(m.rows.size(), k_max_status_rows);
  std::string p;
  put_u8(p, static_cast<unsigned>(n));
  for (std::size_t r = 0; r < n; ++r) {
    for (const Cell& cell : m.rows[r]) put_cell(p, cell);
  }
  return p;
}

std::string payload_of(const Keys& m) {
  // An empty Keys gives an empty payload, which limits() does not allow, so a sender needs at
  // least one byte.
  const std::size_t n = std::min(m.bytes.size(), k_max_keys);
  return std::string(reinterpret_cast<const char*>(m.bytes.data()), n);
}

std::string payload_of(const Bye& m) {
  std::string p;
  put_u8(p, static_cast<unsigned>(m.reason));
  // The clamp makes the code fit 16 signed bits, and the unsigned cast gives its two's complement
  // form: -1 goes out as FF FF and is read back through int16_t.
  put_u16(p, static_cast<unsigned>(static_cast<std::uint16_t>(std::clamp(m.exit_code, -32768, 32767))));
  p += std::string_view(m.text).substr(0, k_max_text);
  return p;
}

std::string payload_of(const Bell&) { return {}; }
std::string payload_of(const ShellStart&) { return {}; }
std::string payload_of(const ShellDone&) { return {}; }

// Maps a message struct to its wire type at compile time. A new alternative of Message needs a
// branch here as well as a payload_of overload.
template <typename M>
constexpr Type type_of() {
  if constexpr (std::is_same_v<M, Hello>) return Type::Hello;
  if constexpr (std::is_same_v<M, Picture>) return Type::Picture;
  if constexpr (std::is_same_v<M, Changes>) return Type::Changes;
  if constexpr (std::is_same_v<M, Status>) return Type::Status;
  if constexpr (std::is_same_v<M, Bell>) return Type::Bell;
  if constexpr (std::is_same_v<M, ShellStart>) return Type::ShellStart;
  if constexpr (std::is_same_v<M, ShellDone>) return Type::ShellDone;
  if constexpr (std::is_same_v<M, Keys>) return Type::Keys;
  if constexpr (std::is_same_v<M, Bye>) return Type::Bye;
  if constexpr (std::is_same_v<M, Summary>) return Type::Summary;
}

// The runs of cells that differ between two frames; unchanged gaps of up to
// k_max_gap cells are carried along.
std::vector<CellRun> runs_between(const ScreenFrame& before, const ScreenFrame& after) {
  std::vector<CellRun> runs;
  for (int r = 0; r < k_rows; ++r) {
    const auto& old_row = before.cells[static_cast<std::size_t>(r)];
    const auto& new_row = after.cells[static_cast<std::size_t>(r)];
    if (same_cells(old_row, new_row)) continue;
    int c = 0;
    while (c < k_cols) {
      if (old_row[static_cast<std::size_t>(c)] == new_row[static_cast<std::size_t>(c)]) {
        ++c;
        continue;
      }
      int last = c;
      // `last` is the latest differing cell, and the scan ends once more than k_max_gap equal
      // cells follow it. If columns 5 and 7 differ and 6 does not, one run of three cells takes 3
      // + 6 = 9 bytes where two runs would take 10. With two equal cells between, joining would
      // take 11 bytes against 10, so the run is split.
      for (int j = c + 1; j < k_cols && j - last <= k_max_gap + 1; ++j) {
        if (old_row[static_cast<std::size_t>(j)] != new_row[static_cast<std::size_t>(j)]) last = j;
      }
      CellRun run{r, c, {}};
      // Ends at the last cell that differs, so equal cells the scan passed after it are not sent.
      run.cells.assign(new_row.begin() + c, new_row.begin() + last + 1);
      runs.push_back(std::move(run));
      c = last + 1;
    }
  }
  return runs;
}

// ---- reading ----

class Reader {
 public:
  // Only text() checks its bounds. The other reads trust the caller to know that enough bytes are
  // left, from the minimum length in limits() or from a test of left(). The span does not own the
  // bytes, so they must outlive the reader.
  explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::size_t left() const { return m_bytes.size() - m_at; }
  std::uint8_t u8() { return m_bytes[m_at++]; }
  unsigned u16() {
    // Read in a statement of its own because the operands of | have no fixed order of evaluation,
    // and the low byte must come first.
    const unsigned low = u8();
    return low | (static_cast<unsigned>(u8()) << 8);
  }
  Cell cell() {
    const std::uint8_t ch = u8();
    return {ch, u8()};
  }
  std::int64_t i64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return static_cast<std::int64_t>(v);
  }
  // A length byte and that many bytes, when they are there and the length is at
  // most `most`.
  std::optional<std::string> text(std::size_t most) {
    if (left() < 1) return std::nullopt;
    // A length above the maximum is refused, not cut, unlike on the sending side.
    const std::size_t n = u8();
    if (n > most || left() < n) return std::nullopt;
    std::string t(reinterpret_cast<const char*>(m_bytes.data() + m_at), n);
    m_at += n;
    return t;
  }
  std::span<const std::uint8_t> rest() { return m_bytes.subspan(m_at); }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// The allowed payload lengths of each type, from each side.
struct Limits {
  std::size_t low;
  std::size_t high;
};

// Gives nothing for a type this side does not send, and for a number that names no type, which
// matches no case. The low bounds also cover the bytes finish_frame reads without checking, so
// they must not be lowered on their own.
std::optional<Limits> limits(Type type, From from) {
  const bool door = from == From::Door;
  switch (type) {
    case Type::Hello:
      // Only magic and version are required, and up to k_max_hello bytes are let through, so that
      // a greeting of another version with more or fewer fields can still be reported.
      return Limits{k_magic.size() + 1, k_max_hello};
    case Type::Picture:
      if (door) return Limits{k_picture_size, k_picture_size};
      break;
    case Type::Changes:
      if (door) return Limits{3, k_max_payload};
      break;
    case Type::Status:
      if (door) return Limits{1, 1 + 2 * k_cols * k_max_status_rows};
      break;
    case Type::Bell:
    case Type::ShellStart:
      if (door) return Limits{0, 0};
      break;
    case Type::Bye:
      if (door) return Limits{3, 3 + k_max_text};
      break;
    case Type::Summary:
      if (door) {
        // Each text needs at least its length byte, so the range runs from 21 + 4 = 25 bytes to 25
        // + 132 = 157.
        return Limits{k_summary_fixed + k_summary_texts,
                      k_summary_fixed + k_summary_texts + k_max_caller + k_max_location + k_max_place + k_max_reason};
      }
      break;
    case Type::ShellDone:
      if (!door) return Limits{0, 0};
      break;
    case Type::Keys:
      if (!door) return Limits{1, k_max_keys};
      break;
  }
  return std::nullopt;
}

bool valid_cursor(int row, int col) { return row < k_rows && col < k_cols; }

}  // namespace

void encode(const Message& message, std::string& out) {
  std::visit(
      [&out](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        frame(type_of<M>(), payload_of(m), out);
      },
      message);
}

std::string encode(const Message& message) {
  std::string out;
  encode(message, out);
  return out;
}

std::string encode_update(const ScreenFrame& before, const ScreenFrame& after) {
  Changes changes{after.cursor_row, after.cursor_col, after.cursor_visible, after.ice, runs_between(before, after)};
  // A cursor move or a flag change alone still makes a frame, one without runs.
  if (changes.runs.empty() && before.cursor_row == after.cursor_row && before.cursor_col == after.cursor_col &&
      before.cursor_visible == after.cursor_visible && before.ice == after.ice) {
    return {};
  }
  std::size_t size = 3;
  // Adds up the payload before it is built. One changed cell gives 3 + 3 + 2 = 8 bytes; a screen
  // that changed everywhere gives 3 + 25 * 163 = 4078, more than the 4003 of a Picture, which is
  // then sent instead.
  for (const CellRun& run : changes.runs) size += k_run_header + 2 * run.cells.size();
  if (size >= k_picture_size) return encode(Picture{after});
  return encode(changes);
}

void apply(ScreenFrame& frame, const Picture& picture) { frame = picture.frame; }

void apply(ScreenFrame& frame, const Changes& changes) {
  frame.cursor_row = clamp_row(changes.cursor_row);
  frame.cursor_col = clamp_col(changes.cursor_col);
  frame.cursor_visible = changes.cursor_visible;
  frame.ice = changes.ice;
  for (const CellRun& run : changes.runs) {
    // The message may have been built in this process and not have passed the decoder, so runs are
    // checked and clipped here too; otherwise the copy could write outside the row.
    if (run.row < 0 || run.row >= k_rows || run.col < 0 || run.col >= k_cols) continue;
    const std::size_t count = std::min(run.cells.size(), static_cast<std::size_t>(k_cols - run.col));
    auto& row = frame.cells[static_cast<std::size_t>(run.row)];
    std::copy_n(run.cells.begin(), count, row.begin() + run.col);
  }
}

std::size_t Decoder::feed(std::span<const std::uint8_t> bytes) {
  std::size_t used = 0;
  // Stops as soon as a message is ready, even with bytes left over. The caller takes the message
  // and feeds the rest again; without take() the next feed uses nothing and returns 0.
  while (used < bytes.size() && !failed() && !m_ready) {
    if (m_have_header < k_header_size) {
      m_header[m_have_header++] = bytes[used++];
      if (m_have_header == k_header_size) {
        if (!check_header()) break;
        // A frame without payload is complete with its header. Left to the code below, it would
        // wait for the first byte of the next frame.
        if (m_length == 0) finish_frame();
      }
      continue;
    }
    // Never takes more than this frame lacks, so the bytes of the next frame stay with the caller.
    const std::size_t take = std::min(m_length - m_payload.size(), bytes.size() - used);
    m_payload.insert(m_payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(used),
                     bytes.begin() + static_cast<std::ptrdiff_t>(used + take));
    used += take;
    if (m_payload.size() == m_length) finish_frame();
  }
  return used;
}

std::optional<Message> Decoder::take() {
  std::optional<Message> m = std::move(m_ready);
  // Moving from an optional leaves it engaged, so without the reset feed would still see a message
  // waiting.
  m_ready.reset();
  return m;
}

bool Decoder::check_header() {
  const auto type = static_cast<Type>(m_header[0]);
  m_length = m_header[1] | (static_cast<std::size_t>(m_header[2]) << 8);
  const auto allowed = limits(type, m_from);
  if (!allowed) {
    fail("a frame of unknown or unexpected type " + std::to_string(m_header[0]));
    return false;
  }
  // Checked before memory is reserved, so a length field of 65535 costs nothing: no type allows
  // more than k_max_payload.
  if (m_length < allowed->low || m_length > allowed->high) {
    fail("a frame of type " + std::to_string(m_header[0]) + " with a payload of " + std::to_string(m_length) +
         " bytes");
    return false;
  }
  m_payload.clear();
  m_payload.reserve(m_length);
  return true;
}

void Decoder::fail(std::string why) {
  // The text doubles as the failed state, so `why` must not be empty. Nothing clears it again, and
  // feed takes no more bytes.
  m_error = std::move(why);
  m_payload.clear();
  m_payload.shrink_to_fit();
}

void Decoder::finish_frame() {
  const auto type = static_cast<Type>(m_header[0]);
  Reader in(m_payload);
  // Stays empty until a payload has passed its checks. A case that breaks out early thereby ends
  // in the failure after the switch.
  std::optional<Message> message;
  switch (type) {
    case Type::Hello: {
      Hello m;
      bool magic = true;
      for (char ch : k_magic) magic = magic && in.u8() == static_cast<std::uint8_t>(ch);
      if (!magic) break;
      m.version = in.u8();
      // Only the magic and the version are fixed across versions: another
      // version's greeting is reported as it is, for the reader to refuse.
      if (m.version == k_version) {
        // The length is tested for the exact size before the fields are read, since limits()
        // promised only the first five bytes.
        if (in.left() != k_hello_size - k_magic.size() - 1) break;
        m.node = static_cast<int>(in.u16());
        m.silent = (in.u8() & k_silent) != 0;
        const std::uint8_t role = in.u8();
        // Tested before the cast, so that no Role outside the enumerators gets out.
        if (role > static_cast<std::uint8_t>(Role::List)) break;
        m.role = static_cast<Role>(role);
      }
      message = m;
      break;
    }
    case Type::Picture: {
      Picture m;
      m.frame.cursor_row = in.u8();
      m.frame.cursor_col = in.u8();
      const std::uint8_t flags = in.u8();
      // A cursor off the screen is an error here, while the sending side clamps it: frames made by
      // encode do not trip this.
      if (!valid_cursor(m.frame.cursor_row, m.frame.cursor_col)) break;
      m.frame.cursor_visible = (flags & k_cursor_visible) != 0;
      m.frame.ice = (flags & k_ice) != 0;
      for (auto& row : m.frame.cells) {
        for (Cell& cell : row) cell = in.cell();
      }
      message = std::move(m);
      break;
    }
    case Type::Changes: {
      Changes m;
      m.cursor_row = in.u8();
      m.cursor_col = in.u8();
      const std::uint8_t flags = in.u8();
      if (!valid_cursor(m.cursor_row, m.cursor_col)) break;
      m.cursor_visible = (flags & k_cursor_visible) != 0;
      m.ice = (flags & k_ice) != 0;
      bool ok = true;
      while (ok && in.left() > 0) {
        if (in.left() < k_run_header) {
          ok = false;
          break;
        }
        CellRun run;
        run.row = in.u8();
        run.col = in.u8();
        const std::size_t count = in.u8();
        // The count is held to the row and to the bytes left before any cell is read. A run at
        // column 78 may have at most two cells and needs four more bytes. One bad run discards the
        // whole message, including the runs before it.
        ok = run.row < k_rows && run.col < k_cols && count >= 1 &&
             count <= static_cast<std::size_t>(k_cols - run.col) && in.left() >= 2 * count;
        if (!ok) break;
        run.cells.reserve(count);
        for (std::size_t i = 0; i < count; ++i) run.cells.push_back(in.cell());
        m.runs.push_back(std::move(run));
      }
      if (ok) message = std::move(m);
      break;
    }
    case Type::Status: {
      const std::size_t n = in.u8();
      // The rows must fill the payload exactly: two rows need 320 bytes after the count. A count
      // of 0 with nothing after it is valid.
      if (n > k_max_status_rows || in.left() != n * 2 * k_cols) break;
      Status m;
      m.rows.resize(n);
      for (auto& row : m.rows) {
        for (Cell& cell : row) cell = in.cell();
      }
      message = std::move(m);
      break;
    }
    case Type::Bell:
      message = Bell{};
      break;
    case Type::ShellStart:
      message = ShellStart{};
      break;
    case Type::ShellDone:
      message = ShellDone{};
      break;
    case Type::Keys: {
      const auto rest = in.rest();
      message = Keys{{rest.begin(), rest.end()}};
      break;
    }
    case Type::Bye: {
      Bye m;
      const std::uint8_t reason = in.u8();
      if (reason < static_cast<std::uint8_t>(ByeReason::SessionEnded) ||
          reason > static_cast<std::uint8_t>(ByeReason::Refused)) {
        break;
      }
      m.reason = static_cast<ByeReason>(reason);
      m.exit_code = static_cast<std::int16_t>(static_cast<std::uint16_t>(in.u16()));
      const auto rest = in.rest();
      m.text.assign(rest.begin(), rest.end());
      message = std::move(m);
      break;
    }
    case Type::Summary: {
      Summary m;
      m.node = static_cast<int>(in.u16());
      const std::uint8_t flags = in.u8();
      m.silent = (flags & k_summary_silent) != 0;
      m.wants_chat = (flags & k_summary_wants_chat) != 0;
      m.watched = (flags & k_summary_watched) != 0;
      m.viewers = in.u8();
      m.pages = in.u8();
      m.ends_at = in.i64();
      m.last_key_at = in.i64();
      auto caller = in.text(k_max_caller);
      // Each text is read only if the one before it was, since a failed read leaves the position
      // of the next unknown. A missing `reason` therefore stands for a failure in any of the four.
      auto location = caller ? in.text(k_max_location) : std::nullopt;
      auto place = location ? in.text(k_max_place) : std::nullopt;
      auto reason = place ? in.text(k_max_reason) : std::nullopt;
      // Unknown flags are no error; bytes beyond the texts are.
      if (!reason || in.left() != 0) break;
      m.caller = std::move(*caller);
      m.location = std::move(*location);
      m.place = std::move(*place);
      m.page_reason = std::move(*reason);
      message = std::move(m);
      break;
    }
  }
  // Reset on success and failure alike, so that the next byte would begin a new header. The
  // header's contents stay, and the error text below still reads the type from them.
  m_have_header = 0;
  m_payload.clear();
  if (!message) {
    fail("a frame of type " + std::to_string(m_header[0]) + " whose payload does not fit its type");
    return;
  }
  m_ready = std::move(message);
}

std::string socket_name(int node) { return "plebix-node" + std::to_string(node) + ".sock"; }

}  // namespace plebix::kit::console
