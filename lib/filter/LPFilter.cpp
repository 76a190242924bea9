#include "LPFilter.h"

#include <algorithm>
#include <iostream>

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

LPFilter::LPFilter(double samplePeriod, double cutFrequency, unsigned long num)
    : _num(num), _pastValue(num, 0.0) {
    const double x = samplePeriod * kTwoPi * cutFrequency;
    _weight = 1.0 / (1.0 / x + 1.0);
}

void LPFilter::addValue(double& newValue) {
    if (_num != 1) {
        std::cout << "[WARNING] LPFilter::addValue(double), the size of LPFilter is " << _num
                  << ", not 1" << std::endl;
    }
    if (_num == 0) {
        return;  // no channel to filter
    }
    if (!_started) {
        _started = true;
        _pastValue[0] = newValue;
    }
    _pastValue[0] = (1.0 - _weight) * _pastValue[0] + _weight * newValue;
    newValue = _pastValue[0];
}

void LPFilter::addValue(std::vector<double>& vec) {
    if (vec.size() != _num) {
        std::cout << "[WARNING] LPFilter::addValue(std::vector), the size of LPFilter is " << _num
                  << ", not " << vec.size() << std::endl;
    }
    // A shorter vector: only its own channels are touched.
    const size_t n = std::min(_num, vec.size());
    if (!_started) {
        _started = true;
        for (size_t i = 0; i < n; ++i) {
            _pastValue[i] = vec[i];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        _pastValue[i] = (1.0 - _weight) * _pastValue[i] + _weight * vec[i];
        vec[i] = _pastValue[i];
    }
}

void LPFilter::clear() { _started = false; }
