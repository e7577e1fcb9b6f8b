// The main window headless: caption, debug menus, start-up, closing the
// measurement windows, the data commands' gate and the exit.

#include "../support/event_pump.h"
#include "../support/fakes.h"
#include "../support/registry_fixture.h"
#include "ACPSetup.h"
#include "Activity.h"
#include "ButtonForm.h"
#include "Configure.h"
#include "Current.h"
#include "ELogForm.h"
#include "General.h"
#include "MainForm.h"
#include "RTFGen.h"
#include "RTFView.h"
#include "RegAccess.h"
#include "ResultForm.h"
#include "SetHandle.h"
#include "SetupGUI.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Each fake service is installed for the whole test through a Scoped guard, so boxes, big
// messages, status lines and file dialogs are recorded instead of shown. Members are built in
// declaration order, so every fake exists before the guard that refers to it.
struct MainWindow : RegistryFixture {
    FakeMessageBox boxes;
    FakeBigMessage big;
    FakeStatus status;
    FakeFileDialog files;
    Services::Scoped<Services::MessageBoxService> s1{boxes};
    Services::Scoped<Services::BigMessageService> s2{big};
    Services::Scoped<Services::StatusDisplayService> s3{status};
    Services::Scoped<Services::FileDialogService> s4{files};
    QTemporaryDir folder;
    // This relies on folder being declared above it, since the path is derived from folder in the
    // member initializer.
    std::string ini = folder.filePath("Quillon.INI").toStdString();

    void SetUp() override {
        RegistryFixture::SetUp();
        SetHandle::SetProgramFolder(folder.path().toStdString());
        // The measurement flags are globals, so each test clears them at both ends to keep one
        // test's run or abort out of the next.
        General::MeasureBusy = General::MeasureRunAbort = false;
    }
    void TearDown() override {
        // The main window is a singleton; deleting it lets the next test's Instance() build a new
        // one with new menus and subwindows.
        if (MainForm::Exists()) delete &MainForm::Instance();
        General::MeasureBusy = General::MeasureRunAbort = false;
        SetHandle::SetProgramFolder("");
        RegistryFixture::TearDown();
    }
    // Only visible subwindows count, and the titles are sorted so comparisons do not depend on
    // creation or stacking order.
    static std::vector<QString> Visible(MainForm& main) {
        std::vector<QString> titles;
        for (QMdiSubWindow* sub : main.ClientArea()->subWindowList())
            if (sub->isVisible()) titles.push_back(sub->widget()->windowTitle());
        std::sort(titles.begin(), titles.end());
        return titles;
    }
};

} // namespace

// A beta number of 0 leaves out the BETA part, and the last argument appends the debug suffix.
TEST(MainFormCaption, ReleaseBetaAndDebugCaptionsAndTheDebugWord) {
    const QDateTime date(QDate(2005, 10, 25), QTime(14, 3));
    EXPECT_EQ(MainForm::Caption(3, 2, 0, date, false),
              "Korva & Tellin Quillon, V 3.2 from Oct 25, 2005");
    EXPECT_EQ(MainForm::Caption(3, 2, 5, date, false),
              "Korva & Tellin Quillon, V 3.2 BETA 5 from Oct 25, 2005");
    EXPECT_EQ(MainForm::Caption(1, 0, 0, date, true),
              "Korva & Tellin Quillon, V 1.0 from Oct 25, 2005 RUNNING DEBUG MODE!");
    EXPECT_TRUE(MainForm::DebugRequested({"quillon", "-x", "DEBUG", "y"}));
    // The upper-case word is matched as part of an argument, case-sensitively, so "NODEBUGGING"
    // counts while "debug" and "Debug" do not.
    EXPECT_TRUE(MainForm::DebugRequested({"quillon", "NODEBUGGING"})) << "anywhere in the line";
    EXPECT_FALSE(MainForm::DebugRequested({"quillon", "debug", "Debug"}));
    // The first element is the program path and is skipped even when it holds the word.
    EXPECT_FALSE(MainForm::DebugRequested({"/opt/DEBUG/quillon", "-x"}))
        << "the program's path is no argument";
}

TEST_F(MainWindow, StartUpReadsTheSettingsShowsTheStandingWindowsAndHidesTheDebugMenus) {
    // The settings file uses CRLF line ends and is written before loading, so the loaded
    // TargetLevel can only come from it.
    std::ofstream(ini) << "[Measure]\r\nTargetLevel=-3\r\n";
    MainForm& main = MainForm::Instance();
    main.resize(1300, 900);
    // MDIForm_Load is called directly because the window is never shown; the resize before it
    // gives the layout a known client area.
    main.MDIForm_Load();
    EXPECT_FLOAT_EQ(General::TargetLevel, -3.0f);
    EXPECT_FALSE(General::DataPresent);
    EXPECT_EQ(status.lines.back(), "ready.");
    // No debug request was given, so the test menu and these entries must be hidden or disabled.
    EXPECT_FALSE(main.TestMenu()->menuAction()->isVisible());
    EXPECT_FALSE(main.MenuAction("New data display")->isVisible());
    EXPECT_FALSE(main.MenuAction("Load Settings")->isEnabled());
    EXPECT_FALSE(main.MenuAction("Help")->isEnabled());
    EXPECT_TRUE(main.windowTitle().startsWith("Korva & Tellin Quillon, V 1.0 from "));
    // The resource cache has its default entries.
    EXPECT_TRUE(
        RegAccess::RegKeyExists(Registry::HKEY_LOCAL_MACHINE, SetHandle::kDefaultDeviceRegEntry));
    // The action window at the top left, the equipment setup below it.
    QWidget* buttons = ButtonForm::Instance().parentWidget();
    QWidget* setup = SetupGUI::Instance().parentWidget();
    EXPECT_EQ(buttons->pos(), QPoint(0, 0));
    EXPECT_EQ(setup->y(), buttons->height());
    EXPECT_FALSE(ButtonForm::Instance().StartB->isEnabled());

    // The progress window at the top right; the result window below it, down
    // to the bottom of the client area.
    QWidget* progress = Current::Instance().parentWidget();
    QWidget* result = ResultForm::Instance().parentWidget();
    // QRect::topRight() is x + width - 1, hence the -1 against the client width.
    EXPECT_EQ(progress->geometry().topRight(), QPoint(main.ClientArea()->width() - 1, 0));
    EXPECT_EQ(result->y(), progress->y() + progress->height());
    // bottom() is likewise y + height - 1, so bottom() + 1 is the frame's lower edge; with a
    // client height of 800 the result frame would end on row 791.
    EXPECT_EQ(result->geometry().bottom() + 1, main.ClientArea()->height() - 8)
        << "an edge of 8 pixels below the result window";
    // One frame for each window, however often it was shown.
    EXPECT_EQ(Visible(main), (std::vector<QString>{"Current Status", "Equipment Setup",
                                                   "Main Actions", "Measurement Results"}));
    // Exactly four frames shows that showing a window again reuses its frame instead of adding
    // one.
    EXPECT_EQ(main.ClientArea()->subWindowList().size(), 4);
    // A main window too narrow for the result window leaves it where it is.
    const int x = result->x();
    // processEvents delivers the resize and the relayout it causes before the position is
    // compared.
    main.resize(200, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(result->x(), x);
}

TEST_F(MainWindow, AFileSignalWithoutItsFileAsksForOneOnceAtStartUp) {
    std::ofstream(ini) << "[Measure]\r\nSignalType=2\r\nPlenwavePath=\r\n";
    MainForm& main = MainForm::Instance();
    main.MDIForm_Load();
    EXPECT_EQ(std::count_if(files.asked.begin(), files.asked.end(),
                            [](const std::string& q) {
                                // rfind with position 0 is a starts-with test on the dialog
                                // request.
                                return q.rfind("open|Path for Plenwave-File|", 0) == 0;
                            }),
              1);
}

TEST_F(MainWindow, CloseAllKeepsTheStandingWindowsAndDataCommandsNeedARun) {
    MainForm& main = MainForm::Instance();
    main.resize(1300, 900);
    main.MDIForm_Load();
    const auto standing = Visible(main);
    // Three extra windows are opened: the advanced setup, the big message test and the instrument
    // log, which RTFAddText opens by writing to it.
    main.AdvancedSetup_Click();
    main.MsgBoxBigTest_Click();
    RTFGen::RTFAddText(ELogForm::Instance().ELogBox, General::InstrumentLogRTF, "*IDN?", true,
                       false, false, false, RTFGen::kBlue, RTFGen::AlignLeft, RTFGen::kNoHighlight);
    EXPECT_GT(Visible(main).size(), standing.size());
    main.WindowCloseAll_Click();
    // Closing can finish through the event loop, so PumpUntil spins events until the visible set
    // matches the standing windows again.
    PumpUntil([&] { return Visible(main) == standing; });
    EXPECT_EQ(Visible(main), standing);
    EXPECT_FALSE(Configure::Instance().isVisible());
    // The instrument log is no standing window: opened again, it starts empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Flushing DeferredDelete destroys the log form its close queued, so it is no longer loaded
    // and Instance() below builds a new, empty one.
    EXPECT_FALSE(ELogForm::IsLoaded());
    EXPECT_TRUE(ELogForm::Instance().ELogBox->toPlainText().isEmpty());
    // Events posted by the closes have run, the deferred deletions with them.
    bool later = false;
    // A zero-delay single shot runs only after the events already posted, so once it has fired the
    // closes' events have been handled.
    QTimer::singleShot(0, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QMdiSubWindow* sub : main.ClientArea()->subWindowList())
        EXPECT_TRUE(sub->widget() && sub->widget()->parentWidget() == sub) << "no empty frame";

    // A test program's CLOSEALL: what a closing window would say in a box,
    // which nobody would answer, goes to the status log.
    QPointer<ACPSetup> acp = ACPSetup::Open();
    // Text that is not a number in a numeric field makes the window complain on closing; CloseAll
    // must turn that into exactly one status line.
    acp->MainChanText->setText("abc");
    boxes.shown.clear();
    status.lines.clear();
    main.CloseAll();
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_EQ(status.lines.size(), 1u);
    EXPECT_NE(status.lines[0].find("Main Chan channel bandwidth [MHz]: \"abc\""), std::string::npos)
        << status.lines[0];

    // Without data, each of these commands must show the same NO DATA box and open no file dialog.
    General::DataPresent = false;
    for (const char* command : {"Save IQ and Amp/Phase Data", "Show Measurement Report",
                                "Save Measurement Report", "Save gridded AM/AM and AM/PM Data"}) {
        boxes.shown.clear();
        main.MenuAction(command)->trigger();
        EXPECT_EQ(boxes.shown,
                  std::vector<std::string>{"NO DATA|You have to run a measurement first!"})
            << command;
    }
    EXPECT_TRUE(files.asked.empty()) << "no dialog without data";

    General::DataPresent = true;
    // One sample in each of the four stores gives the save something to write.
    General::SignalStore[0] = {0.5};
    General::SignalStore[1] = General::SignalStore[2] = General::SignalStore[3] = {0.25};
    boxes.shown.clear();
    main.SaveIQNow_Click(); // cancelled
    EXPECT_TRUE(boxes.shown.empty());
    const std::string target = folder.filePath("points.txt").toStdString();
    files.answers = {target};
    main.SaveIQNow_Click();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Save|Data stored to " + target});
    // A path below an ordinary file cannot be created, so the write fails and the save must report
    // it in a single box.
    files.answers = {folder.filePath("points.txt/below").toStdString()};
    boxes.shown.clear();
    main.SaveIQNow_Click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find("could not be written"), std::string::npos);
}

TEST_F(MainWindow, ExitSavesWhenIdleAndOnlyAbortsDuringARun) {
    MainForm& main = MainForm::Instance();
    main.MDIForm_Load();
    // Removing the settings file lets its reappearance show that the exit saved.
    std::remove(ini.c_str());
    {
        // The scope marks a run as active until the end of the block.
        const Activity::Scope run(Activity::Kind::Running);
        // Closing the window is the exit: refused while the run unwinds.
        EXPECT_FALSE(main.close());
        EXPECT_TRUE(General::MeasureRunAbort);
        // Events have run after the exit, and it has waited for the run.
        bool later = false;
        QTimer::singleShot(0, [&later] { later = true; });
        ASSERT_TRUE(PumpUntil([&] { return later; }));
        EXPECT_FALSE(std::ifstream(ini).good()) << "nothing saved while the run unwinds";
    } // the run has ended
    // Once the scope has ended, the held-back exit goes ahead and writes the settings; PumpUntil
    // waits for the file.
    EXPECT_TRUE(PumpUntil([&] { return std::ifstream(ini).good(); }))
        << "the exit completes once the run has unwound";

    std::remove(ini.c_str());
    // With no run active the exit saves at once, so the file exists right after the call.
    main.Exit_Click();
    EXPECT_TRUE(std::ifstream(ini).good());
}
