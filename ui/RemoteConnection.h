#pragma once
// One client of the remote control on a socket of its own: reads what the
// client sends and writes the replies without ever blocking. A client may
// close its sending side and still read the replies to what it sent, which
// Qt's own sockets do not allow (they close at the end of the stream).

#include <QObject>
#include <memory>
#include <string>

class QSocketNotifier;

class RemoteConnection : public QObject {
    Q_OBJECT

public:
    // Takes the connected socket over; it is closed with this object.
    explicit RemoteConnection(int descriptor, QObject* parent = nullptr);
    ~RemoteConnection() override;
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // What has arrived and not been read yet (at most 256 KiB a call: the
    // rest makes the socket readable again), without waiting.
    std::string Read();
    // The client sends nothing more: it closed its side, or the connection
    // failed or was closed here.
    bool ReadEnded() const { return readEnded_; }
    // Queues the text and hands the system what it takes now; the rest
    // goes as the socket takes it.
    void Write(const std::string& text);
    // Replies not yet taken by the system.
    std::size_t Unsent() const { return unsent_.size(); }
    // Whether replies can still reach the client.
    bool Open() const { return fd_ >= 0; }
    // Closes the socket at once; replies not yet sent go with it.
    void Close();
    // Closes the socket once every reply has been taken by the system.
    void CloseWhenSent();

signals:
    // Something can be read, or the stream has ended.
    void Readable();

private:
    void Flush();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> reading_, writing_;
    std::string unsent_;
    bool readEnded_ = false;
    bool closeWhenSent_ = false;
};
