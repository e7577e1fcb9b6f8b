// Instrument discovery into the equipment setup's role lists.

#include "Discovery.h"

#include "Activity.h"
#include "General.h"
#include "INIIO.h"
#include "Services.h"
#include "VIF.h"
#include "VISAScan.h"

#include <string>
#include <vector>

namespace Discovery {
namespace {

using Role = EquipmentLists::Role;

// A device of `type` whose option answer contains `option`, when one is given, is listed under
// `role` as `label`.
struct Rule {
    std::int32_t type;
    const char* option; // nullptr: any option list
    Role role;
    const char* label;
};

// Tested in this order; a device may match several.
const Rule kRules[] = {
    {31, nullptr, Role::ModSource, "BOXW"},  {21, "R4Q", Role::ModSource, "VRTA-R4Q"},
    {24, "R2M", Role::ModSource, "KLD-R2M"}, {24, "R2N", Role::ModSource, "KLD-R2N"},
    {24, nullptr, Role::RFGen, "KLD"},       {21, nullptr, Role::RFGen, "VRTA"},
    {32, nullptr, Role::RFGen, "KLI"},       {16, nullptr, Role::Analyzer, "HOC"},
    {17, nullptr, Role::Analyzer, "HOD"},    {12, "R7D", Role::Analyzer, "DANE"},
    {13, nullptr, Role::Analyzer, "HOB"},
};

// Reads VISA/DeviceRegEntry from the settings file with the cache key as default; a value that
// does not come back as text gives an empty key.
std::string RegistryKey() {
    const INIIO::Tagged v =
        INIIO::INIRead(General::INIFile, "VISA", "DeviceRegEntry",
                       std::string("SOFTWARE\\Korva&Tellin\\VISADeviceCache"), INIIO::ReadAs::Text);
    const std::string* key = std::get_if<std::string>(&v);
    return key ? *key : std::string();
}

void ShowVisaMissing() {
    Services::Messages().Message("VISA missing",
                                 std::string("You have to install VISA in order to run Quillon.") +
                                     "\r\n\r\nFor further informations, please see the manual or " +
                                     "\r\n" + kContactLine,
                                 Services::MsgIcon::Information, Services::MsgButtons::OK);
}

// Sorts the scanned devices into the lists; which roles were found.
void Sort(const VISAScan& scan, EquipmentLists& lists, bool& modSource, bool& analyzer) {
    // Every record is walked, including the empty first record left when nothing answered; its
    // type 0 matches no rule.
    for (std::int16_t i = 0; i < scan.DeviceCount(); ++i) {
        const std::string options = scan.OptionList(i);
        // Rules are not left after a match, so a type 24 device listing R2M enters ModSource as
        // "KLD-R2M" and RFGen as "KLD".
        for (const Rule& r : kRules) {
            if (scan.DeviceTyp(i) != r.type) continue;
            // A substring search of the whole option answer.
            if (r.option && options.find(r.option) == std::string::npos) continue;
            lists.Add(r.role, r.label, scan.VISAResString(i));
            modSource = modSource || r.role == Role::ModSource;
            analyzer = analyzer || r.role == Role::Analyzer;
        }
    }
}

} // namespace

std::optional<bool> FindInstruments(EquipmentLists& lists) {
    // Refused when anything is under way or an exit has been asked for; nothing is cleared or
    // scanned then.
    if (!Activity::MayBegin()) return std::nullopt;
    // The scan and every box it opens: nothing else acts meanwhile.
    const Activity::Scope discovering(Activity::Kind::Discovering);
    for (Role r : {Role::ModSource, Role::RFGen, Role::Analyzer})
        lists.Clear(r);
    if (!VisaLibrary::Present()) {
        ShowVisaMissing();
        return std::nullopt;
    }
    Services::BigMessage().ShowMessage("scanning for instruments...", 3, 0, false, false, false);
    // The previous scanner is destroyed here; the new one stays reachable through
    // General::InstrumentScan after the discovery ends.
    General::InstrumentScan() = std::make_unique<VISAScan>();
    VISAScan& scan = *General::InstrumentScan();
    scan.Scan(RegistryKey(), 1000);
    // Added before sorting, so RFGen always holds at least this entry, with "0" as its resource.
    lists.Add(Role::RFGen, "EXTERNAL", "0");
    Services::BigMessage().HideMessage();

    bool modSource = false, analyzer = false;
    Sort(scan, lists, modSource, analyzer);
    for (Role r : {Role::Analyzer, Role::RFGen, Role::ModSource})
        lists.SetEnabled(r, lists.Count(r) != 1);
    std::string missing;
    if (analyzer) {
        // The last instrument found is selected before the analyzer is updated from that
        // selection.
        lists.SelectLast(Role::Analyzer);
        lists.UpdateAnalyzer();
    } else {
        missing += "missing IQ analyzer\r\n";
    }
    if (modSource) {
        lists.SelectLast(Role::ModSource);
        lists.UpdateModSource();
    } else {
        missing += "missing IQ generator\r\n";
    }
    // RFGen always has EXTERNAL, so this always selects something, a found generator when there is
    // one.
    lists.SelectLast(Role::RFGen);
    if (missing.empty()) return true;
    missing.pop_back();
    // Shown while the Discovering scope still lives, so the discovery stays under way until the
    // operator answers.
    Services::Messages().Message("MISSING INSTRUMENTS", "ERROR:\r\n" + missing,
                                 Services::MsgIcon::Critical, Services::MsgButtons::OK);
    return false;
}

} // namespace Discovery
