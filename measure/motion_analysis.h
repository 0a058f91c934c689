// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The motion of a run as a physicist reads it: the time of each point, the position n·Distance at
// point n, the mean speed over each interval (at the interval's middle), a straight line through
// v(t) and a parabola through x(t), each giving the acceleration and the initial speed with their
// standard errors. Everything grows one point at a time, so a live run costs O(1) per point; a fit
// is solved when it is asked for, in one pass over the points, and kept until the next point.

#include "run_record.h"
#include "run_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

// Where the times of the points come from.
enum class TimeSource {
    Edges, // the gate's changes as the driver stamped them (monotonic clock)
    Ticks, // the table's Time column (a count of 0.0155 s ticks)
};

// Reads the times of a growing run's points from one source, in seconds from point 1; a point
// whose time that source does not know (a change recovered without its instant) has none.
class PointTimeReader {
public:
    PointTimeReader() = default;
    PointTimeReader(TimeSource source, PointSelection selection)
        : source_(source), finder_(selection) {}

    // Appends the times of the points the trace gained since the last read.
    void read(const RunTrace& trace, std::vector<std::optional<double>>& times);

private:
    TimeSource source_ = TimeSource::Edges;
    PointFinder finder_;
    std::size_t consumed_ = 0; // points (or, for a run kept with its tick times, those) read
    std::optional<double> firstTick_;
};

// The point times of a whole run from either source.
std::vector<std::optional<double>> PointTimes(const RunTrace& trace, TimeSource source,
                                              PointSelection selection = PointSelection::EveryEdge);

// Least-squares polynomial of degree 1 or 2 through points (t, y). The normal equations come from
// running sums taken about the first point, with t scaled by a power of two at solve time, so they
// stay well conditioned over long runs; the residuals come from the kept points, as a difference
// of sums would leave only rounding of them on a long, clean run.
class PolynomialFit {
public:
    enum class Status {
        Fitted,       // coefficients and standard errors
        Exact,        // as many points as coefficients: no standard errors
        TooFewPoints, // fewer points than coefficients
        NoSpread,     // too few distinct times to fix the coefficients
    };

    explicit PolynomialFit(int degree);

    void reserve(std::size_t points);
    void add(double t, double y);
    std::size_t points() const { return t_.size(); }
    const std::vector<double>& times() const { return t_; }
    const std::vector<double>& values() const { return y_; }

    // Solves the sums as they stand: a 3 × 3 system at most, then one pass over the points for
    // the residuals.
    void solve();

    Status status() const { return status_; }
    // The k-th derivative of the fitted polynomial at t, and its standard error (from the
    // residuals; nullopt when there are none to estimate it from).
    double derivative(int k, double t) const;
    std::optional<double> derivativeError(int k, double t) const;
    // Share of the spread of y the fit explains; nullopt when y has no spread.
    std::optional<double> rSquared() const { return rSquared_; }

private:
    std::array<double, 3> gradient(int k, double t) const;

    int terms_;
    std::vector<double> t_, y_;
    double t0_ = 0, y0_ = 0, maxU_ = 0;
    std::array<double, 5> su_{};  // Σ u^k
    std::array<double, 3> suy_{}; // Σ u^k y
    double sy_ = 0;

    Status status_ = Status::TooFewPoints;
    double scale_ = 1;
    std::array<double, 3> coef_{};                   // in the scaled variable (t − t0) / scale
    std::array<std::array<double, 3>, 3> inverse_{}; // of the normal matrix
    std::optional<double> variance_;                 // of one residual
    std::optional<double> rSquared_;
};

// The acceleration and initial speed one fit gives. The initial speed is the speed at t = 0, the
// time of the first point.
struct MotionFit {
    enum class Status {
        Fitted,
        Exact,        // fitted through exactly as many points as it has parameters: no errors
        TooFewPoints, // a line needs two speeds, a parabola three positions
        NoSpread,     // too few distinct times (all equal, say)
    };
    Status status = Status::TooFewPoints;
    double acceleration = 0, initialSpeed = 0;
    double initialPosition = 0; // the parabola's x at t = 0 (0 for the line)
    std::optional<double> accelerationError, initialSpeedError;
    std::optional<double> rSquared;
};

// The analysis of one run from one source, fed point by point.
class MotionAnalysis {
public:
    explicit MotionAnalysis(double distance);

    // The next point, at position n·distance; one without a time counts its distance and joins
    // no interval.
    void addPoint(std::optional<double> t);
    void addPoints(const std::vector<std::optional<double>>& times);
    void addPoints(const std::vector<double>& times);
    void addPoints(std::initializer_list<double> times) { addPoints(std::vector<double>(times)); }
    void clear();

    double distance() const { return distance_; }
    // The points with a time: t_n (s) and the position x_n (m) of the n-th of them.
    const std::vector<double>& times() const { return parabola_.times(); }
    double position(std::size_t n) const { return parabola_.values()[n]; }
    // Mean speed over each interval of non-zero length, at the interval's middle.
    const std::vector<double>& speedTimes() const { return line_.times(); }
    const std::vector<double>& speeds() const { return line_.values(); }
    // Intervals of zero length (two points at the same time): left out of the speeds.
    std::size_t zeroIntervals() const { return zeroIntervals_; }

    // A straight line through v(t): its slope is the acceleration.
    MotionFit speedLine() const;
    // A parabola through x(t) as a cross-check: x = x0 + v0·t + a·t²/2.
    MotionFit positionParabola() const;

private:
    static MotionFit solved(PolynomialFit& fit, std::optional<MotionFit>& kept,
                            int speedDerivative);

    double distance_;
    std::size_t zeroIntervals_ = 0;
    std::size_t pointsAdded_ = 0;    // with a time or without
    std::optional<double> lastTime_; // of the point added last, if it had one
    // The speeds through the line, the positions through the parabola. Solving changes no point,
    // only what the fit gives, so the fits are solved in place when asked for (from one thread).
    mutable PolynomialFit line_{1}, parabola_{2};
    mutable std::optional<MotionFit> speedLine_, positionParabola_; // since the last point
};

// A value with its standard error, rounded together: the error to two significant digits when
// they begin with 1 or 2, else to one; the value to the same decimal place ("0,2003 ± 0,0004").
// Without an error the value keeps six significant digits and no "±".
std::string FormatWithError(double value, std::optional<double> error, char decimalSeparator);

} // namespace runvela
