#pragma once
// Free TCP ports for the remote-control setting.

#include <QCoreApplication>
#include <QTcpServer>

// A free port below the usual ephemeral range: the port setting is a 16-bit
// signed integer. Successive calls give different ports. A port found free
// is used only later, by the program: each process takes its ports from a
// window of its own (by its process id), so that tests started side by
// side, whose ids follow each other, do not find the same ports free and
// then race for them.
inline int FreeSettingsPort() {
    constexpr int kFirst = 20000, kWindow = 125, kWindows = 96; // up to port 31999
    static const int base = kFirst + int(QCoreApplication::applicationPid() % kWindows) * kWindow;
    static int next = 0;
    for (;;) {
        const int port = base + next++ % kWindow;
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(port))) return port;
    }
}
