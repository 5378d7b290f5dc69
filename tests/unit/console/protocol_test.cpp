// The sysop console's wire protocol: every message through its frame and back,
// the updates between pictures, and the decoder's refusals of bad input.
#include "door/kit/console/protocol.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace plebix::kit::console {
namespace {

// The span points into the string without copying, so the string must outlive it. A caller that
// passes a temporary would be left with a dangling view.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Decodes a whole stream; the messages, and the error if one was found.
struct Decoded {
  // Messages completed before an error stay in the list, so a test can check both what got through
  // and that the stream then failed.
  std::vector<Message> messages;
  std::string error;
};
// Hands the decoder at most `piece` bytes at a time, or the whole stream when `piece` is 0. The
// inner loop is needed because one feed may use only some of its bytes, for instance when a piece
// holds several small frames. A finished message is taken out before the next feed. The loops end
// only because each feed either uses bytes or fails.
Decoded decode_all(const std::string& stream, From from, std::size_t piece = 0) {
  Decoder decoder(from);
  Decoded out;
  auto bytes = bytes_of(stream);
  while (!bytes.empty() && !decoder.failed()) {
    auto part = piece == 0 ? bytes : bytes.first(std::min(piece, bytes.size()));
    while (!part.empty() && !decoder.failed()) {
      const std::size_t used = decoder.feed(part);
      part = part.subspan(used);
      bytes = bytes.subspan(used);
      // Checked after every feed, so that input of whatever length never makes the decoder hold
      // more than one largest frame.
      EXPECT_LE(decoder.buffered(), k_header_size + k_max_payload);
      if (auto m = decoder.take()) out.messages.push_back(std::move(*m));
    }
  }
  // Stays empty when the stream simply ends, so callers compare it with "" to mean that nothing
  // was refused.
  out.error = decoder.error();
  return out;
}

// The generator is seeded, so the same seed gives the same frame on each run and a failure can be
// repeated. Characters and attributes take any byte value, while the cursor is kept within 25 rows
// and 80 columns, since the decoder refuses a position outside them.
ScreenFrame sample_frame(unsigned seed) {
  std::mt19937 random(seed);
  ScreenFrame f;
  for (auto& row : f.cells) {
    for (Cell& c : row) c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
  }
  f.cursor_row = static_cast<int>(random() % 25);
  f.cursor_col = static_cast<int>(random() % 80);
  f.cursor_visible = random() % 2 == 0;
  f.ice = random() % 2 == 0;
  return f;
}

// Fills the whole row with blanks in `attr` first, so the cells after a short text carry the
// colour too. Text longer than the row is dropped at its edge.
StatusRow status_row(const std::string& text, std::uint8_t attr) {
  StatusRow row;
  row.fill(Cell{' ', attr});
  for (std::size_t i = 0; i < text.size() && i < row.size(); ++i) row[i].ch = static_cast<std::uint8_t>(text[i]);
  return row;
}

TEST(ConsoleProtocol, EveryMessageComesBackAsItWasSent) {
  // The second run starts at column 70 of row 24 and has ten cells, so it ends in column 79, the
  // very last cell of the screen. One cell more would be refused.
  Changes changes{3, 79, false, true, {{0, 0, {{'a', 0x1F}}}, {24, 70, std::vector<Cell>(10, Cell{0xDB, 0x4E})}}};
  // Each message is paired with the side that may send it, because the decoder refuses a type from
  // the wrong side. The values include the edges: node 65535, a time of -1, empty texts, no runs,
  // no status rows, and key bytes 0x00 and 0xFF.
  const std::vector<std::pair<Message, From>> cases = {
      {Hello{k_version, 3, false}, From::Door},
      {Hello{k_version, 65535, true}, From::Door},
      {Hello{k_version, 0, false}, From::Monitor},
      {Hello{k_version, 0, false, Role::ViewOnly}, From::Monitor},
      {Hello{k_version, 0, false, Role::List}, From::Monitor},
      {Summary{7, false, true, true, 2, 3, 1'800'000'000, 1'799'999'000, "Walter Hensley", "Duluth, MN", "voting",
               "Need help with a question"},
       From::Door},
      {Summary{65535, true, false, false, 0, 0, -1, 0, "", "", "", ""}, From::Door},
      {Picture{sample_frame(1)}, From::Door},
      {changes, From::Door},
      {Changes{0, 0, true, false, {}}, From::Door},
      {Status{{status_row("Walter Hensley", 0x70), status_row("Node 3", 0x1F)}}, From::Door},
      {Status{}, From::Door},
      {Bell{}, From::Door},
      {ShellStart{}, From::Door},
      {Bye{ByeReason::SessionEnded, 2, "Sysop hung up on user, exiting door"}, From::Door},
      {Bye{ByeReason::Busy, -1, ""}, From::Door},
      {ShellDone{}, From::Monitor},
      {Keys{{0x1B, '[', 'A', 0x00, 0xFF}}, From::Monitor},
  };
  // Only the door's messages are joined into one stream, since a decoder is set up for a single
  // sender and would stop at the first monitor message.
  std::string stream_from_door;
  std::vector<Message> door_messages;
  for (const auto& [message, from] : cases) {
    const std::string frame = encode(message);
    const Decoded got = decode_all(frame, from);
    EXPECT_EQ(got.error, "") << message.index();
    ASSERT_EQ(got.messages.size(), 1u) << message.index();
    EXPECT_EQ(got.messages[0], message) << message.index();
    if (from == From::Door) {
      stream_from_door += frame;
      door_messages.push_back(message);
    }
  }
  // The same stream split into pieces of every small size, and byte by byte.
  for (std::size_t piece : {1, 2, 3, 7, 100, 4096}) {
    // With pieces of 1 or 2 bytes even the three-byte header arrives split. With 4096 a single
    // piece can hold several frames, so the decoder must also stop at the right byte between them.
    const Decoded got = decode_all(stream_from_door, From::Door, piece);
    EXPECT_EQ(got.error, "") << piece;
    EXPECT_EQ(got.messages, door_messages) << piece;
  }
}

// Each value is made larger than its limit, encoded and decoded again. The round trip matters
// because the decoder refuses oversized fields, so the encoder has to shorten them and write
// lengths that match what is left.
TEST(ConsoleProtocol, EncodingCutsWhatCannotFit) {
  Keys many{std::vector<std::uint8_t>(1000, 'x')};
  Bye long_text{ByeReason::SessionEnded, 1, std::string(1000, 'y')};
  Status rows{std::vector<StatusRow>(12, status_row("r", 0x07))};
  auto keys = decode_all(encode(many), From::Monitor);
  ASSERT_EQ(keys.messages.size(), 1u);
  EXPECT_EQ(std::get<Keys>(keys.messages[0]).bytes.size(), k_max_keys);
  auto bye = decode_all(encode(long_text), From::Door);
  ASSERT_EQ(bye.messages.size(), 1u);
  EXPECT_EQ(std::get<Bye>(bye.messages[0]).text, std::string(k_max_text, 'y'));
  auto status = decode_all(encode(rows), From::Door);
  ASSERT_EQ(status.messages.size(), 1u);
  EXPECT_EQ(std::get<Status>(status.messages[0]).rows.size(), k_max_status_rows);
  // The counts 300 and 999 travel in one byte each and must stop at 255. Plain narrowing would
  // show 44 and 231 instead.
  Summary big{1, false, true, false, 300, 999, 0, 0, std::string(50, 'c'), std::string(50, 'l'), std::string(50, 'p'),
              std::string(100, 'r')};
  auto summary = decode_all(encode(big), From::Door);
  ASSERT_EQ(summary.messages.size(), 1u) << summary.error;
  const auto& cut = std::get<Summary>(summary.messages[0]);
  EXPECT_EQ(cut.caller, std::string(k_max_caller, 'c'));
  EXPECT_EQ(cut.location, std::string(k_max_location, 'l'));
  EXPECT_EQ(cut.place, std::string(k_max_place, 'p'));
  EXPECT_EQ(cut.page_reason, std::string(k_max_reason, 'r'));
  EXPECT_EQ(cut.viewers, 255);
  EXPECT_EQ(cut.pages, 255);
}

// The summary's bytes as a list of another build reads them: the numbers
// little-endian, the times signed, each text after its length.
TEST(ConsoleProtocol, ASummaryIsLaidOutByteForByte) {
  // The two times show the byte order and the sign: 0x60000001 becomes 01 00 00 60 and four zeros,
  // and -2 becomes FE followed by seven FF. The payload is 5 + 8 + 8 + 12 = 33 bytes, which is the
  // 0x21 in the header. The strings below are built with explicit lengths because they contain
  // zero bytes, at which a plain literal would end.
  const Summary summary{0x0102, false, true, true, 1, 2, 0x0000000060000001, -2, "Jo", "", "menu", "Hi"};
  const std::string want = std::string("\x0A\x21\x00", 3) +         // type 10, 33 bytes
                           std::string("\x02\x01\x06\x01\x02", 5) +  // node, flags, viewers, pages
                           std::string("\x01\x00\x00\x60\x00\x00\x00\x00", 8) +
                           std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) +
                           std::string("\x02Jo\x00\x04menu\x02Hi", 12);
  EXPECT_EQ(encode(summary), want);
  // The first 09 is the payload length (four bytes of magic, one of version, two of node, one
  // flag, one role), and the second is the low byte of node 9.
  EXPECT_EQ(encode(Hello{k_version, 9, true, Role::List}), std::string("\x01\x09\x00PLBX\x02\x09\x00\x01\x02", 12));
}

// An update applied to the old picture gives the new one, whatever changed; small
// changes go as Changes, a new page as a whole Picture, and no change as nothing.
TEST(ConsoleProtocol, UpdatesTurnOnePictureIntoTheNext) {
  const ScreenFrame blank;
  ScreenFrame one_cell = blank;
  one_cell.cells[10][40] = {'X', 0x0E};
  // No cell differs here, so an encoder that compared only the cells would wrongly send nothing.
  ScreenFrame moved = blank;
  moved.cursor_row = 24;
  moved.cursor_col = 79;
  // Sets 16 lone cells in each of 9 rows, 144 in all. Sent as separate runs of 5 bytes each they
  // take 720 bytes plus the cursor, still far less than a whole picture.
  ScreenFrame scattered = blank;
  for (int r = 0; r < 25; r += 3) {
    for (int c = r % 4; c < 80; c += 5) scattered.cells[r][c] = {'*', 0x0C};
  }
  struct Case {
    const char* name;
    ScreenFrame before;
    ScreenFrame after;
    Type type;
  };
  // The two random frames differ in nearly every cell, so runs would carry almost the full 4000
  // bytes and their headers as well, which makes the whole picture the shorter choice.
  const std::vector<Case> cases = {
      {"one cell", blank, one_cell, Type::Changes},
      {"the cursor only", blank, moved, Type::Changes},
      {"scattered cells", blank, scattered, Type::Changes},
      {"a new page", sample_frame(2), sample_frame(3), Type::Picture},
      {"cells back to blank", scattered, blank, Type::Changes},
  };
  for (const Case& c : cases) {
    const std::string update = encode_update(c.before, c.after);
    ASSERT_FALSE(update.empty()) << c.name;
    // The first byte of a frame is its type, so the encoder's choice can be read before anything
    // is decoded.
    EXPECT_EQ(static_cast<Type>(update[0]), c.type) << c.name;
    // Choosing between the two forms must never cost more than sending the whole picture.
    EXPECT_LE(update.size(), k_header_size + k_picture_size) << c.name;
    const Decoded got = decode_all(update, From::Door);
    ASSERT_EQ(got.messages.size(), 1u) << c.name << ": " << got.error;
    // Starts from the old picture, as a monitor that already shows it would, so a cell or cursor
    // move left out of the update appears as a difference below.
    ScreenFrame shown = c.before;
    // The visitor is compiled for every message type, but only some have an `apply`. The
    // `requires` test leaves the others without a body. Such a message would leave the old picture
    // in place and fail the comparison.
    std::visit(
        [&shown](const auto& m) {
          if constexpr (requires { apply(shown, m); }) apply(shown, m);
        },
        got.messages[0]);
    EXPECT_EQ(shown, c.after) << c.name;
  }
  // An empty string means there is no frame to send, not a frame without changes.
  EXPECT_EQ(encode_update(scattered, scattered), "");
  // One changed cell costs the header, the cursor and one run.
  EXPECT_EQ(encode_update(blank, one_cell).size(), k_header_size + 3 + 3 + 2);
}

// Builds a frame by hand, without the encoder, which would cut or never produce the bad input
// needed here. The length goes low byte first: a payload of 4003 bytes gives A3 0F. Only 16 bits
// of it are written, so payloads must stay below 65536 bytes.
std::string frame_bytes(std::uint8_t type, const std::string& payload) {
  std::string f;
  f += static_cast<char>(type);
  f += static_cast<char>(payload.size() & 0xFF);
  f += static_cast<char>(payload.size() >> 8);
  return f + payload;
}

// These three bytes open the payload of both a picture and a set of changes. Nothing is checked,
// so that a test can ask for row 25 or column 80, each one past the end.
std::string cursor(int row, int col, int flags = 1) {
  return {static_cast<char>(row), static_cast<char>(col), static_cast<char>(flags)};
}

// Input from the other side that the decoder refuses: it stops at once and for
// good, holding no more than one frame's worth.
TEST(ConsoleProtocol, DecoderRefusesWhatDoesNotFit) {
  // Nine bytes of payload: the magic, version 2, node 3, no flags and role 0. The role comes last,
  // so a case below can keep the first 8 bytes and add a role of its own.
  const std::string hello_v2 = std::string(k_magic) + std::string("\x02\x03\x00\x00\x00", 5);
  // A summary of node 3 without texts, and its parts to break.
  const std::string summary_fixed = std::string("\x03\x00\x00\x00\x00", 5) + std::string(16, '\0');
  struct Case {
    const char* name;
    From from;
    std::string bytes;
  };
  // Most cases sit one step past a limit. The run past column 80, for example, starts at 0x4F,
  // column 79, with two cells, so its second would fall in column 80. The length of 0xFFFF must be
  // refused from the header alone, as that many bytes never follow.
  const std::vector<Case> cases = {
      {"an unknown type", From::Door, frame_bytes(0x42, "")},
      {"type zero", From::Door, frame_bytes(0, "")},
      {"keys from the door", From::Door, frame_bytes(8, "x")},
      {"a picture from the monitor", From::Monitor, frame_bytes(2, cursor(0, 0) + std::string(4000, ' '))},
      {"a length past the bound", From::Monitor, std::string("\x08\xFF\xFF", 3)},
      {"empty keys", From::Monitor, frame_bytes(8, "")},
      {"257 keys", From::Monitor, frame_bytes(8, std::string(257, 'k'))},
      {"a short picture", From::Door, frame_bytes(2, cursor(0, 0) + std::string(3999, ' '))},
      {"a picture's cursor off the screen", From::Door, frame_bytes(2, cursor(25, 0) + std::string(4000, ' '))},
      {"a run below the screen", From::Door, frame_bytes(3, cursor(0, 0) + std::string("\x19\x00\x01", 3) + "a\x07")},
      {"a run past column 80", From::Door, frame_bytes(3, cursor(0, 0) + std::string("\x00\x4F\x02", 3) + "a\x07b\x07")},
      {"a run of no cells", From::Door, frame_bytes(3, cursor(0, 0) + std::string("\x00\x00\x00", 3))},
      {"a run cut short", From::Door, frame_bytes(3, cursor(0, 0) + std::string("\x00\x00\x02", 3) + "a\x07")},
      {"half a run header", From::Door, frame_bytes(3, cursor(0, 0) + std::string("\x00\x00", 2))},
      {"changes with the cursor past column 80", From::Door, frame_bytes(3, cursor(0, 80))},
      {"nine status rows", From::Door, frame_bytes(4, std::string(1, '\x09') + std::string(9 * 160, ' '))},
      {"a status row short", From::Door, frame_bytes(4, std::string(1, '\x01') + std::string(159, ' '))},
      {"a bell with a payload", From::Door, frame_bytes(5, "x")},
      {"a goodbye of unknown reason", From::Door, frame_bytes(9, std::string("\x07\xFF\xFF", 3))},
      {"a goodbye text too long", From::Door, frame_bytes(9, std::string("\x01\x00\x00", 3) + std::string(241, 't'))},
      {"a greeting of another kind", From::Door, frame_bytes(1, "HTTP/1.1")},
      {"a version-2 greeting of the wrong size", From::Door, frame_bytes(1, hello_v2 + "x")},
      {"a greeting of an unknown role", From::Monitor, frame_bytes(1, hello_v2.substr(0, 8) + "\x03")},
      {"a summary from the monitor", From::Monitor, frame_bytes(10, summary_fixed + std::string(4, '\0'))},
      {"a summary without its texts", From::Door, frame_bytes(10, summary_fixed + std::string(3, '\0'))},
      {"a summary's caller too long", From::Door,
       frame_bytes(10, summary_fixed + "\x24" + std::string(36, 'c') + std::string(3, '\0'))},
      {"a summary's text cut short", From::Door, frame_bytes(10, summary_fixed + std::string("\x00\x00\x05menu", 7) + "\x00")},
      {"a summary with bytes after its texts", From::Door, frame_bytes(10, summary_fixed + std::string(4, '\0') + "x")},
      {"text instead of frames", From::Monitor, "GET / HTTP/1.0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // A good message first: what came before the bad frame still counts.
    const std::string good = c.from == From::Door ? encode(Bell{}) : encode(ShellDone{});
    // The good message is repeated after the bad bytes. A count of 1 shows that the decoder did
    // not pick up again there; one that skipped the bad frame would give 2.
    const Decoded got = decode_all(good + c.bytes + good, c.from);
    EXPECT_NE(got.error, "") << c.name;
    EXPECT_EQ(got.messages.size(), 1u) << c.name;
  }
}

// Only the magic and the version of a greeting are fixed, so that a monitor can
// name the version of a door it cannot watch.
TEST(ConsoleProtocol, AGreetingOfAnotherVersionSaysWhichItIs) {
  // The payloads differ in size and content from the current greeting, and the second is plain
  // text after its version byte. The decoder must therefore read the version before it judges the
  // rest.
  const std::vector<std::pair<std::string, int>> cases = {
      // The first version's greeting, as its doors and monitors send it.
      {frame_bytes(1, std::string(k_magic) + std::string("\x01\x03\x00\x00", 4)), 1},
      {frame_bytes(1, std::string(k_magic) + "\x07" + "whatever comes next"), 7},
  };
  for (const auto& [bytes, version] : cases) {
    for (const From from : {From::Door, From::Monitor}) {
      const Decoded got = decode_all(bytes, from);
      ASSERT_EQ(got.messages.size(), 1u) << got.error;
      // Only the version is compared, since the other fields have no agreed meaning in a greeting
      // of another version.
      EXPECT_EQ(std::get<Hello>(got.messages[0]).version, version);
    }
  }
}

// The name is the node in plain decimal without padding, up to the largest 16-bit number, and
// holds no directory. Door and monitor have to agree on it to meet.
TEST(ConsoleProtocol, TheSocketIsNamedAfterTheNode) {
  EXPECT_EQ(socket_name(3), "plebix-node3.sock");
  EXPECT_EQ(socket_name(65535), "plebix-node65535.sock");
}

}  // namespace
}  // namespace plebix::kit::console
