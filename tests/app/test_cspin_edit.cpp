// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSpinEdit.h"

#include "qt_printers.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class CSpinEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(spin);
        layout->addWidget(other);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    CSpinEdit* spin = new CSpinEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
};

TEST_F(CSpinEditTest, LeavingWithATextThatIsNoWholeNumberLeavesZero) {
    struct Case {
        const char* typed;
        const char* afterLeaving;
        const char* shown = nullptr; // when the box does not show the text as typed
    };
    const Case cases[] = {
        {"", "0"},
        {"-", "0"},
        {"abc", "0"},
        {"2.5", "0"},
        {"2,5", "0"},
        {"1e3", "0"},
        {"+-5", "0"},
        {"5 5", "0"},
        {"\xd9\xa5", "0"}, // an Arabic-Indic five is no ASCII digit
        // A whole number stays as typed, the program reads it as it is shown.
        {"+5", "+5"},
        {"007", "007"},
        {"12", "12"},
        {"-4", "-4"},
        {"100000", "100000"},
        {"99999999999", "99999999999"}, // Start refuses it with the upper bound
        // The box itself holds no blanks around a number.
        {" 5", "5", "5"},
        {"5\t", "5", "5"},
    };
    for (const Case& c : cases) {
        spin->setValue(5); // a plain spin box would bring this value back
        spin->setFocus();
        ASSERT_TRUE(spin->hasFocus());
        spin->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(spin->text(), QString::fromUtf8(c.shown != nullptr ? c.shown : c.typed))
            << "the program reads what is shown";
        other->setFocus();
        EXPECT_EQ(spin->text(), QString::fromUtf8(c.afterLeaving)) << "typed: " << c.typed;
    }
}

TEST_F(CSpinEditTest, SwitchingToAnotherWindowKeepsTheTypedText) {
    spin->setFocus();
    spin->setText(QStringLiteral("-"));
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent leave(QEvent::FocusOut, reason);
        QApplication::sendEvent(spin, &leave);
        EXPECT_EQ(spin->text(), QStringLiteral("-")) << reason;
    }
    other->setFocus();
    EXPECT_EQ(spin->text(), QStringLiteral("0"));
}

TEST_F(CSpinEditTest, StepsByOneWithoutBounds) {
    spin->setText(QStringLiteral("0"));
    spin->stepDown();
    EXPECT_EQ(spin->text(), QStringLiteral("-1"));
    spin->setText(QStringLiteral("100000"));
    spin->stepUp();
    EXPECT_EQ(spin->text(), QStringLiteral("100001"));
}

} // namespace
