#ifndef W6_LP_FILTER_H
#define W6_LP_FILTER_H

#include <cstddef>
#include <vector>

// First-order low-pass (exponential smoothing) of one or more channels.
class LPFilter {
public:
    // samplePeriod in seconds, cutFrequency in hertz.
    LPFilter(double samplePeriod, double cutFrequency, unsigned long num = 1);

    void addValue(double& newValue);               // one-channel filter, in place
    void addValue(std::vector<double>& vec);       // every channel, in place
    void clear();                                  // next sample restarts the filter

    double weight() const { return _weight; }

private:
    size_t _num;
    double _weight;                  // weight of the new sample
    std::vector<double> _pastValue;  // last output per channel
    bool _started = false;
};

#endif  // W6_LP_FILTER_H
