// Predistorting an external I/Q file, and the debug dump of the test signal.

#include "PredistortFile.h"

#include "Activity.h"
#include "CrossMix.h"
#include "DSP.h"
#include "General.h"
#include "IEC.h"
#include "IQFileReader.h"
#include "Services.h"
#include "SetHandle.h"
#include "StringOp.h"
#include "TestSigGen.h"
#include "WVClass.h"
#include "WaveformTransfer.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <optional>

namespace PredistortFile {
namespace {

// Every problem goes both to the status log and to a box with a single OK button; the icon is
// Warning unless the caller passes another.
void Tell(const std::string& text, Services::MsgIcon icon = Services::MsgIcon::Warning) {
    CrossMix::AddStatus(text);
    Services::Messages().Message("Predistore Existing File", text, icon, Services::MsgButtons::OK);
}

// A curve counts as present when any coefficient is non-zero; an empty or all-zero vector counts
// as none.
bool HasCurve(const std::vector<double>& coeff) {
    return std::any_of(coeff.begin(), coeff.end(), [](double c) { return c != 0.0; });
}

// The method box's leading number, rounded; nullopt when cancelled, so that
// cancelling applies nothing instead of silently choosing AM only.
std::optional<std::int16_t> AskMode() {
    // A blank or all-white answer means cancel. An answer with no leading number, or one beyond
    // ±32767, yields -1, which is none of the three listed methods. Otherwise the number is
    // rounded, so "1.6" gives 2.
    const std::string answer =
        Services::InputBoxes().InputBox("Disto: (0: AM, 1:PM, 2:AM+PM)", "distoring method", "2");
    if (StringOp::TrimWhite(answer).empty()) return std::nullopt;
    const auto v = StringOp::LeadingNumber(answer);
    if (!v || std::abs(*v) > 32767) return std::int16_t{-1};
    return std::int16_t(std::nearbyint(*v));
}

// The data is read only if the open succeeded, and the file is closed either way. The read fails
// on a bad status, on fewer pairs than the header states, or on a header count of zero or less.
bool ReadFile(const std::string& path, std::vector<double>& I, std::vector<double>& Q,
              WaveFileHeader& header) {
    std::int32_t status = 0, got = 0;
    IQFileReader::OpenWaveFile(header, path, status);
    if (status == IQFileReader::StatusOK)
        status = IQFileReader::ReadWaveData(I, Q, header.PairCount, got);
    IQFileReader::CloseWaveFile();
    if (status != IQFileReader::StatusOK || got != header.PairCount || got <= 0) {
        Tell("The file " + path + " cannot be read as an I/Q file (status " +
             std::to_string(status) + "). Nothing was uploaded.");
        return false;
    }
    // The arrays are rescaled in place (the outputs are the inputs) with 1.0 as the target; a
    // false return is reported as a file without signal.
    if (!DSP::IntMath().ArrayNormalizeIQ(I, Q, I, Q, 1.0)) {
        Tell("The file " + path +
             " holds no signal (all zero or not finite). Nothing was uploaded.");
        return false;
    }
    return true;
}

// The ARB type is set only for modulator types 0 to 2; any other value leaves the test signal's
// type as it was. Sample count and crest factor come from the arrays passed, which at the call
// site are the distorted ones.
void SetUpWaveform(const std::string& name, const WaveFileHeader& header,
                   const std::vector<double>& I, const std::vector<double>& Q) {
    WVClass& wv = General::TestSignal();
    if (General::ModulatorType >= 0 && General::ModulatorType <= 2)
        wv.SetARBType(General::ModulatorType);
    wv.SetSamples(std::int32_t(I.size()));
    wv.SetFileDate(Services::Clock().Now().toString("yyyy-MM-dd-hh:mm:ss").toStdString());
    wv.SetClockInHz(header.ClockHz);
    wv.SetComment(General::WVTagComment);
    wv.SetCopyRight(General::WVTagCopyRight);
    wv.SetFileName(name);
    wv.SetCrestFactor(DSP::IntMath().ArrayCrestIQ(I, Q));
}

} // namespace

// An empty result means the name is acceptable. Only printable ASCII from 0x20 to 0x7E is allowed,
// without quotes, so spaces pass; "QUILEXT" passes, and a 65-character name fails.
std::string NameProblem(const std::string& name) {
    if (name.empty()) return "The instrument file name is empty.";
    if (name.size() > 64) return "The instrument file name is longer than 64 characters.";
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\'')
            return "The instrument file name may hold no quotes, control or non-ASCII characters.";
    return {};
}

void DistExFile_Click() {
    if (const std::string why = Activity::Refusal("Predistore Existing File"); !why.empty()) {
        CrossMix::AddStatus(why);
        return;
    }
    // The dialogs, the upload and their messages: no run or discovery may
    // take the test signal or the modulation source meanwhile.
    const Activity::Scope uploading(Activity::Kind::Uploading);
    // Predistortion needs a finished run and at least one of the two curves.
    if (!General::DataPresent ||
        !(HasCurve(General::AMAMPreCoeff) || HasCurve(General::AMPMPreCoeff))) {
        Tell("There are no predistortion curves yet: measure the amplifier first.");
        return;
    }
    const std::string path = Services::FileDialogs().OpenFile(
        "select file for predistortion", General::PlenwavePath, "IQ-File (*.ibn);;all files (*)");
    std::error_code ec;
    // A cancelled dialog or a path that is no regular file ends silently; the error code keeps
    // filesystem errors from throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
    std::vector<double> I, Q, distI, distQ;
    WaveFileHeader header;
    if (!ReadFile(path, I, Q, header)) return;
    const auto mode = AskMode();
    if (!mode) return;
    TestSigGen::DistortTestSignal(I, Q, distI, distQ, *mode);
    const std::string name = StringOp::TrimWhite(Services::InputBoxes().InputBox(
        "Please enter file name for the instrument", "FILE NAME", "QUILEXT"));
    // The name is trimmed first, so a blank entry counts as cancel and ends without a message.
    if (name.empty()) return;
    if (const std::string problem = NameProblem(name); !problem.empty()) {
        Tell(problem + " Nothing was uploaded.");
        return;
    }
    // The modulation source is checked only after every dialog has been answered, so a missing
    // source still costs the user those steps.
    if (!IEC::Instance().ModSourVIF()) {
        Tell(
            "There is no modulation source: run the instrument setup first. Nothing was uploaded.");
        return;
    }
    SetUpWaveform(name, header, distI, distQ);
    std::string why = WaveformTransfer::Upload(General::TestSignal(), distI, distQ);
    // The file is loaded only when the upload reported no problem; the first non-empty reason is
    // the one shown.
    if (why.empty()) why = WaveformTransfer::Load(name);
    if (!why.empty()) {
        Tell(why);
        return;
    }
    CrossMix::AddStatus("predistorted file " + path + " loaded as " + name);
}

std::string DumpFileName() {
    return (std::filesystem::path(SetHandle::ProgramFolder()) / "QuillonTest.BIN").string();
}

void DumpIt_Click() {
    TestSigGen::MakeNoiseSignal();
    QByteArray bytes;
    bytes.reserve(qsizetype(4 * (General::TestSignalI.size() + General::TestSignalQ.size())));
    for (const auto* part : {&General::TestSignalI, &General::TestSignalQ})
        for (double v : *part) {
            const quint32 le = qToLittleEndian(std::bit_cast<quint32>(float(v)));
            bytes.append(reinterpret_cast<const char*>(&le), 4);
        }
    // Rewritten whole: an older, longer dump must not keep its tail.
    QSaveFile file(QString::fromStdString(DumpFileName()));
    // Nothing is committed unless every byte was written; on any failure the existing dump stays
    // as it was.
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (ok) {
        Services::Messages().Message("Dump Signal", "DONE.", Services::MsgIcon::Information,
                                     Services::MsgButtons::OK);
    } else {
        Tell("The test signal could not be written to " + DumpFileName() + ".");
    }
}

} // namespace PredistortFile
