// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSpinEdit.h"

#include <QFocusEvent>
#include <QLineEdit>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// A whole number as typed: blanks around, an optional sign, ASCII digits. Its value is clamped to
// what the box can step from. Group separators make no whole number: "2,5" is not 25.
std::optional<int> WholeNumber(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < end && blank(text.at(first)))
        ++first;
    while (end > first && blank(text.at(end - 1)))
        --end;
    const bool negative = first < end && text.at(first) == QLatin1Char('-');
    if (first < end && (negative || text.at(first) == QLatin1Char('+')))
        ++first;
    if (first == end)
        return std::nullopt;
    for (qsizetype i = first; i < end; ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool fits = false;
    const qlonglong magnitude = text.mid(first, end - first).toLongLong(&fits);
    constexpr qlonglong largest = std::numeric_limits<int>::max();
    const qlonglong value = std::min(fits ? magnitude : largest, largest);
    return static_cast<int>(negative ? -value : value);
}

} // namespace

CSpinEdit::CSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setSingleStep(1);
    // The run reads ASCII digits and a minus sign, whatever digits the system locale writes.
    setLocale(QLocale::c());
    setValue(0);
}

void CSpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

void CSpinEdit::focusOutEvent(QFocusEvent* event) {
    const QString typed = text();
    // Switching to another window or opening a menu leaves the control, not the text, alone.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        QSpinBox::focusOutEvent(event);
        setText(typed);
        return;
    }
    // A plain spin box would bring back its last value; this one keeps a whole number as typed
    // ("007", "+5") and falls back to 0 for anything else.
    const std::optional<int> number = WholeNumber(typed);
    setValue(number.value_or(0));
    QSpinBox::focusOutEvent(event);
    if (number)
        setText(typed);
}
