// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShareWindow.h"

#include "RunPaper.h"
#include "results_export.h"
#include "share_address.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Drives a small server that shows one run to viewers on the network. startSharing opens the port,
// works out the address and its QR code, sends a first update and starts the timer; stopSharing
// undoes this. While sharing, each 100 ms tick sends an update if the run, its point selection or
// a timing table calls for one, and refreshes the viewer count. updateNow does the sending, and
// publishes a PDF once per ended run. Whether sharing is on is asked of the server itself, so no
// separate flag can disagree.
constexpr int updateMs = 100;       // viewers see a point within this, plus the network's delay
constexpr int heartbeatTicks = 150; // every 15 s: a viewer gone without a word is closed

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The code's modules as black squares on white, with the quiet zone of four modules around.
QPixmap QrPixmap(const runvela::QrCode& code, int module) {
    // Four modules on each side make the 8. A code 21 modules wide at 6 pixels gives (21 + 8) × 6
    // = 174 pixels, with the first module drawn at (0 + 4) × 6 = 24.
    const int side = (code.width + 8) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.width; ++y)
        for (int x = 0; x < code.width; ++x)
            if (code.at(x, y))
                painter.fillRect((x + 4) * module, (y + 4) * module, module, module, Qt::black);
    return QPixmap::fromImage(image);
}

} // namespace

// run_ is a reference, not a copy, so the record has to outlive this window.
ShareWindow::ShareWindow(const runvela::RunRecord& run, QWidget* parent)
    : QWidget(parent, Qt::Window), run_(run) {
    setObjectName(QStringLiteral("ShareWindow"));
    setWindowTitle(QStringLiteral("Share with the class"));
    auto* layout = new QVBoxLayout(this);
    intro_ = new QLabel(
        QStringLiteral("Students on this computer's network open the address below, or scan the "
                       "code, to watch the run live on a phone or the projector. They can look "
                       "and download the table; they cannot start, stop or change anything."),
        this);
    intro_->setWordWrap(true);
    addressLabel_ = new QLabel(this);
    addressLabel_->setObjectName(QStringLiteral("ShareAddress"));
    addressLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    // A font has a size in points or in pixels, and pointSizeF is -1 for the latter. Multiplying
    // by 13 before dividing by 10 keeps the whole-number result: 15 pixels become 195 / 10 = 19,
    // whereas 13 / 10 first would be 1.
    QFont large = addressLabel_->font();
    if (large.pointSizeF() > 0)
        large.setPointSizeF(large.pointSizeF() * 1.3);
    else // the program's font is sized in pixels
        large.setPixelSize(large.pixelSize() * 13 / 10);
    addressLabel_->setFont(large);
    addressLabel_->setWordWrap(true);
    code_ = new QLabel(this);
    code_->setObjectName(QStringLiteral("ShareCode"));
    code_->setAlignment(Qt::AlignCenter);
    viewers_ = new QLabel(this);
    viewers_->setObjectName(QStringLiteral("ShareViewers"));
    startStop_ = new QPushButton(this);
    startStop_->setObjectName(QStringLiteral("ShareStartStop"));
    layout->addWidget(intro_);
    layout->addWidget(addressLabel_);
    layout->addWidget(code_, 1);
    layout->addWidget(viewers_);
    layout->addWidget(startStop_);
    connect(startStop_, &QPushButton::clicked, this,
            [this] { sharing() ? stopSharing() : startSharing(); });

    timer_ = new QTimer(this);
    timer_->setInterval(updateMs);
    // The timer runs only between startSharing and stopSharing. timingShown_ lets one more update
    // through after a recording ends.
    connect(timer_, &QTimer::timeout, this, [this] {
        // Points chosen anew in the table's menu tell no keeper: the record shows it.
        if (run_.points != sentPoints_)
            changed_ = true;
        // A Timing recording changes without the run: it is read at every update while it goes on.
        if (changed_ || (timing_ && timing_().has_value()) || timingShown_)
            updateNow();
        if (++heartbeatTicks_ >= heartbeatTicks) {
            heartbeatTicks_ = 0;
            session_.server().heartbeat();
        }
        showState();
    });
    showState();
    resize(440, 620);
}

ShareWindow::~ShareWindow() = default;

bool ShareWindow::sharing() const {
    return session_.server().running();
}

QString ShareWindow::address() const {
    return address_;
}

// Only sets a mark, so several changes within one tick cost a single update.
void ShareWindow::runChanged() {
    changed_ = true;
}

// The mark is cleared even when not sharing. Nothing is lost by that, since startSharing sends the
// whole current record itself.
void ShareWindow::updateNow() {
    changed_ = false;
    if (!sharing())
        return;
    // Remembered so that the timer sees a difference only after the next change of the selection.
    sentPoints_ = run_.points;
    const std::optional<runvela::SharedTiming> timing =
        timing_ ? timing_() : std::optional<runvela::SharedTiming>();
    timingShown_ = timing.has_value(); // one more update once it ends, to take it off the page
    session_.update(run_, NowNs(), timing ? &*timing : nullptr);
    // An ended run's paper, as "Save as PDF…" draws it, once for each decimal separator.
    const std::pair<std::int64_t, std::int64_t> run{run_.trace.startNs, run_.startedUtcMs};
    if (run_.ending.empty() || run_.trace.changes.empty() || pdfMadeFor_ == run)
        return;
    // Noted before the files are made, so a PDF that cannot be saved is not attempted again at
    // every update.
    pdfMadeFor_ = run;
    const QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/run.pdf");
    const std::string name = runvela::DatedFileName(run_.started, "run", "pdf");
    // Both versions use the same temporary file, each read back before the next overwrites it. The
    // folder is removed when the function returns.
    for (const char separator : {'.', ','}) {
        QFile pdf(file);
        if (folder.isValid() && SaveRunPdf(TablePaper(run_), file, separator) &&
            pdf.open(QIODevice::ReadOnly))
            session_.server().publishPdf(separator, pdf.readAll().toStdString(), name);
    }
}

// The second start is tried only if the first fails, for instance because another program holds
// 8765. Port 0 leaves the choice to the system, which is why the address below is built from
// server.port() and not from the constant.
void ShareWindow::startSharing() {
    std::string error;
    runvela::ShareServer& server = session_.server();
    // Every address of this computer; the preferred port when it is free.
    if (!server.start(listenAddress_, preferredPort, {}, error) &&
        !server.start(listenAddress_, 0, {}, error)) {
        address_.clear();
        addressLabel_->setText(QStringLiteral("Sharing could not start: ") +
                               QString::fromStdString(error));
        showState();
        return;
    }
    session_.restart();
    // Forgotten so that a run already ended gets its PDF published in the new session too.
    pdfMadeFor_.reset();
    const std::string host = listenAddress_.empty()
                                 ? runvela::LanAddress(runvela::ThisComputersAddresses())
                                 : listenAddress_;
    const std::string url =
        runvela::PageUrl(host.empty() ? "127.0.0.1" : host, server.port(), server.pagePath());
    address_ = QString::fromStdString(url);
    addressLabel_->setText(host.empty()
                               ? address_ + QStringLiteral("\nThis computer is on no network: only "
                                                           "it can open the page.")
                               : address_);
    code_->setPixmap(QrPixmap(runvela::QrCodeOf(url), 6));
    // Sent before the timer starts, so early viewers need not wait for a tick or a change.
    updateNow();
    timer_->start();
    showState();
}

// The timer stops first, so no tick reaches a stopped server.
void ShareWindow::stopSharing() {
    timer_->stop();
    session_.server().stop();
    address_.clear();
    addressLabel_->setText(QStringLiteral("Not sharing."));
    code_->clear();
    showState();
}

void ShareWindow::showState() {
    const bool on = sharing();
    startStop_->setText(on ? QStringLiteral("Stop") : QStringLiteral("Start sharing"));
    if (!on) {
        // Fills the label only when it is still empty, as at construction; the reason for a failed
        // start therefore stays readable.
        if (address_.isEmpty() && addressLabel_->text().isEmpty())
            addressLabel_->setText(QStringLiteral("Not sharing."));
        viewers_->clear();
        return;
    }
    const auto count = session_.server().viewers();
    viewers_->setText(count == 1 ? QStringLiteral("1 viewer")
                                 : QStringLiteral("%1 viewers").arg(count));
}
