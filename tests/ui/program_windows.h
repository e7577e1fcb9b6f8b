#pragma once
// The program's own windows behind the services, for a test that drives them
// offscreen, while the boxes and the status log it watches stay its fakes.
// The services it put up go back to their defaults afterwards.

#include "Services.h"
#include "WindowServices.h"

class ProgramWindows {
public:
    ProgramWindows(Services::MessageBoxService& boxes, Services::StatusDisplayService& status,
                   Services::BigMessageService* big = nullptr) {
        WindowServices::Install();
        message_ = &Services::Messages();
        Services::Install<Services::MessageBoxService>(&boxes);
        Services::Install<Services::BigMessageService>(big);
        Services::Install<Services::StatusDisplayService>(&status);
    }
    ~ProgramWindows() {
        Services::Install<Services::FileDialogService>(nullptr);
        Services::Install<Services::InputBoxService>(nullptr);
        Services::Install<Services::ErrorReportService>(nullptr);
        Services::Install<Services::UrlOpenerService>(nullptr);
    }
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // The program's message box, which the test's fakes stand in for.
    Services::MessageBoxService& Message() const { return *message_; }

private:
    Services::MessageBoxService* message_;
};
