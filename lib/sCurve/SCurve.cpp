/*
 * Plans and samples a jerk-limited motion profile whose position s runs from 0 to 1 in seven
 * phases: jerk up, steady acceleration, jerk down, cruise, then the mirror image. setSCurve must
 * run first: it divides the limits by the distance and stores when and where each phase ends. The
 * samplers look up the phase of a time and evaluate its polynomial from those stored values.
 * Queries without a time share one start, taken at the first of them after a restart.
 */
#include "SCurve.h"

#include <algorithm>
#include <cmath>

#include "wallClock.h"

// Works from the current _A and _J, so it has to run again whenever either changes. With _A = 0.5,
// _J = 1 and tj = ta = 0.5, _v1 is 0.125, _v2 is 0.375 and s3 is 0.375.
void SCurve::planAccelerationHalf(double tj, double ta) {
    _v1 = _A * _A / (2.0 * _J);
    _v2 = _v1 + _A * ta;
    const double s1 = _A * _A * _A / (6.0 * _J * _J);
    const double s2 = s1 + _v1 * ta + _A * ta * ta / 2.0;
    const double s3 = s2 + _v2 * tj + _A * tj * tj / 2.0 - _J * tj * tj * tj / 6.0;
    _sEnd[0] = s1;
    _sEnd[1] = s2;
    _sEnd[2] = s3;
}

// The sign of deltaQ is dropped, so the direction is left to the caller. A distance of 2 with
// limits 1, 1 and 2 scales to 0.5, 0.5 and 1; each phase then lasts 0.5 s and the whole profile
// 3.5 s.
void SCurve::setSCurve(double deltaQ, double maxSpeed, double maxAcc, double maxJerk) {
    const double d = std::fabs(deltaQ);
    _V = maxSpeed / d;
    _A = maxAcc / d;
    _J = maxJerk / d;

    double tj = _A / _J;
    double ta = _V / _A - tj;
    if (ta < 0.0) {
        // The speed limit comes before the acceleration limit.
        _A = std::sqrt(_V * _J);
        ta = 0.0;
        tj = _A / _J;
    }
    planAccelerationHalf(tj, ta);

    double tv = (1.0 - 2.0 * _sEnd[2]) / _V;
    if (tv < 0.0) {
        // Too short to reach the speed limit: no cruise, and the accelerating
        // half covers exactly s = 1/2. The jerk alone gets there with the
        // acceleration (J^2 / 2)^(1/3); where that is above the limit, ramp to
        // the limit and hold it for ta instead, the half then covering
        // A (tj + ta) (2 tj + ta) / 2.
        const double accLimit = maxAcc / d;
        _A = std::cbrt(0.5 * _J * _J);
        ta = 0.0;
        if (_A > accLimit) {
            _A = accLimit;
            tj = _A / _J;
            // Positive root of ta^2 + 3 tj ta + 2 tj^2 = 1 / _A, the half set equal to 1/2. With
            // _A = 2/3 and tj = 0.5 it gives 0.5 (2.5 - 1.5) = 0.5.
            ta = std::max(0.0, 0.5 * (std::sqrt(tj * tj + 4.0 / _A) - 3.0 * tj));
        }
        tj = _A / _J;
        _V = _A * (tj + ta);
        planAccelerationHalf(tj, ta);
        tv = 0.0;
    }

    const double s3 = _sEnd[2];
    const double s4 = s3 + tv * _V;
    const double s5 = s4 + _V * tj - _J * tj * tj * tj / 6.0;
    const double s6 = s5 + (_V - _v1) * ta - _A * ta * ta / 2.0;
    const double s7 = s6 + (_V - _v2) * tj - _A * tj * tj / 2.0 + _J * tj * tj * tj / 6.0;
    _sEnd[3] = s4;
    _sEnd[4] = s5;
    _sEnd[5] = s6;
    _sEnd[6] = s7;

    _T[0] = tj;
    _T[1] = ta;
    _T[2] = tj;
    _T[3] = tv;
    _T[4] = tj;
    _T[5] = ta;
    _T[6] = tj;
    double sum = 0.0;
    for (int k = 0; k < 7; ++k) {
        sum += _T[k];
        _tEnd[k] = sum;
    }
    restart();
}

// A zero distance makes the phase times NaN; the duration is then reported as 0.
double SCurve::getT() const { return std::isfinite(_tEnd[6]) ? _tEnd[6] : 0.0; }

// The strict comparison skips phases of zero length and puts the end time itself in 7, where s is
// exactly 1. NaN end times also lead to 7, so a zero distance reads as finished.
int SCurve::segment(double t) const {
    for (int k = 0; k < 7; ++k)
        if (t < _tEnd[k]) return k;
    return 7;
}

double SCurve::gets(double t) const {
    const int k = segment(t);
    const double tau = k == 0 || k == 7 ? t : t - _tEnd[k - 1];
    switch (k) {
        case 0:
            return _J * t * t * t / 6.0;
        case 1:
            return _sEnd[0] + _v1 * tau + _A * tau * tau / 2.0;
        case 2:
            return _sEnd[1] + _v2 * tau + _A * tau * tau / 2.0 - _J * tau * tau * tau / 6.0;
        case 3:
            return _sEnd[2] + _V * tau;
        case 4:
            return _sEnd[3] + _V * tau - _J * tau * tau * tau / 6.0;
        case 5:
            return _sEnd[4] + (_V - _v1) * tau - _A * tau * tau / 2.0;
        case 6:
            return _sEnd[5] + (_V - _v2) * tau - _A * tau * tau / 2.0 + _J * tau * tau * tau / 6.0;
        default:
            return 1.0;
    }
}

double SCurve::getDs(double t) const {
    const int k = segment(t);
    const double tau = k == 0 || k == 7 ? t : t - _tEnd[k - 1];
    switch (k) {
        case 0:
            return _J * t * t / 2.0;
        case 1:
            return _v1 + _A * tau;
        case 2:
            return _v2 + _A * tau - _J * tau * tau / 2.0;
        case 3:
            return _V;
        case 4:
            return _V - _J * tau * tau / 2.0;
        case 5:
            return _V - _v1 - _A * tau;
        case 6:
            return _V - _v2 - _A * tau + _J * tau * tau / 2.0;
        default:
            return 0.0;
    }
}

double SCurve::getDDs(double t) const {
    const int k = segment(t);
    const double tau = k == 0 || k == 7 ? t : t - _tEnd[k - 1];
    switch (k) {
        case 0:
            return _J * t;
        case 1:
            return _A;
        case 2:
            return _A - _J * tau;
        case 3:
            return 0.0;
        case 4:
            return -_J * tau;
        case 5:
            return -_A;
        case 6:
            return _J * tau - _A;
        default:
            return 0.0;
    }
}

// The first query after restart() defines time zero, whichever of the three samplers makes it.
double SCurve::clockTime() {
    if (!_started) {
        _started = true;
        _startTime = trajectoryTimeNow();
    }
    return trajectoryTimeNow() - _startTime;
}

double SCurve::gets() { return gets(clockTime()); }
double SCurve::getDs() { return getDs(clockTime()); }
double SCurve::getDDs() { return getDDs(clockTime()); }

void SCurve::restart() { _started = false; }
