#include "door/text/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::text {
namespace {

using namespace telnet;
using Mode = TelnetFilter::Mode;

std::string str(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Telnet bytes written readably: "IAC", "DO", ... and single bytes as they are.
std::string iac(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

struct Fed {
  std::string data;
  std::string replies;
};

// Feeds `input` in pieces of at most `piece` bytes (0 = whole).
Fed feed(TelnetFilter& f, const std::string& input, std::size_t piece = 0) {
  Fed out;
  std::vector<std::uint8_t> data;
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    f.feed(bytes(input.substr(at, piece)), data);
  }
  out.data = str(data);
  out.replies = str(f.take_replies());
  return out;
}

Fed feed(Mode mode, const std::string& input, std::size_t piece = 0) {
  TelnetFilter f(mode);
  return feed(f, input, piece);
}

// A stream as a client sends it: keys between negotiation, a window size with a
// doubled 255 in it, a terminal name, a NOP, data 0xFF as IAC IAC.
const std::string k_stream = "a" + iac({k_iac, k_will, k_window_size}) + "b" +
                             iac({k_iac, k_sb, k_window_size, 0, k_iac, k_iac, 0, 25, k_iac, k_se}) +
                             "c" + iac({k_iac, k_sb, k_terminal_type, k_is}) + "ANSI" +
                             iac({k_iac, k_se, k_iac, 241}) + "d" + iac({k_iac, k_iac}) + "e";

TEST(TelnetFilter, TakesCommandsOutWhereverTheReadsSplitThem) {
  for (const Mode mode : {Mode::Negotiate, Mode::Strip}) {
    const Fed whole = feed(mode, k_stream);
    EXPECT_EQ(whole.data, "abcd\xff" "e");
    for (std::size_t piece = 1; piece <= k_stream.size(); ++piece) {
      SCOPED_TRACE(piece);
      const Fed split = feed(mode, k_stream, piece);
      EXPECT_EQ(split.data, whole.data);
      EXPECT_EQ(split.replies, whole.replies);
    }
    // Every split into two reads, too.
    for (std::size_t cut = 1; cut < k_stream.size(); ++cut) {
      TelnetFilter f(mode);
      std::vector<std::uint8_t> data;
      f.feed(bytes(k_stream.substr(0, cut)), data);
      f.feed(bytes(k_stream.substr(cut)), data);
      EXPECT_EQ(str(data), whole.data) << "cut at " << cut;
    }
  }
}

TEST(TelnetFilter, RecordsTheWindowAndTheTerminalName) {
  TelnetFilter f(Mode::Negotiate);
  EXPECT_EQ(f.window(), std::nullopt);
  feed(f, k_stream);
  EXPECT_EQ(f.window(), (TelnetWindow{255, 25}));
  EXPECT_EQ(f.terminal_type(), "ANSI");
  // A later report replaces it; a short or foreign one changes nothing.
  feed(f, iac({k_iac, k_sb, k_window_size, 0, 132, 0, 50, k_iac, k_se}) +
              iac({k_iac, k_sb, k_window_size, 1, k_iac, k_se}) +
              iac({k_iac, k_sb, k_terminal_type, k_send, k_iac, k_se}));
  EXPECT_EQ(f.window(), (TelnetWindow{132, 50}));
  EXPECT_EQ(f.terminal_type(), "ANSI");
  // A name is cut to its field.
  feed(f, iac({k_iac, k_sb, k_terminal_type, k_is}) + std::string(100, 'x') + iac({k_iac, k_se}));
  EXPECT_EQ(f.terminal_type(), std::string(TelnetFilter::k_max_terminal_type, 'x'));
}

struct Exchange {
  const char* what;
  std::string received;
  std::string answer;
};

// RFC 1143's rules with the door's choice of options: each request answered once,
// a request for the state an option is in already never.
TEST(TelnetFilter, AnswersEachRequestOnceAndRefusesWhatItDoesNotDo) {
  const std::vector<Exchange> table = {
      {"DO ECHO", iac({k_iac, k_do, k_echo}), iac({k_iac, k_will, k_echo})},
      {"DO SGA", iac({k_iac, k_do, k_suppress_go_ahead}), iac({k_iac, k_will, k_suppress_go_ahead})},
      {"DO BINARY", iac({k_iac, k_do, k_binary}), iac({k_iac, k_will, k_binary})},
      {"DO ECHO again", iac({k_iac, k_do, k_echo}), ""},
      {"DO TIMING-MARK", iac({k_iac, k_do, 6}), iac({k_iac, k_wont, 6})},
      {"DO STATUS", iac({k_iac, k_do, 5}), iac({k_iac, k_wont, 5})},
      {"WILL TERMINAL-TYPE", iac({k_iac, k_will, k_terminal_type}),
       iac({k_iac, k_do, k_terminal_type, k_iac, k_sb, k_terminal_type, k_send, k_iac, k_se})},
      {"WILL TERMINAL-TYPE again", iac({k_iac, k_will, k_terminal_type}), ""},
      {"WILL NAWS", iac({k_iac, k_will, k_window_size}), iac({k_iac, k_do, k_window_size})},
      {"WILL BINARY", iac({k_iac, k_will, k_binary}), iac({k_iac, k_do, k_binary})},
      {"WILL SGA", iac({k_iac, k_will, k_suppress_go_ahead}), iac({k_iac, k_do, k_suppress_go_ahead})},
      {"WILL ECHO", iac({k_iac, k_will, k_echo}), iac({k_iac, k_dont, k_echo})},
      {"WILL LINEMODE", iac({k_iac, k_will, 34}), iac({k_iac, k_dont, 34})},
      {"WILL NEW-ENVIRON", iac({k_iac, k_will, 39}), iac({k_iac, k_dont, 39})},
      {"DONT ECHO while on", iac({k_iac, k_dont, k_echo}), iac({k_iac, k_wont, k_echo})},
      {"DONT ECHO while off", iac({k_iac, k_dont, k_echo}), ""},
      {"WONT NAWS while on", iac({k_iac, k_wont, k_window_size}), iac({k_iac, k_dont, k_window_size})},
      {"WONT NAWS while off", iac({k_iac, k_wont, k_window_size}), ""},
      {"WONT LINEMODE, never on", iac({k_iac, k_wont, 34}), ""},
      {"DO ECHO once more", iac({k_iac, k_do, k_echo}), iac({k_iac, k_will, k_echo})},
  };
  TelnetFilter f(Mode::Negotiate);
  for (const Exchange& e : table) {
    const Fed got = feed(f, e.received);
    EXPECT_EQ(got.replies, e.answer) << e.what;
    EXPECT_EQ(got.data, "") << e.what;
  }
  EXPECT_TRUE(f.us(k_echo));
  EXPECT_TRUE(f.binary_out());
  EXPECT_TRUE(f.him(k_binary));
  EXPECT_TRUE(f.him(k_terminal_type));
  EXPECT_FALSE(f.him(k_window_size));
  EXPECT_FALSE(f.him(k_echo));
}

// On a line the host negotiated: one offer of WILL ECHO and WILL SGA, and the
// client's agreement (or its silence, or its refusal) answered with nothing.
TEST(TelnetFilter, OffersCharacterModeOnceAndTakesTheAnswerQuietly) {
  TelnetFilter f(Mode::Negotiate);
  f.offer_character_mode();
  EXPECT_EQ(str(f.take_replies()), iac({k_iac, k_will, k_echo, k_iac, k_will, k_suppress_go_ahead}));
  f.offer_character_mode();
  EXPECT_FALSE(f.has_replies());
  EXPECT_EQ(feed(f, iac({k_iac, k_do, k_echo, k_iac, k_dont, k_suppress_go_ahead})).replies, "");
  EXPECT_TRUE(f.us(k_echo));
  EXPECT_FALSE(f.us(k_suppress_go_ahead));
  // The refusal stands: the client may ask for it later, and gets it then.
  EXPECT_EQ(feed(f, iac({k_iac, k_do, k_suppress_go_ahead})).replies,
            iac({k_iac, k_will, k_suppress_go_ahead}));
}

TEST(TelnetFilter, StripModeAnswersNothingAndKeepsALoneFfAsAKey) {
  const Fed got = feed(Mode::Strip, iac({k_iac, k_do, k_echo, k_iac, k_will, k_window_size}) + "x" +
                                        iac({k_iac}) + "y" + iac({k_iac, k_iac}) + iac({k_iac}) + "\r");
  EXPECT_EQ(got.replies, "");
  EXPECT_EQ(got.data, "x\xffy\xff\xff\r");
  // Negotiate mode drops an IAC that starts no command.
  EXPECT_EQ(feed(Mode::Negotiate, iac({k_iac}) + "y").data, "y");
  // A lone 0xFF at the end of a read is a key once the next read shows no command.
  TelnetFilter f(Mode::Strip);
  EXPECT_EQ(feed(f, "a" + iac({k_iac})).data, "a");
  EXPECT_EQ(feed(f, "b").data, "\xff" "b");
}

TEST(TelnetFilter, ASubnegotiationWithoutSeEndsAtTheNextCommand) {
  // IAC inside the subnegotiation followed by WILL: the subnegotiation is over,
  // and the WILL is read (and answered) as a command.
  const Fed got = feed(Mode::Negotiate, iac({k_iac, k_sb, k_window_size, 0, 80}) +
                                            iac({k_iac, k_will, k_echo}) + "z");
  EXPECT_EQ(got.data, "z");
  EXPECT_EQ(got.replies, iac({k_iac, k_dont, k_echo}));
}

// What a broken or hostile client sends: nothing of it may grow without bound,
// and keys typed after it come through.
TEST(TelnetFilter, BadInputIsBounded) {
  {
    SCOPED_TRACE("a subnegotiation that never ends");
    TelnetFilter f(Mode::Negotiate);
    const std::string endless = iac({k_iac, k_sb, 39}) + std::string(TelnetFilter::k_max_subnegotiation, 'v');
    EXPECT_EQ(feed(f, endless).data, "");
    EXPECT_EQ(feed(f, "keys").data, "keys");
  }
  {
    SCOPED_TRACE("1 MB of IAC IAC");
    std::string flood;
    for (int i = 0; i < 512 * 1024; ++i) flood += iac({k_iac, k_iac});
    const Fed got = feed(Mode::Negotiate, flood, 4096);
    EXPECT_EQ(got.data, std::string(512 * 1024, '\xff'));
    EXPECT_EQ(got.replies, "");
  }
  {
    SCOPED_TRACE("requests and nothing else, never read");
    TelnetFilter f(Mode::Negotiate);
    std::vector<std::uint8_t> data;
    std::string requests;
    for (int i = 0; i < 100000; ++i) requests += iac({k_iac, i % 2 ? k_do : k_dont, k_echo, k_iac, k_do, 77});
    f.feed(bytes(requests), data);
    EXPECT_TRUE(data.empty());
    EXPECT_LE(f.take_replies().size(), TelnetFilter::k_max_replies + 6);
  }
  {
    SCOPED_TRACE("an IAC at the end of every read");
    TelnetFilter f(Mode::Negotiate);
    std::vector<std::uint8_t> data;
    for (const char* piece : {"a\xff", "\xfd", "\x01" "b\xff", "\xff" "c\xff"}) {
      f.feed(bytes(piece), data);
    }
    f.feed(bytes("\xf1" "d"), data);
    EXPECT_EQ(str(data), "ab\xff" "cd");
    EXPECT_EQ(str(f.take_replies()), iac({k_iac, k_will, k_echo}));
  }
}

TEST(TelnetFilter, EscapeDoublesEveryFf) {
  std::vector<std::uint8_t> out;
  TelnetFilter::escape(bytes("\xff" "a\xff\xff" "\x16\x19\xff"), out);
  EXPECT_EQ(str(out), "\xff\xff" "a\xff\xff\xff\xff" "\x16\x19\xff\xff");
}

}  // namespace
}  // namespace plebix::text
