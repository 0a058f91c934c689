// SPDX-License-Identifier: GPL-3.0-or-later
#include "quantity_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace runvela {
namespace {

// The magnitude of a double written out exactly in decimal: value = digits × 10^-scale.
// Every double is m × 2^e, so it is m × 2^e (e >= 0) or m × 5^-e / 10^-e (e < 0): a whole number
// kept in base-10^9 limbs, with no rounding anywhere.
class ExactDecimal {
public:
    explicit ExactDecimal(double magnitude) {
        const auto bits = std::bit_cast<std::uint64_t>(magnitude);
        const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
        std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
        int exponent = -1074; // denormals
        if (biasedExponent != 0) {
            mantissa |= std::uint64_t{1} << 52;
            exponent = biasedExponent - 1075;
        }
        // Fewer powers of 5 to multiply in: 1.03125 becomes 33 × 2^-5 = 103125 × 10^-5.
        if (exponent < 0 && mantissa != 0) {
            const int shift = std::min(std::countr_zero(mantissa), -exponent);
            mantissa >>= shift;
            exponent += shift;
        }

        while (mantissa != 0) {
            limbs_[size_++] = static_cast<std::uint32_t>(mantissa % kLimbBase);
            mantissa /= kLimbBase;
        }
        if (exponent >= 0) {
            for (; exponent >= 30; exponent -= 30)
                multiply(std::uint32_t{1} << 30);
            multiply(std::uint32_t{1} << exponent);
        } else {
            scale_ = -exponent;
            int fives = scale_;
            for (; fives >= 13; fives -= 13)
                multiply(1'220'703'125); // 5^13, the largest power of 5 below 2^31
            multiply(kPowersOf5[static_cast<std::size_t>(fives)]);
        }

        if (size_ != 0) {
            digitCount_ = 9 * (size_ - 1);
            for (std::uint32_t top = limbs_[static_cast<std::size_t>(size_ - 1)]; top != 0;
                 top /= 10)
                ++digitCount_;
        }
    }

    bool isZero() const { return size_ == 0; }

    // Power of ten of the leading digit: 2 for 123.4, -2 for 0.0155.
    int leadingPower() const { return digitCount_ - 1 - scale_; }

    // The digit standing at 10^power; 0 outside the expansion.
    int digitAt(int power) const {
        const int fromRight = power + scale_;
        if (fromRight < 0 || fromRight >= digitCount_)
            return 0;
        const auto limb = limbs_[static_cast<std::size_t>(fromRight / 9)];
        return static_cast<int>(limb / kPowersOf10[static_cast<std::size_t>(fromRight % 9)] % 10);
    }

private:
    static constexpr std::uint32_t kLimbBase = 1'000'000'000;
    // m × 5^1074 (the denormals) stays below 10^767: 86 limbs.
    static constexpr int kMaxLimbs = 90;
    static constexpr std::array<std::uint32_t, 13> kPowersOf5 = {
        1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
    static constexpr std::array<std::uint32_t, 9> kPowersOf10 = {
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            auto& limb = limbs_[static_cast<std::size_t>(i)];
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product % kLimbBase);
            carry = product / kLimbBase;
        }
        for (; carry != 0; carry /= kLimbBase)
            limbs_[static_cast<std::size_t>(size_++)] =
                static_cast<std::uint32_t>(carry % kLimbBase);
    }

    std::array<std::uint32_t, kMaxLimbs> limbs_{}; // least significant first
    int size_ = 0;
    int digitCount_ = 0;
    int scale_ = 0; // digits after the decimal point
};

int DigitCount(std::uint64_t n) {
    int count = 1;
    for (; n >= 10; n /= 10)
        ++count;
    return count;
}

void AppendDigits(std::string& text, std::uint64_t n, int minimumWidth = 1) {
    std::array<char, 20> reversed{};
    int length = 0;
    do {
        reversed[static_cast<std::size_t>(length++)] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 || length < minimumWidth);
    while (length > 0)
        text += reversed[static_cast<std::size_t>(--length)];
}

constexpr int kDecimals = 4;
constexpr int kSignificantDigits = 8;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Any double, and any midpoint between two neighbouring doubles, has at most 769 significant
// digits, so digits past this many only matter as "some are not zero".
constexpr std::size_t kKeptDigits = 800;
// Far beyond any double in either direction, yet far from the int64 limits when added to a count.
constexpr std::int64_t kExponentCap = 1'000'000'000'000'000;

} // namespace

std::string FormatQuantity(double value, char decimalSeparator) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";

    // Most values of a table lie below 1000 and show four decimals. For them v × 10^4 in doubles is
    // within 1e-9 of its exact value, so it rounds as the exact value does unless it lies that
    // close to a half; only then is the exact expansion below needed.
    if (const double magnitude = std::fabs(value); magnitude < 1000.0) {
        const double scaled = magnitude * 10000.0;
        const double whole = std::floor(scaled);
        if (std::fabs(scaled - whole - 0.5) > 1e-6) {
            const std::uint64_t tenThousandths =
                static_cast<std::uint64_t>(whole) + (scaled - whole > 0.5 ? 1 : 0);
            std::string text;
            if (tenThousandths != 0 && std::signbit(value))
                text += '-';
            AppendDigits(text, tenThousandths / 10000);
            text += decimalSeparator;
            AppendDigits(text, tenThousandths % 10000, kDecimals);
            return text;
        }
    }

    // The rounded value is units × 10^unitPower; it never has more than 9 digits.
    std::uint64_t units = 0;
    int unitPower = -kDecimals;
    const ExactDecimal exact(std::fabs(value));
    if (!exact.isZero()) {
        const int leading = exact.leadingPower();
        unitPower = std::max(-kDecimals, leading - (kSignificantDigits - 1));
        for (int power = leading; power >= unitPower; --power)
            units = units * 10 + static_cast<std::uint64_t>(exact.digitAt(power));
        // Half away from zero on the exact magnitude: the next digit alone decides.
        if (exact.digitAt(unitPower - 1) >= 5)
            ++units;
    }

    std::string text;
    if (units != 0 && std::signbit(value))
        text += '-';

    const int roundedLeading = DigitCount(units) - 1 + unitPower;
    if (units != 0 && roundedLeading >= kSignificantDigits) {
        while (units % 10 == 0)
            units /= 10;
        const int digits = DigitCount(units);
        std::string significant;
        AppendDigits(significant, units);
        text += significant[0];
        if (digits > 1) {
            text += decimalSeparator;
            text.append(significant, 1);
        }
        text += 'E';
        AppendDigits(text, static_cast<std::uint64_t>(roundedLeading));
        return text;
    }

    // Here unitPower <= 0 and the value is below 10^8, so its ten-thousandths fit easily.
    std::uint64_t tenThousandths = units;
    for (int power = unitPower; power > -kDecimals; --power)
        tenThousandths *= 10;
    AppendDigits(text, tenThousandths / 10000);
    text += decimalSeparator;
    AppendDigits(text, tenThousandths % 10000, kDecimals);
    return text;
}

double ReadNumber(std::string_view text, char decimalSeparator) {
    const auto reject = [text]() -> double {
        throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
    };

    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;

    std::size_t at = begin;
    const auto skipDigits = [&] {
        const std::size_t first = at;
        while (at < end && IsDigit(text[at]))
            ++at;
        return text.substr(first, at - first);
    };

    bool negative = false;
    if (at < end && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::string_view integerDigits = skipDigits();
    std::string_view fractionDigits;
    if (at < end && text[at] == decimalSeparator) {
        ++at;
        fractionDigits = skipDigits();
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return reject();

    std::int64_t exponent = 0;
    if (at < end && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        bool negativeExponent = false;
        if (at < end && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        const std::string_view exponentDigits = skipDigits();
        if (exponentDigits.empty())
            return reject();
        for (const char c : exponentDigits)
            exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (at != end)
        return reject();

    // The mantissa's digits as one sequence, without leading and trailing zeros.
    const std::size_t digitCount = integerDigits.size() + fractionDigits.size();
    const auto digit = [&](std::size_t i) {
        return i < integerDigits.size() ? integerDigits[i]
                                        : fractionDigits[i - integerDigits.size()];
    };
    std::size_t first = 0;
    while (first < digitCount && digit(first) == '0')
        ++first;
    const double zero = negative ? -0.0 : 0.0;
    if (first == digitCount)
        return zero;
    std::size_t last = digitCount - 1;
    while (digit(last) == '0')
        --last;

    // Power of ten of the leading significant digit.
    const std::int64_t leadingPower = static_cast<std::int64_t>(integerDigits.size()) - 1 -
                                      static_cast<std::int64_t>(first) + exponent;
    if (leadingPower > std::numeric_limits<double>::max_exponent10)
        return reject(); // 10^309 and above overflow
    if (leadingPower < -324)
        return zero; // below 10^-324: under half the smallest denormal

    // "d.ddd…e<power>", which from_chars reads exactly and without any locale.
    std::string normalised;
    normalised.reserve(kKeptDigits + 32);
    if (negative)
        normalised += '-';
    normalised += digit(first);
    normalised += '.';
    const std::size_t kept = std::min(last - first + 1, kKeptDigits);
    for (std::size_t i = first + 1; i < first + kept; ++i)
        normalised += digit(i);
    if (kept < last - first + 1)
        normalised += '1'; // stands for the dropped digits, the last of which is not zero
    normalised += 'e';
    normalised += std::to_string(leadingPower);

    double value = 0.0;
    const auto [next, error] =
        std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    if (error == std::errc::result_out_of_range && leadingPower < 0)
        return zero; // from_chars reports underflow to zero as out of range
    if (error != std::errc{} || next != normalised.data() + normalised.size())
        return reject();
    return value;
}

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

} // namespace runvela
