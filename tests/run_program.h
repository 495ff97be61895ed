// Runs a program as a user would and collects what it writes and how it ends.
#ifndef VARNEL_TESTS_RUN_PROGRAM_H
#define VARNEL_TESTS_RUN_PROGRAM_H

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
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

// Runs the program at path with these arguments after its name, and an empty environment.
// With withName false the program's name is left out too, so the argument vector is empty.
inline Outcome RunProgram(const char* path, const std::vector<std::string>& args,
                          bool withName = true) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        std::string name = path;
        if (withName)
            argv.push_back(name.data());
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        char* const env[] = {nullptr};
        execve(path, argv.data(), env);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome run;
    // Outputs are small: read stdout fully, then stderr.
    run.out = Drain(out[0]);
    run.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

#endif
