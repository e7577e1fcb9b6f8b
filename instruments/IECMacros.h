#pragma once
// The SCPI sequences that make the modulation source (IEC::ModSourVIF) play a
// waveform file already stored on it, and that set its ARB sample clock. The
// command set follows General::ModulatorType: 0 BOXW, 1 VRTA, 2 KLD.
//
// Progress texts go to the status log. Failed commands are reported by the
// session itself (its events and command log); the sequence goes on, and a
// load whose commands the source did not take ends as unanswered.

#include <string>

namespace IECMacros {

// How the load of a stored waveform ended.
enum class LoadOutcome {
    Running,   // selected or loaded, and playing
    NotFound,  // the catalogue the source answered does not list the file
    Refused,   // the source answered the catalogue query with errors only
    NoAnswer,  // the source gave no catalogue, or did not take the sequence
    NoSession, // no modulation-source session, or a family this cannot load
};
struct Load {
    LoadOutcome outcome;
    std::string errors; // the source's error queue, when it refused
    explicit operator bool() const { return outcome == LoadOutcome::Running; }
};

// Looks the file up in the source's catalogue, then selects (VRTA, KLD) or
// loads (BOXW) it, sets up the trigger, switches the ARB and the output on.
// Nothing further is sent when the catalogue could not be read or does not
// list the file; only the latter gives the status line "FILE <name> NOT
// FOUND!!!".
Load LoadARBWaveform(const std::string& FileName);

// The ARB clock in MHz; false when there is no session, the family is unknown
// or a command failed.
bool SetARBClock(double ClockMHz);

// Where the progress texts of the sequences go: the status log.
void ShowMacroStatus(const std::string& Text);

} // namespace IECMacros
