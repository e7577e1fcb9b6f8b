// The ACP setup dialog: channel layout, window, detector and group size.

#include "../support/windows/client_area.h"
#include "ACPSetup.h"
#include "RunStart.h"
#include "settings_window_fixture.h"

#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QPushButton>

namespace {

// Reads the colour the frame's palette assigns to its Window role, in the same form as qRgb(...).
// This checks the palette setting, not the painted pixels; the screenshot checks in the first test
// cover those.
QRgb Fill(const QFrame* r) {
    return r->palette().color(QPalette::Window).rgb();
}

// Each test opens the dialog through ACPSetup::Open and keeps it in w. TearDown deletes whatever
// is still open, so the next test opens a fresh dialog.
class ACPDialog : public SettingsWindowTest {
protected:
    void TearDown() override {
        // w is a QPointer, so it is already null if OK or a close destroyed the dialog, and
        // deleting null does nothing. The dialog goes before the base class's TearDown runs.
        delete w;
        SettingsWindowTest::TearDown();
    }
    void Open() { w = ACPSetup::Open(); }
    // The guarded pointer clears itself when the dialog is destroyed. This is what lets tests
    // assert w.isNull() after OK or a frame close.
    QPointer<ACPSetup> w;
};

} // namespace

TEST_F(ACPDialog, DefaultsShowEveryPairInUse) {
    Open();
    EXPECT_EQ(w->windowTitle(), "ACP setup");
    EXPECT_EQ(w->Channels->currentText(), "3");
    EXPECT_EQ(w->AnaWindow->currentText(), "Hamming");
    EXPECT_EQ(w->Detector->currentText(), "Rms");
    EXPECT_EQ(w->Parameter->text(), "8");
    EXPECT_EQ(w->MainChanText->text(), "1");
    // The third lower spacing starts at 3.3, three times the 1.1 that the first lower spacing
    // keeps in a later test.
    EXPECT_EQ(w->LowSpaceText[2]->text(), "3.3");
    // Pairs in use: red, yellow, green; the main channel light grey.
    const std::array<QRgb, 3> inUse = {qRgb(255, 0, 0), qRgb(255, 255, 0), qRgb(0, 255, 0)};
    const QRgb mainChannel = qRgb(192, 192, 192);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Fill(w->LC[k]), inUse[k]);
        EXPECT_EQ(Fill(w->RC[k]), inUse[k]);
        EXPECT_TRUE(w->UpSpaceText[k]->isEnabled());
    }
    EXPECT_EQ(Fill(w->Shape), mainChannel);
    // ToRgb reads its argument with red in the low byte. So 0x0000FF, with only the low byte set,
    // gives pure red.
    EXPECT_EQ(ACPSetup::ToRgb(0x0000FF), qRgb(255, 0, 0)); // &HBBGGRR
    const QImage picture = Screenshot(w, "acp_setup");
    EXPECT_TRUE(ShowsEveryControl(w, picture));
    // The channel sketch: the seven channels side by side from the outer
    // lower one to the outer upper one, each in its colour, with the spectrum
    // line drawn across each of them.
    const std::array<const QFrame*, 7> channels = {w->LC[2], w->LC[1], w->LC[0], w->Shape,
                                                   w->RC[0], w->RC[1], w->RC[2]};
    // The colours mirror the frame order: each pair's shade appears on both sides of the grey main
    // channel.
    const std::array<QRgb, 7> colours = {inUse[2], inUse[1], inUse[0], mainChannel,
                                         inUse[0], inUse[1], inUse[2]};
    for (std::size_t c = 0; c < channels.size(); ++c) {
        SCOPED_TRACE(c);
        // An ASSERT here returns from the whole test, so the geometry checks below never run on a
        // hidden frame.
        ASSERT_TRUE(channels[c]->isVisibleTo(w));
        const QRect place = PlaceIn(w, channels[c]);
        EXPECT_GT(place.width(), 20);
        if (c > 0) {
            // QRect::right() is left + width - 1. Equality with right() + 1 means each frame
            // starts on the very next pixel: no gap and no overlap.
            EXPECT_EQ(place.left(), PlaceIn(w, channels[c - 1]).right() + 1);
        }
        // More than half the frame's pixels must be within 8 of its colour. This holds even though
        // the spectrum line crosses the frame.
        EXPECT_GT(PixelsNear(picture, place, colours[c], 8), place.width() * place.height() / 2);
        // This is the inner half of the width with 3 pixels trimmed top and bottom, keeping the
        // frame's edges out. For a 40 by 30 frame it starts 10 pixels in and is 20 by 24.
        const QRect middle(place.left() + place.width() / 4, place.top() + 3, place.width() / 2,
                           place.height() - 6);
        // Requiring at least one near-black pixel per column of the middle region means the line
        // crosses it. The tolerance of 80 lets an antialiased line count.
        EXPECT_GE(PixelsNear(picture, middle, Qt::black, 80), middle.width()) << "spectrum line";
    }
}

TEST_F(ACPDialog, ListsWriteTheirCodesAndOneChannelGreysTheOthers) {
    Open();
    // Choosing a list entry by its text stores its code in General, with no OK needed.
    w->AnaWindow->setCurrentIndex(w->AnaWindow->findText("Kaiser-Bessel"));
    EXPECT_EQ(General::Window, WindowKaiserBessel);
    w->Detector->setCurrentIndex(w->Detector->findText("Min"));
    EXPECT_EQ(General::Detector, DetectorMin);

    // The box gets its text while its pair is still in use. The checks below then show that
    // greying keeps both the text and the field.
    Type(w->UpChanText[2], "7");
    // With one channel pair, only pair 0 stays in use; pairs 1 and 2 take their light not-in-use
    // shades.
    w->Channels->setCurrentIndex(w->Channels->findText("1"));
    EXPECT_EQ(General::ACP.Channels, 1);
    EXPECT_EQ(Fill(w->LC[0]), ACPSetup::ToRgb(0x0000FF));
    // 0xC0FFFF read through ToRgb is the light yellow that the stored-codes test expects for a
    // pair not in use.
    EXPECT_EQ(Fill(w->RC[1]), ACPSetup::ToRgb(0xC0FFFF));
    EXPECT_EQ(Fill(w->LC[2]), ACPSetup::ToRgb(0xC0FFC0));
    EXPECT_TRUE(w->LowChanText[0]->isEnabled());
    EXPECT_FALSE(w->UpChanText[2]->isEnabled());
    EXPECT_EQ(w->UpChanText[2]->text(), "7");
    EXPECT_EQ(General::ACP.UpperBW[2], 7);
}

TEST_F(ACPDialog, TextBoxesWriteTheirFields) {
    Open();
    ACPSettings& acp = General::ACP;
    struct Case {
        const char* text;
        double expected;
    };
    // An emptied box, or one whose text is no number, keeps the field; the
    // start then refuses with a message naming the box, until it holds a
    // number again.
    const Case cases[] = {{"3,84", 3.84}, {"  ", 3.84}, {"12.5", 12.5}, {"abc", 12.5}};
    // field is a const reference into General::ACP, so each check reads the value live, after the
    // keystrokes.
    auto run = [&](QLineEdit* box, const double& field, const std::string& caption) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            Type(box, c.text);
            EXPECT_DOUBLE_EQ(field, c.expected);
        }
        // After the loop the box still holds "abc". The start names exactly that one box, with its
        // caption and text.
        EXPECT_EQ(RunStart::Refusals(16),
                  std::vector<std::string>{
                      caption + ": \"abc\" is not a valid number! Please enter correct value"});
        // A number is put back so that the next box's run sees only its own refusal.
        Type(box, "12.5");
    };
    run(w->MainChanText, acp.MainBW, "Main Chan channel bandwidth [MHz]");
    const char* const low[] = {"ACP Low", "ALT1 Low", "ALT2 Low"};
    const char* const up[] = {"ACP Up", "ALT1 Up", "ALT2 Up"};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        run(w->LowChanText[k], acp.LowerBW[k], std::string(low[k]) + " channel bandwidth [MHz]");
        run(w->UpChanText[k], acp.UpperBW[k], std::string(up[k]) + " channel bandwidth [MHz]");
        run(w->LowSpaceText[k], acp.LowerSpace[k], std::string(low[k]) + " channel spacing [MHz]");
        run(w->UpSpaceText[k], acp.UpperSpace[k], std::string(up[k]) + " channel spacing [MHz]");
    }
}

// The dialog's boxes go with it, and the start no longer sees them: closed
// by OK or by its frame's close box, the dialog names each box whose text
// gave no number, as the start would, and the setting keeps the last number
// the box held.
TEST_F(ACPDialog, ClosingNamesEveryBoxWhoseTextGaveNoNumber) {
    // The dialog opens inside this client area, so it gets a frame of its own, distinct from the
    // dialog; the assertion below relies on that.
    TestClientArea main(1200, 800);
    auto refusal = [](const std::string& caption, const std::string& text) {
        return caption + ": \"" + text + "\" is not a valid number! Please enter correct value";
    };
    using Box = QLineEdit* (*)(ACPSetup&);
    // kept is what the reopened box shows: the last number the box held. For example, "0" typed
    // into Parameter is refused and the box shows "8" again.
    const struct {
        Box box;
        const char* caption;
        const char* text;
        const char* kept;
        bool byOK;
    } cases[] = {
        {[](ACPSetup& d) { return d.MainChanText; }, "Main Chan channel bandwidth [MHz]", "abc",
         "1", true},
        {[](ACPSetup& d) { return d.UpChanText[1]; }, "ALT1 Up channel bandwidth [MHz]", " ", "1",
         false},
        {[](ACPSetup& d) { return d.LowSpaceText[2]; }, "ALT2 Low channel spacing [MHz]", "1,2,3",
         "3.3", true},
        {[](ACPSetup& d) { return d.UpSpaceText[0]; }, "ACP Up channel spacing [MHz]", "x1", "1.1",
         false},
        {[](ACPSetup& d) { return d.Parameter; }, "detector points", "0", "8", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // A fresh dialog is opened per case, because both ways of closing destroy it.
        Open();
        const QPointer<QWidget> frame = MainFormAccess::FrameOf(w);
        ASSERT_NE(frame.data(), w.data()) << "not in the client area";
        // Both lists are cleared, so only this close's warning and icon are compared.
        messages_.shown.clear();
        messages_.icons.clear();
        Type(c.box(*w), c.text);
        // The cases alternate between OK and the frame's close box, covering both ways the dialog
        // goes.
        if (c.byOK)
            w->OK->click();
        else
            frame->close();
        Settle();
        EXPECT_TRUE(w.isNull());
        EXPECT_TRUE(frame.isNull());
        // Each shown message is the title and the text joined by "|".
        EXPECT_EQ(messages_.shown,
                  std::vector<std::string>{"ACP setup|" + refusal(c.caption, c.text)});
        EXPECT_EQ(messages_.icons, std::vector<Services::MsgIcon>{Services::MsgIcon::Warning});
        // Reopening reads the settings, showing which value survived the refused text.
        Open();
        EXPECT_EQ(c.box(*w)->text().toStdString(), c.kept);
        // The dialog is deleted before the next case's Open replaces the pointer.
        delete w;
    }

    // One message names them all; a box of a pair not in use, which the
    // start does not read, is not named.
    Open();
    messages_.shown.clear();
    Type(w->UpSpaceText[2], "abc");
    // This greys pair 2 after "abc" was typed into it, so its box is left out of the message
    // below.
    w->Channels->setCurrentIndex(w->Channels->findText("1"));
    Type(w->MainChanText, "abc");
    Type(w->Parameter, "x");
    w->OK->click();
    Settle();
    EXPECT_TRUE(w.isNull());
    // A single message holds the detector points refusal first and the main channel second, joined
    // by "\r\n".
    EXPECT_EQ(messages_.shown,
              std::vector<std::string>{"ACP setup|" + refusal("detector points", "x") + "\r\n" +
                                       refusal("Main Chan channel bandwidth [MHz]", "abc")});

    // Numbers close it without a word.
    Open();
    messages_.shown.clear();
    // A comma decimal counts as a number here, so no message is shown.
    Type(w->MainChanText, "3,84");
    w->OK->click();
    Settle();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ACPDialog, GroupSizeIsRoundedHalfToEvenAndNeverBelowOne) {
    Open();
    // The cases run in order in one box; an unreadable or refused text leaves the previous value.
    // Halves go to the even neighbour: 2.5 gives 2 and 5.5 gives 6. "5,7" reads as 5.7 and gives
    // 6. "0", "-3", blanks, "1e20" and "x" keep 6, and " 16" with a leading blank gives 16.
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {{" 16", 16}, {"2.5", 2}, {"5.5", 6},  {"5,7", 6}, {"0", 6},  {"-3", 6},
                 {"   ", 6},  {"", 6},    {"1e20", 6}, {"x", 6},   {"12", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Type(w->Parameter, c.text);
        EXPECT_EQ(General::DetectorParameter, c.expected);
    }
}

TEST_F(ACPDialog, CopyButtonsFillBandwidthsAndAlternateSpacings) {
    Open();
    Type(w->MainChanText, "3,84");
    // The main box's text is copied as it stands, comma and all, and each field takes the value,
    // 3.84.
    w->AllMainBW->click();
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(w->LowChanText[k]->text(), "3,84");
        EXPECT_EQ(w->UpChanText[k]->text(), "3,84");
        EXPECT_DOUBLE_EQ(General::ACP.LowerBW[k], 3.84);
        EXPECT_DOUBLE_EQ(General::ACP.UpperBW[k], 3.84);
    }
    Type(w->LowSpaceText[0], "10");
    Type(w->UpSpaceText[0], "12.5");
    // EqualSpace sets the k-th spacing to k+1 times the first. So 10 gives 20 and 30, and 12.5
    // gives 25 and 37.5.
    w->EqualSpace->click();
    EXPECT_EQ(w->LowSpaceText[1]->text(), "20");
    EXPECT_EQ(w->LowSpaceText[2]->text(), "30");
    EXPECT_EQ(w->UpSpaceText[1]->text(), "25");
    EXPECT_EQ(w->UpSpaceText[2]->text(), "37.5");
    EXPECT_DOUBLE_EQ(General::ACP.UpperSpace[2], 37.5);
    // The texts are formatted short: three times 1.1 shows as "3.3".
    Type(w->LowSpaceText[0], "1.1");
    w->EqualSpace->click();
    EXPECT_EQ(w->LowSpaceText[1]->text(), "2.2");
    EXPECT_EQ(w->LowSpaceText[2]->text(), "3.3");
}

TEST_F(ACPDialog, StoredCodesOutsideTheListsSelectNothing) {
    // These are stored codes matching no list item. A channel count of 0, 5 or -2 leaves the list
    // unselected.
    const struct {
        std::int16_t channels;
        std::int32_t window, detector;
    } cases[] = {{0, 3, 4}, {5, 9, -1}, {-2, -1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        General::ACP.Channels = c.channels;
        General::Window = c.window;
        General::Detector = c.detector;
        Open();
        EXPECT_EQ(w->Channels->currentIndex(), -1);
        // Opening with no selection must not write the settings back.
        EXPECT_EQ(General::ACP.Channels, c.channels); // nothing chosen, nothing stored
        // A count of zero or below puts no pair in use, so every lower pair shows its light shade
        // and its disabled box.
        if (c.channels <= 0) {
            const std::array<QRgb, 3> notInUse = {qRgb(255, 192, 192), qRgb(255, 255, 192),
                                                  qRgb(192, 255, 192)};
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(Fill(w->LC[k]), notInUse[k]);
                EXPECT_FALSE(w->LowChanText[k]->isEnabled());
            }
        }
        // Only codes outside 0 to 6 are expected to select no window entry; code 3 is checked for
        // nothing here.
        if (c.window > 6 || c.window < 0) {
            EXPECT_EQ(w->AnaWindow->currentIndex(), -1);
        }
        if (c.detector > 4 || c.detector < 0) {
            EXPECT_EQ(w->Detector->currentIndex(), -1);
        }
        // The dialog is deleted so the next case opens one that reads its changed codes.
        delete w;
    }
}

TEST_F(ACPDialog, OKLetsTheDialogGoAndTheNextOpeningStartsFromTheSettings) {
    Open();
    Type(w->MainChanText, "5");
    w->OK->click();
    Settle();
    // OK destroys the dialog, which clears the guarded pointer.
    EXPECT_TRUE(w.isNull());
    Open();
    // The reopened dialog takes its texts from the settings, not from the closed one.
    EXPECT_EQ(w->MainChanText->text(), "5");
}
