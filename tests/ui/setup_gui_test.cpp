// The equipment setup window: controls to settings, the instrument lists the
// engine reads through EquipmentLists, and the test-signal file.

#include "Activity.h"
#include "IQFileReader.h"
#include "RunStart.h"
#include "SetupGUI.h"
#include "settings_window_fixture.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <functional>

namespace {

// Each test gets the window through SetupGUI::Instance(); TearDown deletes it when one still
// exists, before the base class tears down, so no window or its settings carries into the next
// test.
class EquipmentSetup : public SettingsWindowTest {
protected:
    void TearDown() override {
        if (SetupGUI::Exists()) delete &SetupGUI::Instance();
        SettingsWindowTest::TearDown();
    }
    // An "ibn" waveform file of `pairs` I/Q pairs; returns its path.
    std::string WaveFile(const char* name, std::int32_t pairs) {
        // Header fields are filled in before serialising, with HeaderLength equal to the header's
        // own size; the I/Q data follows at 8 bytes per pair and is left zero, so 1000 pairs give
        // Size + 8000 bytes.
        WaveFileHeader header;
        header.HeaderLength = WaveFileHeader::Size;
        header.PairCount = pairs;
        header.Oversampling = 4;
        header.ClockHz = 16e6;
        std::vector<std::uint8_t> bytes(WaveFileHeader::Size + 8u * static_cast<unsigned>(pairs));
        header.ToBytes(bytes.data());
        const std::string path = Folder() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // findText returns -1 when no item carries the text; ASSERT_GE then returns only from this
    // helper, so the calling test goes on with the list's selection unchanged.
    static void Choose(QComboBox* list, const char* text) {
        const int i = list->findText(text);
        ASSERT_GE(i, 0) << text;
        list->setCurrentIndex(i);
    }
};

} // namespace

// The cases run in order and some depend on the one before. NoiseInit "123.5" rounds to 124;
// "40000" is not taken, so 124 stays; "-32768" is taken. The continuous rate is typed in MHz, so
// "20,5" stores 20.5e6, and the unreadable "x" keeps that value. Both a comma and a point are read
// as the decimal separator.
TEST_F(EquipmentSetup, TextBoxesWriteTheirSettings) {
    SetupGUI& w = SetupGUI::Instance();
    EXPECT_EQ(w.windowTitle(), "Equipment Setup");
    EXPECT_EQ(w.property("Tag").toString(), "KEEP");
    // A pointer to a member lets one table reach each box; the lambda reads settings of different
    // types, such as the float TargetLevel, as a double for one comparison.
    const struct {
        QLineEdit* SetupGUI::*box;
        const char* text;
        std::function<double()> setting;
        double expected;
    } cases[] = {
        {&SetupGUI::GenFreq, "1234,5", [] { return General::GenFreqStart; }, 1234.5},
        {&SetupGUI::AnaFreq, "900", [] { return General::AnaFreqStart; }, 900},
        {&SetupGUI::TargetPower, "-7,5", [] { return General::TargetLevel; }, -7.5},
        {&SetupGUI::RefPowLim, "20", [] { return General::MaximumPeakGeneratorLevel; }, 20},
        {&SetupGUI::Delay, "0.25", [] { return General::ApplyAndMeasurement; }, 0.25},
        {&SetupGUI::BOXWClock, "32", [] { return General::NoiseClock; }, 32},
        {&SetupGUI::Bandwidth, "3,84", [] { return General::NoiseBandwidth; }, 3.84},
        {&SetupGUI::BOXWIQAmp, "0.5", [] { return General::NoiseQAmp; }, 0.5},
        {&SetupGUI::NoiseInit, "123.5", [] { return General::NoiseSeed; }, 124},
        {&SetupGUI::NoiseInit, "40000", [] { return General::NoiseSeed; }, 124},
        {&SetupGUI::NoiseInit, "-32768", [] { return General::NoiseSeed; }, -32768},
        {&SetupGUI::AnaSampFreqCont, "20,5", [] { return General::SamplingRate; }, 20.5e6},
        {&SetupGUI::AnaSampFreqCont, "x", [] { return General::SamplingRate; }, 20.5e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Type(w.*c.box, c.text);
        EXPECT_DOUBLE_EQ(c.setting(), c.expected);
    }
    // Too large for its setting: refused and logged, the setting kept (a
    // float cast of 1e39 would be undefined).
    FakeStatus status;
    // Replaces the status display for the rest of this test, so the refusal lines can be counted.
    Services::Scoped<Services::StatusDisplayService> useStatus{status};
    const struct {
        QLineEdit* SetupGUI::*box;
        const char* text;
        std::function<double()> setting;
    } refused[] = {
        {&SetupGUI::TargetPower, "1e39", [] { return General::TargetLevel; }},
        {&SetupGUI::TargetPower, "-1e400", [] { return General::TargetLevel; }},
        {&SetupGUI::RefPowLim, "4e38", [] { return General::MaximumPeakGeneratorLevel; }},
        {&SetupGUI::Delay, "1e39", [] { return General::ApplyAndMeasurement; }},
        {&SetupGUI::BOXWClock, "1e400", [] { return General::NoiseClock; }},
        {&SetupGUI::NoiseInit, "1e400", [] { return General::NoiseSeed; }},
    };
    // Each refused text must leave its setting exactly as it was, and must put exactly one status
    // line on the display that quotes the typed text.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const double before = c.setting();
        status.lines.clear();
        Type(w.*c.box, c.text);
        EXPECT_EQ(c.setting(), before);
        ASSERT_EQ(status.lines.size(), 1u);
        EXPECT_NE(status.lines[0].find(c.text), std::string::npos);
    }

    // the generator frequency is also the analyzer's; one amplitude for I and Q
    Type(w.GenFreq, "2000");
    // Typing "2000" into the generator box also fills the analyzer box and AnaFreqStart. NoiseIAmp
    // reads 0.5 because the earlier BOXWIQAmp entry of 0.5 set both amplitudes.
    EXPECT_EQ(w.AnaFreq->text(), "2000");
    EXPECT_EQ(General::AnaFreqStart, 2000);
    EXPECT_EQ(General::NoiseIAmp, 0.5);
}

// Items carry values, not their labels: "16k" stores 16384, "16M" stores 16777216, and Laenge
// "128" also stores its exponent 7 in NoiseLogLength. For IQFilter and RefSource the item stands
// for an index.
TEST_F(EquipmentSetup, ListsWriteTheValueTheirItemsCarry) {
    SetupGUI& w = SetupGUI::Instance();
    const struct {
        QComboBox* SetupGUI::*list;
        const char* text;
        std::function<double()> setting;
        double expected;
    } cases[] = {
        {&SetupGUI::AnaSampFreqDisc, "15.625 kHz", [] { return General::SamplingRate; }, 15625},
        {&SetupGUI::AnaSampFreqDisc, "32 MHz", [] { return General::SamplingRate; }, 32e6},
        {&SetupGUI::Laenge, "16k", [] { return General::NoiseLength; }, 16384},
        {&SetupGUI::Laenge, "128", [] { return General::NoiseLogLength; }, 7},
        {&SetupGUI::Laenge, "16M", [] { return General::NoiseLength; }, 16777216},
        {&SetupGUI::AnaMemDepth, "128", [] { return General::SamplingDepth; }, 128},
        {&SetupGUI::AnaMemDepth, "2M", [] { return General::SamplingDepth; }, 2097152},
        {&SetupGUI::HOBRBW, "300 kHz", [] { return General::RBW; }, 300000},
        {&SetupGUI::HOBRBW, "50 MHz", [] { return General::RBW; }, 50000000},
        {&SetupGUI::RFConvIQFilt, "7.5 MHz", [] { return General::IQFilter; }, 4},
        {&SetupGUI::RFConvIQFilt, "EXT", [] { return General::IQFilter; }, 7},
        // each label names the instrument the initialisation leaves on its own
        // reference: 1 the RF generator, 2 the modulation source
        {&SetupGUI::RefList, "RF Converter", [] { return General::RefSource; }, 1},
        {&SetupGUI::RefList, "Modulation Source", [] { return General::RefSource; }, 2},
        {&SetupGUI::RefList, "not coupled", [] { return General::RefSource; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Choose(w.*c.list, c.text);
        EXPECT_DOUBLE_EQ(c.setting(), c.expected);
    }
    // Each list runs in powers of two: Laenge from 128 (2^7) to 16M (2^24) is 18 items,
    // AnaMemDepth from 128 to 2M (2^21) is 15, and the rates from 15.625 kHz to 32 MHz (15625 *
    // 2^11) are 12.
    EXPECT_EQ(w.Laenge->count(), 18);
    EXPECT_EQ(w.AnaMemDepth->count(), 15);
    EXPECT_EQ(w.AnaSampFreqDisc->count(), 12);
    // UpdateAnalyzer has to run after the type changes before the discrete list can be read.
    General::AnalyzerType = 1; // a family with the discrete list
    w.UpdateAnalyzer();
    Choose(w.AnaSampFreqDisc, "2 MHz");
    EXPECT_DOUBLE_EQ(w.SamplingRateMHz(), 2);
    // With no item selected, the rate reads as 0 MHz.
    w.AnaSampFreqDisc->setCurrentIndex(-1);
    EXPECT_DOUBLE_EQ(w.SamplingRateMHz(), 0);
}

// Update finds each entry by its value. For example, 16e6 is index 10, one below 32 MHz at 11;
// 16384 = 2^14 is index 14 - 7 = 7 in lists that start at 2^7. Values that are not in a list give
// -1, and the settings must not be changed.
TEST_F(EquipmentSetup, UpdateShowsEveryListEntryForItsSetting) {
    SetupGUI& w = SetupGUI::Instance();
    const struct {
        double rate;
        std::int32_t depth, length;
        int rateIndex, depthIndex, lengthIndex;
    } cases[] = {
        {15625, 128, 128, 0, 0, 0},
        {32e6, 2097152, 16777216, 11, 14, 17},
        {16e6, 16384, 16384, 10, 7, 7},
        // values no list holds select nothing, and nothing overwrites them
        {20e6, 0, 1000, -1, -1, -1},
        {-1, -5, 0, -1, -1, -1},
    };
    General::AnalyzerType = 1; // discrete rates
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        General::SamplingRate = c.rate;
        General::SamplingDepth = c.depth;
        General::NoiseLength = c.length;
        // Clears the depth selection so that the index checked below is the one Update chose, not
        // the one left by the case before.
        w.AnaMemDepth->setCurrentIndex(-1);
        w.Update();
        EXPECT_EQ(w.AnaSampFreqDisc->currentIndex(), c.rateIndex);
        EXPECT_EQ(w.AnaMemDepth->currentIndex(), c.depthIndex);
        EXPECT_EQ(w.Laenge->currentIndex(), c.lengthIndex);
        EXPECT_DOUBLE_EQ(General::SamplingRate, c.rate);
        EXPECT_EQ(General::NoiseLength, c.length);
        if (c.depth > 0) {
            EXPECT_EQ(General::SamplingDepth, c.depth);
        }
    }
}

// The out-of-range values are stored before Instance() builds the window, so they are what the
// window sees when it is built.
TEST_F(EquipmentSetup, StoredIndexesOutsideTheListsSelectNothing) {
    General::IQFilter = 8;
    General::RefSource = -1;
    General::RBW = 123;
    General::AnalyzerType = 7;
    General::SignalType = 9;
    SetupGUI& w = SetupGUI::Instance();
    EXPECT_EQ(w.RFConvIQFilt->currentIndex(), -1);
    EXPECT_EQ(w.RefList->currentIndex(), -1);
    EXPECT_EQ(w.HOBRBW->currentIndex(), -1);
    for (QRadioButton* b : w.MeasSig)
        EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(General::IQFilter, 8);
    EXPECT_EQ(General::SignalType, 9);
    // An integer outside the buttons (4, or -1) changes no signal type and asks no file question;
    // type 2 asks for a file, as the waveform test shows.
    const std::size_t asked = files_.asked.size();
    w.MeasSig_Click(4); // the remote command's integer
    w.MeasSig_Click(-1);
    EXPECT_EQ(General::SignalType, 9);
    EXPECT_EQ(files_.asked.size(), asked);
    // A known type shown, then an unknown one: the shown choice goes.
    General::SignalType = 1;
    w.Update();
    EXPECT_TRUE(w.MeasSig[1]->isChecked());
    General::SignalType = 9;
    w.Update();
    for (QRadioButton* b : w.MeasSig)
        EXPECT_FALSE(b->isChecked());
}

TEST_F(EquipmentSetup, UpdateMirrorsTheSettingsAndCopiesTheGeneratorFrequency) {
    General::GenFreqStart = 1500;
    General::AnaFreqStart = 1400;
    General::NoiseIAmp = 0.7;
    General::NoiseQAmp = 0.3;
    General::TargetLevel = -12.5f;
    General::NoiseSeed = 17;
    General::IQFilter = 2;
    General::RBW = 20000000;
    SetupGUI& w = SetupGUI::Instance();
    EXPECT_EQ(w.GenFreq->text(), "1500");
    EXPECT_EQ(w.AnaFreq->text(), "1500");
    EXPECT_EQ(General::AnaFreqStart, 1500);
    EXPECT_EQ(General::NoiseQAmp, 0.7);
    EXPECT_EQ(w.TargetPower->text(), "-12.5");
    EXPECT_EQ(w.NoiseInit->text(), "17");
    EXPECT_EQ(w.RFConvIQFilt->currentText(), "2.5 MHz");
    EXPECT_EQ(w.HOBRBW->currentText(), "20 MHz");
    EXPECT_EQ(w.RefList->currentText(), "RF Converter"); // the default 1
    EXPECT_EQ(w.SigParam->text(), "Noise BW:");
    EXPECT_TRUE(w.MeasSig[0]->isChecked());
    EXPECT_FALSE(w.LoadFileButton->isEnabled());
    EXPECT_EQ(w.BlockLabel[3]->text(), "IQ Downconversion &\r\nBaseband Analysis");
}

TEST_F(EquipmentSetup, InstrumentListsNameTypesAndResources) {
    SetupGUI& w = SetupGUI::Instance();
    ASSERT_EQ(EquipmentLists::Get(), &w);
    using Role = EquipmentLists::Role;
    const struct {
        Role role;
        const char* label;
        std::int32_t* type;
        std::int32_t expected;
    } cases[] = {
        {Role::ModSource, "BOXW", &General::ModulatorType, 0},
        {Role::ModSource, "VRTA-R4Q", &General::ModulatorType, 1},
        {Role::ModSource, "KLD-R2N", &General::ModulatorType, 2},
        {Role::ModSource, "KLD", &General::ModulatorType, 2}, // unknown: left
        {Role::RFGen, "EXTERNAL", &General::RFConverterType, 0},
        {Role::RFGen, "VRTA", &General::RFConverterType, 1},
        {Role::RFGen, "KLD-R2M", &General::RFConverterType, 1},
        {Role::Analyzer, "HOC 26", &General::AnalyzerType, 2},
        {Role::Analyzer, "DANE", &General::AnalyzerType, 0},
        {Role::Analyzer, "HOD", &General::AnalyzerType, 3},
        {Role::Analyzer, "XY", &General::AnalyzerType, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string resource = "TCPIP::10.0.0." + std::to_string(++n) + "::INSTR";
        w.Add(c.role, c.label, resource);
        w.SelectLast(c.role);
        EXPECT_EQ(*c.type, c.expected);
        EXPECT_EQ(w.SelectedResource(c.role), resource);
    }
    // Four of the cases above add analyzers.
    EXPECT_EQ(w.Count(Role::Analyzer), 4);
    // Row 0 is the first analyzer added, "HOC 26", so the type goes back to 2 and the address list
    // follows to the same row.
    w.AnalyzerList->setCurrentRow(0);
    EXPECT_EQ(General::AnalyzerType, 2);
    EXPECT_EQ(w.AnalyzerAdr->currentRow(), 0);
    // Row 1 of the modulation source addresses belongs to "VRTA-R4Q", so ModulatorType becomes 1.
    w.BBGenAdr->setCurrentRow(1); // an address chooses its instrument
    EXPECT_EQ(General::ModulatorType, 1);
    w.SetEnabled(Role::RFGen, false);
    EXPECT_FALSE(w.RFGenAdr->isEnabled());
    w.Clear(Role::ModSource);
    EXPECT_EQ(w.Count(Role::ModSource), 0);
    EXPECT_EQ(w.SelectedResource(Role::ModSource), "");
    // Deleting the window unregisters it, so Get returns null and TearDown finds nothing left to
    // delete.
    delete &w;
    EXPECT_EQ(EquipmentLists::Get(), nullptr);
}

// The run starts with the rate the operator sees: typed for DANE and HOD,
// chosen from the list for HOB and HOC; read, as the start reads it, while
// the window is greyed for the start's checks.
TEST_F(EquipmentSetup, TheRateOfTheVisibleControlIsTheRunsRate) {
    // The discrete list is set to 16 MHz first. HOB and HOC read that list and ignore the typed
    // "20"; HOD and DANE read the typed text, and an unreadable text gives 0.
    SetupGUI& w = SetupGUI::Instance();
    General::AnalyzerType = 1;
    w.Update();
    Choose(w.AnaSampFreqDisc, "16 MHz");
    const struct {
        const char* label;
        const char* typed;
        double rateMHz;
    } cases[] = {{"HOD", "32", 32},
                 {"DANE", "10,5", 10.5},
                 {"HOB", "20", 16},
                 {"HOC", "20", 16},
                 {"HOD", "abc", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w.Add(EquipmentLists::Role::Analyzer, c.label, "GPIB0::20::INSTR");
        w.SelectLast(EquipmentLists::Role::Analyzer);
        Type(w.AnaSampFreqCont, c.typed);
        EXPECT_DOUBLE_EQ(w.SamplingRateMHz(), c.rateMHz);
        // The Scope marks the start's checks as under way, as the start does while it reads the
        // rate; the value must be the same then.
        const Activity::Scope checking(Activity::Kind::CheckingStart);
        EXPECT_DOUBLE_EQ(w.SamplingRateMHz(), c.rateMHz) << "greyed";
    }
}

// A HOD's rate after a restart that finds a HOB: its list cannot show the
// rate, and the start says so, until a rate is chosen or typed.
TEST_F(EquipmentSetup, AStoredRateTheFoundAnalyzerDoesNotOfferIsNamedAtStart) {
    // The refusal for a HOB is the plain zero-rate text followed by a line that names the stored
    // 20 MHz, which its list cannot show.
    const std::string zero = "Sampling rate is zero! Please select correct value";
    const std::string unoffered =
        zero + "\r\n(the stored rate 20 MHz is not offered by the HOB analyzer)";
    General::AnalyzerType = 3;
    General::SamplingRate = 20e6;
    SetupGUI& w = SetupGUI::Instance();
    // Returns the first of the start's refusals, or an empty string when there is none.
    auto first = [&w] {
        // As the start checks: with the window greyed.
        const Activity::Scope checking(Activity::Kind::CheckingStart);
        const std::vector<std::string> refusals = RunStart::Refusals(w.SamplingRateMHz());
        return refusals.empty() ? std::string() : refusals[0];
    };
    w.Add(EquipmentLists::Role::Analyzer, "HOB", "GPIB0::20::INSTR");
    w.SelectLast(EquipmentLists::Role::Analyzer);
    EXPECT_EQ(first(), unoffered);
    EXPECT_EQ(first(), unoffered) << "a refused start forgets nothing";
    // Choosing a rate removes the zero refusal. Clearing the choice afterwards gives only the
    // plain message, because the chosen rate has replaced the stored one.
    Choose(w.AnaSampFreqDisc, "16 MHz");
    EXPECT_NE(first(), zero);
    w.AnaSampFreqDisc->setCurrentIndex(-1);
    EXPECT_EQ(first(), zero) << "the rate chosen since replaced the stored one";

    // Storing 20 MHz again and calling Update brings back the longer message. A "0" typed for a
    // HOD then replaces it, and switching to a HOC afterwards still gives only the plain zero
    // message.
    General::SamplingRate = 20e6;
    w.Update(); // the stored rate shown again
    EXPECT_EQ(first(), unoffered);
    w.Add(EquipmentLists::Role::Analyzer, "HOD", "GPIB0::21::INSTR");
    w.SelectLast(EquipmentLists::Role::Analyzer);
    Type(w.AnaSampFreqCont, "0");
    w.Add(EquipmentLists::Role::Analyzer, "HOC", "GPIB0::22::INSTR");
    w.SelectLast(EquipmentLists::Role::Analyzer);
    EXPECT_EQ(first(), zero) << "the rate typed since replaced the stored one";
}

// Per family: DANE and HOD show and enable the typed rate, HOB and HOC the rate list; the RBW list
// is shown for every family except DANE.
TEST_F(EquipmentSetup, AnalyzerFamilyChoosesTheRateControl) {
    SetupGUI& w = SetupGUI::Instance();
    const struct {
        const char* label;
        bool continuous, rbw;
    } cases[] = {
        {"HOB", false, true}, {"DANE", true, false}, {"HOC", false, true}, {"HOD", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w.Add(EquipmentLists::Role::Analyzer, c.label, "GPIB0::20::INSTR");
        w.SelectLast(EquipmentLists::Role::Analyzer);
        EXPECT_EQ(!w.AnaSampFreqCont->isHidden(), c.continuous);
        EXPECT_EQ(w.AnaSampFreqCont->isEnabled(), c.continuous);
        EXPECT_EQ(!w.AnaSampFreqDisc->isHidden(), !c.continuous);
        EXPECT_EQ(w.AnaSampFreqDisc->isEnabled(), !c.continuous);
        EXPECT_EQ(!w.HOBRBW->isHidden(), c.rbw);
    }
}

// The path and the file box are cleared first, so the first click finds no file and has to ask for
// one.
TEST_F(EquipmentSetup, WaveformFileIsAskedForAndItsHeaderRead) {
    SetupGUI& w = SetupGUI::Instance();
    const std::string wave = WaveFile("tone.ibn", 1000);
    General::PlenwavePath = "";
    w.FileName->clear();

    // cancelled: nothing changes
    w.MeasSig[2]->click();
    // files_ has no answer yet, so the question is cancelled. The recorded question is the mode,
    // title, an empty default and the filter, joined by '|'.
    ASSERT_EQ(files_.asked.size(), 1u);
    EXPECT_EQ(files_.asked[0], "open|Path for Plenwave-File||IQ-File (*.ibn);;all files (*.*)");
    // The signal type is still set to 2 and the Load button is enabled, even though no file was
    // chosen.
    EXPECT_EQ(General::SignalType, 2);
    EXPECT_EQ(General::PlenwavePath, "");
    EXPECT_EQ(w.SigParam->text(), "Tone Spacing:");
    EXPECT_TRUE(w.LoadFileButton->isEnabled());

    files_.answers = {wave};
    w.LoadFileButton->click();
    EXPECT_EQ(General::PlenwavePath, wave);
    EXPECT_EQ(w.FileName->text().toStdString(), wave);
    // The header's PairCount becomes NoiseLength.
    EXPECT_EQ(General::NoiseLength, 1000);
    EXPECT_EQ(General::WaveHeader.PairCount, 1000);
    w.FileInfo->click();
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0], "PLENWAVE file info|" + w.FileInfoText());
    EXPECT_NE(w.FileInfoText().find("1000"), std::string::npos);

    // a later cancel keeps the file; Update keeps the file's length
    w.LoadFileButton->click();
    EXPECT_EQ(General::PlenwavePath, wave);
    w.Update();
    EXPECT_EQ(General::NoiseLength, 1000);
    // Three questions have been asked: the radio click, the load and the cancelled load. Update
    // asks nothing because the stored file exists.
    EXPECT_EQ(files_.asked.size(), 3u); // the file exists: no question

    // a file that cannot be read leaves the length and the header alone
    const std::string broken = Folder() + "/broken.ibn";
    // Five bytes are fewer than a header, so the read fails.
    std::ofstream(broken) << "short";
    files_.answers = {broken};
    w.LoadFileButton->click();
    // The path is still stored even though the read failed.
    EXPECT_EQ(General::PlenwavePath, broken);
    EXPECT_EQ(General::NoiseLength, 1000);
    EXPECT_EQ(General::WaveHeader.PairCount, 1000);
    EXPECT_NE(w.FileInfoText().find("could not be read"), std::string::npos);

    // Called as the remote command would call it, it checks the matching button and disables the
    // file name box.
    w.MeasSig_Click(1); // the remote command shows its choice
    EXPECT_TRUE(w.MeasSig[1]->isChecked());
    EXPECT_FALSE(w.FileName->isEnabled());
}

TEST_F(EquipmentSetup, CloseBoxOnlyHidesAndTheAdvancedFrameToggles) {
    // Show builds the window and shows it; Instance() then returns that same window.
    SetupGUI::Show();
    SetupGUI& w = SetupGUI::Instance();
    EXPECT_TRUE(w.BOXWAdvFrame->isHidden());
    w.BOXWAdvanced->click();
    EXPECT_FALSE(w.BOXWAdvFrame->isHidden());
    const QImage picture = Screenshot(&w, "equipment_setup");
    EXPECT_TRUE(ShowsEveryControl(&w, picture));
    // An arrow drawn between each two neighbouring blocks.
    std::array<bool, 4> arrowBefore{};
    // Counts a label as an arrow only when it lies between the right edge of block b-1 and the
    // left edge of block b, and has more than 10 pixels within distance 100 of black. No block
    // comes before block 0, so that slot stays false.
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text() != QString::fromUtf8("\u2192") || !label->isVisibleTo(&w)) continue;
        const QRect place = PlaceIn(&w, label);
        for (std::size_t b = 1; b < 4; ++b)
            if (place.left() >= PlaceIn(&w, w.BlockLabel[b - 1]).right() &&
                place.right() <= PlaceIn(&w, w.BlockLabel[b]).left() &&
                PixelsNear(picture, place, Qt::black, 100) > 10)
                arrowBefore[b] = true;
    }
    EXPECT_EQ(arrowBefore, (std::array<bool, 4>{false, true, true, true}));
    w.BOXWAdvanced->click();
    EXPECT_TRUE(w.BOXWAdvFrame->isHidden());
    // Settle lets the close events run. The window must still exist, be hidden and remain the
    // engine's lists, and Show must bring back the same object.
    w.close();
    Settle();
    ASSERT_TRUE(SetupGUI::Exists());
    EXPECT_TRUE(w.isHidden());
    EXPECT_EQ(EquipmentLists::Get(), &w);
    SetupGUI::Show();
    EXPECT_FALSE(w.isHidden());
}
