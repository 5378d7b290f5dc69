// One door watched (or listed) by plbmon beside another door left alone, both at
// the main menu with the marquee running: what each costs over a window of time.
// monitor_bench and list_bench share it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench/door_process.h"

namespace plebix::bench {

// A node's directory, its door and what the door's caller sees.
struct MarqueeNode {
  std::filesystem::path dir;
  std::unique_ptr<test::PtyChild> door;
  CallerView view;
};

struct ObservedWindow {
  double door = 0;  // % of one core: the observed door
  double observer = 0;  // plbmon
  double alone = 0;  // the door nobody observes
  double door_bytes_per_s = 0;
  double alone_bytes_per_s = 0;
  // Both marquees kept their pace (a stalled door would cost nothing): the observed
  // door's line carries as many bytes a second as the other's, within a fifth.
  bool paced() const { return alone_bytes_per_s > 0 && door_bytes_per_s >= 0.8 * alone_bytes_per_s; }
};

// One window of `seconds` with `observer` at `observed`; every line and the
// observer's terminal are kept read, as a host and a terminal would.
inline ObservedWindow measure_beside(MarqueeNode& observed, MarqueeNode& alone, test::PtyChild& observer,
                                     int seconds) {
  using namespace std::chrono_literals;
  ObservedWindow w;
  auto drain = [&] {
    observed.door->read_until("\x01never", 1ms);
    alone.door->read_until("\x01never", 1ms);
    observer.read_until("\x01never", 1ms);
  };
  drain();
  const long long d0 = run_time_ns(observed.door->pid());
  const long long a0 = run_time_ns(alone.door->pid());
  const long long o0 = run_time_ns(observer.pid());
  const std::size_t db0 = observed.door->output().size();
  const std::size_t ab0 = alone.door->output().size();
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (SteadyClock::now() < end) {
    std::this_thread::sleep_for(50ms);
    drain();
  }
  const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
  w.door = percent_of_core(run_time_ns(observed.door->pid()) - d0, took);
  w.alone = percent_of_core(run_time_ns(alone.door->pid()) - a0, took);
  w.observer = percent_of_core(run_time_ns(observer.pid()) - o0, took);
  w.door_bytes_per_s = static_cast<double>(observed.door->output().size() - db0) / took;
  w.alone_bytes_per_s = static_cast<double>(alone.door->output().size() - ab0) / took;
  return w;
}

}  // namespace plebix::bench
