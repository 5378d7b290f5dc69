// The table test every drop-file format shares: a variant of a sample file and the
// values it must give, or nullopt when the reader must refuse it. Each format's
// test file instantiates DropFileVariants with its own table.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/support/drop_file_samples.h"

namespace plebix::test {

struct Variant {
  std::string what;
  DropFileFormat format;
  std::string bytes;
  std::optional<DropFileInfo> expected;  // nullopt: the file must be refused
};

inline void PrintTo(const Variant& v, std::ostream* os) { *os << v.what; }

class DropFileVariants : public ::testing::TestWithParam<Variant> {};

// The variant's description as a test name.
std::string variant_name(const ::testing::TestParamInfo<Variant>& p);

// A name 53 characters long, past every field of the kit.
inline const std::string k_long_name = "Bartholomew Maximilian Featherstonehaugh-Cholmondeley";

}  // namespace plebix::test
