// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One plot of the analysis as QCustomPlot draws it: the points with their error bars and the
// fitted curve, and below them, on an axis of their own, each point's residual from the fit. The
// wheel zooms and a drag pans; new data keeps the view the user chose until resetView().

#include "analysis_plots.h"

// qcustomplot.h uses Qt's lower-case keywords, which our code leaves out.
#ifdef QT_NO_KEYWORDS
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef foreach
#else
#include <qcustomplot.h>
#endif

// A locale that writes numbers as the user does, without thousands separators.
QLocale NumberLocale(char decimalSeparator);

class AnalysisPlot : public QCustomPlot {
    Q_OBJECT

public:
    enum class Quantity { Position, Speed };
    // The plot's title, its axes' and its residuals' axis.
    struct Titles {
        QString title, time, value, residual;
    };

    // x–t or v–t, its tick labels with the user's decimal separator.
    AnalysisPlot(Quantity quantity, char decimalSeparator, QWidget* parent = nullptr);
    // Any value against time or count, with these titles.
    AnalysisPlot(const Titles& titles, char decimalSeparator, QWidget* parent = nullptr);
    void setTitles(const Titles& titles);

    // Draws these points, their fit and residuals; the axes follow the data unless the user has
    // zoomed or panned since the last resetView().
    void setSeries(const runvela::PlotSeries& series);
    // Back to the whole of the data; queued, drawn once the pending events are handled.
    void resetView(RefreshPriority priority = rpRefreshHint);
    bool userView() const { return userView_; }

    QCPGraph* points() const { return points_; }
    QCPGraph* fit() const { return fit_; }
    QCPGraph* residuals() const { return residuals_; }
    QCPErrorBars* errorBars() const { return errorBars_; }
    QCPAxisRect* residualRect() const { return residualRect_; }

private:
    void fitAxes();

    QCPGraph* points_ = nullptr;
    QCPGraph* fit_ = nullptr;
    QCPGraph* residuals_ = nullptr;
    QCPErrorBars* errorBars_ = nullptr;
    QCPAxisRect* residualRect_ = nullptr;
    QCPTextElement* title_ = nullptr;
    runvela::PlotSeries shown_;
    double residualSpan_ = 0;
    bool userView_ = false;
    bool fitting_ = false; // the axes move because of data, not the user
};
