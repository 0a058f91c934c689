// SPDX-License-Identifier: GPL-3.0-or-later
// Runvela: times a body moving past a light gate.

#include "MAIN.h"
#if RUNVELA_WITH_SCHOOL
#include "sender.h"
#endif
#include "EarlierRunsWindow.h"
#include "ProgramStart.h"

#include "icons.h"
#include "program_font.h"
#include "run_store.h"
#include "secondary_windows.h"
#include "store_path.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the toolkit can find a screen: a display named in the environment, or a platform chosen
// for it. Without one it would abort with a message about platform plugins. Windows always has one.
bool HasDisplay(int argc, char* argv[]) {
#ifdef _WIN32
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#else
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    runvela::IgnoreFileSizeSignal();
    if (!HasDisplay(argc, argv)) {
        std::fputs(
            "runvela: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): "
            "start it from the desktop, or without a screen under Xvfb: xvfb-run -a runvela\n",
            stderr);
        return 1;
    }
    runvela::UseTheSameFontEngineEverywhere();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Runvela"));
    runvela::UseTheProgramsLook();
    QApplication::setWindowIcon(runvela::ApplicationIcon());

    // Opened before the window and closed after it, so that every run's last points are kept.
    runvela::RunStore::Opening store = runvela::RunStore::open(runvela::StoreFile());
#if RUNVELA_WITH_SCHOOL
    // RUNVELA_SCHOOL names a school's server: kept runs are sent there as well.
    const std::optional<runvela::school::Settings> school =
        runvela::school::SettingsFromEnvironment();
    std::unique_ptr<runvela::school::Sender> sender;
    if (school && store.store)
        sender = std::make_unique<runvela::school::Sender>(store.store->file(), *school);
#endif
    TMainForm mainForm;
    mainForm.keepRunsIn(store.store.get(), store.message);
#if RUNVELA_WITH_SCHOOL
    if (school)
        mainForm.useSchool(sender.get(), school->connection);
#endif
    runvela::CreateSecondaryWindows();
    mainForm.show();
    // Said once: why runs are not kept, or that a damaged store was moved aside.
    if (!store.message.empty())
        QTimer::singleShot(0, &mainForm,
                           [&mainForm, &store] { mainForm.showWarning({store.message}); });
    // runvela FILE.runvela: "Earlier runs" says what the file holds and asks before importing it.
    const QStringList files = QApplication::arguments().mid(1);
    if (!files.isEmpty())
        QTimer::singleShot(0, &mainForm, [&mainForm, files] {
            mainForm.showEarlierRuns();
            if (auto* window = mainForm.findChild<EarlierRunsWindow*>())
                for (const QString& file : files)
                    window->openFile(file);
        });
    const int exitCode = QApplication::exec();
    runvela::DestroySecondaryWindows();
    return exitCode;
}
