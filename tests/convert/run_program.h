// Runs a program as a shell would: arguments, bytes on its standard input, and its exit code and
// both output streams back, read while it writes so that neither side waits for the other.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orlavane_test {

struct Finished {
    int exitCode = -1;  // 128 + the signal when it was killed by one
    std::string out;
    std::string err;
};

// Starts argv[0] with `actions` done first and the signals in `defaults` at their default, in this
// process's environment; -1 where it cannot be started.
inline pid_t Spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions,
                   const sigset_t& defaults) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? child : -1;
}

inline Finished RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                           const std::string& directory = {}) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    // Spawned rather than forked: glibc's fork leaves the child hung or crashed in an i386 program
    // under qemu-user, where these tests run too. The child gets the default SIGPIPE, as from a
    // shell, whatever this process does with it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    const pid_t child = Spawn(argv, actions, defaults);
    posix_spawn_file_actions_destroy(&actions);
    if (child < 0) {
        for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        Finished failed;
        failed.exitCode = 127;  // as a shell reports a program it cannot start
        return failed;
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program that ends before reading all of its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    Finished finished;
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true;
    bool errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (!outOpen)
            fds[0].fd = -1;
        if (!errOpen)
            fds[1].fd = -1;
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents != 0) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if (n < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? finished.out : finished.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    if (inFd >= 0)
        close(inFd);
    int status = 0;
    waitpid(child, &status, 0);
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

}  // namespace orlavane_test
