// The result window: each row's lines and plausibility colour, the question
// and its answer, and a place and size that stay put over restarts.

#include "../../support/picture_checks.h"
#include "../../support/windows/client_area.h"
#include "../measurement_fakes.h"
#include "Current.h"
#include "EngineWindows.h"
#include "General.h"
#include "RTFGen.h"
#include "RTFView.h"
#include "ResultForm.h"
#include "RunProgress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Builds one RTF paragraph group: an opening brace, an optional bold tag, the colour tag, right or
// left alignment, a space, the escaped text and a paragraph end. The tests build the expected
// ResultRTF by appending these groups, so the tag order has to match what ResultForm writes.
std::string Group(const std::string& text, bool bold, std::int32_t color, bool right) {
    return std::string("{") + (bold ? "\\b" : "") + RTFGen::ForeColorTag(color) +
           (right ? "\\qr" : "\\ql") + " " + RTFGen::EscapeText(text) + "\\par}";
}

// The fake big-message service records each question and answers it with big.reply instead of
// showing a box. Form_Load in SetUp puts the result text back to the colour table alone before
// each test.
struct ResultFormTest : ::testing::Test {
    FakeBigMessage big;
    Services::Scoped<Services::BigMessageService> useBig{big};
    // The singleton is shared by every test, so each test relies on Form_Load to reset it.
    ResultForm& form = ResultForm::Instance();
    void SetUp() override { form.Form_Load(); }
};

} // namespace

TEST_F(ResultFormTest, RowsShowTheirValueInTheColourOfTheirRule) {
    constexpr auto G = RTFGen::kGreen, O = RTFGen::kOrange, R = RTFGen::kRed, B = RTFGen::kBlack;
    struct Case {
        int row;
        float value;
        std::optional<float> extra;
        std::string caption, shown;
        std::int32_t color;
        std::string extraLine; // "" for none
        std::string question;  // "" for none
    };
    // Each case gives a row, its value, an optional extra value, the expected caption and
    // formatted text, the colour, the extra line and the question. The pairs test the rule edges:
    // row 3 is orange at 2.0 dB but red and asking at 1.99, row 11 is orange at -120 but green at
    // -120.1, and row 12 is red at -0.5 but green at 0.
    const Case cases[] = {
        {3, 2.0f, {}, "Crest Factor Reference Signal", "02.00 dB", O, "", ""},
        {3,
         1.99f,
         {},
         "Crest Factor Reference Signal",
         "01.99 dB",
         R,
         "",
         "Crest factor very low (like CW). Continue?"},
        {13, 9.5f, {}, "Crest factor Reference Signal", "09.50 dB", G, "", ""},
        {8, -12, -10, "RMS Level 3. leveling step", "-12.00 dBm", G, "(optimum: -10.00)", ""},
        {8, 6, -10, "RMS Level 3. leveling step", "6.00 dBm", R, "(optimum: -10.00)",
         "RMS Level error 3. stage too high. Continue?"},
        {9, 30, {}, "Gain 3. leveling step", "30.00 dB", O, "", ""},
        {11, -120, {}, "Noise Level, RF generator OFF", "-120.0 dBm/Hz", O, "", ""},
        {11, -120.1f, {}, "Noise Level, RF generator OFF", "-120.1 dBm/Hz", G, "", ""},
        {12,
         -0.5f,
         {},
         "Analyzer dynamic margin",
         "-0.50 dBfs",
         R,
         "",
         "A/D converter overrange. Continue?"},
        {12, 0, {}, "Analyzer dynamic margin", "0.00 dBfs", G, "", ""},
        {15, 1234.4f, {}, "First timing estimation", "1234 samples", G, "", ""},
        {16, 2, {}, "Timing difference reference <-> measured signal", "02.00 samples", G, "", ""},
        {16,
         -6,
         {},
         "Timing difference reference <-> measured signal",
         "-06.00 samples",
         R,
         "",
         "timing difference critical! Continue?"},
        {17, 0.1f, {}, "Remaining timing difference after correction", "00.10 samples", G, "", ""},
        {18, 12.345f, 50, "Group delay", "12.35 ns", G, "(uncertainty: 50.00 ns)", ""},
        {11,
         std::nanf(""),
         {},
         "Noise Level, RF generator OFF",
         "NaN dBm/Hz",
         R,
         "",
         "Noise Level, RF generator OFF could not be measured. Continue?"},
    };
    // Clearing big.shown means only this case's question is checked, and the before snapshot means
    // only the text this call appends is compared.
    for (const Case& c : cases) {
        big.shown.clear();
        const std::string before = form.ResultRTF();
        // With the fake's answer left as it is, every case continues, including the ones that ask
        // a question.
        EXPECT_TRUE(form.ShowValue(c.row, c.value, c.value, c.extra)) << c.row;
        // The caption comes first, left-aligned, plain and black; the formatted value follows,
        // right-aligned, bold and in the rule's colour.
        std::string lines = Group(c.caption, false, B, false) + Group(c.shown, true, c.color, true);
        if (!c.extraLine.empty())
            lines += Group(c.extraLine, false, c.row == 18 ? B : c.color, true);
        EXPECT_EQ(form.ResultRTF(), before + lines) << c.row << " " << c.value;
        EXPECT_EQ(big.shown, c.question.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.question})
            << c.row << " " << c.value;
    }
}

TEST_F(ResultFormTest, DeclinedQuestionsRowsWithoutRuleAndPlainResults) {
    // With every question declined, row 14 at 1 asks and ShowValue returns false, while row 14 at
    // 7 asks nothing and returns true. Rows 10 and 20 return true but add no text.
    big.reply = false;
    EXPECT_FALSE(form.ShowValue(14, 1, 1));
    EXPECT_TRUE(form.ShowValue(14, 7, 7));
    const std::string before = form.ResultRTF();
    EXPECT_TRUE(form.ShowValue(10, 1, 1));
    EXPECT_TRUE(form.ShowValue(20, 1, 1));
    EXPECT_EQ(form.ResultRTF(), before);

    // The "0.00" format rounds 31.256 to 31.26, and a plain result is always black on both lines.
    form.DisplayResult("DUT Gain", 31.256, "0.00", "dB");
    EXPECT_EQ(form.ResultRTF(), before + Group("DUT Gain", false, RTFGen::kBlack, false) +
                                    Group("31.26 dB", true, RTFGen::kBlack, true));
    EXPECT_NE(form.ResField->toPlainText().toStdString().find("31.26 dB"), std::string::npos);

    // Form_Load clears every line, leaving only the colour table, and restores the window and
    // label captions.
    form.Form_Load();
    EXPECT_EQ(form.ResultRTF(), RTFGen::kColorTable);
    EXPECT_EQ(form.windowTitle(), "Measurement Results");
    EXPECT_EQ(form.Label1->text(), "Measurement Results");
}

TEST_F(ResultFormTest, RestartsKeepPlaceAndSizeInsideTheArea) {
    // A main window whose client area is narrower than the result window.
    TestClientArea main(120, 500);
    form.Form_Load();
    QWidget* frame = form.parentWidget();
    ASSERT_NE(frame, nullptr);
    const QRect first = frame->geometry();
    for (int k = 0; k < 5; ++k)
        form.Form_Load();
    EXPECT_EQ(frame->geometry(), first);
    EXPECT_GE(first.x(), 0);
    EXPECT_GE(first.y(), 0);
    EXPECT_GE(form.ResField->height(), 125) << "the box at its height at the default font";

    // Wide enough: at the right edge.
    main.area.resize(900, 500);
    form.Form_Load();
    // right() is inclusive, so right()+1 is the frame's outer edge; in a 900-wide area the frame
    // ends 8 pixels short, at 892.
    EXPECT_EQ(frame->geometry().right() + 1 + 8, 900);
    // Detaching the shared form keeps it from being destroyed along with the test's client area
    // when that area goes out of scope.
    form.setParent(nullptr);
}

// The user may shrink and move the window between points; the next point's
// results come in a window at its whole size and place again.
TEST_F(ResultFormTest, ARestartUndoesTheUsersShrinkingAndMoving) {
    TestClientArea main(900, 500);
    form.Form_Load();
    QWidget* frame = form.parentWidget();
    ASSERT_NE(frame, nullptr);
    const QRect whole = frame->geometry();
    // The window is shrunk by 30 by 50 pixels and moved to (40, 60). The assertions that follow
    // make sure the shrink really happened; otherwise the later equality would prove nothing.
    frame->setGeometry(40, 60, whole.width() - 30, whole.height() - 50);
    ASSERT_LT(frame->height(), whole.height()) << "the window could not be made smaller";
    ASSERT_LT(frame->width(), whole.width());
    form.Form_Load();
    EXPECT_EQ(frame->geometry(), whole);
    EXPECT_GE(form.ResField->width(), 280) << "the box at its width at the default font";
    EXPECT_GE(form.ResField->height(), 125) << "and at its height";
    form.setParent(nullptr);
}

// At its size at the default font (the 280 x 125 box with its 8-pixel edges)
// and at the smallest the window can be made, the box is as wide as its
// longest caption.
TEST_F(ResultFormTest, EveryLineFitsTheWindowAtItsDefaultAndSmallestSize) {
    // Every rated row is shown with an extra value, so each caption and each extra line is
    // present, together with the longest plain caption.
    for (int row = 3; row <= 18; ++row)
        form.ShowValue(row, 1, 1, 0.5f);
    form.DisplayResult("Leveling error (12 steps)", -0.004, "0.00", "dB");
    form.show();
    // 288 x 133 is the 280 x 125 box plus its 8-pixel edges, and 1 x 1 asks for less than the
    // window's minimum, so the window is clamped to its smallest size.
    for (const QSize size : {QSize(288, 133), QSize(1, 1)}) {
        form.resize(size);
        // Processing events lets the resize lay out the text again before the lines are counted
        // and measured.
        QCoreApplication::processEvents();
        SCOPED_TRACE(form.width());
        const QTextDocument& doc = *form.ResField->document();
        const int room = form.ResField->viewport()->width();
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString() << " wraps";
            EXPECT_LE(b.layout()->boundingRect().width(), room) << b.text().toStdString();
        }
    }
}

TEST_F(ResultFormTest, Screenshot) {
    form.Form_Load();
    form.ShowValue(3, 11.2f, 11.2f);
    form.ShowValue(11, -139.2f, -139.2f);
    form.ShowValue(12, 1.1f, 1.1f);
    form.ShowValue(8, -7.5f, -7.5f, -10);
    // Row 12 at 6 dBfs is the one red line; 11.2 dB on row 3 and -7.5 dBm on row 8 are among the
    // green lines.
    form.ShowValue(12, 6, 6);
    form.DisplayResult("DUT Gain", 31.256, "0.00", "dB");
    form.resize(288, 320);
    const QImage picture = Picture(&form, "result_form");
    EXPECT_TRUE(ShowsEveryControl(&form, picture));
    // Row 12 at 6 dBfs is the one red line; the green rows show as well.
    const QRect list = PlaceIn(&form, form.ResField);
    // A tolerance of 60 allows for anti-aliasing; more than 10 matching pixels inside the text box
    // counts as visibly coloured.
    EXPECT_GT(PixelsNear(picture, list, Qt::red, 60), 10);
    EXPECT_GT(PixelsNear(picture, list, QColor(0, 255, 0), 60), 10);
}

TEST_F(ResultFormTest, InstalledWindowsReceiveTheEngineOutput) {
    // Install routes ResultSink to these windows, and Restart resets the form to its colour table.
    // Row 11 at -90 asks its question, and declining it makes the sink return false.
    EngineWindows::Install();
    ResultSink::Get().Restart();
    EXPECT_EQ(form.ResultRTF(), RTFGen::kColorTable);
    big.reply = false;
    EXPECT_FALSE(ResultSink::Get().ShowValue(11, -90, -90));
    EXPECT_EQ(big.shown, (std::vector<std::string>{"Noise level is too high. Continue?"}));
    // Showing a step creates the Current window and colours the label of the running step with its
    // current-text colour.
    RunProgress::ShowState(StepMakingMeasurement);
    ASSERT_TRUE(Current::Exists());
    EXPECT_EQ(Current::Instance().State[2]->palette().color(QPalette::WindowText),
              QColor(Current::kCurrentText));
    EngineWindows::Uninstall();
    // After Uninstall the sink no longer reaches the form, so the same value asks nothing, returns
    // true and leaves the text unchanged.
    const std::string before = form.ResultRTF();
    EXPECT_TRUE(ResultSink::Get().ShowValue(11, -90, -90));
    EXPECT_EQ(form.ResultRTF(), before);
}

// The window closed by the user is gone; the next results open a new one and
// show there.
TEST_F(ResultFormTest, AfterTheUserClosesTheWindowTheNextResultsOpenANewOne) {
    TestClientArea main(900, 500);
    EngineWindows::Install();
    ResultSink::Get().Restart();
    QPointer<ResultForm> closed = &ResultForm::Instance();
    QWidget* frame = closed->parentWidget();
    ASSERT_NE(frame, nullptr);
    frame->close();
    // Closing the frame schedules deferred deletion; delivering the DeferredDelete events runs it
    // now, and a null QPointer proves the form was destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.isNull());
    EXPECT_FALSE(ResultForm::Exists());

    // Restart followed by DisplayResult creates a fresh visible form, in a single subwindow, and
    // the result is shown there.
    ResultSink::Get().Restart();
    ResultSink::Get().DisplayResult("DUT Gain", 31.256, "0.00", "dB");
    ASSERT_TRUE(ResultForm::Exists());
    ResultForm& next = ResultForm::Instance();
    EXPECT_TRUE(next.isVisible());
    EXPECT_EQ(main.area.subWindowList().size(), 1);
    EXPECT_NE(next.ResultRTF().find("31.26 dB"), std::string::npos) << next.ResultRTF();
    EngineWindows::Uninstall();
}
