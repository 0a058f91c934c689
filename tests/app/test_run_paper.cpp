// SPDX-License-Identifier: GPL-3.0-or-later
// A run on paper, read back: the PDF's text as pdftotext extracts it.
#include "RunPaper.h"

#include "AnalysisWindow.h"
#include "run_table.h"

#include "kept_run.h"
#include "results_export.h"
#include "run_report.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using runvela::testing::SampleRun;

// The PDF's text, page by page, laid out as printed.
QStringList PdfPages(const QString& pdf) {
#ifndef PDFTOTEXT
    Q_UNUSED(pdf);
    return {};
#else
    QProcess process;
    process.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(30000));
    // The "fi" the font draws as one glyph comes back as that glyph.
    const QString text = QString::fromUtf8(process.readAllStandardOutput())
                             .replace(QChar(0xFB01), QStringLiteral("fi"));
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
#endif
}

// Whether some line of the text holds exactly these cells, in this order, and nothing else.
bool HasRow(const QString& text, const std::vector<std::string>& cells) {
    QStringList wanted;
    for (const std::string& cell : cells)
        if (!cell.empty())
            wanted.append(QString::fromStdString(cell));
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.split(QLatin1Char(' '), Qt::SkipEmptyParts) == wanted)
            return true;
    return false;
}

// Every row of the run's table is a line of the text.
void ExpectEveryRow(const QString& text, const PaperRun& paper, char decimalSeparator) {
    runvela::RunRecord run = paper.record;
    run.points = paper.view.points;
    const runvela::TextTable table = runvela::PointTable(runvela::RunTable(run, decimalSeparator));
    for (std::size_t row = 1; row < table.size(); ++row)
        EXPECT_TRUE(HasRow(text, table[row])) << "row " << row;
}

class RunPaper : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef PDFTOTEXT
        GTEST_SKIP() << "no pdftotext here to read the PDF back";
#endif
        ASSERT_TRUE(dir_.isValid());
    }
    QString file(const char* name) const {
        return dir_.filePath(QString::fromLatin1(name));
    }

    // The pages of the run's PDF as text.
    QStringList printed(const PaperRun& run, char decimalSeparator) const {
        const QString pdf = file("run.pdf");
        EXPECT_TRUE(SaveRunPdf(run, pdf, decimalSeparator));
        return PdfPages(pdf);
    }

private:
    QTemporaryDir dir_;
};

TEST_F(RunPaper, AShortRunsPdfHoldsItsParametersEveryRowAndTheFit) {
    const PaperRun run = TablePaper(SampleRun(12));
    const QStringList pages = printed(run, ',');
    ASSERT_EQ(pages.size(), 1);
    const QString& text = pages[0];

    EXPECT_TRUE(
        text.contains(QStringLiteral("Runvela · Run 3 · 2026-12-16 14:03:27 · page 1 of 1")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "12 of 12 points, ended · distance 0,025 m, mass 0,02 kg, initial speed 0 m/s")));
    // The fitted acceleration and initial speed with their errors, as the core words them.
    const runvela::RunReport report = runvela::MakeRunReport(run.record, run.view, {60, 24}, ',');
    for (const std::string& fit : {report.pages[0].details[3], report.pages[0].details[4]}) {
        QString words = QString::fromStdString(fit).simplified();
        EXPECT_TRUE(text.simplified().contains(words)) << fit;
    }
    // The plots: their titles and axes.
    for (const char* label : {"Position", "Speed", "t (s)", "x (m)", "v (m/s)", "v − fit (m/s)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(label))) << label;
    // Column names over two lines, name above unit; then every row, cell for cell.
    EXPECT_TRUE(text.contains(QStringLiteral("Acceleration")));
    EXPECT_TRUE(text.contains(QStringLiteral("(m/s²)")));
    ExpectEveryRow(text, run, ',');
}

TEST_F(RunPaper, ALongRunGoesOnOverPagesEachWithItsHeadingAndColumnNames) {
    const PaperRun run = TablePaper(SampleRun(300));
    const QStringList pages = printed(run, '.');
    ASSERT_GE(pages.size(), 3);
    for (qsizetype n = 0; n < pages.size(); ++n) {
        EXPECT_TRUE(pages[n].contains(QStringLiteral("page %1 of %2").arg(n + 1).arg(pages.size())))
            << "page " << n + 1;
        EXPECT_TRUE(pages[n].contains(QStringLiteral("Impulse"))) << "page " << n + 1;
    }
    ExpectEveryRow(pages.join(QLatin1Char('\n')), run, '.');
}

TEST_F(RunPaper, AnUnwritableFileIsAFailure) {
    EXPECT_FALSE(SaveRunPdf(TablePaper(SampleRun(3)), file("no/such/folder/run.pdf"), ','));
}

// A PDF from an analysis window says what the window says, for each of its choices, and keeps
// the run it was asked for after the window's owner has moved on.
TEST_F(RunPaper, TheAnalysisWindowsPdfSaysWhatTheWindowSays) {
    runvela::RunRecord run = SampleRun(16);
    run.label = "Fence, 2nd pass";
    AnalysisWindow window(',');
    window.showRun(run);
    for (const runvela::TimeSource source :
         {runvela::TimeSource::Edges, runvela::TimeSource::Ticks}) {
        for (const runvela::PointSelection points :
             {runvela::PointSelection::EveryEdge, runvela::PointSelection::LeadingEdges}) {
            window.setSource(source);
            window.setPointSelection(points);
            const QString shown = window.findChild<QLabel*>(QStringLiteral("results"))->text();
            const QString text = printed(window.paper(), ',').join(QLatin1Char('\n'));
            EXPECT_TRUE(text.contains(QStringLiteral("Fence, 2nd pass")));
            for (const QString& line : shown.split(QLatin1Char('\n')))
                EXPECT_TRUE(text.simplified().contains(line.simplified()))
                    << line.toStdString() << "\nnot in\n"
                    << text.toStdString();
            ExpectEveryRow(text, window.paper(), ',');
        }
    }
}

} // namespace
