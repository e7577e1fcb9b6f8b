// Waveform uploads and loads on the modulation source, and their faults.

#include "WaveformTransfer.h"

#include "IEC.h"
#include "IECMacros.h"
#include "StringOp.h"
#include "VIF.h"
#include "WVClass.h"

#include <memory>

namespace WaveformTransfer {
namespace {

// Turns a failed UploadWV result into the operator's text. Any code other than the three named
// ones falls to the default branch, which quotes the raw number: a result of 7 gives "... (error
// 7).".
std::string UploadFault(const WVClass& wv, std::int16_t result) {
    const std::string name = wv.FileName();
    switch (result) {
    case WVClass::UploadWriteFailed:
        return "Modulation source stopped answering while waveform " + name + " was uploaded.";
    case WVClass::UploadLocalFailed:
        return "Waveform " + name + " was uploaded to the modulation source, but its local copy " +
               wv.PCFileName() + ".wv could not be written.";
    case WVClass::UploadBadRecord:
        return "Waveform " + name +
               " was not uploaded to the modulation source: its I/Q record is malformed.";
    default:
        return "Waveform " + name + " could not be uploaded to the modulation source (error " +
               std::to_string(result) + ").";
    }
}

// Running gives the empty string, which Load passes on as "plays". NoSession breaks out of the
// switch to the final return, and so does any outcome value the switch does not list.
std::string LoadFault(const std::string& name, const IECMacros::Load& load) {
    switch (load.outcome) {
    case IECMacros::LoadOutcome::Running:
        return {};
    case IECMacros::LoadOutcome::NotFound:
        return "Waveform " + name + " not found on the modulation source.";
    case IECMacros::LoadOutcome::Refused:
        return "Waveform " + name + " could not be loaded on the modulation source (" +
               load.errors + ").";
    case IECMacros::LoadOutcome::NoAnswer:
        return "Modulation source stopped answering while waveform " + name + " was loaded.";
    case IECMacros::LoadOutcome::NoSession:
        break;
    }
    return "Waveform " + name + " was not loaded: there is no modulation source session.";
}

} // namespace

// Three checks come in turn: a missing session, a result from UploadWV other than UploadOK, and
// then the errors the source reports after the block write.
std::string Upload(WVClass& wv, const std::vector<double>& I, const std::vector<double>& Q) {
    const std::shared_ptr<VIF> mod = IEC::Instance().ModSourVIF();
    if (!mod)
        return "Waveform " + wv.FileName() +
               " was not uploaded: there is no modulation source session.";
    if (const std::int16_t result = wv.UploadWV(*mod, I, Q, 4096); result != WVClass::UploadOK)
        return UploadFault(wv, result);
    // A block write polls no errors: ask whether the source took the file.
    std::string errors;
    // A false return from PollErrors counts as the file having been taken, and the answer is
    // empty. On true, the errors text decides below between a refusal and a source that said
    // nothing.
    if (!mod->PollErrors(errors)) return {};
    // A source that went away answers nothing at all.
    return errors.empty() ? "Modulation source stopped answering after waveform " + wv.FileName() +
                                " was uploaded."
                          : "Waveform " + wv.FileName() +
                                " was refused by the modulation source (" + errors + ").";
}

std::string Load(const std::string& name) {
    // The name is trimmed of white space only for the message; LoadARBWaveform receives it as
    // given.
    return LoadFault(StringOp::TrimWhite(name), IECMacros::LoadARBWaveform(name));
}

} // namespace WaveformTransfer
