// The verification window driven headless: table, traces, graph controls,
// refresh.

#include "../../support/event_pump.h"
#include "../../support/fakes.h"
#include "../../support/windows/client_area.h"
#include "General.h"
#include "HOx.h"
#include "KTStandardWindows.h"
#include "NumberText.h"
#include "VerifyForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTableWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace {

// Drives the verification window with no display loop, checking its ACP table, its spectrum traces
// and switches, the centre, span and range fields, the refresh that re-evaluates a sweep point,
// and how runs make, keep and drop their windows. Each test starts from the globals SetUp writes:
// a 16 MHz IQ rate, one ACP channel pair with bands spaced 2, 4 and 6 away, and I/Q records that
// Tone fills in General::SignalStore. The tests share a Verification::State with the form, fill
// its results or run Verification::ProcessACPData on it, then call the form's display methods.
// They read back table cells, plot ranges, graph counts and the pictures kept in
// General::Pictures. Tests that install the view maker clear it and begin a fresh run at their
// end, so later tests find no window of theirs.
void Tone(int slot, double f, double a, int n = 1024) {
    auto& I = General::SignalStore[std::size_t(slot)];
    auto& Q = General::SignalStore[std::size_t(slot + 1)];
    I.resize(std::size_t(n));
    Q.resize(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        I[std::size_t(k)] = a * std::cos(2 * M_PI * f * k / 16.0);
        Q[std::size_t(k)] = a * std::sin(2 * M_PI * f * k / 16.0);
    }
}

struct VerifyFormTest : ::testing::Test {
    FakeStatus status;
    Services::Scoped<Services::StatusDisplayService> s{status};
    // The form and the test hold the same state object, so results written into it here are what
    // DisplayACP and DisplayPlot read.
    std::shared_ptr<Verification::State> state = std::make_shared<Verification::State>();
    void SetUp() override {
        HOx::IQSampleRate = 16000000;
        General::AnalyzerType = 1;
        General::Window = 0;
        General::Detector = 0;
        // Cleared first so that nothing an earlier test set survives in the fields not written
        // below.
        General::ACP = {};
        General::ACP.Channels = 1;
        General::ACP.MainBW = 1;
        General::ACP.UpperBW = General::ACP.LowerBW = {1, 1, 1};
        General::ACP.UpperSpace = General::ACP.LowerSpace = {2, 4, 6};
        // Every record in use gets a unit DC tone of 1024 samples; 1024 is also the point count
        // the plots are checked for.
        for (int slot : {0, 2, 4, 20, 22, 24, 40, 42, 44, 46})
            Tone(slot, 0.0, 1.0);
        // Overwrites the pair at slot 2 after the loop; at 2 MHz it falls on the first upper
        // spacing of 2, and its amplitude of 0.1 puts it 20 dB below the others.
        Tone(2, 2.0, 0.1); // the amplifier's record: a tone in the upper ACP band
        General::VerifyAM = true;
        General::VerifyPM = General::VerifyAMPM = false;
    }
    static std::string Format(double v) {
        // The same one-decimal pattern and regional separator the table cells use, so expected
        // values compare as text in any locale.
        return NumberText::FormatNumber(v, "##0.0", NumberText::RegionalDecimal());
    }
    static std::string Cell(const VerifyForm& f, int row, int col) {
        // Rows and columns count from 1 as in the table's layout, hence the minus one for
        // QTableWidget; a cell with no item reads as an empty string.
        const auto* item = f.Table()->item(row - 1, col - 1);
        return item ? item->text().toStdString() : std::string();
    }
};

} // namespace

TEST_F(VerifyFormTest, TableShowsCaptionsValuesAndGreysUnusedPairs) {
    VerifyForm form(state);
    form.show();
    // The constructor writes the row captions; channel captions appear only after events are
    // pumped, which the next two checks pin down.
    EXPECT_EQ(Cell(form, 8, 1), "dist AM+PM") << "row captions at once";
    EXPECT_EQ(Cell(form, 1, 5), "");
    EXPECT_TRUE(PumpUntil([&] { return Cell(form, 1, 5) == "Main Chan"; }))
        << "channel captions at the first tick";
    // Row 5 holds the unit of every value column, 2 through 8.
    for (int col = 2; col <= 8; ++col)
        EXPECT_EQ(Cell(form, 5, col), "[dB]") << col;
    // With one channel pair only columns 4 to 6 are in use; columns 2, 3, 7 and 8 of the measured
    // and variant rows are filled grey and left empty.
    for (int row : {3, 4, 6, 7, 8})
        for (int col : {2, 3, 7, 8}) {
            EXPECT_EQ(form.Table()->item(row - 1, col - 1)->background().color(),
                      QColor(0xC0, 0xC0, 0xC0));
            EXPECT_EQ(Cell(form, row, col), "");
        }

    // Entries 2, 3 and 4 of each result land in table columns 4, 5 and 6; result 0 feeds the
    // reference row 3, result 1 the amplifier row 4, and result 2 is the predistorted one, whose
    // variant number picks its row.
    state->ChannelResult[0] = {0, 0, 41.25, -3.04, 40.5, 0, 0};
    state->ChannelResult[1] = {0, 0, 30.0, -2.0, 25.0, 0, 0};
    state->ChannelResult[2] = {0, 0, 38.0, -2.5, 36.0, 0, 0};
    form.DisplayACP(Verification::Mode::Reference, 0);
    form.DisplayACP(Verification::Mode::Amplifier, 0);
    form.DisplayACP(Verification::Mode::Predistorted, 2);
    // 41.25 rounds to 41.3 at one decimal; the main channel column shows --- in place of its
    // -3.04.
    EXPECT_EQ(Cell(form, 3, 4), "41.3");
    EXPECT_EQ(Cell(form, 3, 5), "---");
    EXPECT_EQ(Cell(form, 4, 5), "---");
    EXPECT_EQ(Cell(form, 4, 6), "25.0");
    // Row 8 shows result 2 minus result 1 column by column: 36.0 - 25.0 = 11.0 here and 38.0 -
    // 30.0 = 8.0 in column 4.
    EXPECT_EQ(Cell(form, 8, 6), "11.0") << "improvement: predistorted minus amplifier";
    EXPECT_EQ(Cell(form, 8, 3), "") << "pairs not in use stay empty";
    EXPECT_EQ(Cell(form, 6, 4), "") << "other variants untouched";
    // A channel that could not be measured.
    state->ChannelResult[1][4] = Verification::NotMeasured;
    // Both rows are drawn again; a NotMeasured entry shows as text in its own row and in the
    // difference built from it, while the other column keeps its number.
    form.DisplayACP(Verification::Mode::Amplifier, 0);
    form.DisplayACP(Verification::Mode::Predistorted, 2);
    EXPECT_EQ(Cell(form, 4, 6), "not measured");
    EXPECT_EQ(Cell(form, 8, 6), "not measured");
    EXPECT_EQ(Cell(form, 8, 4), "8.0") << "the columns measured stay";

    // The picture goes below the build folder fixed at compile time, and the folder is made first
    // so that save has somewhere to write.
    const QString shots = QString(QT_TESTCASE_BUILDDIR) + "/screenshots";
    QDir().mkpath(shots);
    form.UpdateDisplay_Click();
    // grab renders the widget into a pixmap, so the screenshot works in a headless run.
    form.grab().save(shots + "/verify_form.png");
}

TEST_F(VerifyFormTest, TracesFollowTheirSwitchesAndTheGraphControls) {
    VerifyForm form(state);
    // Cleared so the check further down can tell that plotting wrote slot 8 and left this slot
    // alone.
    General::Pictures[2] = QImage();
    Verification::ProcessACPData(*state, Verification::Mode::Reference, 0);
    // The first plot sets the axes: x runs from -8 to 8, half the 16 MHz rate on each side, y
    // reaches 100 dB below its top, and the span field reads 16.
    form.DisplayPlot(0);
    const double top = form.Graph()->yAxis->range().upper;
    EXPECT_DOUBLE_EQ(form.Graph()->xAxis->range().lower, -8.0);
    EXPECT_DOUBLE_EQ(form.Graph()->xAxis->range().upper, 8.0);
    EXPECT_DOUBLE_EQ(form.Graph()->yAxis->range().lower, top - 100);
    EXPECT_EQ(form.Span()->text(), "16");
    EXPECT_FALSE(General::Pictures[8].isNull());
    EXPECT_TRUE(General::Pictures[2].isNull()) << "the timing graph's slot is not overwritten";

    Verification::ProcessACPData(*state, Verification::Mode::Amplifier, 0);
    form.DisplayPlot(1);
    ASSERT_NE(form.Plot(1), nullptr);
    EXPECT_DOUBLE_EQ(form.Graph()->yAxis->range().upper, top)
        << "only the first plot sets the axes";
    // One point for each of the record's 1024 samples, with keys starting at the lower edge, -8.
    EXPECT_EQ(form.Plot(1)->data()->size(), 1024);
    EXPECT_DOUBLE_EQ(form.Plot(1)->data()->begin()->key, -8.0);

    // The measure switch hides both measured plots and unticks trace 9, while simulated traces
    // such as 2 keep their tick.
    form.MeasureCheck()->click();
    EXPECT_FALSE(form.Plot(0)->visible());
    EXPECT_FALSE(form.Plot(1)->visible());
    EXPECT_FALSE(form.Trace(9)->isChecked());
    EXPECT_TRUE(form.Trace(2)->isChecked()) << "simulated traces keep their switch";
    const int graphs = form.Graph()->graphCount();
    form.Trace(5)->setChecked(true);
    EXPECT_EQ(form.Graph()->graphCount(), graphs) << "a trace not plotted yet changes nothing";

    // Centre 2 with span 16 gives -6 to 10; span 4 around centre 2 then gives 0 to 4.
    form.Center()->setText("2"); // the centre alone moves the graph, its span kept
    EXPECT_DOUBLE_EQ(form.Graph()->xAxis->range().lower, -6.0);
    EXPECT_DOUBLE_EQ(form.Graph()->xAxis->range().upper, 10.0);
    form.Span()->setText("4");
    EXPECT_DOUBLE_EQ(form.Graph()->xAxis->range().lower, 0.0);
    form.Span()->setText("abc");
    EXPECT_DOUBLE_EQ(form.Graph()->xAxis->range().upper, 4.0)
        << "a span that is no number keeps the last";
    // The range field sets the depth below the unchanged top, here top - 50.
    form.Range()->setText("50");
    EXPECT_DOUBLE_EQ(form.Graph()->yAxis->range().lower, top - 50);

    // The next point starts with an empty graph: no stale plot of an earlier one.
    form.ResetGraph();
    EXPECT_EQ(form.Plot(1), nullptr);
    // After the reset no plot exists, so ticking a switch adds nothing to the graph.
    form.Trace(1)->setChecked(true);
    EXPECT_EQ(form.Graph()->graphCount(), 0);
}

// After a verification of AM and AM+PM, the switches of the PM curves are
// greyed and unticked; every other switch stays as it was.
TEST_F(VerifyFormTest, SwitchesOfCurvesNotVerifiedAreGreyedAndUnticked) {
    VerifyForm form(state);
    for (int t = 0; t < 10; ++t) {
        EXPECT_TRUE(form.Trace(t)->isEnabled()) << t;
        EXPECT_TRUE(form.Trace(t)->isChecked()) << t;
    }
    // With the middle flag false, only traces 5 and 6, whose captions are checked below as the PM
    // curves, lose both their enabled and their checked state.
    const std::array<bool, 3> verified{true, false, true};
    form.EnableTraces(verified);
    for (int t = 0; t < 10; ++t) {
        SCOPED_TRACE(form.Trace(t)->text().toStdString());
        const bool pm = t == 5 || t == 6;
        EXPECT_EQ(form.Trace(t)->isEnabled(), !pm);
        EXPECT_EQ(form.Trace(t)->isChecked(), !pm);
    }
    EXPECT_EQ(form.Trace(5)->text(), "dist PM");
    EXPECT_EQ(form.Trace(6)->text(), "sim. dist PM");
}

TEST_F(VerifyFormTest, RefreshReevaluatesThePointItsRecordsCameFrom) {
    // Three empty sweep points; point 2 gets a marker value that the refresh must leave alone.
    General::SweepPoints.assign(3, SweepPoint{});
    General::SweepPoints[2].ChannelPower[0][3] = 12.5;
    General::ChannelPowers = {};
    // The records came from point 1, so the refresh writes its results back to that point.
    state->point = 1;
    VerifyForm form(state);
    General::ACP.UpperSpace[0] = 3; // the ACP setup changed since the run
    form.UpdateDisplay_Click();
    // The printed summary reads the rows and the spectra of one evaluation.
    EXPECT_EQ(General::SweepPoints[1].ChannelPower, state->ChannelResult);
    EXPECT_EQ(General::SweepPoints[2].ChannelPower[0][3], 12.5) << "other points untouched";
    // Running the amplifier evaluation again yields the spectrum the refresh stored in
    // ChannelPowers[1], which shows that both came from one evaluation.
    Verification::ProcessACPData(*state, Verification::Mode::Amplifier, 0);
    EXPECT_EQ(General::ChannelPowers[1], state->DisplaySpectrum);
    EXPECT_EQ(Cell(form, 6, 6), Format(state->ChannelResult[2][4] - state->ChannelResult[1][4]))
        << "the variant's row of the table from the same evaluation";
    // Only VerifyAM is set in SetUp, so only the AM variant has a spectrum and a plot (3); the PM
    // ones stay empty and plot 5 is absent.
    EXPECT_FALSE(General::ChannelPowers[2].empty()) << "the enabled AM variant";
    EXPECT_TRUE(General::ChannelPowers[3].empty()) << "PM was not verified";
    EXPECT_NE(form.Plot(3), nullptr);
    EXPECT_EQ(form.Plot(5), nullptr);
    EXPECT_EQ(Cell(form, 4, 5), "---");
}

TEST_F(VerifyFormTest, ThePictureHasItsOwnSizeAndTheBandCaptionsStandApart) {
    // Bands 1 MHz wide, 1.1 MHz apart, in a 16 MHz span.
    General::ACP.Channels = 3;
    General::ACP.UpperSpace = General::ACP.LowerSpace = {1.1, 2.2, 3.3};
    VerifyForm form(state);
    // At 600 pixels wide a 0.1 MHz gap is only a few pixels, so the captions must be laid out to
    // keep apart.
    form.Graph()->resize(600, 300);
    Verification::ProcessACPData(*state, Verification::Mode::Reference, 0);
    form.DisplayPlot(0);
    // The stored picture is rendered at 1000 by 600 whatever on-screen size was set above.
    EXPECT_EQ(General::Pictures[8].size(), QSize(1000, 600)) << "whatever the window's size";

    std::vector<std::pair<double, double>> extents; // of each caption across the graph
    for (int k = 0; k < form.Graph()->itemCount(); ++k)
        if (auto* caption = qobject_cast<QCPItemText*>(form.Graph()->item(k))) {
            // A caption's left and right edges are the smallest and largest x of its four corners.
            double left = 1e9, right = -1e9;
            for (QCPItemAnchor* corner :
                 {caption->topLeft, caption->topRight, caption->bottomLeft, caption->bottomRight}) {
                left = std::min(left, corner->pixelPosition().x());
                right = std::max(right, corner->pixelPosition().x());
            }
            extents.emplace_back(left, right);
        }
    ASSERT_EQ(extents.size(), 7u);
    // Once sorted by left edge, each caption must end at or before the next one starts.
    std::sort(extents.begin(), extents.end());
    for (std::size_t k = 1; k < extents.size(); ++k)
        EXPECT_LE(extents[k - 1].second, extents[k].first) << "caption " << k << " overlaps";
}

TEST_F(VerifyFormTest, OpensCentredOnTheMainWindowAtLeast12645TwipsWide) {
    // The main window's client area is 1600 by 1000, so its centre lies at 800, 500.
    TestClientArea main(1600, 1000);
    auto* form = new VerifyForm(state);
    form->Form_Load();
    const QRect frame = MainFormAccess::FrameOf(form)->geometry();
    // One pixel of slack covers rounding when the frame's size is odd.
    EXPECT_LE(std::abs(frame.center().x() - 800), 1) << frame.x();
    EXPECT_LE(std::abs(frame.center().y() - 500), 1) << frame.y();
    // The width must reach 12645 twips, converted to pixels at the current resolution.
    EXPECT_GE(form->width(), KTStandard::TwipsToPixels(12645));
    EXPECT_GE(form->height(), form->sizeHint().height());
    delete form;
}

TEST_F(VerifyFormTest, ACampaignKeepsTheWindowsOfItsLastTenRuns) {
    TestClientArea main(1600, 1000);
    VerifyForm::InstallViewMaker();
    // Each run is begun and shown once; the view is held through a QPointer, which turns null once
    // Qt deletes the form.
    auto runWindow = [] {
        Verification::BeginRun();
        Verification::ShowWindow();
        return QPointer(dynamic_cast<VerifyForm*>(Verification::Run::Instance().CurrentView()));
    };
    // Closed windows go with their frames at the next deferred deletions.
    auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    std::vector<QPointer<VerifyForm>> runs;
    // Twelve runs against a limit of ten: once deletions settle, the two oldest windows must be
    // gone.
    for (int run = 0; run < 12; ++run) {
        runs.push_back(runWindow());
        ASSERT_FALSE(runs.back().isNull()) << run;
    }
    settle();
    EXPECT_TRUE(runs[0].isNull()) << "the oldest went";
    EXPECT_TRUE(runs[1].isNull());
    for (std::size_t run = 2; run < 12; ++run)
        EXPECT_FALSE(runs[run].isNull()) << run;
    EXPECT_EQ(main.area.subWindowList().size(), 10) << "nor does the Windows menu list more";

    // A window the operator closed leaves its place to the next run's.
    runs[5]->close();
    settle();
    runs.push_back(runWindow());
    settle();
    EXPECT_FALSE(runs[2].isNull());
    EXPECT_EQ(main.area.subWindowList().size(), 10);

    // Deleting through a null QPointer deletes nullptr, which does nothing, so windows already
    // gone are skipped.
    for (const auto& form : runs)
        delete form.data();
    // Clears the view maker and begins an empty run so that later tests see no window from this
    // one.
    Verification::SetViewMaker(nullptr);
    Verification::BeginRun();
}

// The operator may close any verification window while a run goes on: the
// run's later points still show in a window of their own.
TEST_F(VerifyFormTest, ClosingAWindowDuringARunLeavesTheRunItsOwnOrNone) {
    TestClientArea main(1600, 1000);
    VerifyForm::InstallViewMaker();
    // Also when a check fails: no later test may find this run's view.
    const auto done = qScopeGuard([] {
        Verification::SetViewMaker(nullptr);
        Verification::BeginRun();
    });
    auto shown = [] {
        return QPointer(dynamic_cast<VerifyForm*>(Verification::Run::Instance().CurrentView()));
    };
    // Closes the frame, as the operator does, rather than the form, then carries out the posted
    // deletions twice.
    auto close = [](QWidget* form) {
        MainFormAccess::FrameOf(form)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    Verification::BeginRun();
    Verification::ShowWindow();
    const QPointer<VerifyForm> own = shown();
    ASSERT_FALSE(own.isNull());
    close(own);
    ASSERT_TRUE(own.isNull());
    // Checked before the next point, which would show the closed window.
    ASSERT_EQ(Verification::Run::Instance().CurrentView(), nullptr)
        << "the run still points at its closed window";
    // The same run asks to show again and gets a new, visible window in place of the closed one.
    Verification::ShowWindow(); // the run's next point
    const QPointer<VerifyForm> reopened = shown();
    ASSERT_FALSE(reopened.isNull());
    EXPECT_TRUE(reopened->isVisible());

    // A second run gets a window of its own; closing the first run's window must not clear the
    // second run's view.
    Verification::BeginRun();
    Verification::ShowWindow();
    const QPointer<VerifyForm> running = shown();
    ASSERT_FALSE(running.isNull());
    ASSERT_NE(running.data(), reopened.data());
    close(reopened);
    ASSERT_TRUE(reopened.isNull());
    EXPECT_EQ(shown().data(), running.data()) << "closing an earlier run's window";
    Verification::ShowWindow();
    EXPECT_EQ(shown().data(), running.data());
    // Only the second run's window is left, since the first and the reopened ones were both
    // closed.
    EXPECT_EQ(main.area.subWindowList().size(), 1) << "the point shows in the run's one window";
}

namespace {
// A plot keeps its paint buffers to itself; a member pointer taken in a
// derived class reads them on any plot.
struct PaintBuffers : QCustomPlot {
    // The member pointer names a QCustomPlot member, so it applies to any QCustomPlot and not only
    // to a PaintBuffers; the result is the number of buffers the plot holds.
    static qsizetype Of(const QCustomPlot& plot) {
        return (plot.*&PaintBuffers::mPaintBuffers).size();
    }
};
} // namespace

TEST_F(VerifyFormTest, AGraphNotShownHoldsNoPaintBuffers) {
    TestClientArea main(1600, 1000);
    auto* form = new VerifyForm(state);
    const QCustomPlot& graph = *form->Graph();
    Verification::ProcessACPData(*state, Verification::Mode::Reference, 0);
    // Plotting before the form was ever shown allocates no buffers.
    form->DisplayPlot(0);
    EXPECT_EQ(PaintBuffers::Of(graph), 0) << "never shown";
    form->Form_Load();
    EXPECT_GT(PaintBuffers::Of(graph), 0) << "shown: painted from its buffers";

    QWidget* frame = MainFormAccess::FrameOf(form);
    // The graph holds buffers only while it is on screen: minimising or hiding frees them, and
    // plotting while minimised does not bring them back.
    frame->showMinimized();
    EXPECT_EQ(PaintBuffers::Of(graph), 0) << "minimised";
    form->DisplayPlot(1);
    EXPECT_EQ(PaintBuffers::Of(graph), 0) << "plotted while minimised";
    frame->showNormal();
    EXPECT_GT(PaintBuffers::Of(graph), 0) << "restored";
    form->hide();
    EXPECT_EQ(PaintBuffers::Of(graph), 0) << "hidden";
    form->Present();
    EXPECT_GT(PaintBuffers::Of(graph), 0) << "shown again";
    delete form;
}
