// The capture half of a sweep point: the analyzer and the modulation source
// set up, the test signal's crest factor, the noise floor with the RF off,
// leveling, the dynamic margin, the reference record and the main capture.
//
// A point ends early (General::MeasureRunAbort) for a declined plausibility
// question, Stop, a capture that brought no whole record, or a fault any of
// the three instruments reported meanwhile; the RF output is then switched
// off, so that an amplifier is never left driven.

#include "PointCapture.h"

#include "AnalyzerCapture.h"
#include "CrossMix.h"
#include "CurveDisplay.h"
#include "DSP.h"
#include "General.h"
#include "HOx.h"
#include "IEC.h"
#include "IECMacros.h"
#include "InstrumentFaultWatch.h"
#include "Leveling.h"
#include "NumberText.h"
#include "PlausibilityRules.h"
#include "RecordLevels.h"
#include "ResultSink.h"
#include "RunProgress.h"
#include "Services.h"
#include "StringOp.h"
#include "SweepList.h"
#include "WaveformTransfer.h"

#include <algorithm>
#include <cmath>

namespace PointCapture {
namespace {

using namespace PlausibilityRules;

// The analyzer's analysis filter, held to the sampling rate; a bandwidth of 0
// asks the analyzer for its automatic one, 0.8 of the rate.
double NoiseBandwidthHz() {
    // The rate comes from HOx::IQSampleRate, which SetUpCapture sets. Take a rate of 10e6 Hz: a
    // bandwidth of 0 gives 8e6 Hz, and a bandwidth of 20e6 Hz is cut back to 10e6 Hz.
    const double rate = HOx::IQSampleRate;
    return HOx::IQBandwidth > 0 ? std::min<double>(HOx::IQBandwidth, rate) : 0.8 * rate;
}

// One object serves one sweep point. Each step returns false only through Abort, so whenever Run
// stops early, the abort flag and, where one was given, the error text are already set.
class PointRun {
public:
    PointRun()
        : ana_(IEC::Instance().AnaVIF()), rf_(IEC::Instance().RFSourVIF()),
          mod_(IEC::Instance().ModSourVIF()) {
        // Every session is registered with the fault watch under a label. Healthy,
        // SetGeneratorLevel and MeasureOutput later ask this watch for the first reported fault.
        watch_.Watch(ana_, "Analyzer");
        watch_.Watch(rf_, "RF generator");
        watch_.Watch(mod_, "Modulation source");
    }

    void Run() {
        // A missing session ends the point before any command is sent. Abort's RF-off command is
        // skipped when rf_ itself is null.
        if (!ana_ || !rf_ || !mod_) {
            Abort("The instruments are not initialised.");
            return;
        }
        // The order matters because each step reads globals that an earlier step wrote. NoiseFloor
        // uses InputScaleOffset from TestSignalCrest, and MarginAndReference reads SignalStore[12]
        // and [13], which the leveling captures filled. The && stops at the first step that
        // returns false.
        const bool measured = SetUpCapture() && ModulationSource() && TestSignalCrest() &&
                              IQModulation() && NoiseFloor() && Level() && MarginAndReference() &&
                              MainCapture();
        if (measured) RunProgress::ShowState(StepSignalProcessing);
    }

private:
    // Ends the point; `error` (when given) becomes the run's error text.
    bool Abort(const std::string& error = {}) {
        // This is the same flag that Healthy and the run driver's Aborted read, so one Abort also
        // ends the remaining sweep.
        General::MeasureRunAbort = true;
        if (!error.empty()) {
            General::RunErrorText = error;
            CrossMix::AddStatus(error);
        }
        // The output is switched off only for converter types other than 0. With type 0,
        // IQModulation instead asks the operator to switch the converter by hand. Returning false
        // lets callers write `return Abort(...)`.
        if (rf_ && General::RFConverterType != 0) rf_->WriteString("OUTP:STAT OFF", 0);
        return false;
    }

    // Whether the point may go on: no instrument fault, no Stop.
    bool Healthy() {
        // An instrument fault is checked before a plain Stop, so its text wins. A Stop on its own
        // aborts with no error text, which leaves RunErrorText as it was.
        if (watch_.Faulted()) return Abort(watch_.FirstFault());
        if (General::MeasureRunAbort) return Abort();
        return true;
    }

    bool Ask(int row, double value, std::optional<float> extra = std::nullopt) {
        const auto v = float(value);
        // The value is passed as both of the first two values. If the operator declines (ShowValue
        // returns false), the point ends through Abort.
        return ResultSink::Get().ShowValue(row, v, v, extra) || Abort();
    }

    bool SetUpCapture() {
        ResultSink::Get().Restart();
        RunProgress::PumpEvents();
        // A point that ends early must not leave the last point's curves shown.
        for (CurveGraph g :
             {CurveGraph::AMAM, CurveGraph::AMPM, CurveGraph::Corr1, CurveGraph::Corr2})
            CurveDisplay::Get().Clear(g);
        CrossMix::AddStatus("starting");
        std::int32_t rate = 0;
        // A rate that does not convert to a 32-bit integer, or that is 0 or negative, ends the
        // point before any analyzer setting changes.
        if (!NumberText::ToInt32(General::SamplingRate, rate) || rate <= 0)
            return Abort("The sampling rate " + NumberText::Plain(General::SamplingRate) +
                         " Hz cannot be set on the analyzer.");
        // These HOx settings describe the next analyzer captures: record depth, rising trigger
        // slope and rate.
        HOx::IQSamples = General::SamplingDepth;
        HOx::IQTrigSlopePos = true;
        HOx::IQSampleRate = rate;
        // The DANE family keeps the bandwidth of an earlier set-up.
        if (General::AnalyzerType != 0) HOx::IQBandwidth = General::RBW;
        return true;
    }

    bool ModulationSource() {
        // Line ends are stripped from the stored file name before it is loaded.
        const std::string file = StringOp::StripLineEnds(General::RefFile);
        if (General::ModulatorType == 0) {
            mod_->WriteString("OUTP:I:STAT OFF", 0);
            mod_->WriteString("OUTP:Q:STAT OFF", 0);
        }
        if (const std::string why = WaveformTransfer::Load(file); !why.empty()) return Abort(why);
        if (!IECMacros::SetARBClock(General::NoiseClock))
            return Abort("The ARB clock of the modulation source could not be set.");
        if (General::ModulatorType == 0) {
            // Only an exact 1.0 on both channels gives the FIX outputs. For example, NoiseIAmp 0.5
            // switches both outputs to VAR and sends both amplitudes in volts.
            if (General::NoiseIAmp == 1.0 && General::NoiseQAmp == 1.0) {
                mod_->WriteString("OUTP:I:STAT FIX", 0);
                mod_->WriteString("OUTP:Q:STAT FIX", 0);
            } else {
                mod_->WriteString("OUTP:I:STAT VAR", 0);
                mod_->WriteString("OUTP:Q:STAT VAR", 0);
                mod_->WriteString("OUTP:I:AMPL " + NumberText::Plain(General::NoiseIAmp) + "V", 0);
                mod_->WriteString("OUTP:Q:AMPL " + NumberText::Plain(General::NoiseQAmp) + "V", 0);
            }
        }
        return Healthy();
    }

    bool TestSignalCrest() {
        const auto levels = RecordLevels::Measure(General::TestSignalI, General::TestSignalQ);
        if (!levels) return Abort("There is no test signal to measure with.");
        // The crest factor is later added to the target level to give the analyzer's reference
        // level. For example, a target of -10 dBm with a crest factor of 10 dB gives a reference
        // of 0 dBm.
        General::InputScaleOffset = RecordLevels::CrestFactor(*levels);
        return Ask(RowCrestReference, General::InputScaleOffset);
    }

    bool IQModulation() {
        const std::int32_t r = General::RFConverterType, m = General::ModulatorType;
        // The converter type (r) and modulator type (m) choose the commands. r == 0 only prompts
        // the operator, and a pair not listed here sends nothing to the generator.
        if (r == 0)
            Services::BigMessage().ShowMessage("Please switch off the IQ to RF converter", 1, 0,
                                               false, true, true);
        else if ((r == 1 && m == 0) || (r == 2 && m == 1) || (r == 1 && m == 2))
            rf_->WriteString("SOUR:DM:IQ:STAT ON", 0);
        else if (r == 2 && m == 0) {
            rf_->WriteString("SOUR:IQ:SOUR ANAL", 0);
            rf_->WriteString("SOUR:IQ:STAT ON", 1);
        } else if (r == 1 && m == 1) {
            rf_->WriteString("ARB:STAT ON", 1);
            std::string unused;
            // The error queue is read once after the ARB is switched on, and the reply is
            // discarded.
            rf_->ReadString("SYST:ERR?", unused, 1000);
        } else if (r == 2 && m == 2) {
            rf_->WriteString("SOUR:BB:ARB:STAT ON", 1);
            rf_->WriteString("SOUR:IQ:SOUR BAS", 0);
            rf_->WriteString("SOUR:IQ:STAT ON", 1);
        }
        RunProgress::ShowState(StepAdjustingLevels);
        return Healthy();
    }

    bool NoiseFloor() {
        // The attenuation and reference level written here are also what MeasureOutput and the
        // verification use to scale their records.
        General::AnaRFAttenuation =
            General::MixerLevelDelta(General::AnalyzerType, General::TargetLevel);
        General::AnaRefLevel = double(General::TargetLevel) + General::InputScaleOffset;
        // Trigger source 0 is used for the noise floor. MarginAndReference sets source 1 before
        // the reference and main captures.
        HOx::IQTrigSource = 0;
        ana_->WriteString("INP:ATT:AUTO ON", 0);
        ana_->WriteString("DISP:TRAC:Y:RLEV " + NumberText::Plain(General::AnaRefLevel) + "dBm", 0);
        ana_->WriteString("INP:ATT:AUTO OFF", 0);
        // Automatic attenuation is switched off in the same command that sets the explicit
        // attenuation value.
        ana_->WriteString("INP:ATT:AUTO OFF;:INP:ATT " +
                              NumberText::Plain(double(General::AnaRFAttenuation)) + "dB",
                          0);
        // The RF is switched off both before and after the capture, so the floor is taken undriven
        // and no drive is left on afterwards.
        rf_->WriteString("OUTP OFF", 0);
        // Slot 4 fills SignalStore[4] and [5], which are read just below.
        const auto capture = AnalyzerCapture::Capture(*ana_, 4);
        rf_->WriteString("OUTP OFF", 0);
        if (capture.fault != AnalyzerCapture::Fault::None)
            return Abort(AnalyzerCapture::FaultText(capture, "noise floor capture"));
        if (!Healthy()) return false;
        const auto levels = RecordLevels::Measure(General::SignalStore[4], General::SignalStore[5]);
        // The record's power over the bandwidth the noise came through.
        General::NoiseGenOff = DSP::IntMath().ConvertAmpToDB(levels->rms) + General::AnaRefLevel -
                               10 * std::log10(NoiseBandwidthHz());
        return Ask(RowNoiseLevel, General::NoiseGenOff);
    }

    bool SetGeneratorLevel(double level, std::string& error) {
        // The function only ever sets `error`, so it returns true only if the caller passed it in
        // empty and no fault arrived during the settling wait.
        rf_->WriteString(Leveling::LevelCommand(level), 0);
        rf_->WriteString("OUTP:STAT ON", 0);
        CrossMix::WaitSeconds(General::ApplyAndMeasurement);
        if (watch_.Faulted()) error = watch_.FirstFault();
        return error.empty();
    }

    std::optional<double> MeasureOutput(std::string& error) {
        // Slot 12 fills SignalStore[12] and [13]. The last leveling capture left there is what
        // MarginAndReference measures the peak of.
        const auto capture = AnalyzerCapture::Capture(*ana_, 12);
        error = AnalyzerCapture::FaultText(capture, "leveling capture");
        if (error.empty() && watch_.Faulted()) error = watch_.FirstFault();
        if (!error.empty()) return std::nullopt;
        const auto levels =
            RecordLevels::Measure(General::SignalStore[12], General::SignalStore[13]);
        // An RMS of 0 would have no finite dB value, so it is reported as an error instead.
        if (levels->rms == 0) {
            error = "The analyzer saw no signal while leveling.";
            return std::nullopt;
        }
        return DSP::IntMath().ConvertAmpToDB(levels->rms) + General::AnaRefLevel;
    }

    bool Level() {
        const Leveling::MeasureOutput measure = [this](std::string& error) {
            return MeasureOutput(error);
        };
        // Automatic leveling sets the generator through SetGeneratorLevel only when the converter
        // type is not 0. Otherwise leveling is manual and the code only measures.
        const Leveling::Outcome outcome = General::RFConverterType != 0
                                              ? Leveling::Automatic(
                                                    [this](double level, std::string& error) {
                                                        return SetGeneratorLevel(level, error);
                                                    },
                                                    measure)
                                              : Leveling::Manual(measure);
        if (!outcome.completed) return Abort(outcome.error);
        return Healthy();
    }

    bool MarginAndReference() {
        const auto leveled =
            RecordLevels::Measure(General::SignalStore[12], General::SignalStore[13]);
        // The margin is the negated dB value of the highest sample in the last leveling record, so
        // a smaller peak gives a larger margin.
        General::DynamicMargin = -DSP::IntMath().ConvertAmpToDB(leveled->peak);
        if (!Ask(RowDynamicMargin, General::DynamicMargin)) return false;
        HOx::IQTrigSource = 1;
        RunProgress::ShowState(StepMakingMeasurement);
        // A negative depth counts as 0.
        const auto depth = std::size_t(std::max(General::SamplingDepth, 0));
        if (General::TestSignalI.size() < depth || General::TestSignalQ.size() < depth)
            return Abort("The test signal is shorter than the capture length.");
        // The first `depth` samples of the test signal become the reference record in slots 0 and
        // 1, which the verification's simulations read.
        General::SignalStore[0].assign(General::TestSignalI.begin(),
                                       General::TestSignalI.begin() + std::ptrdiff_t(depth));
        General::SignalStore[1].assign(General::TestSignalQ.begin(),
                                       General::TestSignalQ.begin() + std::ptrdiff_t(depth));
        const auto reference =
            RecordLevels::Measure(General::SignalStore[0], General::SignalStore[1]);
        if (!reference) return Abort("There is no test signal to measure with.");
        General::CrestIn = RecordLevels::CrestFactor(*reference);
        // Healthy runs first, so a fault or Stop ends the point before the question is asked.
        return Healthy() && Ask(RowCrestIn, General::CrestIn);
    }

    bool MainCapture() {
        CrossMix::AddStatus("MAIN MEASUREMENT");
        CrossMix::WaitSeconds(General::ApplyAndMeasurement);
        // Slot 2 fills SignalStore[2] and [3], the amplifier record that the verification's
        // FirstSlot also names.
        const auto capture = AnalyzerCapture::Capture(*ana_, 2);
        // NoData is tested before the general fault text, so a record that never came gets the
        // trigger-cable message.
        if (capture.fault == AnalyzerCapture::Fault::NoData)
            return Abort("Please connect trigger cable to HOx");
        if (capture.fault != AnalyzerCapture::Fault::None)
            return Abort(AnalyzerCapture::FaultText(capture, "main capture"));
        if (!Healthy()) return false;
        const auto levels = RecordLevels::Measure(General::SignalStore[2], General::SignalStore[3]);
        General::CrestOut = RecordLevels::CrestFactor(*levels);
        // A fault or Stop that arrives while the value is shown still ends the point.
        return Ask(RowCrestOut, General::CrestOut) && Healthy();
    }

    std::shared_ptr<VIF> ana_, rf_, mod_;
    InstrumentFaultWatch watch_;
};

} // namespace

void Measure() {
    // A new PointRun is made for each point, so the fault watch covers only this point's steps.
    PointRun().Run();
}

} // namespace PointCapture
