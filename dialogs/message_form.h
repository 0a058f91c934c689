// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small message window the warning and error boxes share: an icon, a text and "OK".

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

namespace runvela {

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    QLabel* Image1 = nullptr;
    QLabel* Text = nullptr;
    QPushButton* OKBtn = nullptr; // accepts

    // Puts the lines into Text as plain text, each shown by MessageBoxText, and grows the box to
    // hold them: wrapped at a readable width, "OK" below them. Short text keeps the box's own size.
    void setMessage(const QStringList& lines);

    static constexpr int maxLineLength = 600; // characters of one line shown
    static constexpr int maxTextWidth = 480;  // pixels, before a line wraps

protected:
    TMessageForm(const QString& caption, int width, const QPixmap& icon, QWidget* parent);

private:
    const int designWidth_;
};

} // namespace runvela
