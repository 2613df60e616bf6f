// CPU time of this whole process (every thread, user and system), for the
// benchmarks' CPU-seconds-per-second figures.
#pragma once

#include <sys/resource.h>

namespace bench {

inline double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace bench
