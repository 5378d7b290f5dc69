// The echo area's message base on disk: a *.msg directory or a JAM base. plbnet
// reads what the tosser has put there and writes its own messages for the
// tosser to send; packets and flow files are the tosser's and the mailer's.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/config.h"
#include "net/poll_message.h"

namespace plebix::net {

// The most bytes of one message that are read; a longer one is passed over.
inline constexpr std::size_t k_max_stored_message = 190 + k_max_message_bytes + 1024;

struct BaseMessage {
  std::uint64_t number = 0;
  bool local = false;                // written on this system (plbnet's own, or the sysop's)
  std::string text;                  // kludges, body, tear and Origin
  std::vector<std::string> kludges;  // control lines kept apart from the text (JAM), without ^A
};

struct ReadSummary {
  int sys_errno = 0;                // the base could not be read at all
  std::uint64_t highest = 0;        // the highest message number in the base
  std::size_t messages = 0;         // handed to the sink
  std::vector<std::string> notes;   // messages passed over, and why
};

using MessageSink = std::function<void(const BaseMessage&)>;

// What plbnet writes.
struct PostedMessage {
  Outgoing message;
  Address from;  // this board
  std::time_t when = 0;
};

class MessageBase {
 public:
  virtual ~MessageBase() = default;
  // Hands every message numbered above `after` to `sink`, in number order. When
  // the base's highest number is below `after` (the area was renumbered or
  // purged), every message is handed over again; reading twice is harmless.
  [[nodiscard]] virtual ReadSummary read_after(std::uint64_t after, const MessageSink& sink) = 0;
  // Stores one new local message for the tosser to send. 0 or the errno.
  [[nodiscard]] virtual int post(const PostedMessage& message) = 0;
};

// The base that `config` names (AreaPath, AreaFormat).
[[nodiscard]] std::unique_ptr<MessageBase> open_message_base(const NetConfig& config);

}  // namespace plebix::net
