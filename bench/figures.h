// The one form in which every benchmark reports a figure against its goal, for
// bench/run.sh's table. A figure line is
//
//   @figure<TAB>name<TAB>goal<TAB>floor<TAB>ours<TAB>ratio<TAB>verdict
//
// where the floor is the same work done the cheapest known way, measured in the
// same run, the ratio is ours / floor, and the verdict PASS, FAIL or INFO (a
// figure shown for what it is, with no goal). Everything else a benchmark prints
// is for the reader.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace plebix::bench {

enum class Verdict { Pass, Fail, Info };

inline const char* verdict_text(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      return "PASS";
    case Verdict::Fail:
      return "FAIL";
    case Verdict::Info:
      break;
  }
  return "INFO";
}

// Set once any figure of the program failed.
inline bool& any_figure_failed() {
  static bool failed = false;
  return failed;
}

inline std::string format(const char* fmt, double value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

inline std::string ratio_text(double ratio) {
  if (!std::isfinite(ratio)) return "-";
  return format(ratio < 10 ? "%.2f x" : "%.1f x", ratio);
}

// Prints one figure line (and flushes, so that the line survives a crash later).
inline void figure(std::string_view name, std::string_view goal, std::string_view floor, std::string_view ours,
                   double ratio, Verdict verdict) {
  if (verdict == Verdict::Fail) any_figure_failed() = true;
  std::printf("@figure\t%.*s\t%.*s\t%.*s\t%.*s\t%s\t%s\n", static_cast<int>(name.size()), name.data(),
              static_cast<int>(goal.size()), goal.data(), static_cast<int>(floor.size()), floor.data(),
              static_cast<int>(ours.size()), ours.data(), ratio_text(ratio).c_str(), verdict_text(verdict));
  std::fflush(stdout);
}

// A figure whose goal is a ratio to its floor: ours / floor at most `limit`.
inline bool ratio_figure(std::string_view name, double limit, double floor, double ours, const char* value_format) {
  const double ratio = floor > 0 ? ours / floor : NAN;
  const bool ok = std::isfinite(ratio) && ratio <= limit;
  figure(name, format("<= %.2g x floor", limit), format(value_format, floor), format(value_format, ours), ratio,
         ok ? Verdict::Pass : Verdict::Fail);
  return ok;
}

// A figure that could not be measured: it fails, and says why in place of ours.
inline void unmeasured(std::string_view name, std::string_view goal, std::string_view why) {
  figure(name, goal, "-", why, NAN, Verdict::Fail);
}

inline double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double minimum(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}

inline double maximum(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

}  // namespace plebix::bench
