"""ko.dask: every result is that of the program alone, whatever happens to pictures and workers on the way."""

import csv
import functools
import http.server
import io
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import zipfile
from pathlib import Path

import fsspec
import pytest
from cluster import Cluster, make_certificates, security
from distributed import Client
from pictures import claiming_png, make_pictures

import ko
import ko.dask
from ko.dask import _layout, _store

KO = os.environ["KO_PROGRAM"]
ROOT = Path(os.environ["KO_ROOT"])
ROCKET = ROOT / "samples" / "rocket.jpg"
FACE = ROOT / "samples" / "face.jpg"


def single_run(*arguments):
    subprocess.run([KO, "enhance", "--quiet", *map(str, arguments)], check=True, stderr=subprocess.DEVNULL)


def files_of(folder):
    return {file.name: file.read_bytes() for file in folder.iterdir()}


def script(path, body):
    """A program that does something of its own before it becomes ko. `picture` is what it was called for."""
    find = 'for word; do [ -L "$word" ] && picture=$(basename "$(readlink "$word")"); done'
    path.write_text(f'#!/bin/sh\n{find}\n{body}\nexec {KO} "$@"\n')
    path.chmod(0o755)
    return str(path)


@pytest.fixture(scope="module")
def certificates(tmp_path_factory):
    return make_certificates(tmp_path_factory.mktemp("tls") / "certificates")


@pytest.fixture
def cluster(tmp_path_factory, certificates, request):
    """Three workers. A test may say how many deaths of workers Dask forgives a task; the default is Dask's own."""
    allowed_failures = getattr(request, "param", 3)
    cluster = Cluster(tmp_path_factory.mktemp("cluster"), certificates, 3, allowed_failures)
    yield cluster
    cluster.close()


@pytest.fixture(scope="module")
def local():
    """Workers that are threads of this process, for all that needs no others."""
    with Client(processes=False, n_workers=1, threads_per_worker=2, dashboard_address=None) as client:
        yield client


# ---- many machines


# Where Dask forgives no death, it gives up all that the lost machine and the killer's workers held: those must succeed alone.
@pytest.mark.parametrize("cluster, allowed_failures, pictures", [(1, 1, 300), (0, 0, 60)], indirect=["cluster"])
def test_a_run_with_everything_that_can_happen(tmp_path, certificates, cluster, allowed_failures, pictures):
    names = make_pictures(tmp_path / "in", pictures)
    single_run(tmp_path / "in", "-o", tmp_path / "expected")
    expected = files_of(tmp_path / "expected")
    assert sorted(expected) == sorted(names)

    bad = {
        "broken.jpg": ROCKET.read_bytes()[:5000],
        "claims.png": claiming_png(60000, 60000, False),
        "memory.png": claiming_png(15000, 15000, True),
        "killer.jpg": ROCKET.read_bytes(),
    }
    for name, content in bad.items():
        (tmp_path / "in" / name).write_bytes(content)
    order = names[:20] + list(bad) + names[20:]
    tries = tmp_path / "tries"
    program = script(tmp_path / "ko", f'[ "$picture" = killer.jpg ] && echo >>{tries} && kill -9 $PPID && exec sleep 60')

    done = []

    def lose_a_machine(row):
        done.append(row)
        if len(done) == pictures // 3:
            cluster.lose_machine()

    with Client(cluster.address(), security=security(certificates)) as client:
        assert client.scheduler.address.startswith("tls://")
        client.wait_for_workers(3)
        table = ko.dask.enhance(
            [tmp_path / "in" / name for name in order],
            tmp_path / "out",
            client,
            program=program,
            memory_limit="512 MiB",
            on_row=lose_a_machine,
        )
        prefixes = client.run_on_scheduler(lambda dask_scheduler: list(dask_scheduler.task_prefixes))
        cluster.replace_machine()
        deadline = time.monotonic() + 60
        while cluster.scratch() and time.monotonic() < deadline:
            time.sleep(0.1)
        assert cluster.scratch() == []

    assert files_of(tmp_path / "out") == expected  # neither a file too few nor a draft
    assert [Path(row.path).name for row in table] == order
    assert sorted(row.path for row in done) == sorted(row.path for row in table)
    errors = {Path(row.path).name: row.error for row in table.failed}
    assert sorted(errors) == sorted(bad)
    assert errors["claims.png"].startswith("too large: 60000 x 60000 pixels")
    assert errors["memory.png"] == "not enough memory"
    assert errors["killer.jpg"] == "its worker died whenever it was processed, in the end alone"
    # At the least the one alone: before that, it may have been given up while it waited beside another picture.
    assert 1 <= len(tries.read_text()) <= 2 * (allowed_failures + 1)
    for row in table:
        assert (row.output == "") == bool(row.error)
        assert row.error or row.decision in ("enhanced", "left as it is", "unchanged")
        assert row.path.endswith("killer.jpg") or row.worker.startswith("tls://") and row.seconds > 0
    assert {row.decision for row in table} >= {"enhanced", "left as it is"}
    assert "ko-enhance" in prefixes


def test_the_command(tmp_path, certificates, cluster):
    names = make_pictures(tmp_path / "in", 6)
    single_run(tmp_path / "in", "-o", tmp_path / "expected", "--max-slope", 2, "--grid", "5x4", "--force", "--suffix=-b")
    (tmp_path / "in" / "text.jpg").write_text("no picture")
    (tmp_path / "names").write_text("".join(f"{tmp_path}/in/{name}\n" for name in names[2:]))
    options = ["--scheduler", cluster.address(), "--max-slope", "2", "--grid", "5x4", "--force", "--suffix=-b", "--program", KO]
    for option, file in (("--tls-ca-file", "ca.pem"), ("--tls-cert", "cert.pem"), ("--tls-key", "key.pem")):
        options += [option, certificates / file]

    def command(*words):
        line = [sys.executable, "-m", "ko.dask", *map(str, [*words, *options])]
        return subprocess.run(line, capture_output=True, text=True, cwd=tmp_path / "in")

    run = command(*names[:2], "--files-from", tmp_path / "names", "-o", tmp_path / "out")
    assert (run.returncode, run.stderr) == (0, "")
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    assert [Path(row["path"]).name for row in rows] == names
    assert files_of(tmp_path / "out") == files_of(tmp_path / "expected")

    run = command("text.jpg", names[0], names[1], "-o", tmp_path / "out", "--no-clobber", "--table", tmp_path / "table.csv")
    assert (run.returncode, run.stdout) == (1, "")
    assert run.stderr == f"ko.dask: {tmp_path}/in/text.jpg: a text file, not a picture\n"
    with open(tmp_path / "table.csv", newline="", encoding="utf-8") as file:
        assert [row["decision"] for row in csv.DictReader(file)] == ["", "skipped", "skipped"]
    assert command(names[0], names[0][:3] + ".png", "-o", tmp_path / "out", "--format", "webp").returncode == 2


def test_a_certificate_of_another_authority_is_refused(tmp_path, cluster):
    others = make_certificates(tmp_path / "others")
    with pytest.raises(OSError):
        Client(cluster.address(), security=security(others), timeout=3)


@pytest.mark.parametrize(
    "words, message",
    [
        (["x.jpg", "-o", "out"], "either --scheduler or --workers"),
        (["x.jpg", "-o", "out", "--workers", "0"], "--workers is a whole number from 1"),
        (["-o", "out", "--workers", "1"], "no input"),
        (["x.jpg", "--workers", "1"], "no output"),
        (["x.jpg", "--workers", "1", "-o", "out", "--max-slope", "256"], "max_slope is a whole number from 0 to 255"),
        (["x.jpg", "--workers", "1", "-o", "out", "--memory-limit", "much"], "memory_limit is a number of bytes"),
    ],
)
def test_a_command_line_that_is_wrong_ends_with_2(tmp_path, words, message):
    run = subprocess.run([sys.executable, "-m", "ko.dask", *words], capture_output=True, text=True, cwd=tmp_path)
    assert (run.returncode, run.stdout) == (2, "")
    assert message in run.stderr
    assert list(tmp_path.iterdir()) == []


# ---- what becomes of one picture


def test_results_under_options_are_those_of_the_program(tmp_path, local):
    options = ["--policy", "risky", "--score", 0.1, "--max-gain", 2, "--strength", 90, "--limit", 0.5, "--levels", 7]
    options += ["--ratio", 0.25, "--working-size", "full", "--max-slope", 0, "--quality", 70, "--again"]
    single_run(ROCKET, "-o", tmp_path / "expected.webp", *options)
    table = ko.dask.enhance(
        [ROCKET],
        tmp_path / "out",
        local,
        format="webp",
        policy="risky",
        score=0.1,
        max_gain=2,
        strength=90,
        limit=0.5,
        levels=7,
        ratio=0.25,
        working_size=None,
        max_slope=0,
        quality=70,
        again=True,
    )
    assert table[0].output == str(tmp_path / "out" / "rocket.webp")
    assert (tmp_path / "out" / "rocket.webp").read_bytes() == (tmp_path / "expected.webp").read_bytes()


def test_a_row_reports_what_the_program_reports(tmp_path, local):
    coffee = ROOT / "samples" / "coffee.png"
    (row,) = ko.dask.enhance([coffee], tmp_path, local, format="jpeg")
    command = [KO, "enhance", "--json", coffee, "-o", tmp_path / "one.jpg"]
    shown = subprocess.run(command, capture_output=True, text=True, check=True)
    answer = json.loads(shown.stdout)
    assert (row.decision, row.measures) == (answer["decision"], answer["measures"])
    assert [f"ko: {coffee}: notice: {notice}" for notice in row.notices] == shown.stderr.splitlines() != []


def test_a_picture_that_takes_too_long_is_ended(tmp_path, local):
    (tmp_path / "slow.jpg").write_bytes(ROCKET.read_bytes())
    program = script(tmp_path / "ko", '[ "$picture" = slow.jpg ] && sleep 600')
    paths = [tmp_path / "slow.jpg", FACE]
    slow, fast = ko.dask.enhance(paths, tmp_path / "out", local, program=program, time_limit=3, retries=0)
    assert slow.error == "it took longer than 3 s" and slow.seconds < 60
    assert fast.error == "" and list(files_of(tmp_path / "out")) == ["face.jpg"]


def test_a_program_that_was_ended_once_is_tried_again(tmp_path, local):
    tries = tmp_path / "tries"
    program = script(tmp_path / "ko", f'[ -n "$picture" ] && echo >>{tries} && [ $(wc -l <{tries}) -lt 3 ] && kill -9 $$')
    (row,) = ko.dask.enhance([ROCKET], tmp_path / "out", local, program=program, retries=1)
    assert row.error == "the program was ended by SIGKILL" and row.output == ""
    assert len(tries.read_text()) == 2
    (row,) = ko.dask.enhance([ROCKET], tmp_path / "out", local, program=program, retries=1)
    assert (row.error, row.decision) == ("", "enhanced")


def test_a_program_of_another_version_is_refused(tmp_path, local):
    program = script(tmp_path / "ko", '[ "$1" = --version ] && echo ko 9.9.9 && exit')
    (row,) = ko.dask.enhance([ROCKET], tmp_path / "out", local, program=program, retries=0)
    assert row.error == f"{program} on this worker is ko 9.9.9; this run needs ko {ko.__version__}"
    (row,) = ko.dask.enhance([ROCKET], tmp_path / "out", local, program=str(tmp_path / "none"), retries=0)
    assert row.error.startswith(f"this worker has no program {tmp_path}/none")


def test_a_target_that_cannot_be_written_is_an_error_of_its_picture(tmp_path, local):
    (tmp_path / "out" / "rocket.jpg").mkdir(parents=True)
    rocket, missing, face = ko.dask.enhance([ROCKET, tmp_path / "missing.jpg", FACE], tmp_path / "out", local)
    assert rocket.error == f"cannot write {tmp_path}/out/rocket.jpg: a folder or a device has this name"
    assert missing.error == "cannot be read: No such file or directory"
    assert face.error == "" and sorted(os.listdir(tmp_path / "out")) == ["face.jpg", "rocket.jpg"]


def test_a_local_target_keeps_its_permissions_and_a_link_stays_a_link(tmp_path, local):
    (tmp_path / "real.jpg").write_text("old")
    (tmp_path / "real.jpg").chmod(0o640)
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "rocket.jpg").symlink_to("../real.jpg")
    ko.dask.enhance([ROCKET], tmp_path / "out", local)
    single_run(ROCKET, "-o", tmp_path / "expected.jpg")
    assert (tmp_path / "out" / "rocket.jpg").is_symlink() and os.listdir(tmp_path / "out") == ["rocket.jpg"]
    assert (tmp_path / "real.jpg").read_bytes() == (tmp_path / "expected.jpg").read_bytes()
    assert (tmp_path / "real.jpg").stat().st_mode & 0o777 == 0o640


def test_names_with_odd_characters(tmp_path, local):
    names = ["-o.jpg", "a::b.jpg", "a[1]*?.jpg", "line\nend.jpg", os.fsdecode(b"latin-\xe9.jpg"), "grüße.JPG"]
    (tmp_path / "in").mkdir()
    for name in names:
        shutil.copy(FACE, tmp_path / "in" / name)
    table = ko.dask.enhance([tmp_path / "in" / name for name in names], tmp_path / "out", local)
    assert not table.failed
    assert files_of(tmp_path / "out") == {name: FACE.read_bytes() for name in names}


# ---- other file systems


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


@pytest.fixture
def web(tmp_path):
    """The address of a server of the samples."""
    handler = functools.partial(Quiet, directory=str(ROOT / "samples"))
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        yield f"http://127.0.0.1:{server.server_port}"
        server.shutdown()


@pytest.fixture
def ftp(tmp_path):
    """The URL of a folder on a server that other processes reach too, and the folder."""
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer

    root = tmp_path / "ftp"
    root.mkdir()
    authorizer = DummyAuthorizer()
    authorizer.add_user("user", "word", str(root), perm="elradfmwMT")
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.1, "handle_exit": False})
    thread.start()
    yield f"ftp://user:word@127.0.0.1:{server.address[1]}", root
    server.close_all()
    thread.join()


def test_from_the_web_and_an_archive_to_a_server(tmp_path, web, ftp, certificates, cluster):
    with zipfile.ZipFile(tmp_path / "archive.zip", "w") as archive:
        archive.write(ROOT / "samples" / "coffee.png", "deep/coffee.png")
    url, root = ftp
    archived = f"zip://deep/coffee.png::file://{tmp_path}/archive.zip"
    sources = [f"{web}/rocket.jpg?size=full", archived, f"file://{FACE}", f"{web}/none.jpg"]
    for name in ("rocket.jpg", "coffee.png", "face.jpg"):
        single_run(ROOT / "samples" / name, "-o", tmp_path / name)
    with Client(cluster.address(), security=security(certificates)) as client:
        table = ko.dask.enhance(sources, f"{url}/deep/better", client)
        again = ko.dask.enhance(sources[:1], f"{url}/deep/better", client, force=True)
        skipped = ko.dask.enhance(sources[:2], f"{url}/deep/better", client, no_clobber=True)
    assert [row.error.partition(":")[0] for row in table] == ["", "", "", "cannot be read"]
    assert [row.path for row in table] == [*sources[:2], str(FACE), sources[3]]
    assert again[0].decision == "enhanced" and [row.decision for row in skipped] == ["skipped", "skipped"]
    assert files_of(root / "deep" / "better") == {
        name: (tmp_path / name).read_bytes() for name in ("rocket.jpg", "coffee.png", "face.jpg")
    }


@pytest.fixture
def memory():
    files = fsspec.filesystem("memory")
    yield files
    files.rm("/", recursive=True)


@pytest.mark.parametrize("whole", [False, True])
def test_a_file_system_without_a_rename_of_its_own(tmp_path, local, memory, monkeypatch, whole):
    """The second time it counts as one in which a file shows once it is complete, as in object stores."""
    written = []
    put_file = type(memory).put_file
    monkeypatch.setattr(type(memory), "put_file", lambda *places: (written.append(places[2]), put_file(*places)))
    if whole:
        monkeypatch.setattr(_store, "WRITES_WHOLE_FILES", frozenset({"memory"}))
    (row,) = ko.dask.enhance([FACE], "memory://out[1]", local)
    assert (row.error, row.output) == ("", "memory://out[1]/face.jpg")
    assert memory.ls("/out[1]", detail=False) == ["/out[1]/face.jpg"]
    assert memory.cat_file("/out[1]/face.jpg") == FACE.read_bytes()
    assert ("face.jpg" in written[0]) == whole and (".ko-" in written[0]) != whole


def test_a_rename_that_is_refused_without_an_exception_is_an_error(tmp_path, local, memory, monkeypatch):
    memory.pipe_file("/out/face.jpg", b"old")
    monkeypatch.setattr(type(memory), "mv", lambda *places: False)
    (row,) = ko.dask.enhance([FACE], "memory://out", local, retries=0)
    assert row.error == "cannot write memory://out/face.jpg: the server did not rename the draft"
    assert memory.ls("/out", detail=False) == ["/out/face.jpg"] and memory.cat_file("/out/face.jpg") == b"old"


def test_drafts_of_lost_workers_are_removed(tmp_path, local, memory, monkeypatch):
    """A worker is lost between writing a draft and renaming it: here the step that would clean up is missing."""
    prefixes = []

    def lost(result, target, options, draft_name):
        prefixes.append(draft_name)
        _store.located("memory://out", {})[0].pipe_file(f"/out/{draft_name}", b"half")
        raise ConnectionError("lost")

    memory.makedirs("/out")
    memory.pipe_file("/out/.ko-01234567-other.part", b"of another run")
    monkeypatch.setattr(_store, "place", lost)
    (row,) = ko.dask.enhance([FACE], "memory://out", local, retries=2)
    assert row.error == "cannot write memory://out/face.jpg: lost"
    assert len(set(prefixes)) == 3
    assert memory.ls("/out", detail=False) == ["/out/.ko-01234567-other.part"]


# ---- the layout of a run


def laid_out(paths, out=None, suffix="", format=None):
    return [(job.source, job.target) for job in _layout.lay_out(paths, out, suffix, format, {}, {})]


def test_names_of_results():
    assert laid_out(["/a/x.jpg", "/b/y.HEIC"], "/o") == [("/a/x.jpg", "/o/x.jpg"), ("/b/y.HEIC", "/o/y.jpg")]
    assert laid_out(["/a/x.tar.jpg"], suffix="-b") == [("/a/x.tar.jpg", "/a/x.tar-b.jpg")]
    assert laid_out(["/a/x.jpg"], "/o/", "-b", "png") == [("/a/x.jpg", "/o/x-b.png")]
    assert laid_out(["x"], "o") == [(os.path.abspath("x"), os.path.abspath("o/x"))]
    assert laid_out(["memory://a/x.jpg"], suffix="-b") == [("memory://a/x.jpg", "memory://a/x-b.jpg")]
    assert laid_out(["http://h/a%20b.jpg?q=1"], "memory://o") == [("http://h/a%20b.jpg?q=1", "memory://o/a b.jpg")]
    assert laid_out(["file:///a/x.jpg", Path("/a/x.jpg"), "/a/../a/x.jpg"], "/o") == [("/a/x.jpg", "/o/x.jpg")]


@pytest.mark.parametrize(
    "paths, out, suffix, message",
    [
        (["/a/x.jpg", "/b/x.jpg"], "/o", "", "cannot write /o/x.jpg: two inputs would become this file, /a/x.jpg and /b/x.jpg"),
        (["/a/x.heic", "/a/x.jpg"], "/o", "", "cannot write /o/x.jpg: two inputs would become this file"),
        (["/a/x.jpg"], "/a", "", "cannot write /a/x.jpg: it is the input"),
        (["/a/x.jpg", "/a/x-b.jpg"], None, "-b", "cannot write /a/x-b.jpg: it is another input"),
        (["memory://a/x.jpg"], "memory://a", "", "it is the input"),
        (["/a/x.jpg"], None, "", "no output"),
        (["/a/x.jpg"], "/o", "b/c", "without slashes"),
        (["http://h/a%20b.jpg"], None, "-b", "no result can be written beside http://h/a%20b.jpg"),
        (["/a/x.jpg"], "simplecache::memory://o", "", "out is a folder of one"),
        (["memory://"], "/o", "", "names no file"),
    ],
)
def test_clashes_are_refused(paths, out, suffix, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        laid_out(paths, out, suffix)


def test_no_pictures_make_an_empty_table(tmp_path, local):
    assert list(ko.dask.enhance([], tmp_path / "out", local)) == []


def test_links_to_one_file_are_one_picture(tmp_path):
    (tmp_path / "x.jpg").write_bytes(b"")
    (tmp_path / "link.jpg").symlink_to("x.jpg")
    assert len(laid_out([tmp_path / "x.jpg", tmp_path / "link.jpg"], tmp_path / "o")) == 1


@pytest.mark.parametrize(
    "values, error",
    [
        ({"policy": "bold"}, ValueError),
        ({"format": "heic"}, ValueError),
        ({"retries": -1}, ValueError),
        ({"time_limit": 0}, ValueError),
        ({"memory_limit": "some"}, ValueError),
        ({"grid": 8}, ValueError),
        ({"quality": 101}, ValueError),
        ({"levels": 2.5}, TypeError),
    ],
)
def test_options_are_checked_before_any_work(tmp_path, local, values, error):
    with pytest.raises(error):
        ko.dask.enhance([ROCKET], tmp_path / "out", local, **values)
    with pytest.raises(TypeError, match="list of paths"):
        ko.dask.enhance(str(ROCKET), tmp_path / "out", local)
    assert list(tmp_path.iterdir()) == []


# ---- the table, and the module


def test_a_table():
    values = {"score": None, "detail": 5, "entropy": 6, "noise": 7}
    measures = {name: {"value": value, "limit": 63} for name, value in values.items()}
    done = ko.dask.Row("/a", "/o/a", "enhanced", "", measures, ("one", "two"), 1.5, "tcp://w")
    rows = [done, ko.dask.Row("/b", error="bad, bad")]
    table = ko.dask.Table(rows)
    assert list(table) == rows and table[0] == rows[0] and list(table[1:]) == list(table.failed) == rows[1:]
    assert repr(table) == "<ko.dask.Table: 1 enhanced, 1 failed>"
    text = io.StringIO()
    table.write_csv(text)
    assert text.getvalue().split("\n") == [
        "path,output,decision,reason,notices,seconds,worker,error,score,detail,entropy,noise",
        "/a,/o/a,enhanced,,one; two,1.5,tcp://w,,,5,6,7",
        '/b,,,,,0.0,,"bad, bad",,,,',
        "",
    ]
    text = io.StringIO()
    table.write_json(text)
    first, second = map(json.loads, text.getvalue().splitlines())
    assert first["measures"] == measures and first["notices"] == ["one", "two"]
    assert (second["path"], second["measures"], second["error"]) == ("/b", None, "bad, bad")
    assert table.records()[0]["detail"] == 5


def test_ko_alone_imports_no_dask():
    code = "import sys, ko; assert not {'dask', 'distributed', 'fsspec', 'ko.dask'} & set(sys.modules)"
    subprocess.run([sys.executable, "-c", code], check=True)


@pytest.mark.parametrize("missing", ["distributed", "fsspec"])
def test_a_missing_package_is_named(missing):
    code = f"import sys; sys.modules[{missing!r}] = None; import ko; import ko.dask"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 1
    assert "ImportError: ko.dask needs the packages distributed and fsspec, and " in result.stderr
    assert f"{missing} is missing; the extra ko[dask] installs both" in result.stderr
