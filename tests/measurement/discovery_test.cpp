// Instrument discovery on the simulated bench: the role lists of several
// bench configurations, missing roles and a machine without VISA.

#include "Activity.h"
#include "Discovery.h"
#include "VIF.h"
#include "run_support.h"

#include <gtest/gtest.h>

namespace {

// Fixture that compares each role's list after a discovery with an expected triple; lists, big and
// boxes come from RunFixture and keep what earlier discoveries recorded until a test clears them.
struct DiscoveryTest : RunFixture {
    using Lines = std::vector<std::string>;
    // One role's expected list: its labels in order, whether the list is enabled, and the label
    // shown as selected; in these cases a one-label list is disabled, a two-label list is enabled,
    // and an empty list is enabled with nothing selected.
    struct Expected {
        Lines labels;
        bool enabled;
        std::string selected;
    };
    void Check(Role r, const Expected& e) {
        EXPECT_EQ(lists.lists[r].labels, e.labels);
        EXPECT_EQ(lists.lists[r].enabled, e.enabled);
        EXPECT_EQ(lists.Selected(r), e.selected);
    }
};

} // namespace

// Each case gives the bench as command-line arguments and the expected modulation source, RF
// generator and analyzer lists.
TEST_F(DiscoveryTest, EachBenchConfigurationFillsItsRoleLists) {
    struct Case {
        const char* bench;
        Expected mod, rf, analyzer;
    };
    const Case cases[] = {
        // A VRTA with R4Q is both a modulation source and an RF generator.
        {"--modsource BOXW --rf VRTA --opt-rf R4Q,B10 --analyzer HOB",
         {{"BOXW", "VRTA-R4Q"}, true, "VRTA-R4Q"},
         {{"EXTERNAL", "VRTA"}, true, "VRTA"},
         {{"HOB"}, false, "HOB"}},
        {"--modsource BOXW --rf VRTA --analyzer HOB",
         {{"BOXW"}, false, "BOXW"},
         {{"EXTERNAL", "VRTA"}, true, "VRTA"},
         {{"HOB"}, false, "HOB"}},
        {"--modsource KLD --rf KLD --analyzer DANE",
         {{"KLD-R2M"}, false, "KLD-R2M"},
         {{"EXTERNAL", "KLD"}, true, "KLD"},
         {{"DANE"}, false, "DANE"}},
        {"--modsource VRTA --rf VRTA --analyzer HOD",
         {{"VRTA-R4Q"}, false, "VRTA-R4Q"},
         {{"EXTERNAL", "VRTA"}, true, "VRTA"},
         {{"HOD"}, false, "HOD"}},
        {"--modsource BOXW --rf EXTERNAL --analyzer HOC",
         {{"BOXW"}, false, "BOXW"},
         {{"EXTERNAL"}, false, "EXTERNAL"},
         {{"HOC"}, false, "HOC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bench);
        SimBench bench(Args(c.bench));
        ASSERT_TRUE(bench.ready);
        Cache(bench);
        // The call log and the shown messages are cleared so that the checks below see this
        // discovery alone.
        lists.calls.clear();
        big.shownWith.clear();

        // A value of true means discovery ran and filled every role, false means it ran but a role
        // is missing, and nullopt means it did not run at all.
        EXPECT_EQ(Discovery::FindInstruments(lists), std::optional<bool>(true));

        Check(Role::ModSource, c.mod);
        Check(Role::RFGen, c.rf);
        Check(Role::Analyzer, c.analyzer);
        // With two modulation source labels the second is the RF generator with its R4Q option, so
        // in the first case, which selects VRTA-R4Q, the selected resource is the rf instrument's;
        // otherwise it is the modsource's.
        EXPECT_EQ(lists.SelectedResource(Role::ModSource),
                  c.mod.labels.size() == 2 ? bench.Resource("rf") : bench.Resource("modsource"));
        EXPECT_EQ(lists.SelectedResource(Role::Analyzer), bench.Resource("analyzer"));
        // With --rf EXTERNAL the bench has no rf resource, and the EXTERNAL entry is expected to
        // carry "0".
        EXPECT_EQ(lists.SelectedResource(Role::RFGen),
                  bench.Resource("rf").empty() ? "0" : bench.Resource("rf"));
        // Only these two update calls are made, in this order, and none for the RF generator.
        EXPECT_EQ(lists.calls, (Lines{"UpdateAnalyzer", "UpdateModSource"}));
        EXPECT_EQ(big.shownWith, Lines{"3|0|scanning for instruments..."});
        EXPECT_EQ(big.hides, 1);
        EXPECT_TRUE(boxes.shown.empty());
        // The hide count accumulates across cases, and the next case again expects exactly one.
        big.hides = 0;
    }
}

TEST_F(DiscoveryTest, AMissingRoleIsReportedAndBlocksTheStart) {
    {
        // A DANE without its I/Q option cannot capture.
        SimBench bench(Args("--modsource BOXW --rf VRTA --analyzer DANE --opt-analyzer 0"));
        ASSERT_TRUE(bench.ready);
        Cache(bench);
        // The analyzer list is emptied and left enabled with no selection, while the other roles
        // are still filled.
        EXPECT_EQ(Discovery::FindInstruments(lists), std::optional<bool>(false));
        EXPECT_EQ(boxes.shown, Lines{"MISSING INSTRUMENTS|ERROR:\r\nmissing IQ analyzer\r"});
        EXPECT_EQ(boxes.icons.back(), Services::MsgIcon::Critical);
        Check(Role::Analyzer, {{}, true, ""});
        Check(Role::ModSource, {{"BOXW"}, false, "BOXW"});
    }
    boxes.shown.clear();
    lists.calls.clear();
    // These registry entries change what the next discovery finds: with one socket device and two
    // empty entries, the generator goes missing too, and the RF list keeps only EXTERNAL.
    RegAccess::WriteRegValue(Registry::HKEY_LOCAL_MACHINE, kKey, "DEVICE1",
                             "TCPIP0::127.0.0.1::1::SOCKET");
    RegAccess::WriteRegValue(Registry::HKEY_LOCAL_MACHINE, kKey, "DEVICE2", "");
    RegAccess::WriteRegValue(Registry::HKEY_LOCAL_MACHINE, kKey, "DEVICE3", "");
    EXPECT_EQ(Discovery::FindInstruments(lists), std::optional<bool>(false));
    EXPECT_EQ(boxes.shown, Lines{"MISSING INSTRUMENTS|ERROR:\r\nmissing IQ analyzer\r\n"
                                 "missing IQ generator\r"});
    Check(Role::RFGen, {{"EXTERNAL"}, false, "EXTERNAL"});
    // A discovery that ends with missing roles makes no update calls.
    EXPECT_TRUE(lists.calls.empty());
}

TEST_F(DiscoveryTest, NoDiscoveryWithoutVISAOrDuringARun) {
    // A seeded entry shows whether a refused discovery touches the lists.
    lists.Add(Role::Analyzer, "HOB", "kept");
    {
        const Activity::Scope run(Activity::Kind::Running);
        EXPECT_EQ(Discovery::FindInstruments(lists), std::nullopt);
        EXPECT_EQ(lists.Count(Role::Analyzer), 1);
    }

    // The override is lifted before the ASSERT below, so a failing check cannot leave VISA marked
    // absent for later tests.
    VisaLibrary::OverridePresent(false);
    EXPECT_EQ(Discovery::FindInstruments(lists), std::nullopt);
    VisaLibrary::OverridePresent(std::nullopt);
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Only the first 64 characters are compared: the title, the separator and the first line of
    // the text up to its line break.
    EXPECT_EQ(boxes.shown[0].substr(0, 64),
              "VISA missing|You have to install VISA in order to run Quillon.\r\n");
    EXPECT_EQ(boxes.icons[0], Services::MsgIcon::Information);
    // Without VISA the lists are emptied, the seeded analyzer included, and no scanning message is
    // shown.
    EXPECT_EQ(lists.Count(Role::Analyzer), 0);
    EXPECT_EQ(lists.Count(Role::RFGen), 0);
    EXPECT_TRUE(big.shownWith.empty());
}
