#ifndef W6_S_CURVE_H
#define W6_S_CURVE_H

// Jerk-limited S-shaped profile of a path parameter s running from 0 to 1:
// seven segments of constant jerk (+J, 0, -J, 0, -J, 0, +J). The owner gives
// the distance and the limits in its own units; the profile plans in units of
// that distance and the owner scales s and its derivatives back by it.
//
// A move too short to reach the speed limit has no cruise; its acceleration
// stays within the acceleration limit.
//
// A plain record without a constructor: nothing is defined until setSCurve().
// The queries without a time run on the profile's own wall clock, started by
// the first such query after setSCurve() or restart().
class SCurve {
public:
    // Plans for the distance |deltaQ| with positive speed, acceleration and
    // jerk limits; stops the clock.
    void setSCurve(double deltaQ, double maxSpeed, double maxAcc, double maxJerk);
    // Total time in seconds; 0 when it is not a finite number (deltaQ = 0).
    double getT() const;

    // s, ds/dt and d2s/dt2 at t seconds from the start of the profile; from
    // the total time on, and for a t that is not a number, 1, 0 and 0.
    double gets(double t) const;
    double getDs(double t) const;
    double getDDs(double t) const;

    // The same at the time of the profile's wall clock (read anew each call).
    double gets();
    double getDs();
    double getDDs();

    // The next wall-clock query starts the clock again.
    void restart();

    bool _started;      // the wall clock of the profile has been started
    double _startTime;  // wall-clock time of its first query, s
    double _J;          // jerk limit over the distance, 1/s^3
    double _A;          // acceleration limit over the distance, 1/s^2, as planned
    double _V;          // speed limit over the distance, 1/s, as planned
    double _T[7];       // durations of the segments, s
    double _tEnd[7];    // end times of the segments, s; the last is the total time
    double _v1;         // ds/dt at the end of segment 0
    double _v2;         // ds/dt at the end of segment 1
    double _sEnd[7];    // s at the end of the segments

private:
    // First segment whose end lies after t; 7 past the end or for a t that is not a number.
    int segment(double t) const;
    // Time since the first wall-clock query, starting the clock if it is stopped.
    double clockTime();
    // Values at the ends of segments 0 to 2, from _A, _J and the constant-acceleration time ta.
    void planAccelerationHalf(double tj, double ta);
};

#endif  // W6_S_CURVE_H
