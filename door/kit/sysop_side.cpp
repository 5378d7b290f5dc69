/*
 * Keeps one process-wide maker and passes the kit's calls to the side owned by the current kit
 * state, looked up afresh on each call and replaced by a neutral answer when there is none.
 */
#include "door/kit/sysop_side.h"

#include "door/kit/kit.h"

namespace plebix::kit {

namespace {
SysopSideMaker g_make_sysop_side = nullptr;
}  // namespace

void kit_install_sysop_side(SysopSideMaker make) {
  // Stored before the side is made, because kit_make_sysop_side reads it. A side already present
  // stays, even when the maker differs.
  g_make_sysop_side = make;
  Kit& k = kit();
  if (!k.sysop_side) k.sysop_side = kit_make_sysop_side();
}

std::unique_ptr<SysopSide> kit_make_sysop_side() {
  return g_make_sysop_side != nullptr ? g_make_sysop_side() : nullptr;
}

std::optional<std::uint8_t> kit_console_key(Ms wait) {
  SysopSide* side = kit().sysop_side.get();
  // Without a side this returns at once and does not wait out `wait`.
  return side != nullptr ? side->console_key(wait) : std::nullopt;
}

void kit_check_sysop_keys() {
  if (SysopSide* side = kit().sysop_side.get()) side->check_keys();
}

void kit_update_status() {
  if (SysopSide* side = kit().sysop_side.get()) side->update_status();
}

void kit_update_summary() {
  if (SysopSide* side = kit().sysop_side.get()) side->update_summary();
}

bool kit_caller_keyboard_off() {
  const SysopSide* side = kit().sysop_side.get();
  return side != nullptr && side->caller_keyboard_off();
}

bool kit_in_chat_or_shell() {
  const SysopSide* side = kit().sysop_side.get();
  return side != nullptr && side->in_chat_or_shell();
}

}  // namespace plebix::kit
