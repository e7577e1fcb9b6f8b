// The remote-control TCP server.

#include "RemoteServer.h"

#include "Activity.h"
#include "CrossMix.h"
#include "General.h"
#include "PollAnswers.h"
#include "RemoteConnection.h"
#include "Services.h"

#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>

namespace {
// The server whose client's polls are answered between instrument calls.
RemoteServer* g_answering = nullptr;
} // namespace

// Hands each accepted socket over as it is, so that the connection can be
// read and written by our own code.
class RemoteServer::Listener : public QTcpServer {
public:
    explicit Listener(RemoteServer& owner) : owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { owner_.Accept(descriptor); }

private:
    RemoteServer& owner_;
};

// A client: its socket and its commands. Deleted only later, from the event
// loop, and only once none of its commands is being carried out.
class RemoteServer::Peer : public QObject {
public:
    Peer(int descriptor, RemoteServer& server)
        : connection(descriptor),
          protocol(
              server.actions_,
              [this, &server](const std::string& text) { server.Send(this, text); },
              [this, &server] { return server.MayAct(this); },
              [this, &server] { return server.WaitingBesides(this); }) {
        setParent(&server);
    }
    RemoteConnection connection;
    RemoteProtocol protocol;
    bool ended = false; // the end of its stream has been dealt with
};

RemoteServer::RemoteServer(RemoteActions& actions, QObject* parent)
    : QObject(parent), actions_(actions), listener_(std::make_unique<Listener>(*this)) {
    g_answering = this;
    PollAnswers::SetHook([] {
        if (g_answering) g_answering->AnswerPolls();
    });
    // Commands left waiting by an activity run once it is over.
    Activity::Watch(this, [this] {
        if (Activity::MayBegin()) Later(resumeScheduled_, &RemoteServer::Resume);
    });
}

RemoteServer::~RemoteServer() {
    if (g_answering == this) {
        g_answering = nullptr;
        PollAnswers::SetHook({});
    }
    Close();
}

bool RemoteServer::IsListening() const {
    return listener_->isListening();
}

quint16 RemoteServer::Port() const {
    return listener_->serverPort();
}

bool RemoteServer::Listen(int port) {
    Close();
    return OpenListener(port);
}

bool RemoteServer::OpenListener(int port) {
    listener_->close();
    if (port >= 1 && port <= 65535 && listener_->listen(QHostAddress::Any, quint16(port)))
        return true;
    const std::string why = port >= 1 && port <= 65535 ? listener_->errorString().toStdString()
                                                       : std::string("not a TCP port");
    const std::string text = "Remote control cannot listen on port " + std::to_string(port) + ": " +
                             why + ". Quillon runs without remote control.";
    CrossMix::AddStatus(text);
    // A client that leaves during a run brings us here: the box waits for
    // the run's end rather than halting it.
    Activity::WhenIdle([text] {
        Services::Get<Services::MessageBoxService>().Message(
            "TCP/IP Control", text, Services::MsgIcon::Warning, Services::MsgButtons::OK);
    });
    return false;
}

void RemoteServer::Close() {
    listener_->close();
    portDue_ = false;
    for (Peer* peer : std::exchange(peers_, {})) {
        peer->connection.Close();
        peer->protocol.Reset();
        peer->deleteLater();
    }
}

void RemoteServer::Later(bool& scheduled, void (RemoteServer::*work)()) {
    if (scheduled) return;
    scheduled = true;
    QTimer::singleShot(0, this, [this, &scheduled, work] {
        scheduled = false;
        (this->*work)();
    });
}

void RemoteServer::Accept(qintptr descriptor) {
    // The new client replaces the current one. What that one sent before has
    // been received: its whole commands keep their turn, its unfinished
    // command goes.
    if (!peers_.empty()) {
        Peer* old = peers_.back();
        for (std::string text; !(text = old->connection.Read()).empty();)
            if (const auto result = old->protocol.AnswerPolls(text);
                result != RemoteProtocol::Result::Taken) {
                Refused(old, result);
                break;
            }
        old->protocol.DropUnfinished();
        old->connection.Close();
        Later(resumeScheduled_, &RemoteServer::Resume);
    }
    auto* peer = new Peer(int(descriptor), *this);
    peers_.push_back(peer);
    connect(&peer->connection, &RemoteConnection::Readable, this,
            [this, guard = QPointer<Peer>(peer)] {
                if (guard) Receive(guard);
            });
    Later(tidyScheduled_, &RemoteServer::Tidy);
}

bool RemoteServer::MayAct(const Peer* peer) const {
    if (!Activity::MayBegin()) return false;
    for (const Peer* p : peers_)
        if (p != peer && p->protocol.Running()) return false;
    for (const Peer* p : peers_) {
        if (p == peer) return true;
        if (p->protocol.Waiting()) return false;
    }
    return false;
}

std::size_t RemoteServer::WaitingBesides(const Peer* peer) const {
    std::size_t waiting = 0;
    for (const Peer* p : peers_)
        if (p != peer) waiting += p->protocol.WaitingSize();
    return waiting;
}

void RemoteServer::Receive(Peer* peer) {
    const QPointer<Peer> guard = peer;
    const std::string text = peer->connection.Read();
    const RemoteProtocol::Result result = peer->protocol.Feed(text);
    // A START ran the whole measurement in there: the client may have gone
    // meanwhile.
    if (!guard) return;
    if (result != RemoteProtocol::Result::Taken) return Refused(guard, result);
    if (guard->connection.ReadEnded()) PeerEnded(guard);
    Later(tidyScheduled_, &RemoteServer::Tidy);
}

void RemoteServer::AnswerPolls() {
    // A client that connects anew for each poll is answered here too.
    if (listener_->isListening()) listener_->waitForNewConnection(0);
    if (peers_.empty()) return;
    Peer* current = peers_.back();
    if (!current->connection.Open() || current->connection.ReadEnded()) return;
    const std::string text = current->connection.Read();
    if (!text.empty()) {
        const RemoteProtocol::Result result = current->protocol.AnswerPolls(text);
        if (result != RemoteProtocol::Result::Taken) return Refused(current, result);
    }
    // What is left waiting, and the end of a stream, are dealt with at the
    // next event pump.
    if (current->connection.ReadEnded()) Later(resumeScheduled_, &RemoteServer::Resume);
    Later(tidyScheduled_, &RemoteServer::Tidy);
}

void RemoteServer::Resume() {
    // A command may run the whole measurement, with its event pumps: the
    // walk is over a copy, and a client tidied away meanwhile is skipped.
    std::vector<QPointer<Peer>> order(peers_.begin(), peers_.end());
    const auto held = [this](const Peer* peer) {
        return std::find(peers_.begin(), peers_.end(), peer) != peers_.end();
    };
    for (const QPointer<Peer>& peer : order) {
        if (!peer || !held(peer)) continue;
        if (peer->protocol.Waiting()) {
            const RemoteProtocol::Result result = peer->protocol.Feed({});
            if (!peer) continue;
            if (result != RemoteProtocol::Result::Taken) Refused(peer, result);
        }
        if (peer && peer->connection.ReadEnded()) PeerEnded(peer);
    }
    Later(tidyScheduled_, &RemoteServer::Tidy);
}

void RemoteServer::Tidy() {
    // Nothing in this walk runs an event loop (what a leaving client brings
    // about is posted), so no other tidy-up can begin inside it; a client it
    // takes out of the list is no longer seen by any.
    std::vector<Peer*> gone;
    std::erase_if(peers_, [this, &gone](Peer* peer) {
        if (peer->protocol.Running() || peer->protocol.Waiting()) return false;
        // A client that sends nothing more is closed once it has its replies.
        if (peer->connection.ReadEnded()) peer->connection.CloseWhenSent();
        if (peer->connection.Open()) return false;
        // An end seen at an instrument transfer, with nothing left to run,
        // reaches no Receive or Resume: it is dealt with as it goes, while
        // it can still be told apart as the current client.
        PeerEnded(peer);
        gone.push_back(peer);
        return true;
    });
    for (Peer* peer : gone)
        peer->deleteLater();
}

void RemoteServer::PeerEnded(Peer* peer) {
    if (peer->ended) return;
    peer->ended = true;
    peer->protocol.DropUnfinished();
    // Listening anew may open a box, whose event loop runs whatever is
    // queued: never under a walk over the clients or a pointer to one.
    if (peers_.empty() || peers_.back() != peer) return;
    if (!std::exchange(portDue_, true)) QTimer::singleShot(0, this, &RemoteServer::ReadPort);
}

void RemoteServer::ReadPort() {
    // Closed or listening anew meanwhile, the server has read it already.
    if (!std::exchange(portDue_, false)) return;
    // The port setting is read again whenever the server listens after a
    // peer leaves; switched off meanwhile, it stops listening.
    if (!General::TCPIPActive)
        listener_->close();
    else if (listener_->serverPort() != quint16(General::TCPIPPort))
        OpenListener(General::TCPIPPort);
}

void RemoteServer::Refused(Peer* peer, RemoteProtocol::Result result) {
    Drop(peer, result == RemoteProtocol::Result::CommandTooLong
                   ? "Remote control: a command longer than " +
                         std::to_string(RemoteProtocol::MaxPending) +
                         " characters; the client was disconnected."
                   : "Remote control: more than " + std::to_string(RemoteProtocol::MaxWaiting) +
                         " characters of commands waiting their turn; the client was "
                         "disconnected.");
}

void RemoteServer::Send(Peer* peer, const std::string& text) {
    // A client that has gone gets nothing; its commands still run.
    if (!peer->connection.Open()) return;
    peer->connection.Write(text);
    if (qint64(peer->connection.Unsent()) <= MaxUnsent) return;
    Drop(peer, "Remote control: more than " + std::to_string(MaxUnsent) +
                   " characters of replies not read; the client was disconnected.");
}

void RemoteServer::Drop(Peer* peer, const std::string& why) {
    CrossMix::AddStatus(why);
    // The commands still buffered go with it: it misbehaved.
    peer->connection.Close();
    peer->protocol.Reset();
    Later(tidyScheduled_, &RemoteServer::Tidy);
}
