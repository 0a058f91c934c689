// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window "Timing": records every gate of every connected adapter (DEVn CTS, DEVn DSR) from its
// own Start to its Stop, beside the main table's run, and shows the chosen mode's table, its
// statistics and a plot of its main value. The recording and every number come from the core
// (timing_recording.h); this window only draws them.

#include "TableExport.h"
#include "recording_keeper.h"
#include "share_view.h"
#include "timing_recording.h"
#include "timing_view.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AnalysisPlot;
class AnalysisWindow;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTimer;
class TimingTableModel;

class TimingWindow : public QWidget {
    Q_OBJECT

public:
    using AdapterList = std::function<std::vector<runvela::TimingAdapter>()>;

    // adapters: the adapters connected now, asked at each Start; decimalSeparator as in the main
    // window.
    TimingWindow(runvela::Driver& driver, AdapterList adapters, char decimalSeparator,
                 QWidget* parent = nullptr);
    ~TimingWindow() override;

    // A kept recording in a Timing window of its own, as it was at its Stop, gone when closed.
    static TimingWindow* openKept(const runvela::TimingRecording& recording, char decimalSeparator,
                                  const runvela::ExportSeams& seams, QWidget* parent);

    // Keeps each recording from the next Start on in `store` (null: not kept).
    void keepRecordingsIn(runvela::RunStore* store);
    // Where the store's news is said while recording (runs no longer kept and why, kept again):
    // the main window passes its warning box. Without one, the window shows it itself.
    using WarningPresenter = std::function<void(const QStringList& lines)>;
    void setWarningPresenter(WarningPresenter present) { presentWarning_ = std::move(present); }
    // Shows a recording kept earlier, with its gates, mode and settings; nothing more is recorded.
    void showRecording(const runvela::TimingRecording& recording);

    // Where "Save as CSV…" asks for a file and shows its errors; tests replace the dialogs.
    void setExportSeams(runvela::ExportSeams seams) { seams_ = std::move(seams); }

    const runvela::TimingRecording& recording() const { return recorder_.data(); }
    // The table as the window keeps it, for the page shared with the class.
    runvela::SharedTiming sharedTable() const {
        return {recorder_.data().mode, recorder_.isRecording(), &viewer_.view().table};
    }
    bool isRecording() const { return recorder_.isRecording(); }
    // The table as shown, header row and row labels included.
    runvela::TextTable shownTable() const {
        return runvela::TimingTextTable(viewer_.view().table, decimalSeparator_);
    }
    // The same with every digit, as copied and saved.
    runvela::TextTable copiedTable() const {
        return runvela::TimingTextTable(viewer_.view().table, decimalSeparator_,
                                        runvela::Digits::Full);
    }
    // The error shown for the settings, empty when they are good.
    QString settingsError() const;

Q_SIGNALS:
    // A recording began or ended in the run store: lists of kept runs are out of date.
    void recordingKept();

public Q_SLOTS:
    void startRecording();
    void stopRecording();
    // Reads what the driver recorded since the last poll and shows it.
    void poll();
    void copyTable();
    bool saveTable();
    // Picket fence: the analysis of gate A's edges, Distance apart.
    void analyseFence();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void listGates(const std::vector<runvela::TimingAdapter>& adapters);
    void listGates(std::vector<runvela::Gate> gates);
    void readSettings();
    // Shows the recording as it is now: a poll's refresh draws only what its changes changed.
    void refresh(bool poll = false);
    // "Every pass", then one entry a pass.
    void listPasses(std::size_t passes);
    // Rows chosen in the table (two or more): the statistics rows are theirs, and "Analyse
    // fence…" takes their changes alone.
    void chooseRows();
    // The buttons and keys for recording or not, and the state's text.
    void showRecordingState();
    // "Recording since 14:03:27: 12,5 s, 40 changes"
    void showStateText();
    runvela::TimingMode mode() const;
    // Says what the store has not yet told this window; at Start, only a failure that lasts.
    void tellStoreNews(bool starting);

    runvela::TimingRecorder recorder_;
    std::unique_ptr<runvela::RecordingKeeper> keeper_;
    runvela::RunStore* store_ = nullptr;
    std::uint64_t storeNewsSeen_ = 0; // this window's own cursor of the store's news
    WarningPresenter presentWarning_;
    bool kept_ = false; // shows a recording kept earlier
    AdapterList adapters_;
    const char decimalSeparator_;
    runvela::ExportSeams seams_;
    std::vector<runvela::Gate> gates_; // as listed; the recording's once it has begun
    runvela::TimingViewer viewer_;
    std::optional<runvela::TimingTextView> text_; // the view's table as drawn
    bool settingsGood_ = true;

    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* state_ = nullptr;
    QListWidget* gateList_ = nullptr;
    QComboBox* modeBox_ = nullptr;
    QLineEdit* flagEdit_ = nullptr;
    QComboBox* gateABox_ = nullptr;
    QComboBox* gateBBox_ = nullptr;
    QLineEdit* distanceEdit_ = nullptr;
    QLineEdit* passGapEdit_ = nullptr;
    QComboBox* passBox_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* error_ = nullptr;
    QTableView* table_ = nullptr;
    TimingTableModel* model_ = nullptr;
    QLabel* notes_ = nullptr;
    AnalysisPlot* plot_ = nullptr;
    QPushButton* analyse_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* closeAction_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    AnalysisWindow* analysis_ = nullptr;
};
