// Quillon: starts the services, the windows that stand behind the engine's
// seams, and the main window, whose start-up brings up the rest.

#include "AboutForm.h"
#include "CrossMix.h"
#include "MainForm.h"
#include "RegistryStore.h"
#include "SetHandle.h"
#include "WindowServices.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Only reads names and paths from SetHandle and Registry, so it works before any QApplication
// exists, which is how main calls it.
void PrintHelp() {
    std::printf("Usage: quillon [DEBUG]\n"
                "       quillon CVI,\"name\",\"version\",\"date\",\"description\",\"copyright\","
                "\"legal notes\"\n"
                "  DEBUG  (in capitals, anywhere among the arguments) shows the debug menus.\n"
                "  CVI    shows only the about box, describing the application named by the\n"
                "         fields; its Close ends the program.\n\n"
                "Quillon keeps its settings file (%s), logs and the current report in\n"
                "  %s\n"
                "(QUILLON_FOLDER names another; by default the program's folder when it can\n"
                "be written, else $XDG_CONFIG_HOME/quillon or ~/.config/quillon). The VISA\n"
                "resource cache lives in the registry file\n"
                "  %s\n"
                "(QUILLON_REGISTRY_FILE names another).\n",
                SetHandle::kSettingsFileName, SetHandle::ProgramFolder().c_str(),
                Registry::DefaultFile().c_str());
}

// A registry file the store cannot read whole is never written over, so
// nothing the operator changes in the resource cache lasts: say so, and where.
void ReportDamagedRegistry() {
    Registry::Store& store = Registry::UserStore();
    // A registry file that was read whole prints and logs nothing.
    if (!store.Damaged()) return;
    const std::string text = "The registry file " + store.File() +
                             " could not be read; it is left as it is and nothing is saved in it.";
    std::fprintf(stderr, "quillon: %s\n", text.c_str());
    // The same text goes to stderr and to the status log.
    CrossMix::AddStatus(text);
}

} // namespace

int main(int argc, char** argv) {
    // "--help" or "-h" anywhere among the arguments prints the help and ends with 0 before Qt is
    // started.
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            PrintHelp();
            return 0;
        }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    // Installed before any window is built, the about box included.
    WindowServices::Install();
    std::string problem;
    // Only the arguments after the program name are examined; a foreign subject with a problem
    // ends with code 2 and shows no window.
    if (auto subject = AboutForm::ForeignSubject(QApplication::arguments().mid(1), problem)) {
        if (!problem.empty()) {
            std::fprintf(stderr, "quillon: %s\n", problem.c_str());
            return 2;
        }
        AboutForm about(*subject);
        about.show();
        return QApplication::exec();
    }
    // main owns the window StartProgram makes and deletes it once the event loop has returned.
    MainForm& main = MainForm::StartProgram();
    ReportDamagedRegistry();
    const int code = QApplication::exec();
    // The window is deleted while the QApplication still exists, since `app` is destroyed only
    // when main returns.
    delete &main;
    return code;
}
