/*
 * Drives the modulation source through the IEC session so that it plays a waveform file already
 * stored on it, or runs its ARB sample clock at a given rate. Both entry points read the family
 * from General::ModulatorType on each call and do nothing when there is no session or the family
 * is outside 0 to 2. LoadARBWaveform first reads the whole catalogue, collecting any refusal the
 * session reports meanwhile. It then sends the family's select or load, trigger and output
 * commands. Each command's failure only clears one flag, so the sequence is always sent whole and
 * only its end tells whether every command went through.
 */
#include "IECMacros.h"

#include "CrossMix.h"
#include "General.h"
#include "IEC.h"
#include "NumberText.h"
#include "VIF.h"

namespace IECMacros {

namespace {

constexpr std::int32_t kBOXW = 0;
constexpr std::int32_t kVRTA = 1;
constexpr std::int32_t kKLD = 2;

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // Only spaces are trimmed, so " WAVE1 " gives "WAVE1" while tabs stay; a name of spaces alone
    // becomes empty.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool KnownFamily(std::int32_t family) {
    return family == kBOXW || family == kVRTA || family == kKLD;
}

} // namespace

void ShowMacroStatus(const std::string& Text) {
    CrossMix::AddStatus(Text);
}

Load LoadARBWaveform(const std::string& FileName) {
    const std::shared_ptr<VIF> vif = IEC::Instance().ModSourVIF();
    const std::int32_t family = General::ModulatorType;
    if (!vif || !KnownFamily(family)) return {LoadOutcome::NoSession, {}};
    const std::string name = TrimBlanks(FileName);

    ShowMacroStatus("checking ARB for existing files...");
    // Only KLD file names get the drive prefix, so "WAVE1" is selected there as "D:\WAVE1" and on
    // VRTA as "WAVE1".
    const std::string prefix = family == kKLD ? "D:\\" : "";
    const std::string catalogQuery = family == kBOXW ? "MMEM:CAT?" : "ARB:WAV:CAT?";
    // A full instrument lists far more than a thousand characters; the whole
    // answer is read so that a file late in the list is still found.
    std::string catalog, refusal;
    // A session that reads its error queue after each command has taken the
    // source's answer to a refused query from it by the time the read fails.
    const QMetaObject::Connection heard = QObject::connect(
        vif.get(), &VIF::VIFSCPIError, [&refusal](const std::string&, const std::string& errors) {
            refusal += (refusal.empty() ? "" : ", ") + errors;
        });
    // The connection lives only for this one read and is dropped on the next line, so errors from
    // the later commands never reach `refusal`.
    const bool answered = vif->ReadStringLong(catalogQuery, catalog);
    QObject::disconnect(heard);
    // A catalogue that never came says nothing of the file.
    if (!answered) return {refusal.empty() ? LoadOutcome::NoAnswer : LoadOutcome::Refused, refusal};
    // An empty name would be "found" in any catalogue.
    if (name.empty() || catalog.find(name) == std::string::npos) {
        ShowMacroStatus("FILE " + name + " NOT FOUND!!!");
        return {LoadOutcome::NotFound, {}};
    }

    ShowMacroStatus("loading file " + name + "...");
    bool took = true;
    const auto send = [&](const std::string& command, std::int32_t sync) {
        // The write comes before `&& took`, so every command is still sent after one has failed;
        // `took` stays false once any write fails.
        took = vif->WriteString(command, sync) && took;
    };
    const auto askErrors = [&] {
        std::string dropped;
        // The error answer itself is dropped; only whether the query could be read counts towards
        // `took`.
        took = vif->ReadString("SYST:ERR?", dropped) && took;
    };
    if (family == kVRTA || family == kKLD) {
        send("OUTP OFF", 0);
        send("ARB:WAV:SEL '" + prefix + name + "';*WAI", 0);
        ShowMacroStatus("file loaded, preparing instrument for startup...");
        send("ARB:SEQ AUTO", 0);
        ShowMacroStatus("file loaded, initializing trigger...");
        ShowMacroStatus("preparing trigger generator...");
        if (family == kVRTA) {
            send("ARB:TRIG:OUTP1:MODE 'USER'", 0);
            send("ARB:TRIG:OUTP1:ONT 10", 0);
            send("ARB:TRIG:OUTP1:OFFT 524215", 0);
            send("ARB:STAT ON", 1);
            askErrors();
        } else {
            send("SOUR:BB:ARB:STAT ON", 1);
            send("SOUR:IQ:STAT ON", 1);
        }
        send("OUTP ON", 0);
    } else {
        send("MMEM:LOAD RAM,'" + name + "'", 1);
        ShowMacroStatus("file loaded, preparing instrument for startup...");
        send("TRIG:MODE CONT", 0);
        ShowMacroStatus("file loaded, initializing trigger...");
        ShowMacroStatus("preparing trigger generator...");
        send("ARM;:TRIG", 1);
        send("OUTP:MARK1:STAT ON", 0);
        askErrors();
    }
    // Any failed write or error query ends as NoAnswer with no error text, even though the output
    // commands were already sent.
    if (!took) return {LoadOutcome::NoAnswer, {}};
    ShowMacroStatus(name + " loaded and running.");
    return {LoadOutcome::Running, {}};
}

bool SetARBClock(double ClockMHz) {
    const std::shared_ptr<VIF> vif = IEC::Instance().ModSourVIF();
    const std::int32_t family = General::ModulatorType;
    if (!vif || !KnownFamily(family)) return false;
    const std::string number = NumberText::Plain(ClockMHz, 15);
    if (family == kBOXW) return vif->WriteString("SOUR:CLOCK " + number + "MHZ", 0);
    const bool clock = vif->WriteString("ARB:CLOCK " + number + "MHZ", 0);
    const bool source = vif->WriteString("ARB:CLOCK:SOUR INT", 0);
    // Both writes are always made, and either failing gives false; BOXW sends its single command
    // and returns that result alone.
    return clock && source;
}

} // namespace IECMacros
