// The sysop's page program (PageCommand): the sysop's own notifier, started when a
// caller pages and collected by the housekeeping, never waited for.
#include <system_error>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/kit/os/detached_program.h"
#include "door/kit/start_failure.h"
#include "door/kit/sysop/sysop.h"
#include "door/text/command_words.h"
#include "door/text/cp437.h"
#include "door/text/system_log.h"

namespace plebix::kit {

namespace {

void report(const std::string& text) { kit_report_problem(SyslogSeverity::Warning, text); }

}  // namespace

void kit_start_page_program(const char* reason) {
  Kit& k = kit();
  const std::string& command = k.config_state.page_command;
  if (command.empty()) return;
  kit_collect_page_programs();
  const auto words = text::split_command_words(command);
  if (!words) {
    report("Page command not started: a double quote in PageCommand is not closed");
    return;
  }
  if (words->empty() || words->front().empty()) {
    report("Page command not started: PageCommand names no program");
    return;
  }
  // The caller's texts go in the environment alone, never among the words, so
  // that nothing a caller types can change what runs.
  const std::vector<std::string> variables{
      "PLEBIX_NODE=" + std::to_string(k.control.node),
      "PLEBIX_CALLER=" + text::cp437_line_to_utf8(k.control.user_name),
      "PLEBIX_REASON=" + text::cp437_line_to_utf8(reason != nullptr ? reason : ""),
  };
  const std::string name = text::one_line(words->front());
  const DetachedStart start = start_detached(*words, variables);
  if (!start.started()) {
    report("Page command " + name + " could not be started: " + std::generic_category().message(start.error));
    return;
  }
  kit_sysop().page_programs.push_back({start.pid, name});
}

void kit_collect_page_programs() {
  std::vector<PageProgram>& programs = kit_sysop().page_programs;
  if (programs.empty()) return;
  std::vector<std::string> failures;
  std::erase_if(programs, [&failures](const PageProgram& program) {
    const std::optional<DetachedEnd> end = collect_detached(program.pid);
    if (!end) return false;
    if (end->failed()) failures.push_back("Page command " + program.name + " ended with " + describe_detached_end(*end));
    return true;
  });
  for (const std::string& failure : failures) report(failure);
}

}  // namespace plebix::kit
