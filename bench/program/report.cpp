/*
 * Parses counts, times work and formats the results, and asks Linux for the load, this program's
 * path and its peak memory. Both timing functions end in Median, and the paired one is built from
 * single timed runs. Ms and Mb choose a scale or precision and leave the rounding to Fixed.
 */
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace sortivo::bench {

size_t ParseCount(const std::string& text) {
    size_t used = 0;
    double value = 0;
    try {
        // stod stops at the first character that is no part of a number: "10k" gives 10 with
        // `used` 2, leaving "k" as the suffix.
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        throw std::runtime_error("not a count: " + text);
    }
    const std::string suffix = text.substr(used);
    if (suffix == "k" || suffix == "K")
        value *= 1e3;
    else if (suffix == "m" || suffix == "M")
        value *= 1e6;
    else if (!suffix.empty())
        throw std::runtime_error("not a count: " + text);
    // Written as a negation so that NaN, which stod accepts, is refused too.
    if (!(value >= 1 && value <= 1e9))
        throw std::runtime_error("count out of range: " + text);
    // Rounds to the nearest whole number: "2.5" gives 3.
    return static_cast<size_t>(value + 0.5);
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // For 4, 1, 3, 2 the sorted middle pair is 2 and 3, giving 2.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double TimedMedianMs(int runs, const std::function<void()>& work, bool cold) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // Trimmed before the clock starts, so the trim itself is not timed.
        if (cold)
            ::malloc_trim(0);
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(std::move(times));
}

std::pair<double, double> PairedMediansMs(int runs, const std::function<void()>& first,
                                          const std::function<void()>& second) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        // The median of one run is that run's time, and the default `cold` trims before each call.
        a.push_back(TimedMedianMs(1, first));
        b.push_back(TimedMedianMs(1, second));
    }
    return {Median(std::move(a)), Median(std::move(b))};
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Ms(double ms) {
    // 9.876 gives "9.88", 98.76 gives "98.8" and 987.6 gives "988".
    return Fixed(ms, ms < 10 ? 2 : ms < 100 ? 1 : 0);
}

std::string Mb(double bytes) {
    return Fixed(bytes / (1024.0 * 1024.0), 1);
}

std::string Grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 1234567 before the 2 (six
        // left) and the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t len = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (len <= 0)
        throw std::runtime_error("cannot find this program's own path");
    // readlink adds no terminating zero, so the length bounds the string.
    return std::string(path, static_cast<size_t>(len));
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // kilobytes on Linux
}

} // namespace sortivo::bench
