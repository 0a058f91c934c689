// SPDX-License-Identifier: GPL-3.0-or-later
#include "motion_analysis.h"

#include "quantity_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace runvela {

namespace {

// j·(j−1)·…·(j−k+1): the factor the k-th derivative brings down from u^j.
double FallingFactorial(int j, int k) {
    double f = 1;
    // With j = 2 and k = 1 the factor is 2; with k = 0 the loop does not run and it stays 1.
    for (int i = 0; i < k; ++i)
        f *= j - i;
    return f;
}

// Inverts a small symmetric positive matrix in place (Gauss-Jordan, partial pivoting). False when
// it is singular: a pivot vanishes against the largest diagonal entry.
bool Invert(std::array<std::array<double, 3>, 3>& m, int size) {
    double largest = 0;
    for (int i = 0; i < size; ++i)
        largest = std::max(largest, std::abs(m[i][i]));
    std::array<std::array<double, 3>, 3> inv{};
    for (int i = 0; i < size; ++i)
        inv[i][i] = 1;
    for (int col = 0; col < size; ++col) {
        int pivot = col;
        for (int row = col + 1; row < size; ++row)
            if (std::abs(m[row][col]) > std::abs(m[pivot][col]))
                pivot = row;
        // The negated comparison also rejects a NaN pivot, which `<=` would let through.
        if (!(std::abs(m[pivot][col]) > 1e-12 * largest))
            return false;
        std::swap(m[pivot], m[col]);
        std::swap(inv[pivot], inv[col]);
        // Copied first, because the loop below overwrites the pivot itself while dividing its row.
        const double p = m[col][col];
        for (int j = 0; j < size; ++j) {
            m[col][j] /= p;
            inv[col][j] /= p;
        }
        for (int row = 0; row < size; ++row) {
            if (row == col)
                continue;
            const double f = m[row][col];
            for (int j = 0; j < size; ++j) {
                m[row][j] -= f * m[col][j];
                inv[row][j] -= f * inv[col][j];
            }
        }
    }
    // Reached only when every pivot held; on a false return m is left partly reduced and must not
    // be used.
    m = inv;
    return true;
}

// The text of value with exactly `decimals` decimals; no sign when it shows as zero.
std::string Fixed(double value, int decimals, char decimalSeparator) {
    // Room for the longest double in fixed form: a sign, 309 digits, the separator and the 17
    // decimals that callers ask for at most.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}
} // namespace

// The position in the run is kept between calls, so one reader must stay with one growing trace; a
// second trace would start at the first one's count.
void PointTimeReader::read(const RunTrace& trace, std::vector<std::optional<double>>& times) {
    // A run kept with the table's tick times of its points, before every change was a point.
    if (source_ == TimeSource::Ticks && !trace.tickOriginNs) {
        for (; consumed_ < trace.pointTimes.size(); ++consumed_) {
            const double t = trace.pointTimes[consumed_];
            if (!firstTick_)
                firstTick_ = t;
            times.emplace_back(t - *firstTick_);
        }
        return;
    }
    finder_.extend(trace);
    const std::vector<GatePoint>& points = finder_.points();
    for (; consumed_ < points.size(); ++consumed_) {
        const GatePoint& point = points[consumed_];
        if (source_ == TimeSource::Edges) {
            times.push_back(point.time);
            continue;
        }
        const std::optional<double> tick =
            TickTimeOf(trace, trace.changes[point.change].monotonicNs);
        if (!firstTick_)
            firstTick_ = tick;
        times.push_back(tick && firstTick_ ? std::optional<double>(*tick - *firstTick_)
                                           : std::nullopt);
    }
}

std::vector<std::optional<double>> PointTimes(const RunTrace& trace, TimeSource source,
                                              PointSelection selection) {
    std::vector<std::optional<double>> times;
    PointTimeReader(source, selection).read(trace, times);
    return times;
}

// The clamp keeps terms_ at 2 or 3, which the three-entry arrays and the five power sums are sized
// for.
PolynomialFit::PolynomialFit(int degree) : terms_(std::clamp(degree, 1, 2) + 1) {}

void PolynomialFit::reserve(std::size_t points) {
    t_.reserve(points);
    y_.reserve(points);
}

void PolynomialFit::add(double t, double y) {
    if (t_.empty()) {
        t0_ = t;
        y0_ = y;
    }
    t_.push_back(t);
    y_.push_back(y);
    const double u = t - t0_, dy = y - y0_;
    maxU_ = std::max(maxU_, std::abs(u));
    double power = 1;
    // The normal matrix of a parabola reaches u^(2+2), hence five power sums but only three with
    // y. A line leaves the higher ones unused.
    for (int k = 0; k < 5; ++k, power *= u) {
        su_[k] += power;
        if (k < 3)
            suy_[k] += power * dy;
    }
    sy_ += dy;
}

// Earlier results are cleared first, so a return without a fit leaves no old coefficients or
// errors behind. The sums are only read, so points can be added afterwards and the fit solved
// again.
void PolynomialFit::solve() {
    variance_.reset();
    rSquared_.reset();
    coef_ = {};
    const std::size_t points = t_.size();
    if (points < static_cast<std::size_t>(terms_)) {
        status_ = Status::TooFewPoints;
        return;
    }
    // A power of two, so scaling the sums loses nothing.
    scale_ = maxU_ > 0 ? std::exp2(std::ceil(std::log2(maxU_))) : 1;
    std::array<std::array<double, 3>, 3> normal{};
    std::array<double, 3> rhs{};
    for (int i = 0; i < terms_; ++i) {
        // Dividing by scale^i turns a sum over u^i into one over (u / scale)^i without visiting
        // the points. A largest |u| of 5 gives scale 8, so the scaled times stay within -1 to 1.
        rhs[i] = suy_[i] / std::pow(scale_, i);
        for (int j = 0; j < terms_; ++j)
            normal[i][j] = su_[i + j] / std::pow(scale_, i + j);
    }
    // Equal times leave maxU_ at 0. Two distinct times can carry a line but make the parabola's
    // matrix singular, which the inversion detects.
    if (maxU_ == 0 || !Invert(normal, terms_)) {
        status_ = Status::NoSpread;
        return;
    }
    inverse_ = normal;
    for (int i = 0; i < terms_; ++i)
        for (int j = 0; j < terms_; ++j)
            coef_[i] += inverse_[i][j] * rhs[j];

    const double n = static_cast<double>(points);
    const double mean = sy_ / n;
    double residual = 0, spread = 0, squares = 0;
    for (std::size_t p = 0; p < points; ++p) {
        const double u = (t_[p] - t0_) / scale_, dy = y_[p] - y0_;
        // For a line coef_[2] is still 0 from the reset, so one expression serves both degrees.
        const double fitted = coef_[0] + u * (coef_[1] + u * coef_[2]);
        residual += (dy - fitted) * (dy - fitted);
        spread += (dy - mean) * (dy - mean);
        squares += dy * dy;
    }
    // Values that differ only in their last bits have no spread to explain.
    const double yScale = std::abs(y0_) + std::sqrt(squares / n);
    if (spread > n * (1e-12 * yScale) * (1e-12 * yScale))
        rSquared_ = std::clamp(1 - residual / spread, 0.0, 1.0);
    const std::size_t freedom = points - static_cast<std::size_t>(terms_);
    // Three points on a parabola leave nothing to divide the residual by; variance_ stays empty,
    // and derivativeError then returns nullopt.
    if (freedom == 0) {
        status_ = Status::Exact;
        return;
    }
    status_ = Status::Fitted;
    variance_ = residual / static_cast<double>(freedom);
}

// Gives the weights that turn the coefficients into the k-th derivative at t; both the value and
// its error are built from them. Division by scale^k undoes the scaling of time: for a line and k
// = 1 they are 0 and 1 / scale.
std::array<double, 3> PolynomialFit::gradient(int k, double t) const {
    std::array<double, 3> g{};
    const double u = (t - t0_) / scale_;
    for (int j = k; j < terms_; ++j)
        g[j] = FallingFactorial(j, k) * std::pow(u, j - k) / std::pow(scale_, k);
    return g;
}

double PolynomialFit::derivative(int k, double t) const {
    if (status_ != Status::Fitted && status_ != Status::Exact)
        return 0;
    const auto g = gradient(k, t);
    // The fit runs through y - y0_, so the offset returns for the value itself but drops out of
    // the derivatives.
    double value = k == 0 ? y0_ : 0;
    for (int j = 0; j < terms_; ++j)
        value += g[j] * coef_[j];
    return value;
}

std::optional<double> PolynomialFit::derivativeError(int k, double t) const {
    if (!variance_)
        return std::nullopt;
    const auto g = gradient(k, t);
    double quadratic = 0;
    for (int i = 0; i < terms_; ++i)
        for (int j = 0; j < terms_; ++j)
            quadratic += g[i] * inverse_[i][j] * g[j];
    // The quadratic form cannot be negative in exact arithmetic; the max keeps rounding from
    // handing sqrt a value below zero.
    return std::sqrt(*variance_ * std::max(0.0, quadratic));
}

MotionAnalysis::MotionAnalysis(double distance) : distance_(distance) {}

void MotionAnalysis::addPoint(std::optional<double> t) {
    // Both kept fits describe the points so far, so each new point discards them, even one without
    // a time.
    speedLine_.reset();
    positionParabola_.reset();
    const double x = static_cast<double>(pointsAdded_++) * distance_;
    if (t && lastTime_) {
        const double previous = *lastTime_;
        const double interval = *t - previous;
        if (interval == 0)
            ++zeroIntervals_;
        else
            line_.add(previous + interval / 2, distance_ / interval); // at the interval's middle
    }
    if (t)
        parabola_.add(*t, x);
    // An empty time is stored too, so the next point forms no interval; bridging the gap would
    // divide one distance by the time of two.
    lastTime_ = t;
}

void MotionAnalysis::addPoints(const std::vector<std::optional<double>>& times) {
    line_.reserve(line_.points() + times.size());
    parabola_.reserve(parabola_.points() + times.size());
    for (const std::optional<double>& t : times)
        addPoint(t);
}

void MotionAnalysis::addPoints(const std::vector<double>& times) {
    addPoints(std::vector<std::optional<double>>(times.begin(), times.end()));
}

void MotionAnalysis::clear() {
    *this = MotionAnalysis(distance_);
}

// speedDerivative says how often the fitted curve must be differentiated to give the speed: 0 for
// the line through v(t), 1 for the parabola through x(t). The acceleration is one derivative
// further.
MotionFit MotionAnalysis::solved(PolynomialFit& fit, std::optional<MotionFit>& kept,
                                 int speedDerivative) {
    if (kept)
        return *kept;
    fit.solve();
    // Stored before the status is known, so a failed fit is also kept and not solved again until a
    // point is added.
    MotionFit& result = kept.emplace();
    switch (fit.status()) {
    case PolynomialFit::Status::TooFewPoints:
        result.status = MotionFit::Status::TooFewPoints;
        return result;
    case PolynomialFit::Status::NoSpread:
        result.status = MotionFit::Status::NoSpread;
        return result;
    case PolynomialFit::Status::Exact:
        result.status = MotionFit::Status::Exact;
        break;
    case PolynomialFit::Status::Fitted:
        result.status = MotionFit::Status::Fitted;
        break;
    }
    // Evaluated at time 0 of the source rather than at the fit's own first point, which may be
    // later when the first points have no time.
    result.initialSpeed = fit.derivative(speedDerivative, 0);
    result.initialSpeedError = fit.derivativeError(speedDerivative, 0);
    result.acceleration = fit.derivative(speedDerivative + 1, 0);
    result.accelerationError = fit.derivativeError(speedDerivative + 1, 0);
    result.rSquared = fit.rSquared();
    if (speedDerivative == 1)
        result.initialPosition = fit.derivative(0, 0);
    return result;
}

MotionFit MotionAnalysis::speedLine() const {
    return solved(line_, speedLine_, 0);
}

MotionFit MotionAnalysis::positionParabola() const {
    return solved(parabola_, positionParabola_, 1);
}

std::string FormatWithError(double value, std::optional<double> error, char decimalSeparator) {
    if (!std::isfinite(value))
        return FormatQuantity(value, decimalSeparator);
    if (!error || !std::isfinite(*error) || *error <= 0) {
        // 9.81 has magnitude 0 and shows five decimals, 9.81000; 1234.5 has magnitude 3 and shows
        // two, 1234.50.
        const int magnitude =
            value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::abs(value))));
        const std::string text = Fixed(value, std::clamp(5 - magnitude, 0, 17), decimalSeparator);
        return error && *error == 0 ? text + " ± 0" : text;
    }
    int magnitude = static_cast<int>(std::floor(std::log10(*error)));
    double leading = *error / std::pow(10.0, magnitude);
    if (leading >= 10) { // log10 rounded across a power of ten
        leading /= 10;
        ++magnitude;
    } else if (leading < 1) {
        leading *= 10;
        --magnitude;
    }
    // Judged on the error as shown: 0.0003 may come out as 2.9999999999999996 × 10^-4.
    const int digits = std::round(leading * 10) < 30 ? 2 : 1;
    // An error of 0.0123 has magnitude -2 and keeps two digits, so three decimals: 0.012. An error
    // of 0.04 keeps one digit and two decimals.
    const int decimals = std::min(digits - 1 - magnitude, 17);
    if (decimals >= 0)
        return Fixed(value, decimals, decimalSeparator) + " ± " +
               Fixed(*error, decimals, decimalSeparator);
    // Rounded to tens, hundreds, …: shown without decimals.
    const double unit = std::pow(10.0, -decimals);
    // 1234 with error 234 gives decimals -1 and unit 10, shown as 1230 ± 230.
    return Fixed(std::round(value / unit) * unit, 0, decimalSeparator) + " ± " +
           Fixed(std::round(*error / unit) * unit, 0, decimalSeparator);
}

} // namespace runvela
