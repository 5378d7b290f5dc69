// plbnet's configuration file, in the door's keyword style: one keyword and its
// value per line, ';' starts a comment, keywords in any case. Pure.
//
//   DoorDir            /bbs/doors/plebix      the door directory (default: the current one)
//   Address            2:999/1@testnet        this board's FTN address
//   BoardName          Board A                this board's name, for the messages
//   AreaPath           /var/spool/ftn/polls   the echo area's message base
//   AreaFormat         MSG                    MSG (a *.msg directory) or JAM (a base name)
//   Share              New                    New: every question added from now on; None: only those marked
//   AcceptFrom         All                    All, or addresses; several lines add up
//   AcceptWithdrawals  No                     Yes: an origin's withdrawal deletes the question here
//   Charset            CP437                  CP437 or UTF8, of the messages written
//   LogFileName        PLBNET.LOG             relative to DoorDir
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "net/poll_message.h"

namespace plebix::net {

enum class AreaFormat { Msg, Jam };
enum class ShareMode { New, None };

struct NetConfig {
  std::string door_dir = ".";
  Address address;
  std::string board_name;
  std::string area_path;
  AreaFormat area_format = AreaFormat::Msg;
  ShareMode share = ShareMode::New;
  bool accept_all = true;
  std::vector<Address> accepted;  // when !accept_all
  bool accept_withdrawals = false;
  Charset charset = Charset::Cp437;
  std::string log_file = "PLBNET.LOG";

  // `key` (an address key) may send messages and ask questions here.
  [[nodiscard]] bool accepts(const std::string& key) const;
};

struct ConfigResult {
  std::optional<NetConfig> config;
  std::vector<std::string> errors;    // each a line of its own: "line 3: ..."
  std::vector<std::string> warnings;  // keywords plbnet does not know (not an error, as in the door)
};

[[nodiscard]] ConfigResult parse_net_config(std::string_view text);

}  // namespace plebix::net
