"""kerno-farm on a Dask cluster of this machine: a scheduler and three named workers on
127.0.0.1, each with a folder of logs of its own. The report of the farm must equal that of
one kerno-batch run over all the logs in the same order; a missing worker, a missing log, a
report that is one of the logs, and a worker or the scheduler stopped in the middle of the run
must end it with a message naming the worker and the log (or the scheduler), and leave the
earlier report as it was; however the run ends, no kerno-batch it started may go on running.
A scheduler that takes TLS only is reached with the certificates of a throw-away authority.

    farm_test.py usage   FARM BATCH VERSION        the command line, without Dask
    farm_test.py cluster FARM BATCH LOGS           the runs on the cluster; exits 77 (skipped)
                                                   when python3-distributed is missing
"""

import fcntl
import gzip
import importlib.util
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SKIPPED = 77
PYTHON = "/usr/bin/python3"
EARLIER_REPORT = b"<HTML>the earlier report</HTML>\r\n"
FARM = BATCH = VERSION = LOGS = None


def run(command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300, **kwargs)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Usage(unittest.TestCase):
    def test_version_is_the_projects(self):
        done = run([FARM, "--version"])
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout.decode(), "kerno-farm %s\n" % VERSION)

    def test_usage_errors(self):
        cases = [
            ([], "--scheduler is needed"),
            (["--scheduler", "tcp://s:1", "--tls-ca-file", "ca.pem", "--tls-cert", "c.pem",
              "w:a"], "the --tls options need a tls:// scheduler"),
            (["--scheduler", "tls://s:1", "--tls-cert", "c.pem", "w:a"],
             "--tls-ca-file and --tls-cert go together"),
            (["--scheduler", "tcp://127.0.0.1:1", "--report", "r.html", "--all"],
             "no WORKER:PATH given"),
            (["--scheduler", "s", "--all", "web1"], '"web1" is not WORKER:PATH'),
            (["--scheduler", "s", "--all", "web1:-"],
             '"web1:-": a worker has no standard input to read'),
            (["--scheduler", "s", "--top", "7", "w:a"], '--top takes 10, 50 or all, not "7"'),
            (["--scheduler", "s", "--bogus", "w:a"], "unknown option --bogus"),
            (["--scheduler", "s", "--target", "/a", "--main-page", "w:a"],
             "--target and --main-page exclude each other"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = run([FARM] + args)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.decode().startswith("kerno-farm: %s\n" % message),
                                done.stderr.decode())

    def test_guards_speak_before_any_work(self):
        # No scheduler is asked: the address leads nowhere.
        for args, message in [(["--all", "w:/a"], "出力ファイル名を入力してください\n"),
                              (["--report", "r.html", "w:/a"],
                               "検索するファイル名を入力してください\n"),
                              (["--report", "r.html", "--target", "", "w:/a"],
                               "検索するファイル名を入力してください\n")]:
            with self.subTest(args=args):
                done = run([FARM, "--scheduler", "tcp://127.0.0.1:1"] + args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.decode(), message)


def generated_log(seed, lines):
    """Lines of a web server's log, their days out of order."""
    rng = random.Random(seed)
    hosts = ["a.b.example.com", "c.example.com", "192.168.10.%d", "localhost", "x.example.jp"]
    paths = ["/", "/index.html", "/news.html?id=%d&x=<b>", "/img/a.gif", "/docs/", "/a.css"]
    text = []
    for i in range(lines):
        host = rng.choice(hosts)
        path = rng.choice(paths)
        host = host % rng.randrange(9) if "%d" in host else host
        path = path % rng.randrange(50) if "%d" in path else path
        status = "404 -" if rng.randrange(10) == 0 else "200 %d" % rng.randrange(9999)
        text.append('%s - - [%02d/May/2024:10:00:00 +0900] "GET %s HTTP/1.0" %s\n'
                    % (host, rng.randrange(1, 29), path, status))
    return "".join(text).encode()


def timed_log(seed, lines, minute):
    """Lines of a web server's log, a minute apart from `minute` (minutes into May 2024)."""
    rng = random.Random(seed)
    hosts = ["a.b.example.com", "c.example.com", "192.168.10.%d", "localhost", "x.example.jp"]
    paths = ["/", "/index.html", "/news.html?id=%d&x=<b>", "/img/a.gif", "/docs/", "/a.css"]
    text = []
    for i in range(minute, minute + lines):
        host = rng.choice(hosts)
        path = rng.choice(paths)
        host = host % rng.randrange(9) if "%d" in host else host
        path = path % rng.randrange(50) if "%d" in path else path
        text.append('%s - - [%02d/May/2024:%02d:%02d:00 +0900] "GET %s HTTP/1.0" 200 %d\n'
                    % (host, i // 1440 + 1, i // 60 % 24, i % 60, path, rng.randrange(9999)))
    return "".join(text).encode()


def pieces(data, parts, seed):
    """The bytes cut at line ends into `parts` pieces."""
    ends = [i + 1 for i, byte in enumerate(data) if byte == 0x0A]
    cuts = sorted(random.Random(seed).sample(ends, parts - 1)) if len(ends) >= parts else []
    cuts = [0] + cuts + [len(data)]
    while len(cuts) < parts + 1:
        cuts.append(len(data))
    return [data[cuts[k]:cuts[k + 1]] for k in range(parts)]


def batches_under(root):
    """The kerno-batch processes whose arguments name something under `root`, wherever they
    run: a worker's, or one that its worker left behind."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            argv = read("/proc/%s/cmdline" % pid).split(b"\0")
        except OSError:
            continue
        if os.path.basename(argv[0]) == b"kerno-batch" and any(root.encode() in a for a in argv):
            found.append(int(pid))
    return found


def batches_left(root):
    """The kerno-batch processes under `root` that do not end within a generous limit."""
    deadline = time.monotonic() + 120
    while batches_under(root) and time.monotonic() < deadline:
        time.sleep(0.1)
    return batches_under(root)


def wait_until_read(fifo, farm):
    """Opens the FIFO for writing once a reader has it open (kerno-batch reading it as its
    log), without blocking; None if no reader came while kerno-farm ran, within a generous
    limit."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and farm.poll() is None:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.05)
    return None


class LocalCluster(unittest.TestCase):
    """A scheduler and named workers on 127.0.0.1 for every test of a class, each worker with a
    folder of its own; their temporary folder is the class's root, the clients' a folder of
    its own inside it."""

    WORKERS = ()
    SCHEDULER_OPTIONS = []
    WORKER_OPTIONS = []

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kerno-farm-test-")
        cls.processes = {}
        cls.prepare()
        workers_env = dict(os.environ, LC_ALL="C", LANGUAGE="", TMPDIR=cls.root)
        os.mkdir(os.path.join(cls.root, "client"))
        cls.env = dict(workers_env, TMPDIR=os.path.join(cls.root, "client"))
        scheduler_file = os.path.join(cls.root, "scheduler.json")
        cls.processes["scheduler"] = subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
             "0", "--no-dashboard", "--scheduler-file", scheduler_file] + cls.SCHEDULER_OPTIONS,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(cls.root, "scheduler.log"), "wb"), env=workers_env)
        cls.address = cls.wait_for_address(scheduler_file)
        cls.folders = {}
        for name in cls.WORKERS:
            folder = os.path.join(cls.root, name)
            os.mkdir(folder)
            cls.folders[name] = folder
            cls.processes[name] = subprocess.Popen(
                [PYTHON, "-m", "distributed.cli.dask_worker", cls.address, "--name", name,
                 "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                 "--local-directory", os.path.join(folder, "dask")] + cls.WORKER_OPTIONS,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(cls.root, name + ".log"), "wb"), env=workers_env)
        cls.wait_for_workers(len(cls.WORKERS))
        cls.make_logs()

    @classmethod
    def prepare(cls):
        """What the cluster needs before it starts."""

    @classmethod
    def connection_options(cls):
        """kerno-farm's options that reach the scheduler."""
        return ["--scheduler", cls.address]

    @classmethod
    def tearDownClass(cls):
        for process in cls.processes.values():
            if process.poll() is None:
                process.terminate()
        for process in cls.processes.values():
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def wait_for_address(cls, scheduler_file):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            try:
                with open(scheduler_file) as f:
                    return json.load(f)["address"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.1)
        raise AssertionError("the scheduler did not start: " +
                             read(os.path.join(cls.root, "scheduler.log")).decode())

    @classmethod
    def wait_for_workers(cls, count):
        import distributed
        with distributed.Client(cls.address, timeout="60s", set_as_default=False,
                                security=cls.security()) as client:
            client.wait_for_workers(count, timeout=120)

    @classmethod
    def security(cls):
        return None

    def farm(self, args, report):
        write(report, EARLIER_REPORT)
        return run([FARM] + self.connection_options() + ["--report", report] + args,
                   env=self.env)

    def ended_by_itself(self, args, act, reader_needed=True):
        """Starts kerno-farm over `args` and a log of the last worker that is a FIFO no one
        writes, waits until its kerno-batch reads it (if kerno-farm has not ended first, when
        no reader is needed), and calls act(farm) with the writer held open and quiet; returns
        kerno-farm's status, output and error, and the kerno-batch processes under the root
        that did not end. The report stays as it was."""
        slow = os.path.join(self.folders[self.WORKERS[-1]], "slow.log")
        if not os.path.exists(slow):
            os.mkfifo(slow)
        report = os.path.join(self.root, "farm.html")
        write(report, EARLIER_REPORT)
        farm = subprocess.Popen(
            [FARM] + self.connection_options() + ["--report", report, "--all"] + args +
            [self.WORKERS[-1] + ":" + slow],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.env)
        writer = wait_until_read(slow, farm)
        try:
            if reader_needed:
                self.assertIsNotNone(writer, "kerno-batch never opened the log")
            act(farm)
            out, err = farm.communicate(timeout=300)
            left = batches_left(self.root)
        finally:
            if writer is not None:
                os.close(writer)  # a kerno-batch left behind reads the end and goes
            if farm.poll() is None:
                farm.kill()
                farm.wait()
        self.assertEqual(read(report), EARLIER_REPORT)
        return farm.returncode, out, err.decode(), left

    @classmethod
    def make_logs(cls):
        """Each worker's logs."""


class Cluster(LocalCluster):
    """One cluster for every test of the class; the tests run in the order of their names,
    and the last one stops a worker."""

    WORKERS = ("web1", "web2", "web3")

    @classmethod
    def make_logs(cls):
        """web1 holds a log rotated four times (access.log.11 the oldest, access.log.2.gz
        compressed), web2 two files, web3 one; the single-machine run reads them in that
        order."""
        shared = [os.path.join(LOGS, name) for name in
                  ("nasa_1995_random10k.log", "elastic_apache_logs.log",
                   "monitorware_access_log.log")]
        if all(os.path.exists(path) for path in shared):
            texts = [read(path) for path in shared]
        else:
            print("the shared logs are missing: generated logs only")
            texts = [generated_log(seed, 3000) for seed in (1, 2, 3)]
        layout = {"web1": ["access.log.11", "access.log.2.gz", "access.log.1", "access.log"],
                  "web2": ["access.log.1.gz", "access.log"],
                  "web3": ["other.log"]}
        cls.in_order = []
        for (name, files), text in zip(layout.items(), texts):
            for file, piece in zip(files, pieces(text, len(files), len(files))):
                path = os.path.join(cls.folders[name], file)
                write(path, gzip.compress(piece, mtime=0) if file.endswith(".gz") else piece)
                cls.in_order.append(path)
        cls.farm_logs = ["web1:" + os.path.join(cls.folders["web1"], "access.log*"),
                         "web2:" + os.path.join(cls.folders["web2"], "access.log*"),
                         "web3:" + os.path.join(cls.folders["web3"], "other.log")]

    def test_1_report_is_that_of_one_run_over_all_logs(self):
        for mode in (["--all", "--top", "all"], ["--target", "/index.html", "--top", "10"],
                     ["--main-page", "--exclude", "example.com"], ["--catalogue"]):
            with self.subTest(mode=mode):
                # The chart beside the report: its days and hours those of one run too.
                charted = mode != ["--catalogue"]
                chart = ["--chart", os.path.join(self.root, "farm-chart.html")] if charted else []
                report = os.path.join(self.root, "farm.html")
                done = self.farm(mode + chart + ["--jobs", "2"] + self.farm_logs, report)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(done.stderr, b"")
                single = os.path.join(self.root, "single.html")
                single_chart = os.path.join(self.root, "single-chart.html")
                command = [BATCH, "--report", single] + mode
                if charted:
                    command += ["--chart", single_chart]
                for path in self.in_order:
                    command += ["--log", path]
                expected = run(command, env=self.env)
                self.assertEqual(expected.returncode, 0, expected.stderr.decode())
                self.assertEqual(done.stdout, expected.stdout)
                self.assertEqual(read(report), read(single))
                if charted:
                    # The heading lists the sources, the farm's tallies there; the charts agree.
                    charts = [read(name) for name in (chart[1], single_chart)]
                    charts = [page[page.index(b'<section class="days">'):] for page in charts]
                    self.assertEqual(charts[0], charts[1])
                    self.assertIn(b"<rect class=\"bar", charts[0])

    def test_2_a_missing_worker_or_log_ends_the_run(self):
        web2 = self.folders["web2"]
        cases = [
            ("web9:/var/log/access.log", "ワーカーが見つかりません。\nweb9:/var/log/access.log\n"),
            ("web2:%s/none.log" % web2,
             "ワーカーでログファイルを集計できませんでした。\nweb2:%s/none.log\n"
             "ログファイルを開けません。\n%s/none.log\nNo such file or directory\n"
             % (web2, web2)),
            ("web2:%s/*.none" % web2,
             "ワーカーに該当するログファイルがありません。\nweb2:%s/*.none\n" % web2),
        ]
        for log, message in cases:
            with self.subTest(log=log):
                report = os.path.join(self.root, "farm.html")
                done = self.farm(["--all"] + self.farm_logs[:1] + [log], report)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), message)
                self.assertEqual(read(report), EARLIER_REPORT)

    def test_2_a_scheduler_out_of_reach_ends_the_run(self):
        # A refused connection is the reason at once, not a wait for the client's timeout.
        report = os.path.join(self.root, "farm.html")
        write(report, EARLIER_REPORT)
        done = run([FARM, "--scheduler", "tcp://127.0.0.1:9", "--report", report, "--all"] +
                   self.farm_logs, env=self.env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(),
                         "スケジューラに接続できません。\ntcp://127.0.0.1:9\nConnection refused\n")
        self.assertEqual(read(report), EARLIER_REPORT)

    def test_2_the_report_may_not_be_one_of_the_logs(self):
        # This client is every worker's machine: the report named as a worker's log, by its
        # name or through a link, is refused before any log is read.
        log = self.in_order[1]
        kept = read(log)
        link = os.path.join(self.root, "link.html")
        os.symlink(log, link)
        for report in (log, link):
            with self.subTest(report=report):
                done = run([FARM, "--scheduler", self.address, "--report", report, "--all"] +
                           self.farm_logs, env=self.env)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(),
                                 "ログファイルと同じファイルには出力できません。\nweb1:%s\n" % log)
                self.assertEqual(read(log), kept)

    def test_2_every_part_on_the_workers_ends_with_the_run(self):
        # web3's kerno-batch waits on a quiet FIFO while the run ends by a failure of another
        # log, by --timeout, or by its client lost: no kerno-batch goes on running, and nothing
        # is left in the workers' temporary folder.
        bad = os.path.join(self.folders["web2"], "bad.log")
        os.mkfifo(bad)

        def fail_another(farm):
            writer = wait_until_read(bad, farm)
            self.assertIsNotNone(writer)
            os.write(writer, b"\x1f\x8b\x08\x00 not gzip at all")
            os.close(writer)

        # Where the machine is too slow for kerno-batch to start within the --timeout, there
        # is less to see but nothing wrong.
        cases = [
            ("a failure", ["web2:" + bad], fail_another, 1,
             "ワーカーでログファイルを集計できませんでした。\nweb2:%s\n" % bad, True),
            ("--timeout", ["--timeout", "5"], lambda farm: None, 1,
             "時間内に集計ファイルが届きませんでした。\nweb3:", False),
            ("the client lost", [], lambda farm: farm.kill(), -signal.SIGKILL, "", True),
        ]
        for name, args, act, status, message, reader_needed in cases:
            with self.subTest(name):
                code, out, err, left = self.ended_by_itself(args, act, reader_needed)
                self.assertEqual(code, status, err)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith(message), err)
                self.assertEqual(left, [])
                self.assertEqual([entry for entry in os.listdir(self.root)
                                  if entry.startswith("kerno-farm-")], [])

    def test_3_a_worker_stopped_mid_run_ends_it(self):
        # Its kerno-batch, reading a FIFO that no one writes, ends with it.
        def stop_web3(farm):
            self.processes["web3"].send_signal(signal.SIGKILL)
            self.processes["web3"].wait(timeout=60)

        code, out, err, left = self.ended_by_itself(self.farm_logs[:2], stop_web3)
        self.assertEqual(code, 1)
        self.assertEqual(out, b"")
        slow = os.path.join(self.folders["web3"], "slow.log")
        self.assertEqual(err, "ワーカーとの接続が切れました。\nweb3:%s\n" % slow)
        self.assertEqual(left, [])


class Kept(LocalCluster):
    """kerno-farm --keep over two workers whose logs grow and rotate between the runs."""

    WORKERS = ("web1", "web2")

    @classmethod
    def make_logs(cls):
        cls.texts = {name: [] for name in cls.WORKERS}

    def grow(self, seed):
        """Both workers' logs grow; the later worker's lines are the later ones."""
        for n, name in enumerate(self.WORKERS):
            text = timed_log(10 * seed + n, 200, 1000 * seed + 500 * n)
            with open(os.path.join(self.folders[name], "access.log"), "ab") as log:
                log.write(text)
            self.texts[name].append(text)

    def rotate(self, name):
        """logrotate of the worker's log: compressed a day later."""
        folder = self.folders[name]
        one = os.path.join(folder, "access.log.1")
        if os.path.exists(one):
            write(os.path.join(folder, "access.log.2.gz"), gzip.compress(read(one), mtime=0))
            os.unlink(one)
        os.rename(os.path.join(folder, "access.log"), one)
        write(os.path.join(folder, "access.log"), b"")

    def expected(self):
        """The summary and the report of one kerno-batch over every line, web1's first."""
        whole = os.path.join(self.root, "whole.log")
        write(whole, b"".join(b"".join(self.texts[name]) for name in self.WORKERS))
        single = os.path.join(self.root, "single.html")
        done = run([BATCH, "--report", single, "--all", "--log", whole], env=self.env)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout, read(single)

    def test_every_line_once_over_rotations_and_reruns(self):
        kept = os.path.join(self.root, "client", "farm.tally")
        report = os.path.join(self.root, "farm.html")
        logs = ["web1:" + os.path.join(self.folders["web1"], "access.log"),
                "web2:" + os.path.join(self.folders["web2"], "access.log")]
        command = ["--keep", kept, "--rotated", "--all", "--jobs", "2"] + logs
        for day in range(4):
            with self.subTest(day=day):
                self.grow(day)
                done = self.farm(command, report)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual((done.stdout, read(report)), self.expected())
                again = self.farm(command, report)
                self.assertEqual((again.stdout, read(report)), self.expected())
                self.rotate(self.WORKERS[day % 2])
        self.assertFalse(os.path.exists(kept + ".lock"))
        # One run at a time: another holding the tally fails a run told not to wait.
        holder = os.open(kept + ".lock", os.O_RDWR | os.O_CREAT)
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            done = self.farm(command + ["--no-wait"], report)
        finally:
            os.close(holder)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "集計ファイルを別の実行が使っています。\n%s\n" % kept)
        self.assertEqual(read(report), EARLIER_REPORT)
        # A new period after this one counts only what came after.
        self.grow(9)
        june = os.path.join(self.root, "client", "june.tally")
        done = self.farm(["--keep", june, "--after", kept] + command[2:], report)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        for name in self.WORKERS:
            self.texts[name] = self.texts[name][-1:]
        self.assertEqual((done.stdout, read(report)), self.expected())


class LostScheduler(LocalCluster):
    """A scheduler stopped in the middle of a run."""

    WORKERS = ("web1",)

    def test_the_run_says_so_without_a_traceback(self):
        def stop_scheduler(farm):
            self.processes["scheduler"].send_signal(signal.SIGKILL)
            self.processes["scheduler"].wait(timeout=60)

        code, out, err, left = self.ended_by_itself([], stop_scheduler)
        self.assertEqual(code, 1)
        self.assertEqual(out, b"")
        self.assertEqual(err, "スケジューラとの接続が切れました。\n%s\n" % self.address)
        self.assertEqual(left, [])


class Tls(LocalCluster):
    """A scheduler and a worker that take TLS connections only, with certificates of a
    certificate authority made for the test; the client shows its own."""

    WORKERS = ("web1",)

    @classmethod
    def prepare(cls):
        cls.certificates = os.path.join(cls.root, "certificates")
        os.mkdir(cls.certificates)

        def openssl(*args):
            done = run(["openssl"] + list(args), cwd=cls.certificates)
            if done.returncode != 0:
                raise AssertionError(done.stderr.decode())

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                "-out", "ca.pem", "-days", "2", "-subj", "/CN=kerno farm test authority")
        for name in ("cluster", "client"):
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                    name + ".csr", "-subj", "/CN=" + name)
            openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", name + ".pem", "-days", "2")
        # A certificate that the authority did not sign.
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key",
                "-out", "other.pem", "-days", "2", "-subj", "/CN=someone else")
        tls = ["--tls-ca-file", cls.certificate("ca.pem"), "--tls-cert",
               cls.certificate("cluster.pem"), "--tls-key", cls.certificate("cluster.key")]
        cls.SCHEDULER_OPTIONS = ["--protocol", "tls"] + tls
        cls.WORKER_OPTIONS = tls

    @classmethod
    def certificate(cls, name):
        return os.path.join(cls.certificates, name)

    @classmethod
    def security(cls):
        import distributed
        return distributed.security.Security(
            tls_ca_file=cls.certificate("ca.pem"), tls_client_cert=cls.certificate("client.pem"),
            tls_client_key=cls.certificate("client.key"), require_encryption=True)

    @classmethod
    def connection_options(cls, who="client"):
        return ["--scheduler", cls.address, "--tls-ca-file", cls.certificate("ca.pem"),
                "--tls-cert", cls.certificate(who + ".pem"), "--tls-key",
                cls.certificate(who + ".key")]

    @classmethod
    def make_logs(cls):
        cls.log = os.path.join(cls.folders["web1"], "access.log")
        write(cls.log, generated_log(4, 2000))

    def test_with_the_certificates_the_report_is_that_of_one_run(self):
        self.assertTrue(self.address.startswith("tls://"), self.address)
        report = os.path.join(self.root, "farm.html")
        done = self.farm(["--all", "web1:" + self.log], report)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        single = os.path.join(self.root, "single.html")
        expected = run([BATCH, "--report", single, "--all", "--log", self.log], env=self.env)
        self.assertEqual(done.stdout, expected.stdout)
        self.assertEqual(read(report), read(single))

    def test_without_them_the_scheduler_is_not_reached(self):
        report = os.path.join(self.root, "farm.html")
        for name, options in [
                ("a certificate the authority did not sign", self.connection_options("other")),
                ("none", ["--scheduler", self.address])]:
            with self.subTest(name):
                write(report, EARLIER_REPORT)
                done = run([FARM] + options + ["--timeout", "5", "--report", report, "--all",
                                               "web1:" + self.log], env=self.env)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(done.stdout, b"")
                message = done.stderr.decode()
                self.assertTrue(message.startswith("スケジューラに接続できません。\n") or
                                message.startswith("kerno-farm: a tls:// scheduler needs"),
                                message)
                self.assertNotIn("Traceback", message)
                self.assertEqual(read(report), EARLIER_REPORT)


def main():
    global FARM, BATCH, VERSION, LOGS
    part, FARM, BATCH, extra = sys.argv[1:5]
    if part == "usage":
        VERSION = extra
        tests = unittest.defaultTestLoader.loadTestsFromTestCase(Usage)
    else:
        LOGS = extra
        if importlib.util.find_spec("distributed") is None:
            print("skipped: Dask distributed is missing (Debian package python3-distributed)")
            return SKIPPED
        loader = unittest.defaultTestLoader
        tests = unittest.TestSuite([loader.loadTestsFromTestCase(Cluster),
                                    loader.loadTestsFromTestCase(Kept),
                                    loader.loadTestsFromTestCase(LostScheduler)])
        if shutil.which("openssl"):
            tests.addTests(loader.loadTestsFromTestCase(Tls))
        else:
            print("the TLS cluster is skipped: no openssl to make its certificates")
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
