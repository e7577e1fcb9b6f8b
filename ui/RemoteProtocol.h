#pragma once
// The remote-control protocol: commands "KEYWORD[:value];" arriving as text
// in arbitrary pieces, carried out in the order sent, one after the other,
// with replies for the queries and for unknown keywords. While anything is
// under way only the polls at the head of the pending text are answered;
// every other command waits its turn. Knows nothing of sockets, so it can be
// fed directly.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class RemoteActions;

class RemoteProtocol {
public:
    // One unfinished command (text without ";") beyond this is no command
    // any more: the client is dropped rather than letting one peer grow the
    // buffer without bound.
    static constexpr std::size_t MaxPending = 64 * 1024;
    // The whole commands waiting their turn behind an activity are bounded
    // on their own.
    static constexpr std::size_t MaxWaiting = 1024 * 1024;

    enum class Result { Taken, CommandTooLong, TooMuchWaiting };

    using Send = std::function<void(const std::string&)>;
    // Runs a function at the next pass of the event loop.
    using Defer = std::function<void(std::function<void()>)>;
    // Whether a command that acts (a setter or an action) may run now;
    // without it, whether the program may begin an action (Activity).
    using MayAct = std::function<bool()>;
    // With `defer`, the polls that came with a START's or SETUP's own text
    // are answered at the action's first event pump, as those arriving later
    // are: a query sent in the same packet as the START is answered during
    // the run.
    RemoteProtocol(RemoteActions& actions, Send send, Defer defer = {}, MayAct mayAct = {});

    // Appends the text and carries out every whole command whose turn it
    // is. Re-entrant: a START runs the measurement, whose event pumping may
    // feed further text, which a nested call takes from the same buffer. A
    // failure empties the buffer.
    Result Feed(std::string_view data);
    // As Feed, but only the polls "IS_READY?" and "FINISHED?" at the head of
    // the pending text are answered; the first other command and all after it
    // wait for a Feed, so that nothing acts from inside a step that talks to
    // an instrument.
    Result AnswerPolls(std::string_view data);
    // The client went away: its unfinished command is dropped, while the
    // whole commands it sent still wait their turn.
    void DropUnfinished();
    // Everything pending goes.
    void Reset() {
        buffer_.clear();
        start_ = 0;
    }
    std::string Pending() const { return buffer_.substr(start_); }
    // Whole commands wait their turn.
    bool Waiting() const { return buffer_.find(';', start_) != std::string::npos; }
    // One of this protocol's commands is being carried out now.
    bool Running() const { return depth_ > 0; }

private:
    Result Take(std::string_view data, bool pollsOnly);
    Result Bounded();
    bool MayActNow() const;
    static bool IsPoll(const std::string& key);
    void Execute(const std::string& keyword, const std::string& value, bool hasValue);
    bool SetSetting(const std::string& key, const std::string& value, bool hasValue);
    std::string SetLevel(const std::string& value);
    std::string SetSignalType(const std::string& value);
    void RunAction(const std::string& key);

    RemoteActions& actions_;
    Send send_;
    Defer defer_;
    MayAct mayAct_;
    std::string buffer_;
    std::size_t start_ = 0;
    int depth_ = 0;
};
