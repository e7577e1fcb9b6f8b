// The run driver: sweep points, test-signal uploads, measurement,
// verification and the remaining-time estimate.

#include "RunDriver.h"

#include "ACP.h"
#include "CrossMix.h"
#include "DSP.h"
#include "General.h"
#include "IEC.h"
#include "IECMacros.h"
#include "Leveling.h"
#include "MathClass.h"
#include "NumberText.h"
#include "RunProgress.h"
#include "Services.h"
#include "StringOp.h"
#include "TestSigGen.h"
#include "Verification.h"
#include "WVClass.h"
#include "WaveformTransfer.h"

#include <QCoreApplication>
#include <array>
#include <chrono>
#include <memory>

namespace CrossMix {
namespace {

// Unlike PointCapture's Abort, this does not switch the RF off. The aborted ending does that.
void Fail(const std::string& why) {
    General::MeasureRunAbort = true;
    General::RunErrorText = why;
    AddStatus(why);
}

// Lets a pending Stop click through, then reads the abort flag.
bool Aborted() {
    // Pending events are processed first, so a queued Stop click sets the flag before it is read.
    QCoreApplication::processEvents();
    return General::MeasureRunAbort;
}

void Send(const std::shared_ptr<VIF>& vif, const std::string& command) {
    // A missing session sends nothing and reports nothing.
    if (vif) vif->WriteString(command, 0);
}

void SetUpPoint(const SweepPoint& p) {
    using namespace General;
    // The point's values go into the globals before the frequencies are sent. For example, GenFreq
    // 1000 with FrequencyTranslation 70 sets the generator to 1070 MHz.
    CurGenFreq = p.GenFreq;
    CurAnaFreq = p.AnaFreq;
    GenRMSLevel = p.GenLevel;
    CurAnaLevel = p.AnaLevel;
    ShowCurrentPoint();
    Send(IEC::Instance().AnaVIF(), "FREQ:CENT " + NumberText::Plain(p.AnaFreq) + " MHz");
    Send(IEC::Instance().RFSourVIF(),
         "SOUR:FREQ " + NumberText::Plain(p.GenFreq + FrequencyTranslation) + "MHz");
}

bool BuildTestSignal() {
    using namespace General;
    // Type 0 is noise, 1 is dual tone and 2 is a file. Any other type, or a file load with a
    // nonzero status, fails the point.
    switch (SignalType) {
    case 0:
        TestSigGen::MakeNoiseSignal();
        break;
    case 1:
        TestSigGen::MakeDualToneSignal();
        break;
    case 2:
        if (const std::int32_t status = TestSigGen::LoadSimulatedSignal(); status != 0) {
            Fail("Test signal file " + PlenwavePath + " could not be read (status " +
                 std::to_string(status) + ").");
            return false;
        }
        break;
    default:
        Fail("Test signal type " + std::to_string(SignalType) + " cannot be built.");
        return false;
    }
    // At least max(SamplingDepth, 1) samples are needed. For example, a depth of 4096 against a
    // 2048-sample signal fails, and so does an empty signal with depth 0.
    if (TestSignalI.size() < size_t(std::max(SamplingDepth, 1))) {
        Fail("Capture length must be less than test signal length!");
        return false;
    }
    return true;
}

void Tag(WVClass& wv) {
    using namespace General;
    // The ARB type is set only for modulator types 0 to 2. Other types leave it unset.
    if (ModulatorType >= 0 && ModulatorType <= 2) wv.SetARBType(ModulatorType);
    wv.SetFileDate(Services::Clock().Now().toString("yyyy-MM-dd;hh:mm:ss").toStdString());
    wv.SetComment(WVTagComment);
    wv.SetCopyRight(WVTagCopyRight);
}

void SetMarker(WVClass& wv, const std::vector<double>& I) {
    const long last = long(I.size()) - 1;
    // For type 2 the marker falls at the last sample: 1000 samples give "0:1;11:0;999:0". Other
    // types use the fixed "0-10:1;11:0".
    wv.SetMarker(1, General::ModulatorType == 2 ? "0:1;11:0;" + std::to_string(last) + ":0"
                                                : "0-10:1;11:0");
}

bool Upload(WVClass& wv, const std::vector<double>& I, const std::vector<double>& Q) {
    if (const std::string why = WaveformTransfer::Upload(wv, I, Q); !why.empty()) {
        Fail(why);
        return false;
    }
    // The ARB clock is set again after each upload.
    IECMacros::SetARBClock(General::NoiseClock);
    return true;
}

// Builds and uploads the plain test signal of the point's rate.
bool DownloadTestSignal(const SweepPoint& p) {
    using namespace General;
    NoiseBandwidth = p.Rate;
    // The Stop check runs after the build and before the upload starts.
    if (!BuildTestSignal() || Aborted()) return false;
    AddStatus("download test signal to modulator STARTED");
    WVClass& wv = TestSignal();
    Tag(wv);
    wv.SetCrestFactor(TestSignalCrest);
    wv.SetFileName(TestSigGen::SignalTag());
    SetMarker(wv, TestSignalI);
    if (!Upload(wv, TestSignalI, TestSignalQ)) return false;
    AddStatus("download test signal to modulator FINISHED");
    return true;
}

// Makes the modulation source play the waveform just uploaded.
bool PlayUploaded(const std::string& name) {
    using namespace General;
    const std::shared_ptr<VIF> mod = IEC::Instance().ModSourVIF();
    // This is the same output sequence as in PointCapture. Modulator types other than 0 return
    // right after the clock is set.
    if (ModulatorType == 0) {
        Send(mod, "OUTP:I:STAT OFF");
        Send(mod, "OUTP:Q:STAT OFF");
    }
    if (const std::string why = WaveformTransfer::Load(name); !why.empty()) {
        Fail(why);
        return false;
    }
    IECMacros::SetARBClock(NoiseClock);
    if (ModulatorType != 0) return true;
    if (NoiseIAmp == 1.0 && NoiseQAmp == 1.0) {
        Send(mod, "OUTP:I:STAT FIX");
        Send(mod, "OUTP:Q:STAT FIX");
    } else {
        Send(mod, "OUTP:I:STAT VAR");
        Send(mod, "OUTP:Q:STAT VAR");
        Send(mod, "OUTP:I:AMPL " + NumberText::Plain(NoiseIAmp) + "V");
        Send(mod, "OUTP:Q:AMPL " + NumberText::Plain(NoiseQAmp) + "V");
    }
    return true;
}

// A generator that reads its level as the waveform's RMS level would put a
// variant's full scale its added crest factor above the drive its curves were
// measured at. The variant is played its own crest factor below the
// reference's full scale instead, the level set with the output off, so that
// no waveform meets a higher peak meanwhile.
bool PlayAtDriveOfCurves(const std::string& name, double crest) {
    const std::shared_ptr<VIF> rf = IEC::Instance().RFSourVIF();
    const double fullScale = Leveling::FullScaleLevel(General::GenRMSLevel);
    Send(rf, "OUTP:STAT OFF");
    // For example, a full scale of 10 dBm and an added crest factor of 11 dB set the generator to
    // -1 dBm.
    Send(rf, Leveling::LevelCommand(fullScale - crest));
    return PlayUploaded(name); // which switches the output on again
}

bool VerifyVariant(SweepPoint& p, int k) {
    using namespace General;
    // Variant k is built from the plain test signal. Its own crest factor is then measured from
    // the distorted arrays.
    TestSigGen::DistortTestSignal(TestSignalI, TestSignalQ, DistTestSignalI, DistTestSignalQ,
                                  std::int16_t(k));
    WVClass& wv = TestSignal();
    Tag(wv);
    wv.SetFileName(TestSigGen::SignalTag());
    wv.SetCrestFactor(DSP::IntMath().ArrayCrestIQ(DistTestSignalI, DistTestSignalQ));
    SetMarker(wv, DistTestSignalI);
    if (!Upload(wv, DistTestSignalI, DistTestSignalQ)) return false;
    ShowCurrentPoint();
    const std::string name = StringOp::TrimWhite(wv.FileName());
    // Only generators that read their level as an RMS value are set to the variant's crest factor
    // below full scale.
    if (!(Leveling::LevelIsRMS() ? PlayAtDriveOfCurves(name, wv.CrestFactor())
                                 : PlayUploaded(name)))
        return false;
    WaitSeconds(ApplyAndMeasurement);
    // The verification captures this variant's output into slots 20 + 2k and 21 + 2k.
    Verification::Predistorted(p, k);
    return !Aborted();
}

bool Verify(SweepPoint& p) {
    using namespace General;
    // The order is reference, then amplifier, then the chosen variants AM, PM and AM/PM as k = 0,
    // 1 and 2. SetTraces runs only when every stage passed.
    RunProgress::ShowState(StepVerification);
    Verification::ShowWindow();
    ShowCurrentPoint();
    Verification::Reference(p);
    if (Aborted()) return false;
    ShowCurrentPoint();
    Verification::Amplifier(p);
    if (Aborted()) return false;
    const std::array<bool, 3> chosen{VerifyAM, VerifyPM, VerifyAMPM};
    for (int k = 0; k < 3; ++k)
        if (chosen[size_t(k)] && !VerifyVariant(p, k)) return false;
    Verification::SetTraces(chosen);
    return true;
}

bool MeasurePoint(size_t i) {
    using namespace General;
    SweepPoint& p = SweepPoints[i];
    SetUpPoint(p);
    // Testing i == 1 first means index 0 is never compared. Rates 5, 5 and 10 upload at points 1
    // and 3.
    if ((i == 1 || p.Rate != SweepPoints[i - 1].Rate) && !DownloadTestSignal(p)) return false;
    ACP::PresentWindow();
    ACP::MeasureCurve();
    if (Aborted()) return false;
    // Verification runs only when Predistore is set.
    return !Predistore || Verify(SweepPoints[i]);
}

} // namespace

void RunMeasurement() {
    using namespace General;
    using Seconds = std::chrono::duration<double>;
    const auto start = Services::Clock().Monotonic();
    Verification::BeginRun();
    // Points are measured from index 1 up to size - 1. An empty list or a single entry gives last
    // = 0, and the run fails.
    const size_t last = SweepPoints.size() - (SweepPoints.empty() ? 0 : 1);
    if (last < 1) return Fail("The sweep has no points.");
    for (size_t i = 1; i <= last; ++i) {
        // A failed point returns at once. The RF-off and abort ending are left to the caller.
        if (!MeasurePoint(i)) return;
        const double elapsed = Seconds(Services::Clock().Monotonic() - start).count();
        // This is the mean time per point so far times the points left. For example, 30 s after 3
        // of 10 points gives 10 s × 7 = 70 s.
        RemainingTime = elapsed / double(i) * double(SweepPointCount - long(i));
        RemainingTimeText = DSP::IntMath().ZeitString(RemainingTime);
        ShowCurrentPoint();
    }
    SwitchRFOff();
    AddStatus("ready");
    RemainingTimeText = "finished.";
    ShowCurrentPoint();
}

void SwitchRFOff() {
    const std::shared_ptr<VIF> rf = IEC::Instance().RFSourVIF();
    // The command is sent only when a session exists and reports itself open.
    if (rf && rf->InstOpen()) rf->WriteString("OUTP:STAT OFF", 0);
}

} // namespace CrossMix
