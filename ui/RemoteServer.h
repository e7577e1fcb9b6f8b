#pragma once
// The TCP server a test program drives Quillon with: one client at a time
// (a new one replaces the old), its text fed to the remote-control protocol.
// The commands of a client that has gone, or closed its sending side, are
// still carried out in their turn.

#include "RemoteProtocol.h"

#include <QObject>
#include <deque>
#include <memory>

class RemoteServer : public QObject {
    Q_OBJECT

public:
    // Replies a client has not taken, beyond what the system buffers for it:
    // past this the client is dropped, as one that sends endless text without
    // ";" is, rather than letting one peer grow the program without bound.
    static constexpr qint64 MaxUnsent = qint64(RemoteProtocol::MaxPending);

    explicit RemoteServer(RemoteActions& actions, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Closes any listening socket and client, then listens on the port on all
    // interfaces. A port that cannot be listened on is reported in the status
    // log and a message box (once nothing is under way); the program runs on
    // without remote control.
    bool Listen(int port);
    // Stops listening and drops every client with its commands.
    void Close();
    bool IsListening() const;
    quint16 Port() const;

private:
    class Listener;
    class Peer;

    bool OpenListener(int port);
    void Accept(qintptr descriptor);
    // A client's text: everything whose turn it is runs now (a START runs
    // the whole measurement in here; whatever arrives meanwhile reaches a
    // nested call).
    void Receive(Peer* peer);
    // Installed as PollAnswers' hook: inside a step that talks to an
    // instrument, a new client is accepted and the current client's polls
    // are answered, without any other event running.
    void AnswerPolls();
    // The commands left waiting by an activity, oldest client first.
    void Resume();
    // Whether a command of the client that acts may run now: nothing is
    // under way, no other command is being carried out and no older
    // client's commands wait.
    bool MayAct(const Peer* peer) const;
    // The whole commands of every other client that wait their turn: all
    // clients' count against one bound, so that clients that each send a
    // little less and leave do not pile up.
    std::size_t WaitingBesides(const Peer* peer) const;
    void Send(Peer* peer, const std::string& text);
    // Drops the client and its commands, saying why in the status log.
    void Drop(Peer* peer, const std::string& why);
    void Refused(Peer* peer, RemoteProtocol::Result result);
    // The client closed its side, or went: when it is the current one, the
    // port setting is read again, from the event loop.
    void PeerEnded(Peer* peer);
    void ReadPort();
    // Clients that are done leave the list (queued, never under a caller),
    // each dealt with as ended first.
    void Tidy();
    void Later(bool& scheduled, void (RemoteServer::*work)());

    RemoteActions& actions_;
    std::unique_ptr<Listener> listener_;
    // Oldest first; the last one is the current client while it is open.
    std::deque<Peer*> peers_;
    bool tidyScheduled_ = false, resumeScheduled_ = false;
    // A client left: the port setting is read again from the event loop,
    // unless the server is closed or listens anew first.
    bool portDue_ = false;
};
