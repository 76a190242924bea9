#include "LPFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "mathTypes.h"

namespace {
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kNoState = std::numeric_limits<double>::quiet_NaN();
}  // namespace

LPFilter::LPFilter(double samplePeriod, double cutFrequency, unsigned long num)
    : _num(num), _pastValue(num, 0.0) {
    const double x = samplePeriod * kTwoPi * cutFrequency;
    _weight = 1.0 / (1.0 / x + 1.0);
}

void LPFilter::addValue(double &newValue) {
    if (_num != 1) {
        _warnSize("LPFilter::addValue(double)", 1);
    } else {
        _clearSizeWarning();
    }
    if (_num == 0) {
        return;  // no channel to filter
    }
    if (!_started) {
        _started = true;
        _start(0, newValue);
    }
    const bool finite = _step(0, newValue);
    _noteSamples(finite);
}

void LPFilter::addValue(std::vector<double> &vec) {
    if (vec.size() != _num) {
        _warnSize("LPFilter::addValue(std::vector)", vec.size());
    } else {
        _clearSizeWarning();
    }
    // A shorter vector: only its own channels are touched.
    const size_t n = std::min(_num, vec.size());
    if (!_started) {
        _started = true;
        for (size_t i = 0; i < n; ++i) {
            _start(i, vec[i]);
        }
    }
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
        finite = _step(i, vec[i]) && finite;
    }
    _noteSamples(finite);
}

void LPFilter::clear() { _started = false; }

void LPFilter::_start(size_t i, double sample) {
    // A channel whose first sample is not finite has no state yet; its first
    // finite sample starts it.
    _pastValue[i] = std::isfinite(sample) ? sample : kNoState;
}

bool LPFilter::_step(size_t i, double &sample) {
    if (!std::isfinite(sample)) {
        // Skipped: the channel keeps its state and gives its last output (a
        // channel without state has none to give and leaves the sample).
        if (!std::isnan(_pastValue[i])) sample = _pastValue[i];
        return false;
    }
    if (std::isnan(_pastValue[i])) _pastValue[i] = sample;
    _pastValue[i] = (1.0 - _weight) * _pastValue[i] + _weight * sample;
    sample = _pastValue[i];
    return true;
}

void LPFilter::_noteSamples(bool allFinite) {
    if (allFinite) {
        _nonFiniteWarning.clear();
    } else {
        _nonFiniteWarning.warn(
            "[WARNING] LPFilter::addValue, a sample is not finite and is skipped");
    }
}

void LPFilter::_warnSize(const char *form, size_t size) {
    // Another wrong size (or form) is another warning.
    if (form != _badSizeForm || size != _badSize) {
        _sizeWarning.clear();
        _badSizeForm = form;
        _badSize = size;
    }
    char line[128];
    std::snprintf(line, sizeof line, "[WARNING] %s, the size of LPFilter is %zu, not %zu", form,
                  _num, size);
    _sizeWarning.warn(line);
}

void LPFilter::_clearSizeWarning() {
    _sizeWarning.clear();
    _badSizeForm = nullptr;
}
