// Programs started for the operator: how each ended is told, whether or not
// the system gives a descriptor to watch it, once it has ended it is
// collected and no descriptor for it is left open, and it touches none of
// Quillon's standard input, output and error.

#include "../event_pump.h"
#include "../fake_launcher.h"
#include "LauncherProcess.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How many process descriptors this process holds open.
int OpenProcessDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string() == "anon_inode:[pidfd]") ++count;
    }
    return count;
}

// Starts a shell that notes its process in `folder` and then runs `script`;
// how it ended, once it has; nullopt when it could not be started or gave no
// answer in time.
std::optional<bool> RunToItsEnd(const QTemporaryDir& folder, const QString& script) {
    std::optional<bool> answer;
    const QString noted = folder.filePath("pid");
    if (!LauncherProcess::Start("/bin/sh", {"-c", "echo $$ > '" + noted + "'; " + script},
                                [&answer](bool succeeded) { answer = succeeded; }))
        return std::nullopt;
    PumpUntil([&answer] { return answer.has_value(); });
    return answer;
}

// Stands in for one of this process's standard descriptors while it lives:
// one end of a socket pair takes its place, and what is written there can be
// read from the other end. The descriptor is put back at the end.
class StandIn {
public:
    explicit StandIn(int fd) : fd_(fd), saved_(::fcntl(fd, F_DUPFD_CLOEXEC, 3)) {
        std::fflush(nullptr);
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        ::dup2(ends[0], fd_); // without close-on-exec, as a standard descriptor is
        ::close(ends[0]);
        other_ = ends[1];
    }
    ~StandIn() {
        std::fflush(nullptr);
        if (saved_ >= 0) ::dup2(saved_, fd_);
        if (saved_ >= 0) ::close(saved_);
        if (other_ >= 0) ::close(other_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool Made() const { return saved_ >= 0 && other_ >= 0; }
    // What has been written to the descriptor so far.
    std::string Written() const {
        std::string all;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(other_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            all.append(chunk, std::size_t(n));
        return all;
    }

private:
    int fd_;
    int saved_;
    int other_ = -1;
};

std::int64_t NotedProcess(const QTemporaryDir& folder) {
    QFile noted(folder.filePath("pid"));
    return noted.open(QIODevice::ReadOnly) ? noted.readAll().trimmed().toLongLong() : 0;
}

} // namespace

TEST(LauncherProcess, WithoutAProcessDescriptorHowTheProgramEndedIsToldAndItIsCollected) {
    LauncherProcess::RefuseProcessDescriptors(true);
    const auto watchAsBefore =
        qScopeGuard([] { LauncherProcess::RefuseProcessDescriptors(false); });
    struct Case {
        const char* script;
        bool succeeded;
    };
    const Case cases[] = {
        {"exit 0", true},
        {"exit 3", false},
        {"sleep 1; exit 4", false},
        {"kill -9 $$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QTemporaryDir folder;
        EXPECT_EQ(RunToItsEnd(folder, c.script), std::optional<bool>(c.succeeded));
        const std::int64_t pid = NotedProcess(folder);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(FakeLauncher::Gone(pid)) << "left as a zombie";
    }
}

TEST(LauncherProcess, AnEndedProgramLeavesNoDescriptorOpen) {
    for (const char* script : {"exit 0", "exit 3"}) {
        SCOPED_TRACE(script);
        QTemporaryDir folder;
        ASSERT_TRUE(RunToItsEnd(folder, script).has_value());
        EXPECT_TRUE(FakeLauncher::Gone(NotedProcess(folder))) << "left as a zombie";
        EXPECT_EQ(OpenProcessDescriptors(), 0);
    }
}

// The program reads nothing of Quillon's and writes nowhere: its standard
// input, output and error are /dev/null, whatever Quillon's own are.
TEST(LauncherProcess, TheProgramNeitherReadsNorWritesQuillonsStandardDescriptors) {
    QTemporaryDir folder;
    std::optional<bool> ended;
    std::string output, errors;
    bool stoodIn = false;
    {
        StandIn input(0), out(1), err(2);
        stoodIn = input.Made() && out.Made() && err.Made();
        if (stoodIn)
            ended =
                RunToItsEnd(folder, "echo to-output; echo to-errors >&2; "
                                    "ends=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                                    "echo \"$ends\" > '" +
                                        folder.filePath("ends") + "'");
        output = out.Written();
        errors = err.Written();
    }
    std::cout << output; // whatever else this process wrote meanwhile
    std::cerr << errors;
    ASSERT_TRUE(stoodIn);
    EXPECT_EQ(ended, std::optional<bool>(true));
    EXPECT_EQ(output.find("to-output"), std::string::npos);
    EXPECT_EQ(errors.find("to-errors"), std::string::npos);
    QFile ends(folder.filePath("ends"));
    ASSERT_TRUE(ends.open(QIODevice::ReadOnly));
    EXPECT_EQ(ends.readAll().toStdString(), "/dev/null\n/dev/null\n/dev/null\n");
}
