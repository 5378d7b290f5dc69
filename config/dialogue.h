// plbcfg's dialogue: asks the sysop a fixed series of questions on a Console and
// writes the answers as a node's configuration file, "plb" + node + ".cfg", in
// the current directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/console.h"

namespace plebix::config {

// Exit codes of the program.
inline constexpr int k_exit_written = 0;
inline constexpr int k_exit_unwritable = 2;  // the file could not be created or written
inline constexpr int k_exit_kept = 4;        // the sysop kept the node's existing file

// Longest typed answer kept, and the node answer's own limit (it must fit in the
// file name "plb" + node + ".cfg" of 49 characters).
inline constexpr std::size_t k_answer_width = 49;
inline constexpr std::size_t k_node_width = 42;

// The answer as the file gets it: up to the first NUL, at most `width` bytes,
// and never ending in half of a UTF-8 sequence.
std::string cut_answer(std::string_view typed, std::size_t width);

// "plb" + node + ".cfg". A "/" in the node becomes "_", so the name always
// stays a file of the current directory.
std::string config_file_name(std::string_view node);

// The drop-file directory and name joined with "/", cut to k_answer_width.
std::string drop_file_path(std::string_view directory, std::string_view name);

// Text with every "\n" written as CR LF.
std::string dos_line_ends(std::string_view text);

// Runs the whole dialogue on `console` and returns the exit code. The file is
// built in a temporary file and takes the old file's place only at the end.
[[nodiscard]] int run_dialogue(Console& console);

}  // namespace plebix::config
