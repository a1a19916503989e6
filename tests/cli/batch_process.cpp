/*
 * Runs the batch program as a child process and returns its output, its error text and its exit
 * status. RunBatch prepares arguments, environment and descriptors before the fork, then feeds
 * standard input from a thread while Drain collects both outputs. Only after that does it join the
 * thread and wait for the child, because a child blocked on a full pipe would never exit. Failed
 * system calls in the setup are thrown as exceptions by Fail.
 */
#include "tests/cli/batch_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace kerno::test {

namespace {

// Call it straight after the failed call, before anything else can change errno.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// LC_ALL overrides LANG and the other LC_ variables, so those may stay. The old LC_ALL is dropped
// first, so that the child does not get two entries of that name.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("LC_ALL=") || entry.starts_with("LANGUAGE=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

// The pointers lead into `texts`, which must stay alive and unchanged until execve; the null at
// the end is the terminator execve needs.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both descriptors to their ends at once, so that a child filling one never blocks. A
// terminal's master side reports the end of its slave side as an error (EIO).
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // A closed stream has descriptor -1, which poll skips. A hang-up is reported although only
      // POLLIN was asked for, so the read below gets to see the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// A pseudo-terminal whose slave side the child takes as stderr; raw, so that no line end is
// rewritten on the way.
struct Terminal {
  int master = -1;
  int slave = -1;
};

Terminal OpenTerminal() {
  Terminal t;
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test program. The slave
  // can be opened only after grantpt and unlockpt.
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) Fail("posix_openpt");
  const char* name = ptsname(t.master);
  if (name == nullptr) Fail("ptsname");
  t.slave = open(name, O_RDWR | O_NOCTTY);
  if (t.slave < 0) Fail(std::string("open ") + name);
  termios mode{};
  if (tcgetattr(t.slave, &mode) != 0) Fail("tcgetattr");
  cfmakeraw(&mode);
  if (tcsetattr(t.slave, TCSANOW, &mode) != 0) Fail("tcsetattr");
  return t;
}

// Writes `bytes` into the pipe and closes it; a child that stops reading early only ends the
// writing (SIGPIPE is ignored for the whole test program).
std::thread Feed(int fd, std::string bytes) {
  signal(SIGPIPE, SIG_IGN);
  return std::thread([fd, bytes = std::move(bytes)] {
    size_t done = 0;
    while (done < bytes.size()) {
      // A pipe may take just part of the bytes, so `done` marks where the next write starts.
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    close(fd);
  });
}

}  // namespace

BatchOutcome RunBatch(const std::vector<std::string>& args, const BatchIo& io) {
  std::vector<std::string> argv{KERNO_BATCH_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> argvPointers = PointersTo(argv);
  std::vector<char*> envPointers = PointersTo(env);

  int outPipe[2];
  int errPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  int inFile = -1;
  Terminal terminal;
  if (pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe");
  if (io.stderrTerminal) {
    terminal = OpenTerminal();
  } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
    Fail("pipe");
  }
  // Close-on-exec matters here: a child that kept a copy of the write end would never see the end
  // of its own input.
  if (io.stdinBytes && pipe2(inPipe, O_CLOEXEC) != 0) Fail("pipe");
  if (!io.stdinFile.empty()) {
    inFile = open(io.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (inFile < 0) Fail("open " + io.stdinFile);
  }
  const int errWrite = io.stderrTerminal ? terminal.slave : errPipe[1];
  const int errRead = io.stderrTerminal ? terminal.master : errPipe[0];
  // Given bytes win over a file; with neither, this is -1 and the child keeps the test program's
  // standard input.
  const int stdinFd = io.stdinBytes ? inPipe[0] : inFile;

  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on; dup2 clears close-on-exec on the copies.
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errWrite, STDERR_FILENO);
    if (stdinFd >= 0) dup2(stdinFd, STDIN_FILENO);
    // Status 126 means the folder could not be entered, 127 that the program could not be started.
    if (!io.dir.empty() && chdir(io.dir.c_str()) != 0) _exit(126);
    execve(argvPointers[0], argvPointers.data(), envPointers.data());
    _exit(127);
  }
  // Drain would never see the end while the parent still held these write ends.
  close(outPipe[1]);
  close(errWrite);
  if (inFile >= 0) close(inFile);
  std::thread feeder;
  if (io.stdinBytes) {
    // Once the child exits no reader is left, so a blocked write fails and the feeder can be
    // joined.
    close(inPipe[0]);
    feeder = Feed(inPipe[1], *io.stdinBytes);
  }

  BatchOutcome outcome;
  Drain(outPipe[0], errRead, outcome.out, outcome.err);
  if (feeder.joinable()) feeder.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  // As a shell reports it: a child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
  return outcome;
}

BatchOutcome RunBatch(const std::vector<std::string>& args, const std::string& dir) {
  BatchIo io;
  io.dir = dir;
  return RunBatch(args, io);
}

}  // namespace kerno::test
