// The remote-control protocol and its TCP server, driven by a real client.

#include "../signal/WaveTestSupport.h"
#include "../support/delivered.h"
#include "../support/event_pump.h"
#include "../support/fakes.h"
#include "../support/free_port.h"
#include "Activity.h"
#include "ErrorForm.h"
#include "General.h"
#include "OperatorWait.h"
#include "PollAnswers.h"
#include "RemoteActions.h"
#include "RemoteProtocol.h"
#include "RemoteServer.h"
#include "program_windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FakeActions : RemoteActions {
    std::vector<std::string> calls;
    bool enabled = false;
    std::function<void()> onStart;
    bool SetTargetLevelText(const std::string& t) override {
        calls.push_back("level " + t);
        General::TargetLevel = float(std::stod(t));
        return true;
    }
    void SetSignalType(std::int16_t t) override { calls.push_back("type " + std::to_string(t)); }
    void Setup() override {
        calls.push_back("setup");
        enabled = true;
    }
    // Under way while it runs, as the action window's start is.
    void Start() override {
        calls.push_back("start");
        const Activity::Scope run(Activity::Kind::Running);
        if (onStart) std::exchange(onStart, {})();
    }
    void CloseAll() override { calls.push_back("closeall"); }
    bool StartEnabled() const override { return enabled; }
};

using Result = RemoteProtocol::Result;

struct ProtocolTest : ::testing::Test {
    FakeActions actions;
    std::string sent;
    RemoteProtocol protocol{actions, [this](const std::string& s) { sent += s; }};
    FakeStatus status;
    Services::Scoped<Services::StatusDisplayService> scopedStatus{status};
    void SetUp() override {
        General::MeasureBusy = false;
        General::AMAMOrder = General::AMPMOrder = 9;
        General::AMAMGrid = General::AMPMGrid = 50;
        General::AMAMLowIgn = false;
        General::PlenwavePath.clear();
    }
    void TearDown() override { General::PlenwavePath.clear(); }
};

} // namespace

TEST_F(ProtocolTest, CommandsRunInOrderAcrossPacketsAndCase) {
    EXPECT_EQ(protocol.Feed("LEVEL:-3;SIGNALTYPE:1;"), Result::Taken);
    EXPECT_EQ(protocol.Feed("\r\n level:-"), Result::Taken);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"level -3", "type 1"}));
    EXPECT_EQ(protocol.Feed("7;\r\n"), Result::Taken);
    EXPECT_EQ(actions.calls.back(), "level -7");
    // Blanks inside a command belong to it: "START " is not START, while a
    // value keeps its blanks and still reads as a number.
    protocol.Feed("START ;LEVEL: -5 ;Foo:bar;");
    EXPECT_EQ(actions.calls.back(), "level  -5 ");
    EXPECT_EQ(sent, "UNKNOWN:START UNKNOWN:Foo");
    EXPECT_TRUE(protocol.Pending().empty());

    // The same bytes mean the same however they are split: a blank or line
    // end that ends a read inside a command stays part of it.
    sent.clear();
    actions.calls.clear();
    for (const std::vector<std::string>& pieces : {std::vector<std::string>{"LEVEL :-3;"},
                                                   {"LEVEL ", ":-3;"},
                                                   {"LEVEL:-7\r;"},
                                                   {"LEVEL:-7\r", ";"},
                                                   {"LEVEL:-7", std::string(1, '\0'), ";"}})
        for (const std::string& piece : pieces)
            protocol.Feed(piece);
    EXPECT_EQ(sent, "UNKNOWN:LEVEL UNKNOWN:LEVEL ");
    EXPECT_TRUE(actions.calls.empty());
}

TEST_F(ProtocolTest, QueriesFollowTheStartButton) {
    protocol.Feed("IS_READY?;FINISHED?;");
    EXPECT_EQ(sent, "IS_READY:0;FINISHED:0;");
    sent.clear();
    // Keywords are ASCII: a long s and a dotless i upper-case to ASCII only
    // under Unicode rules, and do not make SETUP and IS_READY?.
    protocol.Feed("\u017FETUP;\u0131s_ready?;");
    EXPECT_EQ(sent, "UNKNOWN:\u017FETUPUNKNOWN:\u0131s_ready?");
    EXPECT_TRUE(actions.calls.empty());
    sent.clear();
    // A poll behind a SETUP has its answer before the setup begins.
    protocol.Feed("setup;is_ready?;");
    protocol.Feed("is_ready?;");
    EXPECT_EQ(sent, "IS_READY:0;IS_READY:1;");
}

TEST_F(ProtocolTest, SettersStoreValidValuesAndRefuseTheRest) {
    const std::vector<std::tuple<std::string, std::int16_t*, std::int16_t>> cases = {
        {"AMAMORDER:5;", &General::AMAMOrder, 5},
        {"AMAMORDER:4.5;", &General::AMAMOrder, 4},
        {"AMAMORDER:20;", &General::AMAMOrder, 4},
        {"AMAMORDER:1;", &General::AMAMOrder, 4},
        {"AMAMORDER;", &General::AMAMOrder, 4},
        {"AMPMORDER:19;", &General::AMPMOrder, 19},
        {"AMPMORDER:20;", &General::AMPMOrder, 19},
        {"AMPMORDER:70000;", &General::AMPMOrder, 19},
        {"AMAMPOINTS:0;", &General::AMAMGrid, 50},
        {"AMAMPOINTS:x;", &General::AMAMGrid, 50},
        {"AMPMPOINTS:80;", &General::AMPMGrid, 80},
        // no fit order fits fewer than 3 points
        {"AMAMPOINTS:2;", &General::AMAMGrid, 50},
        {"AMPMPOINTS:3;", &General::AMPMGrid, 3},
    };
    for (const auto& [command, target, expected] : cases) {
        protocol.Feed(command);
        EXPECT_EQ(*target, expected) << command;
    }
    protocol.Feed("SIGNALTYPE:4;SIGNALTYPE:-1;SIGNALTYPE:99999;LEVEL:abc;LEVEL;LEVEL:;");
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_TRUE(sent.empty()) << "setters never answer";
    EXPECT_GE(status.lines.size(), 6u);

    protocol.Feed("AMAMLOWLIM:2,5;AMAMLOWIGN:1;");
    EXPECT_DOUBLE_EQ(General::AMAMLowLim, 2.5);
    EXPECT_TRUE(General::AMAMLowIgn);
    for (const char* off : {"AMAMLOWIGN:2;", "AMAMLOWIGN:1;AMAMLOWIGN:yes;", "AMAMLOWIGN:;"}) {
        protocol.Feed(off);
        EXPECT_FALSE(General::AMAMLowIgn) << off;
    }
}

// Values that the number readers would take as 0 (a sign or separators
// alone, a number beyond a double), that hold more than a number (which the
// target box would refuse at the next start, in a dialog nobody answers) or
// that overflow their setting's type are refused and logged, and change
// nothing.
TEST_F(ProtocolTest, ValuesThatAreNoNumberOrTooLargeAreRefused) {
    General::AMAMLowLim = General::AMPMLowLim = 7;
    const char* refused[] = {"LEVEL:-10dBm;", "LEVEL:.;", "LEVEL:-,;", "LEVEL:1e400;",
                             "LEVEL:1e39;", "LEVEL:-1e39;", "SIGNALTYPE:,;", "SIGNALTYPE:-.;",
                             "AMAMLOWLIM:-.;", "AMAMLOWLIM:1e400;", "AMPMLOWLIM:,;",
                             "AMPMLOWLIM:-1e400;", "AMAMORDER:1e400;", "AMPMPOINTS:.;",
                             // what the start would refuse: a level no analyzer
                             // measures, a signal the run cannot play, a file
                             // signal without its file, a grid no fit fits
                             "LEVEL:100;", "LEVEL:-3.4e38;", "LEVEL:30.01;", "SIGNALTYPE:3;",
                             "SIGNALTYPE:2;", "AMPMPOINTS:2;"};
    for (const char* command : refused) {
        status.lines.clear();
        protocol.Feed(command);
        EXPECT_EQ(status.lines.size(), 1u) << command;
    }
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_EQ(General::AMAMLowLim, 7);
    EXPECT_EQ(General::AMPMLowLim, 7);
    EXPECT_EQ(General::AMAMOrder, 9);
    EXPECT_EQ(General::AMPMGrid, 50);
    EXPECT_TRUE(sent.empty());
    // Each line names the value and what is allowed.
    EXPECT_EQ(status.lines[0], "Remote AMPMPOINTS: value \"2\" refused: An AM/PM grid of 2 points "
                               "is too small: even the lowest fit order (2) needs 3 points! "
                               "Please select 3 to 32767 points");
    status.lines.clear();
    protocol.Feed("SIGNALTYPE:2;LEVEL:100;");
    EXPECT_EQ(status.lines,
              (std::vector<std::string>{
                  "Remote SIGNALTYPE: value \"2\" refused: Test signal is file, but no file "
                  "selected!",
                  "Remote LEVEL: value \"100\" refused: Target RMS level 100 dBm is outside "
                  "what the analyzers measure (-130 to +30 dBm)! Please select correct value"}));

    const TempDir dir;
    General::PlenwavePath =
        WriteIbn(dir, "signal.ibn", std::vector<float>(64, 0.5f), std::vector<float>(64, 0.25f));
    protocol.Feed("LEVEL:-130;LEVEL:+30;AMAMLOWLIM:1e300;AMPMLOWLIM:-,5;SIGNALTYPE:2;");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"level -130", "level +30", "type 2"}));
    EXPECT_EQ(General::AMAMLowLim, 1e300);
    EXPECT_EQ(General::AMPMLowLim, -0.5);
}

// As an instrument carries out SCPI: while anything is under way every
// command but the polls waits, in its order, for the activity to end; the
// polls are answered at once, wherever they stand, with 0.
TEST_F(ProtocolTest, CommandsWaitTheirTurnWhileAnythingIsUnderWay) {
    for (const Activity::Kind kind : {Activity::Kind::Discovering, Activity::Kind::CheckingStart,
                                      Activity::Kind::Running, Activity::Kind::Uploading}) {
        actions.calls.clear();
        sent.clear();
        {
            const Activity::Scope busy(kind);
            protocol.Feed("IS_READY?;FINISHED?;LEVEL:-9;START;");
            protocol.Feed("FINISHED?;SETUP;CLOSEALL;");
            EXPECT_EQ(protocol.AnswerPolls("IS_READY?;"), Result::Taken);
        }
        EXPECT_TRUE(actions.calls.empty());
        EXPECT_EQ(sent, "IS_READY:0;FINISHED:0;FINISHED:0;IS_READY:0;");
        EXPECT_EQ(protocol.Pending(), "LEVEL:-9;START;SETUP;CLOSEALL;");
        protocol.Feed({});
        EXPECT_EQ(actions.calls,
                  (std::vector<std::string>{"level -9", "start", "setup", "closeall"}));
        protocol.Feed("IS_READY?;");
        EXPECT_EQ(sent, "IS_READY:0;FINISHED:0;FINISHED:0;IS_READY:0;IS_READY:1;");
        EXPECT_EQ(General::TargetLevel, -9.0f);
        actions.enabled = false;
    }
    // An exit asked for: nothing acts any more.
    Activity::AskExit();
    protocol.Feed("SETUP;");
    Activity::ForgetExit();
    EXPECT_TRUE(actions.calls.back() == "closeall");
}

TEST_F(ProtocolTest, EndlessTextWithoutSeparatorIsDroppedAndManyCommandsAllRun) {
    // 64 KiB without ";" may still become a command; one character more
    // may not.
    EXPECT_EQ(protocol.Feed(std::string(65536, 'A')), Result::Taken);
    EXPECT_EQ(protocol.Pending().size(), 65536u);
    EXPECT_EQ(protocol.Feed("A"), Result::CommandTooLong);
    EXPECT_TRUE(protocol.Pending().empty());
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "FINISHED?;";
    EXPECT_EQ(protocol.Feed(many), Result::Taken);
    EXPECT_EQ(sent.size(), 100000 * std::string("FINISHED:0;").size());

    // Whole commands waiting their turn are no unfinished command: during a
    // run a 64 KiB command still waits behind a setter, while the polls sent
    // with them are answered at once and wait no more; past 1 MiB of
    // waiting commands the client is refused.
    sent.clear();
    {
        const Activity::Scope run(Activity::Kind::Running);
        std::string polls;
        for (int i = 0; i < 10000; ++i)
            polls += "FINISHED?;";
        EXPECT_EQ(protocol.AnswerPolls("LEVEL:-7;" + polls), Result::Taken);
        EXPECT_EQ(sent.size(), 10000 * std::string("FINISHED:0;").size());
        EXPECT_EQ(protocol.Feed(std::string(65536, 'B')), Result::Taken);
        EXPECT_EQ(protocol.Feed(";" + std::string(1024 * 1024 - 9 - 65537, ';')), Result::Taken);
        EXPECT_EQ(protocol.Feed(";"), Result::TooMuchWaiting);
        EXPECT_TRUE(protocol.Pending().empty());
        sent.clear();
        EXPECT_EQ(protocol.AnswerPolls("LEVEL:-7;" + polls), Result::Taken);
        EXPECT_EQ(sent.size(), 10000 * std::string("FINISHED:0;").size());
    }
    protocol.Feed({});
    EXPECT_EQ(actions.calls, std::vector<std::string>{"level -7"});
}

TEST_F(ProtocolTest, AStartRunningANestedFeedKeepsTheOrder) {
    actions.onStart = [&] {
        protocol.Feed("FINISHED?;LEVEL:-1;");
        actions.enabled = true;
    };
    // The nested call takes from the same buffer: the polls of the START's
    // own packet first, then those that arrived during the run; the setter
    // waits for the run's end, as the run reads the settings as it goes.
    protocol.Feed("START;FINISHED?;");
    EXPECT_EQ(sent, "FINISHED:0;FINISHED:0;");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"start", "level -1"}));
    protocol.Feed("FINISHED?;");
    EXPECT_EQ(sent, "FINISHED:0;FINISHED:0;FINISHED:1;");
    EXPECT_TRUE(status.lines.empty());
}

struct ServerTest : ::testing::Test {
    FakeActions actions;
    FakeStatus status;
    FakeMessageBox box;
    Services::Scoped<Services::StatusDisplayService> scopedStatus{status};
    Services::Scoped<Services::MessageBoxService> scopedBox{box};
    RemoteServer server{actions};
    void SetUp() override {
        General::MeasureBusy = false;
        General::TCPIPActive = true;
        ASSERT_TRUE(server.Listen(FreeSettingsPort()));
        General::TCPIPPort = std::int16_t(server.Port());
    }
    std::unique_ptr<QTcpSocket> Connect() {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, server.Port());
        EXPECT_TRUE(PumpUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }));
        return s;
    }
    static std::string Reply(QTcpSocket& s, size_t n) {
        std::string got;
        PumpUntil([&] {
            got += s.readAll().toStdString();
            return got.size() >= n;
        });
        return got;
    }
};

namespace {

quint16 PortOf(const sockaddr_storage& a) {
    // IPv4 and IPv6 addresses keep their port at the same place.
    return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

quint16 LocalPort(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return PortOf(a);
}

// This process's end of the connection from `peerPort` to `port`; -1 if none.
int ServerEnd(quint16 port, quint16 peerPort) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage peer{};
        socklen_t n = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) == 0 &&
            PortOf(peer) == peerPort && LocalPort(fd) == port)
            return fd;
    }
    return -1;
}

tcp_info TcpInfo(int fd) {
    tcp_info info{};
    socklen_t n = sizeof info;
    getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &n);
    return info;
}

// Bytes the peer's system has taken from this end.
std::int64_t AckedBySystem(int fd) {
    return std::int64_t(TcpInfo(fd).tcpi_bytes_acked);
}

// Bytes the program has handed to the system on this end: taken by the
// peer, or still queued.
std::int64_t WrittenToSystem(int fd) {
    int queued = 0;
    ioctl(fd, SIOCOUTQ, &queued);
    return AckedBySystem(fd) + queued;
}

// Bytes that arrived on this end and the program has not read.
int Unread(int fd) {
    int n = 0;
    return ioctl(fd, SIOCINQ, &n) == 0 ? n : -1;
}

// A plain socket connected to `port` on loopback, and this process's end of
// the connection once the server has taken it (-1 if it never does).
struct RawClient {
    int fd = -1;
    int end = -1;
};
RawClient ConnectRaw(quint16 port) {
    RawClient c;
    c.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return c;
    PumpUntil([&] { return (c.end = ServerEnd(port, LocalPort(c.fd))) >= 0; });
    return c;
}

} // namespace

TEST_F(ServerTest, QueriesDuringARemoteStartAreAnswered) {
    // A run started from the window, with nobody connected, talks to its
    // instruments as ever.
    PollAnswers::Answer();
    auto client = Connect();
    client->write("IS_READY?;SETUP;");
    EXPECT_EQ(Reply(*client, 11), "IS_READY:0;");
    std::string during;
    actions.onStart = [&] {
        actions.enabled = false;
        client->write("FINISHED?;START;FINISHED?;");
        during = Reply(*client, 22);
        actions.enabled = true;
    };
    client->write("START;");
    ASSERT_TRUE(PumpUntil([&] { return !during.empty(); }));
    EXPECT_EQ(during, "FINISHED:0;FINISHED:0;") << "the poll behind the waiting START too";
    // The START sent during the run runs after it, before a poll sent later.
    client->write("FINISHED?;");
    EXPECT_EQ(Reply(*client, 11), "FINISHED:1;");
    EXPECT_EQ(std::count(actions.calls.begin(), actions.calls.end(), "start"), 2);

    // A query sent in one packet with the START, by a client that then waits
    // for its answer, is answered during the run.
    during.clear();
    actions.onStart = [&] {
        actions.enabled = false;
        during = Reply(*client, 11);
        actions.enabled = true;
    };
    client->write("START;FINISHED?;");
    ASSERT_TRUE(PumpUntil([&] { return !during.empty(); }));
    EXPECT_EQ(during, "FINISHED:0;");
}

TEST_F(ServerTest, PollsAreAnsweredBetweenInstrumentCallsAndNothingElseRunsThere) {
    auto client = Connect();
    client->write("SETUP;");
    ASSERT_TRUE(PumpUntil([&] { return actions.enabled; }));
    std::string between;
    bool otherEvent = false, pumped = false;
    actions.onStart = [&] {
        actions.enabled = false;
        QTimer::singleShot(0, [&otherEvent] { otherEvent = true; });
        client->write("FINISHED?;CLOSEALL;FINISHED?;");
        client->flush();
        // A step that talks to a slow instrument, and lets no event run.
        for (QDeadlineTimer t(kPatientMs); between.size() < 22 && !t.hasExpired();) {
            PollAnswers::Answer();
            if (client->waitForReadyRead(10)) between += client->readAll().toStdString();
        }
        EXPECT_FALSE(otherEvent);
        // Event pumps of the run meanwhile: CLOSEALL waits for the run's end.
        pumped = PumpUntil([&] { return otherEvent; });
        EXPECT_EQ(actions.calls.back(), "start");
        actions.enabled = true;
    };
    client->write("START;");
    ASSERT_TRUE(PumpUntil([&] { return actions.calls.size() == 3; }));
    EXPECT_EQ(between, "FINISHED:0;FINISHED:0;");
    EXPECT_TRUE(pumped);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"setup", "start", "closeall"}));
    EXPECT_TRUE(status.lines.empty());
}

namespace {

// A plain socket connected to `port` on loopback, without waiting for the
// server to take it; -1 if the connection failed.
int ConnectNow(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    ::close(fd);
    return -1;
}

// Sends all of `text` (until the server drops the connection), letting the
// server read between the pieces only inside PollAnswers::Answer, as from a
// step that talks to an instrument.
void SendAnswered(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n =
            ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += std::size_t(n);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        PollAnswers::Answer();
    }
}

// What arrives on `fd` until `done` holds (or the connection ends),
// answering polls as a slow instrument's step would, without events.
std::string ReadAnswered(int fd, const std::function<bool(const std::string&)>& done) {
    std::string got;
    char chunk[4096];
    for (QDeadlineTimer t(kPatientMs); !done(got) && !t.hasExpired();) {
        PollAnswers::Answer();
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) break;
        if (n > 0) got.append(chunk, std::size_t(n));
    }
    return got;
}

// Everything `fd` receives until the server closes it.
std::string ReadToEnd(int fd) {
    std::string got;
    char chunk[4096];
    PumpUntil([&] {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) got.append(chunk, std::size_t(n));
        return n == 0;
    });
    return got;
}

} // namespace

// Inside a step that talks to an instrument, with no event running: a client
// that connects anew for a poll is accepted and answered, and the commands
// the client it replaces had sent still run; one that sends a setter and a
// thousand polls in one write has the polls answered at once and the setter
// carried out after the run, without being taken for a command without end;
// one that sends its commands and closes its side gets its replies, the last
// after the run.
TEST_F(ServerTest, ClientsAreServedInsideInstrumentCallsHoweverTheySendAndConnect) {
    auto client = Connect();
    client->write("SETUP;");
    ASSERT_TRUE(PumpUntil([&] { return actions.enabled; }));
    std::string perPoll, floodDuring, halfClosedDuring;
    int flood = -1;
    bool otherEvent = false;
    actions.onStart = [&] {
        actions.enabled = false;
        QTimer::singleShot(0, [&otherEvent] { otherEvent = true; });
        // Sent before the next client replaces this one: received, so carried out.
        client->write("LEVEL:-6;");
        client->flush();
        const int poll = ConnectNow(server.Port());
        ::send(poll, "FINISHED?;", 10, MSG_NOSIGNAL);
        perPoll = ReadAnswered(poll, [](const std::string& r) { return r.size() >= 11; });
        ::close(poll);

        flood = ConnectNow(server.Port());
        std::string text = "LEVEL:-7;";
        for (int i = 0; i < 1000; ++i)
            text += std::string(100, ' ') + "FINISHED?;";
        SendAnswered(flood, text);
        // Until the server has read all of it: a client it dropped has no end.
        floodDuring = ReadAnswered(flood, [&](const std::string&) {
            const int end = ServerEnd(server.Port(), LocalPort(flood));
            return end < 0 || Unread(end) == 0;
        });
        EXPECT_FALSE(otherEvent) << "an event ran inside the instrument calls";
        actions.enabled = true;
    };
    client->write("START;");
    ASSERT_TRUE(PumpUntil([&] { return flood >= 0 && actions.calls.size() >= 4; }));
    EXPECT_EQ(perPoll, "FINISHED:0;");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"setup", "start", "level -6", "level -7"}));
    // Answered during the run, as they arrived behind the waiting setter.
    std::string replies;
    for (int i = 0; i < 1000; ++i)
        replies += "FINISHED:0;";
    std::string got = floodDuring;
    char chunk[4096];
    PumpUntil([&] {
        const ssize_t n = ::recv(flood, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) got.append(chunk, std::size_t(n));
        return got.size() >= replies.size() || n == 0;
    });
    EXPECT_EQ(got, replies);
    EXPECT_TRUE(status.lines.empty()) << status.lines.front();
    ::close(flood);

    // A client that sends its commands during the next run and closes its
    // sending side: it still reads what it is owed.
    actions.calls.clear();
    const int halfClosed = ConnectNow(server.Port());
    ASSERT_TRUE(PumpUntil([&] { return ServerEnd(server.Port(), LocalPort(halfClosed)) >= 0; }));
    actions.onStart = [&] {
        actions.enabled = false;
        ::send(halfClosed, "LEVEL:-8;FINISHED?;NOPE;", 24, MSG_NOSIGNAL);
        ::shutdown(halfClosed, SHUT_WR);
        halfClosedDuring = ReadAnswered(halfClosed, [&](const std::string&) {
            const int end = ServerEnd(server.Port(), LocalPort(halfClosed));
            return end < 0 || Unread(end) == 0;
        });
        actions.enabled = true;
    };
    ::send(halfClosed, "START;", 6, MSG_NOSIGNAL);
    EXPECT_EQ(ReadToEnd(halfClosed), "UNKNOWN:NOPE");
    EXPECT_EQ(halfClosedDuring, "FINISHED:0;");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"start", "level -8"}));
    ::close(halfClosed);
}

// The commands of a client that a new one replaced are ahead of the new
// client's polls: right after the run that held them, before they have been
// carried out, a poll answers 0, and 1 once they have.
TEST_F(ServerTest, APollNeverOvertakesTheCommandsOfTheClientItReplaced) {
    actions.enabled = true;
    auto first = Connect();
    RawClient second;
    {
        const Activity::Scope run(Activity::Kind::Running);
        first->write("LEVEL:-4;");
        first->flush();
        ASSERT_TRUE(Delivered(int(first->socketDescriptor())));
        second = ConnectRaw(server.Port());
        ASSERT_GE(second.end, 0) << "the server took no connection";
    }
    const auto answer = [&] {
        EXPECT_EQ(::send(second.fd, "IS_READY?;", 10, MSG_NOSIGNAL), 10);
        return ReadAnswered(second.fd, [](const std::string& r) { return r.size() >= 11; });
    };
    // No event has run since the run's end: the LEVEL still waits.
    EXPECT_EQ(answer(), "IS_READY:0;");
    EXPECT_TRUE(actions.calls.empty());
    ASSERT_TRUE(PumpUntil([&] { return !actions.calls.empty(); }));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"level -4"});
    EXPECT_EQ(answer(), "IS_READY:1;");
    ::close(second.fd);
}

// Clients that each send a little less than the bound during a run and
// leave do not pile up: all clients' waiting commands count against one
// bound of 1 MiB, and the client that passes it goes with its commands.
TEST_F(ServerTest, CommandsWaitingTheirTurnAreBoundedOverAllClients) {
    auto client = Connect();
    client->write("SETUP;");
    ASSERT_TRUE(PumpUntil([&] { return actions.enabled; }));
    actions.onStart = [&] {
        actions.enabled = false;
        for (const char* level : {"-1", "-2", "-3"}) {
            const int fd = ConnectNow(server.Port());
            std::string text;
            while (text.size() < 400000)
                text += "AMAMLOWLIM:1;";
            SendAnswered(fd, text + "LEVEL:" + level + ";");
            ReadAnswered(fd, [&](const std::string&) {
                const int end = ServerEnd(server.Port(), LocalPort(fd));
                return end < 0 || Unread(end) == 0;
            });
            ::close(fd);
        }
        actions.enabled = true;
    };
    client->write("START;");
    ASSERT_TRUE(PumpUntil([&] { return actions.calls.size() >= 4 && Activity::Idle(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"setup", "start", "level -1", "level -2"}));
    EXPECT_EQ(status.lines,
              std::vector<std::string>{"Remote control: more than 1048576 characters of commands "
                                       "waiting their turn; the client was disconnected."});
}

TEST_F(ServerTest, ASecondClientReplacesTheFirstAndAFloodIsDisconnected) {
    auto first = Connect();
    first->write("LEVEL:-2");
    auto second = Connect();
    EXPECT_TRUE(PumpUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }));
    second->write(";IS_READY?;");
    // Only the separator arrives on the new connection: an empty command.
    EXPECT_EQ(Reply(*second, 19), "UNKNOWN:IS_READY:0;")
        << "the first client's unfinished command is gone";
    EXPECT_TRUE(actions.calls.empty());

    second->write(QByteArray(65536 + 100, 'x'));
    EXPECT_TRUE(PumpUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
    auto third = Connect();
    third->write("FINISHED?;");
    EXPECT_EQ(Reply(*third, 11), "FINISHED:0;") << "the server listens on";
}

// Measures what the system holds for a client that reads nothing (the
// server's end, in this process, tells how much it took), so that the
// replies left with the server itself are known to the byte.
TEST_F(ServerTest, UnreadRepliesAreKeptToAbout60KBeyondTheSystemBuffersAndDroppedBy70K) {
    const auto [client, end] = ConnectRaw(server.Port());
    ASSERT_GE(end, 0) << "the server took no connection";
    // The counts of the system start with the connection's set-up.
    const std::int64_t base = WrittenToSystem(end);
    std::int64_t sent = AckedBySystem(client), replies = 0;
    const std::string dropped = "characters of replies not read; the client was disconnected.";
    auto isDropped = [&] {
        return std::any_of(status.lines.begin(), status.lines.end(),
                           [&](const std::string& l) { return l.ends_with(dropped); });
    };
    // Unknown keywords whose replies are 1,000 bytes each.
    const std::string command = std::string(992, 'Q') + ";";
    auto heldAfter = [&](std::int64_t n) {
        std::string text;
        for (std::int64_t i = 0; i < n; ++i)
            text += command;
        EXPECT_EQ(send(client, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
        sent += std::int64_t(text.size());
        replies += 1000 * n;
        // Every command has reached the server's socket and been read off
        // it; whatever reading is still queued runs them.
        EXPECT_TRUE(PumpUntil(
            [&] { return isDropped() || (AckedBySystem(client) == sent && Unread(end) == 0); },
            60000));
        QCoreApplication::sendPostedEvents();
        return isDropped() ? -1 : replies - (WrittenToSystem(end) - base);
    };
    std::int64_t held = 0;
    while (held >= 0 && held < 60000)
        held = heldAfter(std::clamp<std::int64_t>((60000 - held) / 1000 + 1, 1, 32));
    ASSERT_GE(held, 60000) << "dropped while holding less";
    while (held >= 0 && held < 70000)
        held = heldAfter((70000 - held) / 1000 + 1);
    EXPECT_TRUE(isDropped()) << held << " bytes held";
    ::close(client);

    auto next = Connect();
    next->write("FINISHED?;");
    EXPECT_EQ(Reply(*next, 11), "FINISHED:0;") << "the server listens on";
}

// A client that queues many queries and resets its connection before the
// server has run: their replies meet a connection that is gone, and the
// server must go on to serve the next client.
TEST_F(ServerTest, AClientThatResetsWhileItsRepliesAreWrittenLeavesItServing) {
    const auto [client, end] = ConnectRaw(server.Port());
    ASSERT_GE(end, 0) << "the server took no connection";
    struct stat endFile {};
    ASSERT_EQ(fstat(end, &endFile), 0);
    // Its first reply shows it is the client being served.
    ASSERT_EQ(send(client, "IS_READY?;", 10, MSG_NOSIGNAL), 10);
    ASSERT_TRUE(PumpUntil([&] { return Unread(client) >= 11; }));
    char first[11];
    ASSERT_EQ(recv(client, first, sizeof first, 0), 11);
    EXPECT_EQ(std::string(first, sizeof first), "IS_READY:0;");

    std::string queries;
    for (int i = 0; i < 1000; ++i)
        queries += "IS_READY?;";
    ASSERT_EQ(send(client, queries.data(), queries.size(), MSG_NOSIGNAL), ssize_t(queries.size()));
    // The queries lie at the server's end before the reset, which would
    // otherwise discard them; no event runs meanwhile.
    ASSERT_TRUE(Delivered(client));
    const linger now{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(client);
    // The server meets the queries and the reset together; it drops the
    // client (its end closes) before anyone else calls.
    ASSERT_TRUE(PumpUntil([&] {
        struct stat now {};
        return fstat(end, &now) != 0 || now.st_ino != endFile.st_ino;
    }));

    auto next = Connect();
    next->write("FINISHED?;");
    EXPECT_EQ(Reply(*next, 11), "FINISHED:0;") << "the server listens on";
}

TEST_F(ServerTest, APortThatCannotBeListenedOnIsReportedAndTheProgramRunsOn) {
    RemoteServer other{actions};
    EXPECT_FALSE(other.Listen(server.Port()));
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_NE(box.shown[0].find("cannot listen on port"), std::string::npos);
    EXPECT_EQ(box.shown[0].find("not a TCP port"), std::string::npos);
    for (const int port : {0, 65536, 70000}) {
        EXPECT_FALSE(other.Listen(port));
        EXPECT_NE(box.shown.back().find("not a TCP port"), std::string::npos) << port;
    }
    EXPECT_NE(status.lines.back().find("runs without remote control"), std::string::npos);
    EXPECT_FALSE(other.IsListening());
    // 65535 is a port (above the range the system hands out to outgoing
    // connections): only one that something else holds may be refused.
    if (other.Listen(65535)) {
        EXPECT_EQ(other.Port(), 65535);
    } else {
        QTcpServer probe;
        EXPECT_FALSE(probe.listen(QHostAddress::Any, 65535)) << "65535 was free";
        EXPECT_EQ(box.shown.back().find("not a TCP port"), std::string::npos);
    }
    other.Close();
    // Listening again closes the old socket first: the same port is free again.
    const quint16 port = server.Port();
    EXPECT_TRUE(server.Listen(port));
}

TEST_F(ServerTest, APeerCloseDropsItsUnfinishedCommandAndRereadsThePort) {
    auto client = Connect();
    int end = -1;
    ASSERT_TRUE(
        PumpUntil([&] { return (end = ServerEnd(server.Port(), client->localPort())) >= 0; }));
    client->write("LEVEL:-9");
    client->flush();
    // The unfinished command lies at the server's end and the server has
    // read it before the peer closes.
    ASSERT_TRUE(Delivered(int(client->socketDescriptor())));
    ASSERT_TRUE(PumpUntil([&] { return Unread(end) == 0; }));
    QCoreApplication::sendPostedEvents();
    const int moved = FreeSettingsPort();
    General::TCPIPPort = std::int16_t(moved);
    client->disconnectFromHost();
    ASSERT_TRUE(PumpUntil([&] { return server.Port() == moved; }));
    auto next = Connect();
    next->write(";");
    EXPECT_EQ(Reply(*next, 8), "UNKNOWN:");
    EXPECT_TRUE(actions.calls.empty());

    General::TCPIPActive = false;
    next->disconnectFromHost();
    EXPECT_TRUE(PumpUntil([&] { return !server.IsListening(); }));

    // Moved to a port something else holds, listening again fails as a
    // client leaves during a run: the status line says so at once, and the
    // box waits for the run's end rather than halting it.
    General::TCPIPActive = true;
    ASSERT_TRUE(server.Listen(moved));
    const int taken = FreeSettingsPort();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, quint16(taken)));
    General::TCPIPPort = std::int16_t(taken);
    auto last = Connect();
    const std::string refused = "Remote control cannot listen on port " + std::to_string(taken);
    bool lineDuring = false;
    std::size_t boxesDuring = 0;
    actions.onStart = [&] {
        last->disconnectFromHost();
        lineDuring = PumpUntil(
            [&] { return !status.lines.empty() && status.lines.back().starts_with(refused); });
        boxesDuring = box.shown.size();
    };
    const std::size_t boxesBefore = box.shown.size();
    last->write("START;");
    ASSERT_TRUE(PumpUntil([&] { return box.shown.size() > boxesBefore; }));
    EXPECT_TRUE(lineDuring);
    EXPECT_EQ(boxesDuring, boxesBefore);
    ASSERT_EQ(box.shown.size(), boxesBefore + 1);
    EXPECT_TRUE(box.shown.back().starts_with("TCP/IP Control|" + refused)) << box.shown.back();

    // A client that leaves during the operator's run, its end seen at an
    // instrument transfer while a tidy-up from the transfer before is due,
    // has left all the same: the port changed meanwhile is listened on.
    ASSERT_TRUE(server.Listen(FreeSettingsPort()));
    const quint16 before = server.Port();
    RawClient leaving = ConnectRaw(before);
    ASSERT_GE(leaving.end, 0);
    const quint16 from = LocalPort(leaving.fd);
    General::TCPIPPort = std::int16_t(FreeSettingsPort());
    {
        const Activity::Scope run(Activity::Kind::Running);
        PollAnswers::Answer();
        ::shutdown(leaving.fd, SHUT_WR);
        ASSERT_TRUE(Delivered(leaving.fd));
        PollAnswers::Answer();
        // The run's event pumps take the client away.
        ASSERT_TRUE(PumpUntil([&] { return ServerEnd(before, from) < 0; }));
    }
    EXPECT_TRUE(PumpUntil([&] { return server.Port() == quint16(General::TCPIPPort); }));
    ::close(leaving.fd);
}

namespace {

// Lets run what is queued now, and what that queues in turn, a few deep,
// as the event loop of a box that waits for its OK does.
void RunQueued() {
    for (int depth = 0; depth < 4; ++depth) {
        bool reached = false;
        QTimer::singleShot(0, QCoreApplication::instance(), [&reached] { reached = true; });
        ASSERT_TRUE(PumpUntil([&] { return reached; }));
    }
}

} // namespace

// A client's end, read at the last instrument transfer of an activity that
// ends without an event pump, is dealt with once idle, with the port moved
// to one that something else holds: the box that says so runs an event loop
// in which the tidy-up and resume queued meanwhile run, whichever came first.
TEST_F(ServerTest, AClientThatLeftAsAnActivityEndedIsLetGoOnceWhileTheBoxWaits) {
    const int taken = FreeSettingsPort();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, quint16(taken)));
    const std::string refused = "Remote control cannot listen on port " + std::to_string(taken);
    box.onShow = [] {
        const OperatorWait::Scope waiting;
        RunQueued();
    };
    for (const bool resumeFirst : {false, true}) {
        SCOPED_TRACE(resumeFirst ? "resume queued first" : "tidy-up queued first");
        ASSERT_TRUE(server.Listen(FreeSettingsPort()));
        const quint16 before = server.Port();
        RawClient leaving = ConnectRaw(before);
        ASSERT_GE(leaving.end, 0);
        const quint16 from = LocalPort(leaving.fd);
        // The tidy-up the accept queued runs now, not ahead of the resume.
        QCoreApplication::sendPostedEvents();
        General::TCPIPPort = std::int16_t(taken);
        box.shown.clear();
        status.lines.clear();
        {
            const Activity::Scope busy(Activity::Kind::Discovering);
            if (resumeFirst) {
                ::shutdown(leaving.fd, SHUT_WR);
                ASSERT_TRUE(Delivered(leaving.fd));
            }
            PollAnswers::Answer();
            if (!resumeFirst) {
                ::shutdown(leaving.fd, SHUT_WR);
                ASSERT_TRUE(Delivered(leaving.fd));
            }
            PollAnswers::Answer();
            EXPECT_TRUE(box.shown.empty()) << "a box in the middle of the activity";
        }
        ASSERT_TRUE(PumpUntil([&] { return !box.shown.empty(); }));
        RunQueued();
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_TRUE(box.shown[0].starts_with("TCP/IP Control|" + refused)) << box.shown[0];
        ASSERT_EQ(status.lines.size(), 1u);
        EXPECT_TRUE(status.lines[0].starts_with(refused)) << status.lines[0];
        EXPECT_FALSE(server.IsListening());
        EXPECT_TRUE(PumpUntil([&] { return ServerEnd(before, from) < 0; }));
        ::close(leaving.fd);
    }
    // The server is whole: listening again, as at start-up, serves a client.
    ASSERT_TRUE(server.Listen(FreeSettingsPort()));
    auto next = Connect();
    next->write("FINISHED?;");
    EXPECT_EQ(Reply(*next, 11), "FINISHED:0;");
}

// The program's own message box and error report, opened while nothing is
// under way, wait for the operator's answer: a START sent meanwhile measures
// only once the window has closed, and a poll sent with it answers 0.
TEST_F(ServerTest, TheProgramsMessageBoxAndErrorReportHoldACommandSentWhileTheyWait) {
    const ProgramWindows windows(box, status);
    actions.enabled = true;
    auto client = Connect();
    const std::vector<std::pair<std::string, std::function<void()>>> opens = {
        {"message box",
         [&] {
             windows.Message().Message("Quillon", "Please check the cabling.",
                                       Services::MsgIcon::Warning, Services::MsgButtons::OK);
         }},
        {"error report",
         [&] {
             Services::ErrorReport().DisplayError(RuntimeError{5, "VIF", "Overflow"}, {"A"});
         }},
    };
    for (const auto& [name, open] : opens) {
        SCOPED_TRACE(name);
        actions.calls.clear();
        std::string whileOpen;
        std::size_t callsWhileOpen = 0;
        bool answered = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* message = qobject_cast<QMessageBox*>(w);
                auto* report = qobject_cast<ErrorForm*>(w);
                if (answered || !w->isVisible() || !(message || report)) continue;
                answered = true;
                client->write("IS_READY?;START;");
                client->flush();
                ASSERT_TRUE(Delivered(int(client->socketDescriptor())));
                whileOpen = Reply(*client, 11);
                // The START has been read: it waits.
                PumpUntil(
                    [&] { return Unread(ServerEnd(server.Port(), client->localPort())) == 0; });
                QCoreApplication::sendPostedEvents();
                callsWhileOpen = actions.calls.size();
                if (message)
                    message->button(QMessageBox::Ok)->click();
                else
                    report->ButtonOK->click();
            }
        });
        answer.start(10);
        open();
        answer.stop();
        ASSERT_TRUE(answered);
        EXPECT_EQ(whileOpen, "IS_READY:0;");
        EXPECT_EQ(callsWhileOpen, 0u) << "the START ran underneath the window";
        EXPECT_TRUE(PumpUntil([&] { return actions.calls == std::vector<std::string>{"start"}; }));
    }
}
