// The whole program against the simulated bench, driven as a test program
// drives it: settings and registry in a temporary folder, remote control on a
// free port, "SETUP;", "START;" and "FINISHED?;" polled until the run ends.
// The fitted curves are then held against the bench's true amplifier. Texts
// typed into the settings windows that are no number (or levels no
// instrument can set) refuse the start before anything reaches the bench.

#include "../instruments/bench_truth.h"
#include "../signal/WaveTestSupport.h"
#include "ACPSetup.h"
#include "Activity.h"
#include "ButtonForm.h"
#include "Configure.h"
#include "DSP.h"
#include "General.h"
#include "HtmlReport.h"
#include "MainForm.h"
#include "NumberText.h"
#include "RemoteServer.h"
#include "ResultFiles.h"
#include "ResultForm.h"
#include "SetupGUI.h"
#include "Verification.h"
#include "browser_view.h"
#include "program_windows.h"
#include "remote_run.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace {

struct EndToEnd : RemoteRunFixture {
    // The instruments found and one run without predistortion measured, as
    // the operator finds the program after a measurement.
    void MeasureOnce(RemoteRun& run) {
        ASSERT_TRUE(run.Setup("SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
        ButtonForm::Instance().Mode[0]->click();
        ASSERT_TRUE(run.Start()) << General::RunErrorText;
    }
    // Every message each of the bench's instruments has received.
    static std::vector<std::vector<std::string>> Logs(const SimBench& bench) {
        std::vector<std::vector<std::string>> logs;
        for (const char* name : {"modsource", "rf", "analyzer", "modsource+rf"})
            logs.push_back(bench.Log(name));
        return logs;
    }
    // Types into the box as the operator does, its old text selected and
    // replaced key by key, and presses Start; what the start showed.
    std::vector<std::string> TypeAndStart(QLineEdit* box, const char* text) {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        EXPECT_EQ(box->text().toStdString(), text);
        big.shown.clear();
        ButtonForm::Instance().StartB->click();
        return big.shown;
    }
};

std::string NoNumber(const std::string& caption, const std::string& text) {
    return caption + ": \"" + text + "\" is not a valid number! Please enter correct value";
}

} // namespace

TEST_F(EndToEnd, ARemoteRunMeasuresTheBenchAmplifier) {
    const std::string truthFile = folder.filePath("truth.txt").toStdString();
    SimBench bench(Args("--truth-file " + truthFile));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    MainForm& main = run.main;
    ASSERT_TRUE(main.Remote().IsListening());
    EXPECT_EQ(run.Ask("IS_READY?;"), "IS_READY:0;") << "nothing to start before the discovery";
    // An output level of -5 dBm, 10 dB below the amplifier's saturation: the
    // signal's peaks reach into compression, where the curves have something
    // to show.
    ASSERT_TRUE(run.Setup("LEVEL:-5;SETUP;")) << (status.lines.empty() ? "" : status.lines.back());

    // Measurement with all three predistortion variants verified.
    ButtonForm::Instance().Mode[1]->click();
    for (QCheckBox* variant : ButtonForm::Instance().Dist)
        variant->setChecked(true);

    ASSERT_TRUE(run.Start()) << General::RunErrorText;
    EXPECT_GT(run.busyPolls, 0) << "the queries were answered while the run was in progress";
    // A plausibility question would stop a remote run until someone answers.
    for (const std::string& text : big.shown)
        EXPECT_EQ(text.find("Continue?"), std::string::npos) << text;
    EXPECT_TRUE(General::DataPresent) << General::RunErrorText;
    EXPECT_EQ(General::RunErrorText, "");
    const auto rf = bench.Log("rf");
    ASSERT_FALSE(rf.empty());
    EXPECT_EQ(rf.back() == "SYST:ERR?" ? rf[rf.size() - 2] : rf.back(), "OUTP:STAT OFF");

    // Compression and phase rotation against input power over the top 20 dB,
    // relative to the smallest level compared, as the truth table gives them.
    // The generator level the leveling found is the peak envelope power of
    // the amplifier's input (the leveling gain adds the crest factor back).
    const auto& ref = General::SignalStore;
    double peak = 0;
    for (std::size_t k = 0; k < ref[0].size(); ++k)
        peak = std::max(peak, std::hypot(ref[0][k], ref[1][k]));
    const double top = General::GenRMSLevel;
    const MathClass& math = DSP::IntMath();
    double gain0 = 0, phase0 = 0, truthGain0 = 0, truthPhase0 = 0, worstGain = 0, worstPhase = 0;
    int rows = 0;
    for (const TruthRow& t : ReadTruth(truthFile)) {
        if (t.pin < top - 20 || t.pin > top) continue;
        const double x = std::pow(10.0, (t.pin - top) / 20) * peak;
        const double gain = 20 * std::log10(math.PolyCalc(General::AMAMCoeff, x) / x);
        const double phase = math.PolyCalc(General::AMPMCoeff, x) * 180 / M_PI;
        if (rows++ == 0) gain0 = gain, phase0 = phase, truthGain0 = t.gain, truthPhase0 = t.phase;
        if (std::getenv("E2E_DUMP"))
            std::printf("pin %.2f x %.4f gain %.3f truth %.3f phase %.2f truth %.2f\n", t.pin, x,
                        gain, t.gain, phase, t.phase);
        worstGain = std::max(worstGain, std::abs((gain - gain0) - (t.gain - truthGain0)));
        worstPhase = std::max(worstPhase, std::abs((phase - phase0) - (t.phase - truthPhase0)));
    }
    EXPECT_GT(rows, 40);
    EXPECT_LT(worstGain, 0.2) << "dB";
    EXPECT_LT(worstPhase, 2.0) << "degrees";
    std::printf("end to end: %d truth rows, worst AM/AM %.3f dB, worst AM/PM %.3f deg\n", rows,
                worstGain, worstPhase);

    // Every variant was uploaded under its own name, captured and evaluated.
    const auto mod = bench.Log("modsource");
    for (const char* name : {"'QUILAM--'", "'QUIL--PM'", "'QUILAMPM'"})
        EXPECT_TRUE(std::any_of(mod.begin(), mod.end(), [&](const std::string& l) {
            return l.rfind(std::string("MMEM:DATA ") + name, 0) == 0;
        })) << name;
    ASSERT_GE(General::SweepPoints.size(), 2u);
    const auto& power = General::SweepPoints[1].ChannelPower;
    for (int r = 0; r < 3; ++r)
        EXPECT_NE(power[std::size_t(r)][3], 0.0) << "row " << r;
    for (int k = 2; k < 5; ++k)
        EXPECT_FALSE(General::ChannelPowers[std::size_t(k)].empty()) << k;
    // AM+PM, the variant verified last, against the amplifier without it.
    const double lower = power[2][2] - power[1][2], upper = power[2][4] - power[1][4];
    EXPECT_GE(lower, 10.0) << "dB better in the lower adjacent channel";
    EXPECT_GE(upper, 10.0) << "dB better in the upper adjacent channel";
    // The measured predistorted spectrum against its simulation, over the
    // main channel.
    const auto& measured = General::ChannelPowers[4];
    const auto& simulated = Verification::Run::Instance().Current().DisplaySpectrum;
    // Both are spectra of noise: bins scatter, so the shapes are compared by
    // their mean difference after the mean offset. The offset itself is the
    // lower drive of the predistorted waveform: scaled to the converter's
    // full scale, its larger crest factor plays at a lower RMS level than the
    // simulation assumes.
    double offset = 0, residual = 0;
    ASSERT_EQ(measured.size(), simulated.size());
    ASSERT_FALSE(measured.empty());
    const double binsPerMHz = double(measured.size()) / (General::SamplingRate / 1e6);
    const auto centre = std::ptrdiff_t(measured.size() / 2);
    const auto half = std::ptrdiff_t(General::ACP.MainBW / 2 * binsPerMHz * 0.9);
    const double bins = double(2 * half + 1);
    for (std::ptrdiff_t k = centre - half; k <= centre + half; ++k)
        offset += (measured[std::size_t(k)] - simulated[std::size_t(k)]) / bins;
    for (std::ptrdiff_t k = centre - half; k <= centre + half; ++k)
        residual += std::abs(measured[std::size_t(k)] - simulated[std::size_t(k)] - offset) / bins;
    EXPECT_LT(residual, 1.0) << "dB between the measured and simulated spectrum shapes";
    std::printf("end to end: ACP improvement with AM+PM %.1f dB (lower) %.1f dB (upper); "
                "measured spectrum %.2f dB from the simulated one, shapes within %.2f dB on "
                "average in the main channel\n",
                lower, upper, offset, residual);

    // The report of this run, as a browser shows it.
    ReportSetupTexts texts;
    General::PrintItem = {true, true, true, true};
    ASSERT_TRUE(
        HtmlReport::WriteHtmlReport(folder.path().toStdString(), "CurrentReport.html", texts));
    const BrowserView view = LoadInBrowser(folder.filePath("CurrentReport.html"));
    ASSERT_TRUE(view.error.empty()) << view.error;
    EXPECT_EQ(view.images.size(), 9);
    for (const QString& image : view.images)
        EXPECT_GT(image.section('=', -1).toInt(), 0) << image.toStdString();
    const std::string crest = NumberText::FormatNumber(General::CrestIn, "0.00") + " dB";
    EXPECT_TRUE(view.cells.contains(QString::fromStdString(crest))) << crest;

    EXPECT_GT(ResultForm::Instance().parentWidget()->height(), main.ClientArea()->height() / 2)
        << "the result window keeps the height the main window gave it";
}

TEST_F(EndToEnd, ATextThatIsNoNumberForItsSettingRefusesTheStartBeforeAnythingIsSent) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_TRUE(run.Setup("SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
    SetupGUI& setup = SetupGUI::Instance();
    // A remote level reaches the target box only as a text the box takes: one
    // it would refuse leaves the box and the target as they were, with a
    // status line naming it, so that no later start stops at a dialog. The
    // answer to the query that follows it comes once the level has been read.
    const auto remote = [&](const char* command) {
        status.lines.clear();
        run.client.write(command);
        return run.Ask("IS_READY?;");
    };
    EXPECT_EQ(remote("LEVEL: -7 ;"), "IS_READY:1;");
    EXPECT_EQ(General::TargetLevel, -7.0f);
    EXPECT_TRUE(status.lines.empty()) << "an accepted level is refused nowhere";
    const std::string level = setup.TargetPower->text().toStdString();
    // -10 with 40000 blanks inside: one number, but the box would keep only
    // its first 32767 characters, and with them another number.
    const std::string longTen = "-1" + std::string(40000, ' ') + "0";
    const std::string noNumber = "no number this setting takes";
    for (const auto& [command, value, why] :
         {std::tuple<std::string, std::string, std::string>{"LEVEL:-10dBm;", "-10dBm", noNumber},
          {"LEVEL:1e400;", "1e400", noNumber},
          {"LEVEL:;", "", noNumber},
          // a level the start would refuse: refused now, not by a box at the start
          {"LEVEL:100;", "100",
           "Target RMS level 100 dBm is outside what the analyzers measure (-130 to +30 dBm)! "
           "Please select correct value"},
          {"LEVEL:" + longTen + ";", longTen, "more text than the target level box holds"}}) {
        SCOPED_TRACE(command.substr(0, 20));
        EXPECT_EQ(remote(command.c_str()), "IS_READY:1;");
        EXPECT_EQ(setup.TargetPower->text().toStdString(), level);
        EXPECT_EQ(General::TargetLevel, -7.0f);
        EXPECT_EQ(status.lines, std::vector<std::string>{"Remote LEVEL: value \"" + value +
                                                         "\" refused: " + why});
    }
    Configure::Show();
    Configure& options = Configure::Instance();
    QPointer<ACPSetup> acp = ACPSetup::Open();
    const auto sent = Logs(bench);
    using Lines = std::vector<std::string>;
    const struct {
        QLineEdit* box;
        const char* text;
        Lines refusals;
    } cases[] = {
        // 10000 on the way to 1e400: once the limit of the DUT's protection
        {setup.RefPowLim, "1e400", {NoNumber("Peak level limit [dBm]", "1e400")}},
        {setup.TargetPower, "1e400", {NoNumber("Target RMS level [dBm]", "1e400")}},
        {setup.TargetPower, "", {NoNumber("Target RMS level [dBm]", "")}},
        {setup.Delay, "0.5s", {NoNumber("Delay [s]", "0.5s")}},
        {setup.NoiseInit, "40000", {NoNumber("Noise init", "40000")}},
        {setup.BOXWClock, "1e", {NoNumber("Clock [MHz]", "1e")}},
        {setup.GenFreq,
         "1000 MHz",
         {NoNumber("Generator frequency [MHz]", "1000 MHz"),
          NoNumber("Analyzer frequency [MHz]", "1000 MHz")}},
        {options.AnaAtt, "1,5", {NoNumber("peak mixer level [dBm]", "1,5")}},
        {options.AMGridText, "6o", {NoNumber("AM/AM grid points", "6o")}},
        {options.NetworkPort, "-", {NoNumber("TCP/IP port (1 to 32767)", "-")}},
        {acp->MainChanText, "3.84x", {NoNumber("Main Chan channel bandwidth [MHz]", "3.84x")}},
        {acp->UpSpaceText[2], ".", {NoNumber("ALT2 Up channel spacing [MHz]", ".")}},
        {acp->Parameter, "0", {NoNumber("detector points", "0")}},
        // numbers, but no generator or analyzer family sets them
        {setup.RefPowLim,
         "31",
         {"Peak level limit 31 dBm is outside what the RF generators deliver (-145 to +30 "
          "dBm)! Please select correct value"}},
        {setup.TargetPower,
         "-131",
         {"Target RMS level -131 dBm is outside what the analyzers measure (-130 to +30 "
          "dBm)! Please select correct value"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString before = c.box->text();
        EXPECT_EQ(TypeAndStart(c.box, c.text), c.refusals);
        c.box->setText(before);
    }

    // With a target no analyzer measures as the one refusal left: a box of a
    // channel pair not in use, a dialog closed meanwhile, whose settings kept
    // the last number the box held, and the BOXW's I and Q box while another
    // source is chosen refuse nothing.
    const Lines target = {"Target RMS level 40 dBm is outside what the analyzers measure (-130 "
                          "to +30 dBm)! Please select correct value"};
    EXPECT_EQ(TypeAndStart(acp->UpChanText[1], "x"),
              Lines{NoNumber("ALT1 Up channel bandwidth [MHz]", "x")});
    acp->Channels->setCurrentIndex(acp->Channels->findText("1"));
    EXPECT_EQ(TypeAndStart(setup.TargetPower, "40"), target);
    const double mainBW = General::ACP.MainBW;
    EXPECT_EQ(TypeAndStart(acp->MainChanText, "x"),
              Lines{NoNumber("Main Chan channel bandwidth [MHz]", "x")});
    acp->OK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(acp.isNull());
    EXPECT_EQ(TypeAndStart(setup.BOXWIQAmp, "x"), Lines{NoNumber("I and Q [V]", "x")});
    setup.Add(EquipmentLists::Role::ModSource, "VRTA-R4Q", bench.Resource("modsource"));
    setup.SelectLast(EquipmentLists::Role::ModSource);
    EXPECT_EQ(TypeAndStart(setup.BOXWIQAmp, "y"), target);
    big.shown.clear();
    ButtonForm::Instance().StartB->click();
    EXPECT_EQ(big.shown, target);
    EXPECT_EQ(General::ACP.MainBW, mainBW);
    EXPECT_EQ(Logs(bench), sent) << "nothing reached an instrument";
}

// As an instrument carries out SCPI, one command after the other in the
// order sent: a START sent during the operator's run measures after it, a
// level and a START sent during that remote run measure a third time, a
// SETUP sent during the third run discovers after it, and a START sent
// during that discovery measures last. The poll sent behind each waiting
// command is answered with 0 while the activity it came in is under way.
TEST_F(EndToEnd, CommandsAreCarriedOutOneAfterTheOtherInTheOrderSent) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_TRUE(run.Setup("LEVEL:-5;SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
    ButtonForm::Instance().Mode[0]->click();
    // What the analyzer was asked, in order: D a discovery's option query,
    // R a run's first reset.
    const auto steps = [&] {
        std::string s;
        for (const std::string& line : bench.Log("analyzer"))
            if (line == "*OPT?" || line == "*RST;*CLS") s += line == "*OPT?" ? 'D' : 'R';
        return s;
    };
    ASSERT_EQ(steps(), "D");
    // Each next command is written as an activity begins, and the activity
    // goes on only once the poll behind it has its answer (or after the
    // deadline): an answer held for the activity's end never comes.
    std::vector<std::pair<Activity::Kind, std::string>> next = {
        {Activity::Kind::Running, "START;FINISHED?;"},
        {Activity::Kind::Running, "LEVEL:-9;START;FINISHED?;"},
        {Activity::Kind::Running, "SETUP;FINISHED?;"},
        {Activity::Kind::Discovering, "START;FINISHED?;"}};
    std::vector<float> levels;         // at the start of each run
    std::vector<std::string> answered; // while the activity was under way
    Activity::Kind was = Activity::Current();
    Activity::Watch(&run.client, [&] {
        if (Activity::Current() == was) return;
        was = Activity::Current();
        if (was == Activity::Kind::Running) levels.push_back(General::TargetLevel);
        if (next.empty() || next.front().first != was) return;
        run.replies.clear();
        run.client.write(next.front().second.c_str());
        next.erase(next.begin());
        PumpUntil([&] { return run.replies.size() >= 11 || !run.Connected(); });
        answered.push_back(run.replies);
    });
    ButtonForm::Instance().StartB->click();
    ASSERT_TRUE(PumpUntil([&] { return next.empty() && Activity::Idle(); }, 240000));
    ASSERT_TRUE(run.Start("")) << "FINISHED:1 once every command has been carried out";
    EXPECT_EQ(answered, std::vector<std::string>(4, "FINISHED:0;"));
    EXPECT_EQ(steps(), "DRRRDR");
    EXPECT_EQ(levels, (std::vector<float>{-5, -5, -9, -9}));
    EXPECT_TRUE(General::DataPresent) << General::RunErrorText;
}

// A box an action waits on (a refused start's message, the discovery's
// "MISSING INSTRUMENTS") holds every command sent meanwhile: the polls
// answer 0, and a SETUP or START runs once the box has had its OK, not
// inside it.
TEST_F(EndToEnd, ABoxOfAnActionHoldsEveryCommandSentWhileItWaits) {
    SimBench bench(Args("--rf KLI"));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_TRUE(run.Setup("SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
    const auto identifications = [&] {
        const auto log = bench.Log("analyzer");
        return std::count(log.begin(), log.end(), "*IDN?");
    };
    const long discovered = identifications();
    // Sends the commands while the box waits; the answers to their polls,
    // and whether the analyzer heard anything meanwhile.
    std::string whileShown;
    long heardWhileShown = -1;
    bool armed = true;
    const auto hold = [&](const char* commands, std::size_t answers) {
        return [&, commands, answers] {
            if (!std::exchange(armed, false)) return;
            const long before = identifications() + long(bench.Log("rf").size());
            run.replies.clear();
            run.client.write(commands);
            PumpUntil([&] { return run.replies.size() >= 11 * answers || !run.Connected(); });
            whileShown = run.replies;
            heardWhileShown = identifications() + long(bench.Log("rf").size()) - before;
        };
    };
    big.onShow = hold("SETUP;FINISHED?;", 1);
    big.shown.clear();
    run.client.write("START;");
    ASSERT_TRUE(PumpUntil([&] { return identifications() > discovered; }));
    EXPECT_EQ(big.shown.front(), "RF generator KLI is not supported! Please select EXTERNAL, "
                                 "VRTA or KLD");
    EXPECT_EQ(whileShown, "FINISHED:0;");
    EXPECT_EQ(heardWhileShown, 0) << "a discovery ran inside the box";
    EXPECT_TRUE(run.Setup("")) << "the discovery ran after the box";

    // The discovery's box: a START sent while it waits runs after it.
    big.onShow = nullptr;
    big.shown.clear();
    boxes.onShow = hold("IS_READY?;START;FINISHED?;", 2);
    armed = true;
    // The modulation source answers no more.
    RegAccess::WriteRegValue(Registry::HKEY_LOCAL_MACHINE, SetHandle::kDefaultDeviceRegEntry,
                             "DEVICE1", "TCPIP0::127.0.0.1::1::SOCKET");
    run.replies.clear();
    run.client.write("SETUP;");
    ASSERT_TRUE(PumpUntil([&] { return run.replies.size() >= 22 || !run.Connected(); }));
    EXPECT_EQ(boxes.shown.back(), "MISSING INSTRUMENTS|ERROR:\r\nmissing IQ generator\r");
    EXPECT_EQ(whileShown, "IS_READY:0;FINISHED:0;");
    EXPECT_EQ(heardWhileShown, 0) << "a run began inside the box";
    EXPECT_FALSE(big.shown.empty()) << "the START ran after the box";
}

// The operator's file chooser, waiting for a name outside any action, holds
// what a test program sends meanwhile: its poll answers 0 and its START
// measures only once the chooser has closed, so that the file holds the run
// that was on screen when Save was picked.
TEST_F(EndToEnd, AWindowWaitingForTheOperatorHoldsEveryCommandSentMeanwhile) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_NO_FATAL_FAILURE(MeasureOnce(run));
    const std::string onScreen = folder.filePath("on screen.txt").toStdString();
    ASSERT_TRUE(DISC::SaveIQPointFile(onScreen));
    const auto runs = [&] {
        const auto log = bench.Log("analyzer");
        return std::count(log.begin(), log.end(), "*RST;*CLS");
    };
    // The program's own file chooser.
    const ProgramWindows windows(boxes, status, &big);
    const std::string chosen = folder.filePath("chosen.txt").toStdString();
    std::string whileOpen;
    long heardWhileOpen = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser || heardWhileOpen >= 0) return;
        const long before = runs();
        run.replies.clear();
        run.client.write("IS_READY?;START;FINISHED?;");
        PumpUntil([&] { return run.replies.size() >= 22 || !run.Connected(); });
        whileOpen = run.replies;
        heardWhileOpen = runs() - before;
        // Typed in and confirmed as the operator does.
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return chooser->reject();
        name->setText(QString::fromStdString(chosen));
        QTest::keyClick(name, Qt::Key_Return);
    });
    answer.start(10);
    run.main.MenuAction("Save IQ and Amp/Phase Data")->trigger();
    answer.stop();

    EXPECT_EQ(whileOpen, "IS_READY:0;FINISHED:0;");
    EXPECT_EQ(heardWhileOpen, 0) << "a run began underneath the chooser";
    ASSERT_EQ(boxes.shown.back(), "Save|Data stored to " + chosen);
    EXPECT_TRUE(ReadFile(chosen) == ReadFile(onScreen)) << "the file holds another run";
    EXPECT_TRUE(run.Start("")) << "the START ran once the chooser had closed";
    EXPECT_EQ(runs(), 2);
}

// Close All during a run, from the menu or as a remote CLOSEALL would call
// it, leaves the run its curve and verification windows and whole results;
// a new data display during the first run opens no "NO DATA" box that
// would halt it.
TEST_F(EndToEnd, CloseAllDuringARunLeavesTheRunItsWindows) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_TRUE(run.Setup("SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
    ButtonForm::Instance().Mode[1]->click();
    QAction* closeAll = run.main.MenuAction("Close All Measurement Windows");
    QAction* newDisplay = run.main.MenuAction("New data display");
    newDisplay->setVisible(true); // as debug mode shows it
    ASSERT_TRUE(closeAll->isEnabled());
    ASSERT_TRUE(newDisplay->isEnabled());
    bool tried = false, greyed = false, displayGreyed = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || !Verification::Run::Instance().CurrentView()) return;
        tried = true;
        greyed = !closeAll->isEnabled();
        displayGreyed = !newDisplay->isEnabled();
        closeAll->trigger();
        newDisplay->trigger();
        run.main.WindowCloseAll_Click();
    });
    during.start(5);
    ASSERT_TRUE(run.Start()) << General::RunErrorText;
    during.stop();
    ASSERT_TRUE(tried);
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(General::DataPresent) << General::RunErrorText;
    EXPECT_EQ(General::RunErrorText, "");
    ASSERT_NE(Verification::Run::Instance().CurrentView(), nullptr);
    EXPECT_TRUE(ResultForm::Instance().isVisible());
    EXPECT_EQ(std::count(status.lines.begin(), status.lines.end(),
                         "Close All refused: a measurement is still running"),
              1);
    EXPECT_TRUE(displayGreyed);
    for (const std::string& box : boxes.shown)
        EXPECT_FALSE(box.starts_with("NO DATA|")) << box;
    EXPECT_TRUE(closeAll->isEnabled()) << "usable again after the run";
    EXPECT_TRUE(newDisplay->isEnabled());
}

// An exit asked for during a run ends the program once the run is over: a
// START the test program sent meanwhile does not begin a second run.
TEST_F(EndToEnd, AnExitDuringARunEndsTheProgramAfterItWithNoFurtherRun) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_TRUE(run.Setup("SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
    ButtonForm::Instance().Mode[0]->click();
    const QString ini = folder.filePath("Quillon.INI");
    ASSERT_TRUE(QFile::remove(ini));
    bool asked = false;
    Activity::Watch(&run.client, [&] {
        if (asked || Activity::Current() != Activity::Kind::Running) return;
        asked = true;
        run.client.write("START;");
        // As the operator's Exit, from one of the run's event pumps.
        QTimer::singleShot(0, &run.main, [&run] { run.main.Exit_Click(); });
    });
    run.client.write("START;");
    ASSERT_TRUE(PumpUntil([&] { return !run.Connected(); }, 240000))
        << "the exit closes the remote control";
    EXPECT_TRUE(asked);
    EXPECT_TRUE(QFile::exists(ini)) << "the exit saved the settings";
    EXPECT_TRUE(Activity::Idle());
    const auto log = bench.Log("analyzer");
    EXPECT_EQ(std::count(log.begin(), log.end(), "*RST;*CLS"), 1);
}

// The upload of a predistorted file is an action of its own: the polls a
// test program sends meanwhile answer 0, and its SETUP waits for the end.
TEST_F(EndToEnd, PredistortingAnExistingFileKeepsThePollsAtZeroWhileItUploads) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_NO_FATAL_FAILURE(MeasureOnce(run));
    const TempDir dir;
    FakeFileDialog files;
    files.answers = {WriteIbn(dir, "signal.ibn", std::vector<float>(4096, 0.5f),
                              std::vector<float>(4096, -0.25f))};
    // The commands arrive as the operator names the file, before the upload.
    struct NameAsked : FakeInputBox {
        std::function<void()> then;
        std::string InputBox(const std::string& prompt, const std::string& title,
                             const std::string& text) override {
            if (title == "FILE NAME") then();
            return FakeInputBox::InputBox(prompt, title, text);
        }
    } input;
    input.answers = {"2", "QUILEXT"};
    input.then = [&] {
        run.client.write("FINISHED?;SETUP;");
        run.client.flush();
    };
    Services::Scoped<Services::FileDialogService> f(files);
    Services::Scoped<Services::InputBoxService> i(input);
    run.replies.clear();
    const std::size_t uploaded = bench.Log("modsource").size();
    run.main.DistExFile_Click();
    ASSERT_GT(bench.Log("modsource").size(), uploaded) << "nothing was uploaded";
    ASSERT_TRUE(PumpUntil([&] { return run.replies.size() >= 11 || !run.Connected(); }));
    EXPECT_EQ(run.replies, "FINISHED:0;");
    EXPECT_TRUE(run.Setup("")) << "the SETUP ran after the upload";
}
