#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <vector>

// CPU seconds, user and system, of this process (RUSAGE_SELF) or of its waited-for children
// (RUSAGE_CHILDREN): a shared machine's wall time is noise beside them.
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
