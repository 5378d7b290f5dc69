/*
 * Checks when caller_is_sysop grants sysop rights, by writing a user name and a sysop name into a
 * fresh kit's control fields and comparing the result.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "door/kit/kit.h"
#include "door/polls/poll_files.h"

namespace plebix {
namespace {

TEST(CallerIsSysop, NamesMustMatchExactly) {
  struct Case {
    const char* user;
    const char* sysop;
    bool sysop_rights;
  };
  // Case and a trailing space count as differences. Two empty names are equal yet give no rights,
  // so string equality alone would not pass.
  const Case cases[] = {
      {"The Sysop", "The Sysop", true},   {"the sysop", "The Sysop", false},
      {"The Sysop ", "The Sysop", false}, {"The Syso", "The Sysop", false},
      {"Jane Doe", "The Sysop", false},   {"", "", false},
      {"", "The Sysop", false},           {"Jane Doe", "", false},
  };
  for (const auto& c : cases) {
    kit::ScopedKit scoped;
    std::snprintf(scoped->control.user_name, sizeof scoped->control.user_name, "%s", c.user);
    std::snprintf(scoped->control.sysop_name, sizeof scoped->control.sysop_name, "%s", c.sysop);
    EXPECT_EQ(caller_is_sysop(), c.sysop_rights) << '"' << c.user << "\" / \"" << c.sysop << '"';
  }
}

TEST(CallerIsSysop, FullLengthFieldsAreComparedWithinTheirArrays) {
  kit::ScopedKit scoped;
  auto& control = scoped->control;
  std::snprintf(control.user_name, sizeof control.user_name, "%s", std::string(35, 'S').c_str());
  std::snprintf(control.sysop_name, sizeof control.sysop_name, "%s", std::string(35, 'S').c_str());
  EXPECT_TRUE(caller_is_sysop());
  // A sysop name longer than any user name can never match.
  std::snprintf(control.sysop_name, sizeof control.sysop_name, "%s", std::string(36, 'S').c_str());
  // The sysop field has to keep the 36th letter: if snprintf cut it to 35, both names would be
  // equal again.
  EXPECT_FALSE(caller_is_sysop());
}

}  // namespace
}  // namespace plebix
