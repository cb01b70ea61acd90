#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What every benchmark needs to read its options and print its figures.
namespace sortivo::bench {

// A count such as "3000000", "10k" or "3M" (from 1 to 10^9); throws
// std::runtime_error naming the text otherwise.
size_t ParseCount(const std::string& text);

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

// The median time of `runs` calls of `work`, in ms. Cold: memory freed before
// each call goes back to the system first, so that each call pays for fresh
// pages as a single click in the window does.
double TimedMedianMs(int runs, const std::function<void()>& work, bool cold = true);

// The median times of `runs` calls each of `first` and `second`, in ms, the
// two taking turns call after call, so that a machine busy with other work
// slows both alike. Cold, as above.
std::pair<double, double> PairedMediansMs(int runs, const std::function<void()>& first,
                                          const std::function<void()>& second);

std::string Fixed(double value, int decimals);
// Milliseconds with as many decimals as a small figure needs.
std::string Ms(double ms);
// Bytes as MB with one decimal.
std::string Mb(double bytes);
// 1234567 as "1,234,567".
std::string Grouped(uint64_t n);

// The one-minute load average, or "unknown".
std::string LoadAverage();
// This program's own executable, to start itself again as a measuring child.
std::string SelfPath();
// This process's peak resident memory in KB.
long PeakRssKb();

} // namespace sortivo::bench
