// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The motion of a run as a physicist reads it: the time of each point, the position n·Distance at
// point n, the mean speed over each interval (at the interval's middle), a straight line through
// v(t) and a parabola through x(t), each giving the acceleration and the initial speed with their
// standard errors. Everything grows one point at a time, so a live run costs O(1) per point; a fit
// is solved when it is asked for, in one pass over the points, and kept until the next point.

#include "run_trace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

// Where the times of the points come from.
enum class TimeSource {
    Edges, // the gate's changes as the driver stamped them (monotonic clock)
    Ticks, // the table's Time column (a count of 0.0155 s ticks)
};

// Which changes of the gate are points. Each edge of each bar is one, so the distance between
// points is half the bar spacing of a fence with equal bars and gaps; counting only the edges that
// block the beam makes it the bar spacing, whatever the bars' width.
enum class PointSelection {
    EveryEdge,
    LeadingEdges, // the changes to a blocked beam (CTS on)
};

// Reads the point times out of a growing list of line changes: a point is each change of the CTS
// bit (0x10); a change of DSR alone is none. The first entry stamped at or before the Start is the
// level the run began with; a first entry after the Start is a change. Times are seconds from the
// first point, as the table's Time column counts them.
class EdgeReader {
public:
    explicit EdgeReader(std::int64_t startNs, PointSelection selection = PointSelection::EveryEdge)
        : startNs_(startNs), selection_(selection) {}

    // Appends to `times` the points among changes[consumed()..]; earlier entries are not read
    // again.
    void read(const std::vector<LineChange>& changes, std::vector<double>& times);
    std::size_t consumed() const { return consumed_; }

private:
    std::int64_t startNs_;
    PointSelection selection_;
    std::size_t consumed_ = 0;
    std::optional<bool> gateHigh_;
    std::int64_t firstPointNs_ = 0;
    bool havePoint_ = false;
};

// Reads the table's point times out of a growing trace, from the first point selected.
class TickReader {
public:
    explicit TickReader(PointSelection selection = PointSelection::EveryEdge)
        : selection_(selection) {}

    // Appends to `times` the selected points among trace.pointTimes[consumed()..].
    void read(const RunTrace& trace, std::vector<double>& times);
    std::size_t consumed() const { return consumed_; }

private:
    PointSelection selection_;
    std::size_t consumed_ = 0;
    std::optional<double> first_;
};

// The point times of a whole run from either source.
std::vector<double> PointTimes(const RunTrace& trace, TimeSource source,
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

    void addPoint(double t);
    void addPoints(const std::vector<double>& times);
    void clear();

    double distance() const { return distance_; }
    const std::vector<double>& times() const { return parabola_.times(); }              // t_n, s
    double position(std::size_t n) const { return static_cast<double>(n) * distance_; } // m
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
