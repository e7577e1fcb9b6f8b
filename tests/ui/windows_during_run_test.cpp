// What the operator does to the windows while a discovery or a run is under
// way, on the whole program against the simulated bench: the action window's
// close box clicked at every event pass, and settings typed into the setup,
// options and ACP windows in the middle of a run. Neither may end, crash or
// change the action under way, nor what it leaves in its report.

#include "ACPSetup.h"
#include "Activity.h"
#include "ButtonForm.h"
#include "Configure.h"
#include "General.h"
#include "HtmlReport.h"
#include "MainFormAccess.h"
#include "MsgBig.h"
#include "SetupGUI.h"
#include "Verification.h"
#include "VerifyForm.h"
#include "program_windows.h"
#include "remote_run.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct WindowsDuringARun : RemoteRunFixture {};

// A run that verifies one predistortion variant: short, and still loading a
// predistorted waveform.
void OneVariant(ButtonForm& actions) {
    actions.Mode[1]->click();
    for (int k = 0; k < 3; ++k)
        actions.Dist[std::size_t(k)]->setChecked(k == 0);
}

} // namespace

// The close box of "Main Actions", clicked at every event pass of a discovery
// that ends in the MISSING INSTRUMENTS box, of one that finds everything, and
// of a whole run with its end message (the program's own boxes, which run
// event loops of their own): the window stays, with what the discovery found,
// its mode and variants, and Stop at hand during the run.
TEST_F(WindowsDuringARun, TheActionWindowOutlivesItsCloseBoxAndKeepsWhatItHolds) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    const ProgramWindows windows(boxes, status);
    const Services::Scoped<Services::MessageBoxService> programBoxes(windows.Message());
    const Services::Scoped<Services::BigMessageService> programBigBox(MsgBig::Instance());
    const QPointer<ButtonForm> actions = &ButtonForm::Instance();
    const QPointer<QMdiSubWindow> frame =
        qobject_cast<QMdiSubWindow*>(MainFormAccess::FrameOf(actions));
    ASSERT_NE(frame, nullptr);
    OneVariant(*actions);

    int closes = 0, closesWhileBoxed = 0;
    bool boxAnswered = false, stopAtHand = false;
    QTimer closeBox;
    QObject::connect(&closeBox, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && (closesWhileBoxed >= 2 || !frame)) {
            boxAnswered = true;
            box->button(QMessageBox::Ok)->click();
        }
        if (Activity::Idle() || !frame) return;
        // As the click arrives: the sub-window's close at the next event pass.
        QTimer::singleShot(0, frame, [&, f = frame] {
            f->close();
            ++closes;
            if (QApplication::activeModalWidget()) ++closesWhileBoxed;
        });
        if (Activity::Current() == Activity::Kind::Running && closes > 0 && actions)
            stopAtHand = stopAtHand || (actions->StopB->isEnabled() && frame->isVisible());
    });
    closeBox.start(1);
    const auto kept = [&] { return actions && frame && frame->isVisible(); };

    const std::string modsource = bench.Resource("modsource");
    RegAccess::WriteRegValue(Registry::HKEY_LOCAL_MACHINE, SetHandle::kDefaultDeviceRegEntry,
                             "DEVICE1", "TCPIP0::127.0.0.1::1::SOCKET");
    actions->AutoSet->click();
    ASSERT_TRUE(kept()) << "closed during a discovery and its MISSING INSTRUMENTS box";
    EXPECT_TRUE(boxAnswered);
    EXPECT_FALSE(actions->StartB->isEnabled());
    EXPECT_EQ(run.Ask("IS_READY?;"), "IS_READY:0;");

    RegAccess::WriteRegValue(Registry::HKEY_LOCAL_MACHINE, SetHandle::kDefaultDeviceRegEntry,
                             "DEVICE1", modsource);
    const int beforeDiscovery = closes;
    actions->AutoSet->click();
    ASSERT_TRUE(kept()) << "closed during a discovery";
    EXPECT_GT(closes, beforeDiscovery);
    EXPECT_TRUE(actions->StartB->isEnabled());
    EXPECT_EQ(run.Ask("IS_READY?;"), "IS_READY:1;");

    const int beforeRun = closes;
    actions->StartB->click();
    closeBox.stop();
    ASSERT_TRUE(kept()) << "closed during a run";
    EXPECT_GT(closes, beforeRun + 1);
    EXPECT_TRUE(stopAtHand) << "Stop went with the close";
    EXPECT_TRUE(General::DataPresent) << General::RunErrorText;
    EXPECT_TRUE(actions->StartB->isEnabled());
    EXPECT_FALSE(actions->StopB->isEnabled());
    EXPECT_TRUE(actions->Mode[1]->isChecked());
    EXPECT_TRUE(actions->Dist[0]->isChecked());
    EXPECT_FALSE(actions->Dist[1]->isChecked() || actions->Dist[2]->isChecked());

    // Closed while idle: still there, and the program still ready.
    frame->close();
    // A frame that closed would be gone with its deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(kept());
    EXPECT_EQ(run.Ask("IS_READY?;FINISHED?;"), "IS_READY:1;FINISHED:1;");
}

// Settings typed and clicked in the equipment setup, the options, the ACP
// setup and the action window while the run measures, and the verification's
// refresh pressed: the controls are greyed, the run loads every waveform at
// its own clock and its report names its own level and signal; once the run
// has ended they take input again.
TEST_F(WindowsDuringARun, SettingsTypedDuringARunReachNeitherTheRunNorItsReport) {
    SimBench bench(Args(""));
    ASSERT_TRUE(bench.ready);
    RemoteRun run(folder.path().toStdString(), bench);
    ASSERT_TRUE(run.Setup("LEVEL:-5;SETUP;")) << (status.lines.empty() ? "" : status.lines.back());
    ButtonForm& actions = ButtonForm::Instance();
    OneVariant(actions);
    SetupGUI& setup = SetupGUI::Instance();
    Configure::Show();
    Configure& options = Configure::Instance();
    const QPointer<ACPSetup> acp = ACPSetup::Open();
    const double mainBW = General::ACP.MainBW;
    const double steps = General::GainMeasLev0;
    const auto type = [](QLineEdit* box, const char* text) {
        box->selectAll();
        QTest::keyClicks(box, text);
    };

    bool typed = false;
    std::vector<std::string> open;
    QTimer operatorAtWork;
    QObject::connect(&operatorAtWork, &QTimer::timeout, [&] {
        auto* verify = dynamic_cast<VerifyForm*>(Verification::Run::Instance().CurrentView());
        if (typed || !verify || Activity::Current() != Activity::Kind::Running) return;
        typed = true;
        const std::pair<const char*, QWidget*> controls[] = {
            {"target level", setup.TargetPower},
            {"clock", setup.BOXWClock},
            {"dual tone", setup.MeasSig[1]},
            {"leveling steps", options.GainLevel[0]},
            {"main channel bandwidth", acp->MainChanText},
            {"mode", actions.Mode[0]},
            {"refresh", verify->findChild<QPushButton*>("UpdateDisplay")}};
        for (const auto& [name, control] : controls)
            if (control->isEnabled()) open.push_back(name);
        type(setup.TargetPower, "-12");
        type(setup.BOXWClock, "8");
        setup.MeasSig[1]->click();
        type(options.GainLevel[0], "7");
        type(acp->MainChanText, "1.5");
        actions.Mode[0]->click();
    });
    operatorAtWork.start(5);
    ASSERT_TRUE(run.Start()) << General::RunErrorText;
    operatorAtWork.stop();
    ASSERT_TRUE(typed);
    EXPECT_TRUE(open.empty()) << "open to input during the run: " << open.front();
    EXPECT_EQ(General::TargetLevel, -5.0f);
    EXPECT_EQ(General::SignalType, 0);
    EXPECT_EQ(General::NoiseClock, 16.0);
    EXPECT_EQ(General::GainMeasLev0, steps);
    EXPECT_EQ(General::ACP.MainBW, mainBW);
    EXPECT_TRUE(General::Predistore);
    std::vector<std::string> clocks;
    for (const std::string& line : bench.Log("modsource"))
        if (line.starts_with("SOUR:CLOCK")) clocks.push_back(line);
    // The test signal's and the predistorted waveform's.
    EXPECT_GE(clocks.size(), 2u);
    for (const std::string& clock : clocks)
        EXPECT_EQ(clock, "SOUR:CLOCK 16MHZ");

    ASSERT_TRUE(HtmlReport::WriteHtmlReport(folder.path().toStdString(), "Report.html", {}));
    QFile file(folder.filePath("Report.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(report.contains("-5.0 dBm"));
    EXPECT_FALSE(report.contains("-12.0 dBm"));
    EXPECT_TRUE(report.contains("Bandlimited Noise"));

    // Idle again: the same controls take what is typed.
    for (QWidget* w : std::initializer_list<QWidget*>{setup.TargetPower, options.GainLevel[0],
                                                      acp->MainChanText, actions.Mode[0]})
        EXPECT_TRUE(w->isEnabled());
    type(setup.TargetPower, "-12");
    EXPECT_EQ(General::TargetLevel, -12.0f);
}
