#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// Pearson's statistic for observed counts against equal expected counts.
inline double ChiSquareUniform(const std::vector<uint64_t>& counts) {
    uint64_t total = 0;
    for (const uint64_t c : counts)
        total += c;
    const double expected = double(total) / double(counts.size());
    double chi = 0;
    for (const uint64_t c : counts)
        chi += (double(c) - expected) * (double(c) - expected) / expected;
    return chi;
}

// The failure message of a chi-square check: the statistic, its bound and the
// first counts.
inline QByteArray DescribeChiSquare(const std::vector<uint64_t>& counts, double chi, double critical) {
    QByteArray text = "chi-square " + QByteArray::number(chi, 'f', 2) + " above " +
                      QByteArray::number(critical, 'f', 3) + ", counts:";
    for (size_t i = 0; i < counts.size() && i < 30; ++i)
        text += ' ' + QByteArray::number(quint64(counts[i]));
    return text;
}
