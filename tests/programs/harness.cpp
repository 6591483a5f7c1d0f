#include "tests/programs/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char **environ;

namespace {

std::string slurpFd(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

std::string &scratchRoot() {
    static std::string root = [] {
        char tmpl[] = "/tmp/korva-test-XXXXXX";
        std::string r = mkdtemp(tmpl);
        static std::string cleanup = r;
        atexit([] { std::system(("rm -rf '" + cleanup + "'").c_str()); });
        return r;
    }();
    return root;
}

} // namespace

std::string programImage(const std::string &name) {
    return std::string(KORVA_PROGRAM_DIR) + "/" + name + ".kvi";
}

std::string scratchDir(const std::string &name) {
    static int counter = 0;
    std::string dir = scratchRoot() + "/" + name + "-" + std::to_string(++counter);
    mkdir(dir.c_str(), 0755);
    return dir;
}

Started startCommand(const std::vector<std::string> &argv, const std::string &cwd, const std::vector<std::string> &env) {
    // stdout and stderr go to files: a pipe could fill while the child blocks in a message box.
    Started started;
    std::string dir = scratchDir("run");
    started.outFile = dir + "/out";
    started.errFile = dir + "/err";
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        envStrings.push_back(*e);
    for (const std::string &e : env) {
        std::string name = e.substr(0, e.find('='));
        std::erase_if(envStrings, [&](const std::string &s) { return s.compare(0, name.size() + 1, name + "=") == 0; });
        if (e.find('=') != std::string::npos)
            envStrings.push_back(e);
    }
    std::vector<char *> envp, args;
    for (auto &s : envStrings)
        envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);
    for (auto &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    started.pid = pid;
    return started;
}

ProgramRun finishCommand(const Started &started, int timeoutMs) {
    ProgramRun run;
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (waitpid(started.pid, &status, WNOHANG) == started.pid) {
            exited = true;
            break;
        }
        usleep(10000);
    }
    if (!exited) {
        kill(started.pid, SIGKILL);
        waitpid(started.pid, &status, 0);
        run.exitCode = -1;
    } else {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = readFile(started.outFile);
    run.err = readFile(started.errFile);
    return run;
}

ProgramRun runCommand(const std::vector<std::string> &argv, const std::string &cwd, const std::vector<std::string> &env) {
    return finishCommand(startCommand(argv, cwd, env));
}

ProgramRun korvaRun(const std::string &image, const std::vector<std::string> &extra, const std::string &cwd) {
    std::vector<std::string> argv{std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    return runCommand(argv, cwd);
}

ProgramRun runGame(const std::string &image, const std::string &cwd) {
    std::string game = scratchDir("game") + "/game";
    ProgramRun made = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "bundle", "-o", game, image});
    if (made.exitCode != 0)
        return made;
    return runCommand({game}, cwd);
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string stmts(const std::vector<std::pair<int, int>> &pairs) {
    std::ostringstream s;
    for (auto [a, b] : pairs)
        s << "debugStmt " << a << " " << b << "\n";
    return s.str();
}
