#include "door/kit/drop_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "door/text/characters.h"
#include "door/text/regular_file.h"

namespace plebix::kit {

namespace fs = std::filesystem;

namespace {

using text::equal_ignoring_case;
using text::trim;
using text::upper_case;

// ---------------------------------------------------------------------------
// File names and the search

// Reading order within one directory, by upper-cased name. DORINFOx.DEF ranks 2-4
// (the node's, DORINFO1, any other); see dorinfo_rank.
struct Rank {
  std::string_view name;
  int rank;
};

constexpr std::array<Rank, 10> k_reading_order{{
    {"DOOR32.SYS", 0},
    {"EXITINFO.BBS", 1},
    {"CHAIN.TXT", 5},
    {"SFDOORS.DAT", 6},
    {"DOOR.SYS", 7},
    {"CALLINFO.BBS", 8},
    {"SFMAIN.DAT", 9},
    {"SFFILE.DAT", 10},
    {"SFMESS.DAT", 11},
    {"SFSYSOP.DAT", 12},
}};

// The character a host puts in the node's DORINFO name: the digit for nodes 1-9,
// a hex digit for 10-15 (the most common of the non-standard schemes).
std::optional<char> dorinfo_node_char(int node) {
  if (node >= 1 && node <= 9) return static_cast<char>('0' + node);
  if (node >= 10 && node <= 15) return static_cast<char>('A' + node - 10);
  return std::nullopt;
}

int dorinfo_rank(std::string_view upper_name, int node) {
  char c = upper_name[7];
  if (dorinfo_node_char(node) == c) return 2;
  return c == '1' ? 3 : 4;
}

struct Found {
  DropFileLocation location;
  int rank;
  fs::file_time_type modified;
};

std::optional<Found> classify(const fs::path& path, std::string_view upper_name, int node) {
  auto format = text::drop_file_format_of_name(upper_name);
  if (!format) return std::nullopt;
  if (*format == DropFileFormat::DorInfoDef) {
    return Found{{path, *format}, dorinfo_rank(upper_name, node), {}};
  }
  for (const auto& known : k_reading_order) {
    if (upper_name == known.name) return Found{{path, *format}, known.rank, {}};
  }
  return std::nullopt;
}

// Regular files of `dir` with a drop-file name (all of them when `only` is
// empty, else just that name), in any case. `error` receives why `dir` could not
// be listed. With `every_kind`, names that are no regular file (a FIFO, a
// directory, a link to nothing) come too, with no time, so that they count as
// no leftover and make none of the others one.
std::vector<Found> list_drop_files(const fs::path& dir, int node, std::string_view only,
                                   std::error_code* error = nullptr, bool every_kind = false) {
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string upper_name = upper_case(it->path().filename().string());
    if (!only.empty() && upper_name != only) continue;
    auto entry = classify(it->path(), upper_name, node);
    if (!entry) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) {
      if (!every_kind) continue;
      entry->modified = fs::file_time_type::min();
      found.push_back(std::move(*entry));
      continue;
    }
    entry->modified = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec) entry->modified = fs::file_time_type::min();
    found.push_back(std::move(*entry));
  }
  if (error != nullptr) *error = ec;
  return found;
}

// Hosts write all of a session's drop files at once; a file much older than the
// newest one is left over from an earlier door (a shared node directory), and
// reading it would give the caller someone else's name.
constexpr auto k_same_session_window = std::chrono::minutes(2);

// Sorts into reading order and takes the leftovers out; returns them.
std::vector<Found> order_and_drop_leftovers(std::vector<Found>& found) {
  std::vector<Found> leftovers;
  if (found.empty()) return leftovers;
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.modified > b.modified;
  });
  auto newest = std::max_element(found.begin(), found.end(), [](const Found& a, const Found& b) {
                  return a.modified < b.modified;
                })->modified;
  if (newest == fs::file_time_type::min()) return leftovers;
  auto is_leftover = [&](const Found& f) {
    return f.modified != fs::file_time_type::min() && f.modified + k_same_session_window < newest;
  };
  for (const auto& f : found) {
    if (is_leftover(f)) leftovers.push_back(f);
  }
  std::erase_if(found, is_leftover);
  return leftovers;
}

// One place to look: a directory, and the one name wanted there ("" = any). A
// place that names neither a directory nor a drop file has only `problem`.
struct SearchStep {
  fs::path dir;
  std::string only;
  std::string origin;
  fs::path shown;       // the place as the sysop named it, made absolute
  std::string problem;  // why nothing is looked for here
  bool authoritative = false;
};

fs::path as_path(std::string_view text, const fs::path& current_dir) {
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return current_dir / fs::path(slashed);
}

bool same_directory(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::vector<SearchStep> search_plan(const DropFilePlaces& places, const fs::path& current_dir) {
  std::vector<SearchStep> steps;
  auto add_dir = [&](const fs::path& dir, const std::string& origin) {
    for (const auto& step : steps) {
      if (step.problem.empty() && step.only.empty() && same_directory(step.dir, dir)) return;
    }
    steps.push_back({dir, "", origin, dir.lexically_normal(), ""});
  };
  for (const auto& place : places.named) {
    std::string_view configured = trim(place.path);
    if (configured.empty()) continue;
    fs::path path = as_path(configured, current_dir);
    std::error_code ec;
    std::string name = path.filename().string();
    if (fs::is_directory(path, ec)) {
      add_dir(path, place.origin);
      if (steps.back().dir == path) steps.back().authoritative = place.authoritative;
    } else if (text::is_drop_file_name(name)) {
      steps.push_back({path.parent_path(), upper_case(name), place.origin,
                       path.lexically_normal(), "", place.authoritative});
    } else {
      steps.push_back({{}, "", place.origin, path.lexically_normal(),
                       fs::exists(path, ec) ? "neither a directory nor a drop file"
                                            : "no such directory"});
    }
  }
  add_dir(current_dir, "current directory");
  for (const auto& env : places.environment) {
    if (!trim(env.path).empty()) add_dir(as_path(trim(env.path), current_dir), env.origin);
  }
  return steps;
}

// What a place held, when none of it was used: "no drop file", why the
// directory could not be read, or each file with why it was not used.
std::string no_file_outcome(const SearchStep& step, const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return "no such directory";
  if (error) return "cannot be read: " + error.message();
  return step.only.empty() ? "no drop file" : "no such file";
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Files

// Owns a descriptor; closes it on every path.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Closes now and reports whether the close (the last write-back) succeeded.
  [[nodiscard]] bool close() {
    int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

constexpr std::size_t k_max_drop_file_size = 256 * 1024;

bool write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// A binary record the host reloads: it is rewritten in place, only the bytes
// that differ. The file keeps its identity (owner, mode, links), and a door
// killed in the middle leaves the host's record with at most those few bytes
// changed, never a missing or short file (EleBBS hangs up on a missing one).
DropFileUpdateStatus write_in_place(const fs::path& path, std::string_view original,
                                    std::string_view next) {
  std::size_t first = 0;
  while (first < next.size() && next[first] == original[first]) ++first;
  std::size_t last = next.size();
  while (last > first && next[last - 1] == original[last - 1]) --last;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != original.size()) {
    return DropFileUpdateStatus::Failed;
  }
  bool written =
      write_all_at(fd.get(), next.substr(first, last - first), static_cast<off_t>(first));
  return fd.close() && written ? DropFileUpdateStatus::Written : DropFileUpdateStatus::Failed;
}

// A text file is written whole to a temporary file beside it and renamed over
// it, so that the host finds either its own file or the updated one, never a
// half-written one, even when it kills the door at a hang-up. The name found on
// disk (its case included) is kept, and so is the file's mode.
DropFileUpdateStatus replace_by_rename(const fs::path& path, std::string_view next) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return DropFileUpdateStatus::Failed;
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return DropFileUpdateStatus::Failed;
  bool ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0 && write_all_at(fd.get(), next, 0) &&
            ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return DropFileUpdateStatus::Failed;
  }
  return DropFileUpdateStatus::Written;
}

void copy_field(char* field, std::size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<DropFilePlace> drop_file_environment_dirs() {
  std::vector<DropFilePlace> dirs;
  for (const char* name : {"RA", "QUICK", "PCB", "BBS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') dirs.push_back({value, name});
  }
  return dirs;
}

DropFilePlaces session_drop_file_places(const DoorControl& control) {
  DropFilePlaces places;
  if (control.drop_file_path[0] != '\0') {
    places.named.push_back({control.drop_file_path, "-D", true});
  }
  if (control.bbs_dir[0] != '\0') places.named.push_back({control.bbs_dir, "BBSDir"});
  places.environment = drop_file_environment_dirs();
  return places;
}

std::vector<fs::path> drop_file_directories(const DropFilePlaces& places,
                                            const fs::path& current_dir) {
  std::vector<fs::path> dirs;
  for (auto& step : search_plan(places, current_dir)) {
    if (step.problem.empty()) dirs.push_back(std::move(step.dir));
  }
  return dirs;
}

std::optional<fs::path> find_in_directory(const fs::path& dir, std::string_view name) {
  std::optional<fs::path> best;
  fs::file_time_type best_time = fs::file_time_type::min();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (!equal_ignoring_case(it->path().filename().string(), name) ||
        !it->is_regular_file(entry_ec)) {
      continue;
    }
    auto modified = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec) modified = fs::file_time_type::min();
    if (!best || modified > best_time) {
      best = it->path();
      best_time = modified;
    }
  }
  return best;
}

std::vector<DropFileLocation> find_drop_file_candidates(const DropFilePlaces& places, int node,
                                                        const fs::path& current_dir) {
  for (const auto& step : search_plan(places, current_dir)) {
    if (!step.problem.empty()) continue;
    auto found = list_drop_files(step.dir, node, step.only);
    if (found.empty()) continue;
    (void)order_and_drop_leftovers(found);
    std::vector<DropFileLocation> locations;
    for (auto& f : found) locations.push_back(std::move(f.location));
    return locations;
  }
  return {};
}

std::optional<DropFileLocation> find_drop_file(const DropFilePlaces& places, int node,
                                               const fs::path& current_dir) {
  auto candidates = find_drop_file_candidates(places, node, current_dir);
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

std::optional<std::string> read_drop_file_bytes(const fs::path& path) {
  text::RegularFile file = text::read_regular_file(path.string(), k_max_drop_file_size);
  if (!file.ok()) return std::nullopt;
  return std::move(file.bytes);
}

std::string describe_search(const DropFileSearchReport& report) {
  std::vector<std::string> parts;
  for (const auto& place : report.places) {
    parts.push_back(place.origin + " " + place.path.string() + ": " + place.outcome);
  }
  return joined(parts, "; ");
}

namespace {

// Why read_drop_file_bytes gave nothing.
std::string unreadable_reason(const fs::path& path) {
  const text::RegularFile file = text::read_regular_file(path.string(), k_max_drop_file_size);
  switch (file.status) {
    case text::RegularFileStatus::TooLarge:
      return "larger than 256 KiB";
    case text::RegularFileStatus::NotRegular:
      return std::string(text::file_type_name(file.file_type)) + ", not a regular file";
    case text::RegularFileStatus::Ok:
      return "cannot be read";
    case text::RegularFileStatus::CannotOpen:
    case text::RegularFileStatus::ReadError:
      break;
  }
  // What open() cannot say: a link to nothing, a socket (which no open takes).
  struct stat st {};
  if (file.status == text::RegularFileStatus::CannotOpen && ::lstat(path.c_str(), &st) == 0) {
    std::error_code ec;
    if (S_ISLNK(st.st_mode) && !fs::exists(path, ec)) {
      return "a link to nothing (" + fs::read_symlink(path, ec).string() + ")";
    }
    if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
  }
  return "cannot be read: " + std::error_code(file.sys_errno, std::generic_category()).message();
}

// Look beside an EXITINFO.BBS (which may have been named on its own) for the
// DORINFO of the same session.
void add_companion(LoadedDropFile& loaded, int node) {
  const fs::path& path = loaded.location.path;
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  auto beside = list_drop_files(dir, node, "");
  (void)order_and_drop_leftovers(beside);
  for (const auto& other : beside) {
    if (other.location.format != DropFileFormat::DorInfoDef) continue;
    auto other_bytes = read_drop_file_bytes(other.location.path);
    auto dorinfo =
        other_bytes ? parse_drop_file(DropFileFormat::DorInfoDef, *other_bytes) : std::nullopt;
    if (!dorinfo) continue;
    DropFileInfo& info = loaded.info;
    info.system_name = dorinfo->system_name;
    info.sysop_name = dorinfo->sysop_name;
    if (dorinfo->port) info.port = dorinfo->port;
    // One host puts the user level's per-call limit into TimeLimit; the DORINFO
    // minutes are the time left.
    if (dorinfo->time_left_minutes) info.time_left_minutes = dorinfo->time_left_minutes;
    loaded.companion = other.location.path;
    return;
  }
}

}  // namespace

std::optional<LoadedDropFile> load_drop_file(const DropFilePlaces& places, int node,
                                             const fs::path& current_dir,
                                             DropFileSearchReport* report) {
  DropFileSearchReport seen;
  std::optional<LoadedDropFile> loaded;
  for (const auto& step : search_plan(places, current_dir)) {
    if (!step.problem.empty()) {
      seen.places.push_back({step.origin, step.shown, step.problem});
      continue;
    }
    std::error_code error;
    auto found = list_drop_files(step.dir, node, step.only, &error, step.authoritative);
    if (found.empty()) {
      seen.places.push_back({step.origin, step.shown, no_file_outcome(step, error)});
      continue;
    }
    const auto leftovers = order_and_drop_leftovers(found);
    std::vector<std::pair<fs::path, std::string>> refused;  // each file and why
    for (const auto& candidate : found) {
      const auto& location = candidate.location;
      auto bytes = read_drop_file_bytes(location.path);
      if (!bytes) {
        refused.emplace_back(location.path, unreadable_reason(location.path));
        continue;
      }
      auto info = parse_drop_file(location.format, *bytes);
      if (!info) {
        refused.emplace_back(location.path, text::drop_file_refusal(location.format, *bytes));
        continue;
      }
      loaded = LoadedDropFile{location, std::move(*bytes), std::move(*info), {}};
      break;
    }
    if (loaded) {
      for (const auto& [path, why] : refused) seen.passed_over.push_back(path.string() + ": " + why);
    } else {
      for (const auto& old : leftovers) {
        refused.emplace_back(old.location.path,
                             "older than the newest there, left over from an earlier door");
      }
      std::vector<std::string> files;
      for (const auto& [path, why] : refused) files.push_back(path.filename().string() + ": " + why);
      seen.places.push_back({step.origin, step.shown, joined(files, ", ")});
    }
    break;
  }
  if (loaded && loaded->location.format == DropFileFormat::ExitInfoBbs) add_companion(*loaded, node);
  if (report != nullptr) *report = std::move(seen);
  return loaded;
}

DropFileUpdateStatus update_drop_file(const fs::path& path, DropFileFormat format,
                                      std::string_view original, const DropFileUpdate& update) {
  auto next = updated_drop_file_bytes(format, original, update);
  if (!next) return DropFileUpdateStatus::Untouched;
  auto current = read_drop_file_bytes(path);
  if (!current) return DropFileUpdateStatus::Failed;
  if (*current != original) return DropFileUpdateStatus::Changed;
  if (format == DropFileFormat::ExitInfoBbs) return write_in_place(path, original, *next);
  return replace_by_rename(path, *next);
}

void apply_drop_file(const DropFileInfo& info, DoorControl& control) {
  // On boards where callers know each other by handles, UseAliases takes the
  // alias field's name; a file without one gives the real name still.
  const bool by_alias = control.use_aliases && !info.alias.empty();
  copy_field(control.user_name, sizeof control.user_name, by_alias ? info.alias : info.user_name);
  if (!info.location.empty()) copy_field(control.location, sizeof control.location, info.location);
  copy_field(control.sysop_name, sizeof control.sysop_name,
             info.sysop_name.empty() ? std::string("Sysop") : info.sysop_name);
  if (!info.system_name.empty()) {
    copy_field(control.system_name, sizeof control.system_name, info.system_name);
  }
  if (info.security_level) control.security_level = *info.security_level;
  if (info.time_left_minutes) control.time_left_minutes = *info.time_left_minutes;
  control.ansi = info.ansi;
  control.avatar = info.avatar;
  control.rip = info.rip;
  if (info.screen_length) control.screen_length = *info.screen_length;
  control.page_pausing = info.page_pausing;
  if (info.local) control.local_mode = true;
  if (info.port && !control.port_given) control.port = *info.port;
  if (info.bps && !control.bps_given) control.bps = *info.bps;
}

}  // namespace plebix::kit
