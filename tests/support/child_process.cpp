#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kerno::test {

namespace {

std::string NameOf(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

// Our environment with `overrides` put in place of the entries of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = NameOf(*entry);
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || NameOf(o) == name;
    if (!replaced) env.emplace_back(*entry);
  }
  // Of two overrides of the same name the later one wins.
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < overrides.size(); ++j) {
      later = later || NameOf(overrides[j]) == NameOf(overrides[i]);
    }
    if (!later) env.push_back(overrides[i]);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

void Pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
}

// A pseudo-terminal whose slave side the child takes as standard error, raw, so that no line
// end is rewritten on the way: fds[0] the master, read here, fds[1] the slave.
void Terminal(int fds[2]) {
  const auto fail = [](const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  };
  fds[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds[0] < 0 || grantpt(fds[0]) != 0 || unlockpt(fds[0]) != 0) fail("posix_openpt");
  const char* name = ptsname(fds[0]);
  if (name == nullptr) fail("ptsname");
  fds[1] = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds[1] < 0) fail("open the terminal");
  termios mode{};
  if (tcgetattr(fds[1], &mode) != 0) fail("tcgetattr");
  cfmakeraw(&mode);
  if (tcsetattr(fds[1], TCSANOW, &mode) != 0) fail("tcsetattr");
}

#ifdef KERNO_TEST_EMULATOR
// The emulator's command line, its program first.
std::vector<std::string> Emulator() {
  std::vector<std::string> words;
  std::istringstream text(KERNO_TEST_EMULATOR);
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// The first bytes of a program's file, as far as the ELF header's machine; empty when unread.
std::string ElfHead(const char* name) {
  std::string bytes(20, '\0');
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = read(fd, bytes.data(), bytes.size());
  close(fd);
  return got == static_cast<ssize_t>(bytes.size()) ? bytes : std::string();
}

// Whether `name` is a program of the machine the tests are built for.
bool OfTheBuildsMachine(const std::string& name) {
  static const std::string own = ElfHead("/proc/self/exe");
  const std::string head = ElfHead(name.c_str());
  return !own.empty() && !head.empty() && head[0] == '\x7f' && head.compare(1, 3, "ELF") == 0 &&
         head.compare(18, 2, own, 18, 2) == 0;
}
#endif

// The libraries a child under the emulator preloads are handed to it through the emulator
// rather than loaded into the emulator, a program of this machine.
void PreloadThroughEmulator([[maybe_unused]] std::vector<std::string>& args,
                            [[maybe_unused]] std::vector<std::string>& env) {
#ifdef KERNO_TEST_EMULATOR
  const auto emulator = std::find(args.begin(), args.end(), Emulator()[0]);
  if (emulator == args.end()) return;
  std::vector<std::string> preload;
  for (auto entry = env.begin(); entry != env.end();) {
    if (NameOf(*entry) != "LD_PRELOAD") {
      ++entry;
      continue;
    }
    preload.insert(preload.end(), {"-E", *entry});
    entry = env.erase(entry);
  }
  args.insert(emulator + 1, preload.begin(), preload.end());
#endif
}

// Tells the parent why the child could not start, and ends it.
[[noreturn]] void FailStart(int report) {
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec. A failure is written to
// `report` as an errno value.
[[noreturn]] void StartChild(const ChildOptions& options, int input, int out, int err, int report,
                             char* const* argv, char* const* envp) {
  if (dup2(input, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) FailStart(report);
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) FailStart(report);
  // An ignored signal stays ignored across exec; the child gets the default this process
  // gave up for feeding pipes.
  if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) FailStart(report);
  if (options.fileLimit) {
    const rlimit limit{*options.fileLimit, *options.fileLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) FailStart(report);
    // Ignored, the signal turns a write past the limit into the error EFBIG.
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR) FailStart(report);
  }
  if (options.memoryLimit) {
    const rlimit limit{*options.memoryLimit, *options.memoryLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) FailStart(report);
  }
  if (options.user) {
    const gid_t group = options.group.value_or(*options.user);
    if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
        setresuid(*options.user, *options.user, *options.user) != 0) {
      FailStart(report);
    }
  }
  execve(argv[0], argv, envp);
  FailStart(report);
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argvTexts, const ChildOptions& options) {
  std::vector<std::string> args = argvTexts;
  std::vector<std::string> env = ChildEnvironment(options.env);
  args = Startable(std::move(args));
  PreloadThroughEmulator(args, env);
  const std::vector<char*> argv = Pointers(args);
  const std::vector<char*> envp = Pointers(env);

  int input = -1;
  int feed = -1;  // our end of the pipe that feeds inputBytes
  if (options.inputBytes) {
    int in[2];
    Pipe(in);
    input = in[0];
    feed = in[1];
    fcntl(feed, F_SETFL, O_NONBLOCK);
    // A child that stops reading early must not end this process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
  } else {
    const std::string name = options.input.empty() ? "/dev/null" : options.input;
    input = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) throw std::runtime_error("cannot open " + name);
  }
  int out[2], err[2], report[2];
  Pipe(out);
  if (!options.appendOutputTo.empty()) {
    // The child writes here instead; the pipe's end it leaves unused closes at its exec.
    const int file = open(options.appendOutputTo.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file < 0) throw std::runtime_error("cannot open " + options.appendOutputTo);
    if (options.removeOutputFile && unlink(options.appendOutputTo.c_str()) != 0)
      throw std::runtime_error("cannot remove " + options.appendOutputTo);
    close(out[1]);
    out[1] = file;
  }
  if (options.stderrTerminal) {
    Terminal(err);
  } else {
    Pipe(err);
  }
  Pipe(report);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::strerror(errno));
  if (pid == 0) StartChild(options, input, out[1], err[1], report[1], argv.data(), envp.data());
  close(input);
  close(out[1]);
  close(err[1]);
  close(report[1]);

  ChildOutcome outcome;
  std::atomic<bool> ended{false};
  std::thread actor;
  if (options.whileRunning) actor = std::thread([&] { options.whileRunning(pid, ended); });
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {feed, POLLOUT, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  std::string_view unfed = options.inputBytes ? std::string_view(*options.inputBytes) : "";
  if (feed >= 0 && unfed.empty()) {
    close(feed);
    fds[2].fd = -1;
  }
  int openPipes = 2;
  while (openPipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      outcome.timedOut = true;
      break;
    }
    const int ready = poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
    if (ready > 0 && fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = write(fds[2].fd, unfed.data(), unfed.size());
      if (put > 0) unfed.remove_prefix(static_cast<std::size_t>(put));
      if (unfed.empty() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // A terminal's master side reports the end of its slave side as an error (EIO).
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  ended = true;
  if (actor.joinable()) actor.join();

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.peakKiB = usage.ru_maxrss;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  int error = 0;
  const bool startFailed = read(report[0], &error, sizeof error) == sizeof error;
  close(report[0]);
  if (startFailed) {
    throw std::runtime_error("cannot start " + argvTexts[0] + ": " + std::strerror(error));
  }
  return outcome;
}

std::vector<std::string> Startable(std::vector<std::string> argv) {
#ifdef KERNO_TEST_EMULATOR
  // The program itself, or the one that a tool of this machine which runs another (env,
  // nohup) is given.
  std::size_t program = 0;
  const std::string tool = argv[0].substr(argv[0].rfind('/') + 1);
  if (tool == "env" || tool == "nohup") {
    program = 1;
    while (program < argv.size() && !OfTheBuildsMachine(argv[program])) ++program;
  }
  if (program < argv.size() && OfTheBuildsMachine(argv[program])) {
    const std::vector<std::string> emulator = Emulator();
    argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(program), emulator.begin(),
                emulator.end());
  }
#endif
  return argv;
}

bool MemoryLimitsHold() {
#ifdef KERNO_TEST_EMULATOR
  return false;
#else
  return true;
#endif
}

ChildOutcome RunBatch(const std::vector<std::string>& args, const ChildOptions& options) {
  std::vector<std::string> argv = {options.program.empty() ? BatchProgram() : options.program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions withLocale = options;
  withLocale.env.insert(withLocale.env.begin(), {"LC_ALL=C", "LANGUAGE="});
  return RunChild(argv, withLocale);
}

std::string BatchProgram() {
  return KERNO_BATCH_PATH;
}

void PrintPeak(std::string_view label, const ChildOutcome& outcome) {
  std::cout << "[ peak RSS ] " << label << ": " << outcome.peakKiB << " KiB ("
            << outcome.peakKiB / 1024 << " MiB)" << std::endl;
}

}  // namespace kerno::test
