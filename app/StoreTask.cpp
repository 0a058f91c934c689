// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreTask.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace runvela {

namespace {

// Runs a task on a worker thread while a nested event loop keeps the window alive. The two sides
// meet only in Shared: the worker writes its progress, a timer copies it to the bar, and Cancel
// sets a flag that the task sees as false from its next progress call. The worker's end quits the
// loop, after which the thread is joined and its exception passed on.
constexpr int barSteps = 1000;
constexpr int showAfterMs = 400; // a quick task comes and goes without a flash of a window
constexpr int barRefreshMs = 50;

} // namespace

void RunStoreTask(QWidget* parent, const QString& what,
                  const std::function<void(const Progress&)>& task, const TaskStep& step) {
    struct Shared {
        std::atomic<double> done{0.0};
        std::atomic<bool> cancel{false};
        std::exception_ptr error;
    };
    const auto shared = std::make_shared<Shared>();

    QProgressDialog bar(what, QStringLiteral("Cancel"), 0, barSteps, parent);
    bar.setObjectName(QStringLiteral("StoreProgress"));
    bar.setWindowTitle(QStringLiteral("Runvela"));
    bar.setWindowModality(Qt::WindowModal);
    // Otherwise the dialog would reset and hide on reaching 1000, though the task may still be
    // finishing.
    bar.setAutoClose(false);
    bar.setAutoReset(false);
    bar.setMinimumDuration(showAfterMs);
    bar.setValue(0);
    QObject::connect(&bar, &QProgressDialog::canceled, &bar, [shared] { shared->cancel = true; });
    QTimer refresh;
    refresh.setInterval(barRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &bar, [&bar, shared] {
        if (!shared->cancel)
            bar.setValue(static_cast<int>(shared->done * barSteps));
    });
    refresh.start();

    QEventLoop loop;
    std::thread worker([&task, &step, &loop, shared] {
        try {
            task([&step, &shared](double done) {
                if (step)
                    step(done);
                shared->done = done;
                return !shared->cancel;
            });
        } catch (...) {
            shared->error = std::current_exception();
        }
        // Queued, so quit runs on the loop's own thread, and a task that ends before exec begins
        // still ends the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Left early only when the program is ending: the task is cancelled and waited for.
    shared->cancel = true;
    // After the join, error can be read without a lock.
    worker.join();
    if (shared->error)
        std::rethrow_exception(shared->error);
}

} // namespace runvela
