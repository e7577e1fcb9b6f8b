#pragma once
// Uploading a waveform to the modulation source and loading one stored on
// it, each ending with why it failed in the words the operator reads: the
// source that stopped answering or refused is named, and "not found" is said
// only of a catalogue the source answered without the file.

#include <string>
#include <vector>

class WVClass;

namespace WaveformTransfer {

// Uploads the record as the waveform `wv` describes to the modulation source
// (IEC::ModSourVIF) and asks the source whether it took it, so that an older
// waveform of the same name is never played instead. Empty when it did;
// else why not.
std::string Upload(WVClass& wv, const std::vector<double>& I, const std::vector<double>& Q);

// Makes the modulation source play the waveform stored on it under `name`
// (IECMacros::LoadARBWaveform). Empty when it plays; else why not.
std::string Load(const std::string& name);

} // namespace WaveformTransfer
