// The remote-control protocol: parsing, range checks, order and dispatch.

#include "RemoteProtocol.h"

#include "Activity.h"
#include "CrossMix.h"
#include "General.h"
#include "NoCase.h"
#include "RemoteActions.h"
#include "RunStart.h"
#include "SettingNumber.h"
#include "StringOp.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

namespace {

constexpr const char* kNoNumber = "no number this setting takes";

// A value is read as the box of its setting reads a typed text (regional
// separators, one number and nothing else), so the remote stores exactly the
// values the window would store and refuses the rest.
template <typename T> std::optional<T> Typed(const std::string& value) {
    return SettingNumber::ReadAs<T>(value).value;
}

// True exactly when the leading number is 1; anything else clears the flag.
bool Flag(const std::string& value) {
    const auto v = StringOp::LeadingNumber(value);
    return v && *v == 1.0;
}

// The protocol is ASCII: a letter that only Unicode rules upper-case to an
// ASCII one (a long s, a dotless i) does not make a keyword.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), UpperAscii);
    return text;
}

// Blanks and line ends between commands.
bool IsEnd(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\0';
}

// The keyword of the command that begins at `at` and ends before the ";" at
// `end`, blanks and line ends before it skipped.
std::string KeywordAt(const std::string& text, std::size_t at, std::size_t end) {
    while (at < end && IsEnd(text[at]))
        ++at;
    const std::string_view command = std::string_view(text).substr(at, end - at);
    return std::string(command.substr(0, command.find(':')));
}

} // namespace

RemoteProtocol::RemoteProtocol(RemoteActions& actions, Send send, MayAct mayAct,
                               WaitingElsewhere elsewhere)
    : actions_(actions), send_(std::move(send)), mayAct_(std::move(mayAct)),
      elsewhere_(std::move(elsewhere)) {}

RemoteProtocol::Result RemoteProtocol::Feed(std::string_view data) {
    return Take(data, false);
}

RemoteProtocol::Result RemoteProtocol::AnswerPolls(std::string_view data) {
    return Take(data, true);
}

bool RemoteProtocol::MayActNow() const {
    return mayAct_ ? mayAct_() : Activity::MayBegin();
}

RemoteProtocol::Result RemoteProtocol::Take(std::string_view data, bool pollsOnly) {
    // Blanks and line ends around whole commands do not count; those at the
    // end of an unfinished command are its own, so that the same bytes mean
    // the same however they are split. The buffer is consumed from start_
    // rather than copied per command, so a packet of many commands costs its
    // length, not its length squared; a nested call continues from the same
    // start_.
    buffer_.append(data);
    ++depth_;
    for (;;) {
        while (start_ < buffer_.size() && IsEnd(buffer_[start_]))
            ++start_;
        const auto end = buffer_.find(';', start_);
        if (end == std::string::npos) break;
        const std::string command = buffer_.substr(start_, end - start_);
        const auto colon = command.find(':');
        const std::string keyword = command.substr(0, colon);
        const std::string key = Upper(keyword);
        // Anything but a poll waits for a pass where it may act, in its order:
        // never one nested in a command still being carried out. The polls
        // behind it are answered all the same: a test program that gets no
        // answer takes the program for hung.
        if (!IsPoll(key) && (pollsOnly || depth_ > 1 || !MayActNow())) {
            AnswerPollsBehind(end + 1);
            break;
        }
        start_ = end + 1;
        // An action runs to its end in here; the polls sent with it have
        // their answer before it begins.
        if (key == "SETUP" || key == "START") AnswerPollsBehind(start_);
        const bool hasValue = colon != std::string::npos;
        Execute(keyword, hasValue ? command.substr(colon + 1) : std::string(), hasValue);
    }
    --depth_;
    buffer_.erase(0, start_);
    scanned_ -= std::min(scanned_, start_);
    start_ = 0;
    return Bounded();
}

void RemoteProtocol::AnswerPollsBehind(std::size_t from) {
    const std::size_t at = std::max(from, scanned_);
    const auto last = buffer_.rfind(';');
    if (last == std::string::npos || last < at) return;
    std::string kept; // the commands that wait, as they came
    std::vector<std::string> polls;
    for (std::size_t p = at; p <= last;) {
        const std::size_t end = buffer_.find(';', p);
        if (std::string key = Upper(KeywordAt(buffer_, p, end)); IsPoll(key))
            polls.push_back(std::move(key));
        else
            kept.append(buffer_, p, end + 1 - p);
        p = end + 1;
    }
    buffer_.replace(at, last + 1 - at, kept);
    scanned_ = at + kept.size();
    // Last: a reply may drop the client, and its pending text with it.
    for (const std::string& key : polls)
        Answer(key, false);
}

std::size_t RemoteProtocol::WaitingSize() const {
    const auto last = buffer_.rfind(';');
    return last == std::string::npos || last < start_ ? 0 : last + 1 - start_;
}

RemoteProtocol::Result RemoteProtocol::Bounded() {
    const auto last = buffer_.rfind(';');
    const std::size_t whole = last == std::string::npos ? 0 : last + 1;
    const std::size_t waiting = whole + (elsewhere_ ? elsewhere_() : 0);
    const Result result = buffer_.size() - whole > MaxPending ? Result::CommandTooLong
                          : waiting > MaxWaiting              ? Result::TooMuchWaiting
                                                              : Result::Taken;
    if (result != Result::Taken) Reset();
    return result;
}

void RemoteProtocol::DropUnfinished() {
    const auto last = buffer_.rfind(';');
    buffer_.erase(last == std::string::npos ? start_ : std::max(start_, last + 1));
    scanned_ = std::min(scanned_, buffer_.size());
}

bool RemoteProtocol::IsPoll(const std::string& key) {
    return key == "IS_READY?" || key == "FINISHED?";
}

void RemoteProtocol::Execute(const std::string& keyword, const std::string& value, bool hasValue) {
    const std::string key = Upper(keyword);
    if (IsPoll(key)) {
        // Ready only when nothing is under way, no command is being carried
        // out and none waits ahead, so that a 1 never overtakes a command
        // sent before it.
        Answer(key, depth_ == 1 && MayActNow() && actions_.StartEnabled());
    } else if (key == "SETUP" || key == "START" || key == "CLOSEALL") {
        RunAction(key);
    } else if (!SetSetting(key, value, hasValue)) {
        send_("UNKNOWN:" + keyword);
    }
}

void RemoteProtocol::Answer(const std::string& key, bool ready) {
    send_(key.substr(0, key.size() - 1) + (ready ? ":1;" : ":0;"));
}

void RemoteProtocol::RunAction(const std::string& key) {
    if (key == "CLOSEALL") return actions_.CloseAll();
    if (key == "SETUP")
        actions_.Setup();
    else
        actions_.Start();
}

std::string RemoteProtocol::SetLevel(const std::string& value) {
    // A level the start would refuse is refused now, while the client can
    // still be told; a start refused later shows a box nobody answers.
    const auto level = Typed<float>(value);
    if (!level) return kNoNumber;
    if (std::string why = RunStart::TargetLevelRefusal(*level); !why.empty()) return why;
    if (!actions_.SetTargetLevelText(value)) return "more text than the target level box holds";
    return {};
}

std::string RemoteProtocol::SetSignalType(const std::string& value) {
    const auto type = Typed<std::int16_t>(value);
    if (!type) return kNoNumber;
    for (std::string why : {RunStart::SignalTypeRefusal(*type), RunStart::SignalFileRefusal(*type)})
        if (!why.empty()) return why;
    actions_.SetSignalType(*type);
    return {};
}

// False only for keywords that are not settings. A value that is missing,
// outside the setting's range or one the start would refuse on its own is
// refused with a status line saying why, and leaves the setting as it was.
bool RemoteProtocol::SetSetting(const std::string& key, const std::string& value, bool hasValue) {
    using Store = std::function<std::string()>; // why the value was refused; empty when taken
    auto setOrder = [&value](std::int16_t& target) -> Store {
        return [&value, t = &target] {
            const auto v = Typed<std::int16_t>(value);
            if (!v || *v < 2 || *v > 19) return std::string("allowed are orders 2 to 19");
            *t = *v;
            return std::string();
        };
    };
    auto setPoints = [&value](std::int16_t& target, const char* curve) -> Store {
        return [&value, t = &target, curve] {
            const auto v = Typed<std::int16_t>(value);
            if (!v) return std::string(kNoNumber);
            if (std::string why = RunStart::CurvePointsRefusal(curve, *v); !why.empty()) return why;
            *t = *v;
            return std::string();
        };
    };
    auto setReal = [&value](double& target) -> Store {
        return [&value, t = &target] {
            const auto v = Typed<double>(value);
            if (!v) return std::string(kNoNumber);
            *t = *v;
            return std::string();
        };
    };
    auto setFlag = [&value](bool& target) -> Store {
        return [&value, t = &target] {
            *t = Flag(value);
            return std::string();
        };
    };
    const std::pair<const char*, Store> setters[] = {
        {"LEVEL", [this, &value] { return SetLevel(value); }},
        {"SIGNALTYPE", [this, &value] { return SetSignalType(value); }},
        {"AMBEFOREPM", setFlag(General::AMBeforePM)},
        {"AMAMORDER", setOrder(General::AMAMOrder)},
        {"AMPMORDER", setOrder(General::AMPMOrder)},
        {"AMAMPOINTS", setPoints(General::AMAMGrid, "AM/AM")},
        {"AMPMPOINTS", setPoints(General::AMPMGrid, "AM/PM")},
        {"AMAMLOWLIM", setReal(General::AMAMLowLim)},
        {"AMPMLOWLIM", setReal(General::AMPMLowLim)},
        {"AMAMLOWIGN", setFlag(General::AMAMLowIgn)},
        {"AMPMLOWIGN", setFlag(General::AMPMLowIgn)},
        {"AMAMLOWSET", setFlag(General::AMAMLowSet)},
        {"AMPMLOWSET", setFlag(General::AMPMLowSet)},
    };
    const auto* setter = std::find_if(std::begin(setters), std::end(setters),
                                      [&](const auto& s) { return key == s.first; });
    if (setter == std::end(setters)) return false;
    const std::string why = hasValue ? setter->second() : std::string("no value");
    if (!why.empty())
        CrossMix::AddStatus("Remote " + key + ": value \"" + value + "\" refused: " + why);
    return true;
}
