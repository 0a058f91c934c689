// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the parameters, the status panel, the three buttons and the results table.
// The run and the connect command live in the core; this window builds the controls, forwards
// their events and carries out the window operations the core asks for.

#include "ShareKeeper.h"
#include "TableExport.h"
#include "adapter_slots.h"
#include "earlier_runs.h"
#include "run.h"
#include "run_record.h"
#include "run_recorder.h"
#include "run_state.h"
#include "tick_pacer.h"
#include "window_ops.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runvela::school {
class Sender;
}

class CSpinEdit;
class AnalysisWindow;
class EarlierRunsWindow;
class ResultsModel;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

class TMainForm : public QMainWindow, public runvela::WindowOps {
    Q_OBJECT

public:
    using ErrorPresenter = runvela::ErrorPresenter;
    using WarningPresenter = std::function<void(const QStringList& lines)>;

    // decimalSeparator: how the user writes numbers, ',' or '.'.
    explicit TMainForm(runvela::Driver& driver = runvela::zelpixDriver(),
                       char decimalSeparator = SystemDecimalSeparator(), QWidget* parent = nullptr);

    // The system locale's decimal separator, ',' or else '.'.
    static char SystemDecimalSeparator();

    // Shows a conversion error; by default the standard critical message box.
    void setErrorPresenter(ErrorPresenter presenter) { presentError_ = std::move(presenter); }
    // Asks where to save a table; by default the platform's save dialog.
    void setSaveFileChooser(runvela::SaveFileChooser chooser) {
        exportSeams_.chooseFile = std::move(chooser);
    }

    // Keeps each run from the next Start on in `store`; null: runs are not kept, for
    // `whyNot`, which "Earlier runs" shows. The store outlives the window.
    void keepRunsIn(runvela::RunStore* store, const std::string& whyNot = {});
    runvela::RunStore* runStore() const { return store_; }

    // A school's server: each kept run is sent there through `sender` (null: none is), and the
    // grid's "School…" (Ctrl+L) reads the class with `connection`. Both outlive the window.
    void useSchool(runvela::school::Sender* sender, const std::string& connection);

    // Shows a warning; by default the warning box (InfoForm).
    void setWarningPresenter(WarningPresenter presenter) { presentWarning_ = std::move(presenter); }

    // "Stop run" (Esc): usable while a run is in progress.
    QAction* stopRunAction() const { return stopRunAction_; }

    std::string text(runvela::Control control) const override;
    void setText(runvela::Control control, const std::string& text) override;
    void setStatusColour(runvela::PanelColour colour) override;
    void setEnabled(runvela::Control control, bool enabled) override;
    void setToolTip(runvela::Control control, const std::string& text) override;
    void clearGridColumn(int column) override;
    void setGridSize(int columns, int rows) override;
    void appendToGridColumn(int column, const std::string& text) override;
    void appendToGridRow(int row, const std::string& text) override;
    void startTimer() override;
    void stopTimer() override;
    // Shown once the running handler has returned, as an unhandled error would be.
    void reportError(const std::string& message) override;
    void showWarning(const std::vector<std::string>& lines) override;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    // Opens "Earlier runs" (the grid's context menu).
    void showEarlierRuns();
    // Opens "Analysis" for the current run: following it while it goes (the grid's context menu).
    void showAnalysis();
    // Opens "School": this bench's sending and the class (the grid's context menu, with a school).
    void showSchool();
    // The current run's record as it stands.
    const runvela::RunRecord& record() const { return record_; }
    // "Points: every edge" and "Points: leading edges only" (the grid's context menu).
    void choosePoints(runvela::PointSelection selection);
    // Ends a run in progress, keeping its points; does nothing without one.
    void stopRun();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The windows that follow the run: a new Start leaves an analysis with the run it shows, and
    // the analysis and "Earlier runs" catch up when a run begins and ends.
    class Followers : public runvela::RunKeeper {
    public:
        explicit Followers(TMainForm& form) : form_(form) {}
        void replacing(runvela::RunContext& context) override;
        void began(runvela::RunContext& context) override;
        void ticked(runvela::RunContext& context) override;
        void ended(runvela::RunContext& context) override;

    private:
        TMainForm& form_;
    };

    // "Earlier runs", when open, lists the store anew: a run or a recording was kept.
    void refreshEarlierRuns();
    // Says once that the store stopped keeping runs, when it did.
    void reportStoreFailure();

    void buildControls();
    // The grid's context menu; its items in the order they are shown.
    void buildGridMenu();
    // Leaves an open analysis window with the run it shows, as a new Start replaces that run.
    void keepAnalysedRun();
    // Runs the ticks due by the monotonic clock, up to the one that ends the run.
    void runDueTicks();
    QWidget* widget(runvela::Control control) const;
    // The standard critical box, the message as plain text and short enough for the screen; a
    // shortened message is there whole under "Show Details...".
    void showErrorBox(const QStringList& lines);
    static void showWarningBox(const QStringList& lines);
    runvela::RunContext runContext();

    QFrame* Panel1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    CSpinEdit* CSpinEdit1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Panel2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QTableView* StringGrid1 = nullptr;
    QTimer* Timer1 = nullptr;
    QAction* stopRunAction_ = nullptr;
    QAction* everyEdgeAction_ = nullptr;
    QAction* leadingEdgesAction_ = nullptr;
    ResultsModel* results_ = nullptr;
    TableExport* gridExport_ = nullptr;
    EarlierRunsWindow* earlierRunsWindow_ = nullptr;
    AnalysisWindow* analysis_ = nullptr;

    runvela::AdapterTable slots_{};
    runvela::RunState run_{};
    runvela::Driver& driver_;
    const char decimalSeparator_;
    runvela::TickPacer pacer_;
    // The due time of the tick the pacer is running; unset when Timer1Timer is called directly.
    std::optional<std::int64_t> tickDueNs_;
    runvela::RunRecord record_{}; // the current run, as measured so far
    ErrorPresenter presentError_ = [this](const QStringList& lines) { showErrorBox(lines); };
    runvela::RunStore* store_ = nullptr;
    std::string storeWhyNot_;
    std::unique_ptr<runvela::RunRecorder> recorder_;
    runvela::school::Sender* schoolSender_ = nullptr;
    std::string schoolConnection_;
    QAction* schoolAction_ = nullptr;
    QWidget* schoolWindow_ = nullptr;
    Followers followers_{*this};
    ShareKeeper shareKeeper_;     // the share window's, once it is open
    runvela::RunKeepers keepers_; // the recorder, then the followers, then the share window
    runvela::ExportSeams exportSeams_{runvela::ChooseCsvFile,
                                      [this](const QStringList& lines) { presentError_(lines); }};
    WarningPresenter presentWarning_ = &TMainForm::showWarningBox;
};
