"""kerno-farm on a Dask cluster of this machine: a scheduler and three named workers on
127.0.0.1, each with a folder of logs of its own. The report of the farm must equal that of
one kerno-batch run over all the logs in the same order; a missing worker, a missing log and
a worker stopped in the middle of the run must end it with a message naming the worker and
the log, and leave the earlier report as it was.

    farm_test.py usage   FARM BATCH VERSION        the command line, without Dask
    farm_test.py cluster FARM BATCH LOGS           the runs on the cluster; exits 77 (skipped)
                                                   when python3-distributed is missing
"""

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


def pieces(data, parts, seed):
    """The bytes cut at line ends into `parts` pieces."""
    ends = [i + 1 for i, byte in enumerate(data) if byte == 0x0A]
    cuts = sorted(random.Random(seed).sample(ends, parts - 1)) if len(ends) >= parts else []
    cuts = [0] + cuts + [len(data)]
    while len(cuts) < parts + 1:
        cuts.append(len(data))
    return [data[cuts[k]:cuts[k + 1]] for k in range(parts)]


class Cluster(unittest.TestCase):
    """One cluster for every test of the class; the tests run in the order of their names,
    and the last one stops a worker."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kerno-farm-test-")
        cls.processes = {}
        env = dict(os.environ, LC_ALL="C", LANGUAGE="", TMPDIR=cls.root)
        cls.env = env
        scheduler_file = os.path.join(cls.root, "scheduler.json")
        cls.processes["scheduler"] = subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
             "0", "--no-dashboard", "--scheduler-file", scheduler_file],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(cls.root, "scheduler.log"), "wb"), env=env)
        cls.address = cls.wait_for_address(scheduler_file)
        cls.folders = {}
        for name in ("web1", "web2", "web3"):
            folder = os.path.join(cls.root, name)
            os.mkdir(folder)
            cls.folders[name] = folder
            cls.processes[name] = subprocess.Popen(
                [PYTHON, "-m", "distributed.cli.dask_worker", cls.address, "--name", name,
                 "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                 "--local-directory", os.path.join(folder, "dask")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(cls.root, name + ".log"), "wb"), env=env)
        cls.wait_for_workers(3)
        cls.make_logs()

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
        with distributed.Client(cls.address, timeout="60s", set_as_default=False) as client:
            client.wait_for_workers(count, timeout=120)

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

    def farm(self, args, report):
        write(report, EARLIER_REPORT)
        return run([FARM, "--scheduler", self.address, "--report", report] + args,
                   env=self.env)

    def test_1_report_is_that_of_one_run_over_all_logs(self):
        for mode in (["--all", "--top", "all"], ["--target", "/index.html", "--top", "10"],
                     ["--main-page", "--exclude", "example.com"], ["--catalogue"]):
            with self.subTest(mode=mode):
                report = os.path.join(self.root, "farm.html")
                done = self.farm(mode + ["--jobs", "2"] + self.farm_logs, report)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(done.stderr, b"")
                single = os.path.join(self.root, "single.html")
                command = [BATCH, "--report", single] + mode
                for path in self.in_order:
                    command += ["--log", path]
                expected = run(command, env=self.env)
                self.assertEqual(expected.returncode, 0, expected.stderr.decode())
                self.assertEqual(done.stdout, expected.stdout)
                self.assertEqual(read(report), read(single))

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
        report = os.path.join(self.root, "farm.html")
        write(report, EARLIER_REPORT)
        done = run([FARM, "--scheduler", "tcp://127.0.0.1:9", "--timeout", "2", "--report",
                    report, "--all"] + self.farm_logs, env=self.env)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.decode().startswith(
            "スケジューラに接続できません。\ntcp://127.0.0.1:9\n"), done.stderr.decode())
        self.assertEqual(read(report), EARLIER_REPORT)

    def test_3_a_worker_stopped_mid_run_ends_it(self):
        # web3's log is a pipe that nobody writes: its kerno-batch waits on it, and the run
        # with it, until the worker is stopped.
        slow = os.path.join(self.folders["web3"], "slow.log")
        os.mkfifo(slow)
        report = os.path.join(self.root, "farm.html")
        write(report, EARLIER_REPORT)
        farm = subprocess.Popen(
            [FARM, "--scheduler", self.address, "--report", report, "--all"] +
            self.farm_logs[:2] + ["web3:" + slow],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.env)
        writer = None
        try:
            deadline = time.monotonic() + 120
            while writer is None and time.monotonic() < deadline:
                try:  # succeeds once kerno-batch has the pipe open for reading
                    writer = os.open(slow, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    time.sleep(0.05)
            self.assertIsNotNone(writer, "kerno-batch never opened web3's log")
            self.processes["web3"].send_signal(signal.SIGKILL)
            self.processes["web3"].wait(timeout=60)
            out, err = farm.communicate(timeout=120)
        finally:
            if writer is not None:
                os.close(writer)  # the orphaned kerno-batch reads the end and goes
            if farm.poll() is None:
                farm.kill()
                farm.wait()
        self.assertEqual(farm.returncode, 1)
        self.assertEqual(out, b"")
        self.assertEqual(err.decode(), "ワーカーとの接続が切れました。\nweb3:%s\n" % slow)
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
        tests = unittest.defaultTestLoader.loadTestsFromTestCase(Cluster)
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
