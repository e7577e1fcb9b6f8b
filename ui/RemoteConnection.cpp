// A remote-control client's socket, read and written without blocking.

#include "RemoteConnection.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// The descriptor is switched to non-blocking as well, so no recv or send on it can stall the event
// loop, whichever flags a call passes.
RemoteConnection::RemoteConnection(int descriptor, QObject* parent)
    : QObject(parent), fd_(descriptor) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    reading_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    writing_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    // Writing is watched only while unsent text waits: a socket is almost always writable, and a
    // live write notifier would call Flush over and over.
    writing_->setEnabled(false);
    connect(reading_.get(), &QSocketNotifier::activated, this, &RemoteConnection::Readable);
    connect(writing_.get(), &QSocketNotifier::activated, this, &RemoteConnection::Flush);
}

RemoteConnection::~RemoteConnection() {
    Close();
}

std::string RemoteConnection::Read() {
    std::string text;
    std::array<char, 16384> chunk{};
    // Each call stops once 256 KiB have gathered; a call can overshoot by less than one 16 KiB
    // chunk, and the read notifier reports what is left.
    while (fd_ >= 0 && !readEnded_ && text.size() < 256 * 1024) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            text.append(chunk.data(), size_t(n));
        } else if (n == 0) {
            // The client closed its side: it may still read what it is owed.
            readEnded_ = true;
            reading_->setEnabled(false);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            Close(); // reset: nothing reaches the client any more
        }
    }
    return text;
}

void RemoteConnection::Write(const std::string& text) {
    if (fd_ < 0) return;
    unsent_ += text;
    Flush();
}

void RemoteConnection::Flush() {
    while (fd_ >= 0 && !unsent_.empty()) {
        // MSG_NOSIGNAL makes a vanished client an error return that closes the socket, not a
        // SIGPIPE that would end the program.
        const ssize_t n = ::send(fd_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            unsent_.erase(0, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writing_->setEnabled(true);
            return;
        } else {
            Close();
            return;
        }
    }
    // An error in the loop has already closed the socket and cleared the unsent text.
    if (fd_ < 0) return;
    writing_->setEnabled(false);
    // Only now that every byte has been taken does a requested close happen, so the client gets
    // its last replies.
    if (closeWhenSent_) Close();
}

void RemoteConnection::CloseWhenSent() {
    closeWhenSent_ = true;
    Flush();
}

void RemoteConnection::Close() {
    if (fd_ < 0) return;
    // Notifiers off before the descriptor goes: its number may be reused.
    reading_->setEnabled(false);
    writing_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    readEnded_ = true;
    unsent_.clear();
}
