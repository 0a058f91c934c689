// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Share with the class": a read-only page of the main window's run on the lab's network. The
// window starts and stops the page's server, shows its address as text and as a QR code and
// counts the viewers. Sharing is off until the user starts it, and stops with the window's Stop
// or the program's end. The page's contents and the server come from the core (share/).

#include "run_record.h"
#include "share_session.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QPushButton;
class QTimer;

class ShareWindow : public QWidget {
    Q_OBJECT

public:
    // `run`: the main window's record, read whenever it changes.
    ShareWindow(const runvela::RunRecord& run, QWidget* parent = nullptr);
    ~ShareWindow() override;

    bool sharing() const;
    // The page's address as shown; empty while not sharing.
    QString address() const;
    // The record changed: its news go out with the next update (within 100 ms).
    void runChanged();
    // Sends what the record gained now (the run's end, or a test that cannot wait).
    void updateNow();

    // The Timing window's table while it records (else none), asked at each update.
    using TimingSource = std::function<std::optional<runvela::SharedTiming>()>;
    void followTiming(TimingSource source) { timing_ = std::move(source); }
    // Where the server listens: every address of this computer (""), or one address (tests).
    void setListenAddress(std::string address) { listenAddress_ = std::move(address); }
    // The port tried first, so a firewall rule for it keeps working.
    static constexpr std::uint16_t preferredPort = 8765;

public Q_SLOTS:
    void startSharing();
    void stopSharing();

private:
    void showState();

    const runvela::RunRecord& run_;
    TimingSource timing_;
    std::string listenAddress_;
    runvela::ShareSession session_;
    bool changed_ = false;
    bool timingShown_ = false;
    runvela::PointSelection sentPoints_ = runvela::PointSelection::EveryEdge;
    // The run whose PDF the viewers have: its Start and its wall-clock start.
    std::optional<std::pair<std::int64_t, std::int64_t>> pdfMadeFor_;
    int heartbeatTicks_ = 0;
    QString address_;
    QLabel* intro_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* viewers_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QTimer* timer_ = nullptr;
};
