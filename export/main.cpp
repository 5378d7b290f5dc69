// plbexp: writes the results of the polls (every live question with its answers,
// votes, shares and author) as plain text, an ANSI bulletin, CSV, JSON or a web
// page, for a bulletin, a web site or a script, while the door's nodes go on. It
// reads the question file read-only under the nodes' lock, for one read, and
// never writes the poll files.
//
// Exit codes: 0 written; 1 the command line is wrong; 2 the question file cannot
// be read (missing, held by a node past the wait, unreadable); 3 the output
// cannot be written (an old output file is left whole).

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "door/kit/clock.h"
#include "door/kit/os/output_file.h"
#include "export/formats.h"
#include "export/options.h"
#include "export/question_file.h"
#include "plebix_version.h"

namespace {

using namespace plebix;
using namespace plebix::exporter;

// Waits between two attempts at a held file.
class WallClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(kit::Ms duration) override { std::this_thread::sleep_for(duration); }
  bool is_real() const override { return true; }
};

extern "C" void end_on_signal(int signal_number) {
  kit::discard_pending_temp_file();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal_number, &action, nullptr);
  // A reader of standard output that went away is reported, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
}

int write_standard_output(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void warn_about_damage(const Options& options, const QuestionFile& file) {
  const char* name = options.question_file.c_str();
  if (file.partial_bytes > 0) {
    std::fprintf(stderr, "plbexp: %s ends in a partial record of %zu bytes, which is left out\n", name,
                 file.partial_bytes);
  }
  if (file.records_beyond > 0) {
    std::fprintf(stderr, "plbexp: %s holds %zu records beyond the 700 the door uses; they are left out\n",
                 name, file.records_beyond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "plbexp: %s\nplbexp -help shows how to use it.\n", parsed.error.c_str());
    return 1;
  }
  const Options& options = *parsed.options;
  if (options.version) {
    std::fputs("plbexp " PLEBIX_VERSION "\n", stdout);
    return 0;
  }
  if (options.help) {
    std::fputs(help_text(), stdout);
    return 0;
  }
  install_signal_handlers();

  WallClock clock;
  const kit::Ms wait{static_cast<long long>(options.wait_seconds) * 1000};
  const QuestionFile file = read_question_file(options.question_file, clock, wait);
  if (file.error != ReadError::None) {
    std::fprintf(stderr, "plbexp: cannot read the question file %s: %s\n", options.question_file.c_str(),
                 describe(file, wait).c_str());
    return 2;
  }
  warn_about_damage(options, file);

  const std::string bytes = render(file.questions, options.format, options.utf8);
  if (options.output.empty() || options.output == "-") {
    if (const int error = write_standard_output(bytes); error != 0) {
      std::fprintf(stderr, "plbexp: cannot write to standard output: %s\n", std::strerror(error));
      return 3;
    }
    return 0;
  }
  // A FIFO's reader is waited for as long as a node's hold on the question file.
  kit::OutputOptions output_options;
  output_options.reader_wait = wait;
  const kit::OutputStatus written = kit::replace_file(options.output, bytes, std::move(output_options));
  if (!written.ok()) {
    const char* name = options.output.c_str();
    if (written.kind == kit::OutputKind::Replace) {
      std::fprintf(stderr, "plbexp: cannot write %s: %s; an old %s is left as it was\n", name,
                   written.reason.c_str(), name);
    } else {
      std::fprintf(stderr, "plbexp: cannot write %s: %s\n", name, written.reason.c_str());
    }
    return 3;
  }
  return 0;
}
