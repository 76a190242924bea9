#ifndef W6_LP_FILTER_H
#define W6_LP_FILTER_H

#include <cstddef>
#include <vector>

#include "diagnostics.h"

// First-order low-pass (exponential smoothing) of one or more channels.
// A sample that is not finite is skipped: its channel keeps its state and the
// caller gets the channel's last output in its place. The warnings (a sample
// of the wrong size, a skipped sample) print once per stretch.
class LPFilter {
public:
    // samplePeriod in seconds, cutFrequency in hertz.
    LPFilter(double samplePeriod, double cutFrequency, unsigned long num = 1);

    void addValue(double &newValue);          // one-channel filter, in place
    void addValue(std::vector<double> &vec);  // every channel, in place
    void clear();                             // next sample restarts the filter

    double weight() const { return _weight; }

private:
    void _start(size_t i, double sample);
    bool _step(size_t i, double &sample);  // false: the sample was skipped
    void _noteSamples(bool allFinite);
    void _warnSize(const char *form, size_t size);
    void _clearSizeWarning();

    size_t _num;
    double _weight;                  // weight of the new sample
    std::vector<double> _pastValue;  // last output per channel
    bool _started = false;
    WarningLimiter _sizeWarning;
    const char *_badSizeForm = nullptr;  // the stretch's form and size
    size_t _badSize = 0;
    WarningLimiter _nonFiniteWarning;
};

#endif  // W6_LP_FILTER_H
