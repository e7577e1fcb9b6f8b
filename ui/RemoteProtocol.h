#pragma once
// The remote-control protocol: commands "KEYWORD[:value];" arriving as text
// in arbitrary pieces, carried out in the order sent, one after the other,
// with replies for the queries and for unknown keywords. The polls are
// answered as they arrive, wherever they stand; every other command waits
// its turn while anything is under way. Knows nothing of sockets, so it can
// be fed directly.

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
    // on their own, together with those other clients left waiting.
    static constexpr std::size_t MaxWaiting = 1024 * 1024;

    enum class Result { Taken, CommandTooLong, TooMuchWaiting };

    using Send = std::function<void(const std::string&)>;
    // Whether a command that acts (a setter or an action) may run now;
    // without it, whether the program may begin an action (Activity).
    using MayAct = std::function<bool()>;
    // How much of other clients' whole commands waits its turn.
    using WaitingElsewhere = std::function<std::size_t()>;
    RemoteProtocol(RemoteActions& actions, Send send, MayAct mayAct = {},
                   WaitingElsewhere elsewhere = {});

    // Appends the text and carries out every whole command whose turn it
    // is. Re-entrant: a START runs the measurement, whose event pumping may
    // feed further text, which a nested call takes from the same buffer. A
    // failure empties the buffer.
    Result Feed(std::string_view data);
    // As Feed, but only the polls "IS_READY?" and "FINISHED?" are answered;
    // every other command waits for a Feed, so that nothing acts from inside
    // a step that talks to an instrument.
    Result AnswerPolls(std::string_view data);
    // The client went away: its unfinished command is dropped, while the
    // whole commands it sent still wait their turn.
    void DropUnfinished();
    // Everything pending goes.
    void Reset() {
        buffer_.clear();
        start_ = scanned_ = 0;
    }
    std::string Pending() const { return buffer_.substr(start_); }
    // Whole commands wait their turn.
    bool Waiting() const { return buffer_.find(';', start_) != std::string::npos; }
    // The characters of the whole commands waiting their turn.
    std::size_t WaitingSize() const;
    // One of this protocol's commands is being carried out now.
    bool Running() const { return depth_ > 0; }

private:
    Result Take(std::string_view data, bool pollsOnly);
    Result Bounded();
    bool MayActNow() const;
    static bool IsPoll(const std::string& key);
    // Answers every poll among the whole commands from `from` on with 0, as
    // a command ahead of them waits, and takes them out of the pending text.
    void AnswerPollsBehind(std::size_t from);
    void Answer(const std::string& key, bool ready);
    void Execute(const std::string& keyword, const std::string& value, bool hasValue);
    bool SetSetting(const std::string& key, const std::string& value, bool hasValue);
    std::string SetLevel(const std::string& value);
    std::string SetSignalType(const std::string& value);
    void RunAction(const std::string& key);

    RemoteActions& actions_;
    Send send_;
    MayAct mayAct_;
    WaitingElsewhere elsewhere_;
    std::string buffer_;
    std::size_t start_ = 0;
    // The pending text before this holds no poll any more: each arrival is
    // looked through once, however long the commands waiting ahead of it.
    std::size_t scanned_ = 0;
    int depth_ = 0;
};
