// SPDX-License-Identifier: MIT
// Runs a program in a child process with a chosen argument vector and environment, and
// collects its standard output, standard error and how it ended.
#ifndef VARNEL_TESTS_CHILD_PROCESS_H
#define VARNEL_TESTS_CHILD_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace child {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it, or 0
};

inline std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

inline Outcome Finish(pid_t pid) {
    Outcome outcome;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return outcome;
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

// Starts `path` with `args` (the program's name first) and `env`. `prepare` runs in the
// child just before the program replaces it. The child's standard output and error go
// to *outFd and *errFd. Signals that the test's own parent may have ignored or blocked
// (SIGINT for a background job) are back at their defaults in the child, as in a shell.
inline pid_t Start(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, int* outFd, int* errFd,
                   const std::function<void()>& prepare = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        signal(SIGINT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (prepare)
            prepare();
        std::vector<char*> argv, envp;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    *outFd = out[0];
    *errFd = err[0];
    return pid;
}

// Runs the program to its end. Outputs are small: standard output is read fully first.
inline Outcome Run(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {},
                   const std::function<void()>& prepare = {}) {
    int outFd = -1, errFd = -1;
    const pid_t pid = Start(path, args, env, &outFd, &errFd, prepare);
    if (pid < 0)
        return {};
    const std::string out = Drain(outFd);
    const std::string err = Drain(errFd);
    Outcome outcome = Finish(pid);
    outcome.out = out;
    outcome.err = err;
    return outcome;
}

} // namespace child

#endif
