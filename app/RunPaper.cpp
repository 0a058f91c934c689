// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunPaper.h"

#include "AnalysisPlot.h"
#include "analysis_plots.h"
#include "results_export.h"
#include "run_report.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <stdexcept>

namespace {

// Puts a run's report on paper by one drawing path, for a printer and a PDF alike. PrintRun opens
// the painter, asks PageDrawer how many text lines fit, has MakeRunReport divide the report into
// pages accordingly, and lets the drawer paint them. The drawer works down each page with y_ as
// its running position. SaveRunPdf sets up a PDF printer for PrintRun, while the dialog functions
// ask the user first and show a warning on failure.
constexpr double textPoints = 8.5;
constexpr double plotShareOfPage = 0.4;

// The default printer's paper, else the one the locale uses (Letter in the US, else A4).
QPageSize DefaultPaper() {
    // Not valid when there is no default printer, so the locale then decides.
    const QPageSize printers = QPrinterInfo::defaultPrinter().defaultPageSize();
    if (printers.isValid())
        return printers;
    return QPageSize(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                         ? QPageSize::Letter
                         : QPageSize::A4);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Draws a report on an open painter, page after page.
class PageDrawer {
public:
    PageDrawer(QPrinter& printer, QCPPainter& painter, char decimalSeparator)
        : printer_(printer), painter_(painter), decimalSeparator_(decimalSeparator) {
        font_ = QFont(QStringLiteral("DejaVu Sans"));
        font_.setPointSizeF(textPoints);
        painter_.setFont(font_);
        // Measured against the printer, so the line height is in the same device pixels as area_.
        line_ = QFontMetricsF(font_, &printer_).lineSpacing();
        area_ = printer_.pageRect(QPrinter::DevicePixel);
        // The painter's origin is already the corner of the printable area; keeping the margin
        // offset would count it twice.
        area_.moveTo(0, 0);
    }

    runvela::ReportLayout layout() const {
        // Both counts round down, so a partial line at the foot is left unused: a height of 1000
        // with lines of 16.5 gives 60 lines, 24 of them for plots.
        const int lines = static_cast<int>(area_.height() / line_);
        return {lines, static_cast<int>(lines * plotShareOfPage)};
    }

    void draw(const runvela::RunReport& report) {
        for (std::size_t n = 0; n < report.pages.size(); ++n) {
            // An opened painter is already on the first page, so a new one is started only between
            // pages.
            if (n > 0)
                printer_.newPage();
            drawPage(report, report.pages[n]);
        }
    }

private:
    void textLine(const QString& text, bool bold = false) {
        QFont font = font_;
        font.setBold(bold);
        painter_.setFont(font);
        painter_.drawText(QRectF(0, y_, area_.width(), line_), Qt::AlignLeft | Qt::AlignVCenter,
                          text);
        y_ += line_;
    }

    // The number of table rows per page was settled beforehand from layout(), so any spacing added
    // here pushes the last rows further down the page.
    void drawPage(const runvela::RunReport& report, const runvela::ReportPage& page) {
        y_ = 0;
        for (const std::string& text : page.heading)
            textLine(Text(text), true);
        y_ += line_;
        for (const std::string& text : page.details)
            textLine(Text(text));
        if (!page.details.empty())
            y_ += line_;
        if (page.plots) {
            // Uses the same plotLines that MakeRunReport was given, so the plots take the height
            // planned for them.
            drawPlots(report, layout().plotLines * line_);
            y_ += line_;
        }
        drawTable(report, page);
    }

    void drawPlots(const runvela::RunReport& report, double height) {
        const runvela::AnalysisPlots plots = runvela::PlotsOf(report.analysis, report.source);
        AnalysisPlot position(AnalysisPlot::Quantity::Position, decimalSeparator_);
        AnalysisPlot speed(AnalysisPlot::Quantity::Speed, decimalSeparator_);
        position.setSeries(plots.position);
        speed.setSeries(plots.speed);
        const double gap = line_;
        // The plots stand side by side, one line height apart: with an area 700 wide and a gap of
        // 16, each is 342 wide and the second starts at 358.
        const double width = (area_.width() - gap) / 2;
        double x = 0;
        for (AnalysisPlot* plot : {&position, &speed}) {
            plot->setFont(font_);
            // Saving and restoring confines the shift, and whatever toPainter() sets, to one plot;
            // otherwise the second plot's shift would add to the first's.
            painter_.save();
            painter_.translate(x, y_);
            plot->toPainter(&painter_, static_cast<int>(width), static_cast<int>(height));
            painter_.restore();
            x += width + gap;
        }
        painter_.setFont(font_);
        y_ += height;
    }

    void drawTable(const runvela::RunReport& report, const runvela::ReportPage& page) {
        const auto columns = static_cast<double>(report.columns.size());
        const double width = area_.width() / columns;
        painter_.setFont(font_);
        auto cell = [&](std::size_t column, double top, const QString& text, bool bold) {
            QFont font = font_;
            font.setBold(bold);
            painter_.setFont(font);
            // Half a line narrower than the column, which keeps right-aligned neighbours apart.
            const QRectF box(static_cast<double>(column) * width, top, width - line_ / 2, line_);
            painter_.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
        };
        // Each name above its unit: "Acceleration" and "(m/s²)".
        for (std::size_t c = 0; c < report.columns.size(); ++c) {
            const QString name = Text(report.columns[c]);
            // In "Acceleration (m/s²)" the break is at 12: the first 12 characters go on the upper
            // line, and the text from 13, past the space, on the lower.
            const qsizetype unit = name.indexOf(QStringLiteral(" ("));
            cell(c, y_, unit < 0 ? name : name.left(unit), true);
            if (unit >= 0)
                cell(c, y_ + line_, name.mid(unit + 1), true);
        }
        // Advances by the full name height even when no column has a unit, so the rows start at a
        // fixed distance.
        y_ += runvela::reportColumnNameLines * line_;
        painter_.setPen(QPen(Qt::black, 0.5));
        painter_.drawLine(QPointF(0, y_), QPointF(area_.width(), y_));
        // firstRow counts through the whole report's table: with firstRow 40 and 30 rows, the page
        // shows rows 40 to 69.
        for (std::size_t r = page.firstRow; r < page.firstRow + page.rows; ++r) {
            const std::vector<std::string>& row = report.table[r];
            for (std::size_t c = 0; c < row.size(); ++c)
                cell(c, y_, Text(row[c]), false);
            y_ += line_;
        }
    }

    QPrinter& printer_;
    QCPPainter& painter_;
    char decimalSeparator_;
    QFont font_;
    double line_ = 0;
    QRectF area_;
    double y_ = 0;
};

} // namespace

PaperRun TablePaper(const runvela::RunRecord& record) {
    // The record is copied, so the paper keeps its contents if the run's record changes later.
    return {record, {runvela::TimeSource::Edges, record.points}};
}

bool PrintRun(QPrinter& printer, const PaperRun& run, char decimalSeparator) {
    printer.setCreator(QStringLiteral("Runvela"));
    printer.setDocName(QStringLiteral("Runvela run %1")
                           .arg(QString::fromStdString(runvela::ToText(run.record.started))));
    QCPPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Makes QCustomPlot draw for vector output and skip its pixmap caches, which would put labels
    // on paper as bitmaps.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // Created only after begin() succeeded, because its constructor sets the painter's font, and
    // before the report, which needs its layout.
    PageDrawer drawer(printer, painter, decimalSeparator);
    try {
        drawer.draw(
            runvela::MakeRunReport(run.record, run.view, drawer.layout(), decimalSeparator));
    } catch (const std::invalid_argument&) {
        // MakeRunReport throws before draw() starts, so no page has been painted by then. Other
        // exception types pass to the caller.
        painter.end();
        return false; // paper too small for a page of the report
    }
    return painter.end();
}

bool SaveRunPdf(const PaperRun& run, const QString& fileName, char decimalSeparator) {
    // Laid out at the screen's 96 dots per inch, so pens and plots look as on screen; a PDF
    // is drawn in shapes and text either way.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(DefaultPaper());
    printer.setOutputFileName(fileName);
    return PrintRun(printer, run, decimalSeparator);
}

void PrintRunDialog(QWidget* parent, const PaperRun& run, char decimalSeparator) {
    QPrinter printer(QPrinter::ScreenResolution);
    // The dialog writes the user's choices into this printer, which PrintRun then uses as it
    // stands.
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print run"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!PrintRun(printer, run, decimalSeparator))
        QMessageBox::warning(parent, QStringLiteral("Print run"),
                             QStringLiteral("The run could not be printed."));
}

void SaveRunPdfDialog(QWidget* parent, const PaperRun& run, char decimalSeparator) {
    QString name = QString::fromStdString(runvela::CsvFileName(run.record.started));
    // Swaps only the last suffix, so other dots in the name stay.
    name = QFileInfo(name).completeBaseName() + QStringLiteral(".pdf");
    QString fileName = QFileDialog::getSaveFileName(parent, QStringLiteral("Save as PDF"), name,
                                                    QStringLiteral("PDF document (*.pdf)"));
    if (fileName.isEmpty())
        return;
    // "run" becomes "run.pdf", but a name with any suffix, such as "run.txt", is kept as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".pdf");
    if (!SaveRunPdf(run, fileName, decimalSeparator))
        QMessageBox::warning(
            parent, QStringLiteral("Save as PDF"),
            QStringLiteral("Could not write %1.").arg(QDir::toNativeSeparators(fileName)));
}
