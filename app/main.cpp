// Runvela: times a body moving past a light gate.

#include "MAIN.h"

#include "icons.h"
#include "program_font.h"
#include "secondary_windows.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Runvela"));
    QApplication::setFont(runvela::ProgramFont());
    QApplication::setWindowIcon(runvela::ApplicationIcon());

    TMainForm mainForm;
    runvela::CreateSecondaryWindows();
    mainForm.show();
    const int exitCode = QApplication::exec();
    runvela::DestroySecondaryWindows();
    return exitCode;
}
