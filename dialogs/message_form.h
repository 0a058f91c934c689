#pragma once
// The small message window the warning and error boxes share: an icon, a text and "OK".

#include <QDialog>

class QLabel;
class QPushButton;

namespace runvela {

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    QLabel* Image1 = nullptr;
    QLabel* Text = nullptr;
    QPushButton* OKBtn = nullptr; // accepts

protected:
    TMessageForm(const QString& caption, int width, const QPixmap& icon, QWidget* parent);
};

} // namespace runvela
