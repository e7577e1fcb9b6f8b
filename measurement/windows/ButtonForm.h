#pragma once
// The action window "Main Actions": instrument discovery, start and stop of a
// measurement run, and the choice between a plain measurement and one with
// predistortion verification (with the variants to verify). The run executes
// inside the Start handler; Stop only raises the abort flag the run polls.
// Created once, it lives as long as the program: it survives "Close All
// Measurement Windows" (tag "KEEP"), and its close box is refused.

#include <QWidget>
#include <array>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QPushButton;
class QRadioButton;

class ButtonForm : public QWidget {
    Q_OBJECT

public:
    // The program's action window, created on first use.
    static ButtonForm& Instance();
    // Whether the window exists now, without creating it.
    static bool Exists();
    explicit ButtonForm(QWidget* parent = nullptr);
    ~ButtonForm() override;

    // Mirrors the settings (Verify flags, Predistore) into the controls; their
    // handlers run as for a click, so the enabled state follows.
    void Update();

    // Start: checks the settings (every failing check shows its message),
    // then runs the measurement and shows how it ended. Returns when the run
    // has wholly ended. The checks and their messages are one activity, the
    // run and its end message the next (Activity). A start while anything is
    // under way, or once the exit has been asked for, is refused with a
    // status line that says why.
    void StartB_Click();
    // Asks the run to abort; Start stays greyed until it has unwound.
    void StopB_Click();
    // Instrument discovery into the equipment setup's lists, refused like a
    // start while anything is under way.
    void AutoSet_Click();
    void Mode_Click(int Index);
    void Dist_Click(int Index);

    QPushButton* AutoSet = nullptr;
    QPushButton* StartB = nullptr;
    QPushButton* StopB = nullptr;
    QGroupBox* ConfFrame = nullptr;
    std::array<QRadioButton*, 2> Mode{};
    std::array<QCheckBox*, 3> Dist{};

    // Whether a start may be asked for now: the last discovery found every
    // role and nothing is under way. Start is enabled exactly then.
    bool StartUsable() const;
    // What a discovery leaves: whether every role has an instrument.
    void InstrumentsFound(bool found);

protected:
    // Its handlers (a discovery, a run and its end message) let events run,
    // where the close box can be clicked, and the main window has no command
    // that would bring it back: it stays. Minimising it is left free.
    void closeEvent(QCloseEvent* event) override;

private:
    void RunAndEnd();
    static void PumpEvents();
    // Sets the buttons from the activity and the last discovery.
    void Follow();

    bool instrumentsFound_ = false;
};
