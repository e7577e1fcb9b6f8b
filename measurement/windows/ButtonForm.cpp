// The action window: discovery, start, stop and the run's mode.

#include "ButtonForm.h"

#include "Activity.h"
#include "CrossMix.h"
#include "Current.h"
#include "Discovery.h"
#include "EquipmentLists.h"
#include "General.h"
#include "IdleInput.h"
#include "MainFormAccess.h"
#include "RunProgress.h"
#include "RunStart.h"
#include "Services.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
ButtonForm* g_form = nullptr;

std::array<bool*, 3> VerifyFlags() {
    return {&General::VerifyAM, &General::VerifyPM, &General::VerifyAMPM};
}
} // namespace

ButtonForm& ButtonForm::Instance() {
    if (!g_form) {
        g_form = new ButtonForm;
        MainFormAccess::ShowChild(g_form);
    }
    return *g_form;
}

bool ButtonForm::Exists() {
    return g_form != nullptr;
}

ButtonForm::ButtonForm(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Main Actions");
    setProperty("Tag", "KEEP");

    auto* buttons = new QHBoxLayout;
    AutoSet = new QPushButton("setup");
    StartB = new QPushButton("start");
    StartB->setToolTip("start the measurement");
    StopB = new QPushButton("stop");
    StopB->setToolTip("halt running measurement");
    StopB->setEnabled(false);
    // Nothing to start until the discovery has found every instrument.
    StartB->setEnabled(false);
    for (QPushButton* b : {AutoSet, StartB, StopB})
        buttons->addWidget(b);

    ConfFrame = new QGroupBox;
    auto* frame = new QVBoxLayout(ConfFrame);
    const char* modes[2] = {"measurement", "measurement + predistortion"};
    for (int i = 0; i < 2; ++i) {
        Mode[size_t(i)] = new QRadioButton(modes[i]);
        frame->addWidget(Mode[size_t(i)]);
        connect(Mode[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) Mode_Click(i);
        });
    }
    auto* dists = new QHBoxLayout;
    const char* variants[3] = {"AM", "PM", "AM+PM"};
    for (int i = 0; i < 3; ++i) {
        Dist[size_t(i)] = new QCheckBox(variants[i]);
        dists->addWidget(Dist[size_t(i)]);
        connect(Dist[size_t(i)], &QCheckBox::stateChanged, this, [this, i] { Dist_Click(i); });
    }
    frame->addLayout(dists);

    auto* all = new QVBoxLayout(this);
    all->addLayout(buttons);
    all->addWidget(ConfFrame);

    connect(AutoSet, &QPushButton::clicked, this, &ButtonForm::AutoSet_Click);
    connect(StartB, &QPushButton::clicked, this, &ButtonForm::StartB_Click);
    connect(StopB, &QPushButton::clicked, this, &ButtonForm::StopB_Click);
    RunProgress::SetShowStateHook([](int step) { Current::Instance().ShowState(step); });
    // The run reads its mode and variants as it goes.
    IdleInput::Follow(ConfFrame);
    Activity::Watch(this, [this] { Follow(); });
    Update();
    Follow();
}

ButtonForm::~ButtonForm() {
    if (g_form == this) g_form = nullptr;
}

void ButtonForm::closeEvent(QCloseEvent* event) {
    // The frame in the main window closes only when its window agrees.
    event->ignore();
}

void ButtonForm::PumpEvents() {
    QCoreApplication::processEvents();
}

void ButtonForm::Update() {
    const auto flags = VerifyFlags();
    for (size_t i = 0; i < 3; ++i) {
        {
            const QSignalBlocker quiet(Dist[i]);
            Dist[i]->setCheckState(*flags[i] ? Qt::Checked : Qt::Unchecked);
        }
        Dist_Click(int(i));
    }
    const int mode = General::Predistore ? 1 : 0;
    {
        const QSignalBlocker quiet(Mode[size_t(mode)]);
        Mode[size_t(mode)]->setChecked(true);
    }
    Mode_Click(mode);
}

void ButtonForm::Mode_Click(int Index) {
    General::Predistore = Index != 0;
    for (QCheckBox* d : Dist)
        d->setEnabled(General::Predistore);
}

void ButtonForm::Dist_Click(int Index) {
    if (Index < 0 || Index > 2) return;
    *VerifyFlags()[size_t(Index)] = Dist[size_t(Index)]->checkState() == Qt::Checked;
}

bool ButtonForm::StartUsable() const {
    return instrumentsFound_ && Activity::MayBegin();
}

void ButtonForm::InstrumentsFound(bool found) {
    instrumentsFound_ = found;
    Follow();
}

void ButtonForm::Follow() {
    AutoSet->setEnabled(Activity::MayBegin());
    StartB->setEnabled(StartUsable());
    // The run enables Stop itself, once the abort flag of the last run has
    // been cleared.
    if (Activity::Current() != Activity::Kind::Running) StopB->setEnabled(false);
}

void ButtonForm::StopB_Click() {
    // Start stays greyed until the run has unwound: the run notices the
    // flag only at its next check.
    General::MeasureRunAbort = true;
    StopB->setEnabled(false);
    PumpEvents();
}

void ButtonForm::AutoSet_Click() {
    if (const std::string why = Activity::Refusal("setup"); !why.empty()) {
        CrossMix::AddStatus(why);
        return;
    }
    EquipmentLists* lists = EquipmentLists::Get();
    if (!lists) return;
    // A discovery that does not run leaves Start as it was.
    if (const std::optional<bool> ready = Discovery::FindInstruments(*lists))
        InstrumentsFound(*ready);
}

void ButtonForm::StartB_Click() {
    // The run executes inside this handler, its checks and end message
    // included: a start that arrives while anything is under way (the remote
    // START, or a click from an event pump) must not nest.
    if (const std::string why = Activity::Refusal("start"); !why.empty()) {
        CrossMix::AddStatus(why);
        return;
    }
    std::vector<std::string> refusals;
    {
        // Checking until the checks' messages have had their OK: a test
        // program's polls then say that nothing is ready, not that a refused
        // start has finished.
        const Activity::Scope checking(Activity::Kind::CheckingStart);
        const EquipmentLists* lists = EquipmentLists::Get();
        refusals = RunStart::Refusals(lists ? lists->SamplingRateMHz() : 0.0);
        for (const std::string& why : refusals)
            Services::BigMessage().ShowMessage(why, 1, 0, false, true, true);
    }
    if (refusals.empty() && Activity::MayBegin()) RunAndEnd();
}

void ButtonForm::RunAndEnd() {
    // Under way, and begun, before the first event pump: commands that came
    // with a remote START are looked at there and must find the run under
    // way.
    const Activity::Scope run(Activity::Kind::Running);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunStart::Begin();
    PumpEvents();
    StopB->setEnabled(true);
    RunProgress::ShowState(StepPreparingSetup);
    PumpEvents();
    if (RunStart::Execute()) {
        RunStart::EndFinished();
        Services::BigMessage().ShowMessage("Measurement finished.", 3, 1, false, false, true);
    } else {
        RunStart::EndAborted();
        Services::BigMessage().ShowMessage(RunStart::AbortedText(), 1, 3, false, false, true);
    }
    StopB->setEnabled(false);
    PumpEvents();
    RunProgress::ShowState(StepNone);
    QApplication::restoreOverrideCursor();
    PumpEvents();
    // Start is enabled again as the run's scope ends, last: a client that
    // starts again on a "FINISHED:1;" finds this run wholly ended.
}
