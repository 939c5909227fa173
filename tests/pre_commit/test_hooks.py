"""The project's pre-commit hooks, run by pre-commit itself on temporary git
repositories, with the hook repository made from this checkout's
.pre-commit-hooks.yaml. P21DEDUP_TOOL names the built tool; it is put on
PATH as `p21dedup`, as `language: system` needs."""

import gzip
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
import yaml

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/support"))
from step_names import name_cases, names_the_tool_takes  # noqa: E402
MODEL = ROOT / "tests/data/kicad_L_Bourns_SDR1806_wrapped_header.step"


def git(cwd, *args):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, text=True).stdout.strip()


@pytest.fixture
def env(tmp_path, monkeypatch):
    """The built tool on PATH as `p21dedup`; git and pre-commit kept from the
    user's own settings and caches."""
    tool = Path(os.environ["P21DEDUP_TOOL"]).resolve()
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "p21dedup").symlink_to(tool)
    (tmp_path / "gitconfig").write_text("[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n")
    settings = {
        "PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}",
        "PRE_COMMIT_HOME": str(tmp_path / "cache"),
        "GIT_AUTHOR_NAME": "Test", "GIT_AUTHOR_EMAIL": "test@example.org",
        "GIT_COMMITTER_NAME": "Test", "GIT_COMMITTER_EMAIL": "test@example.org",
        "GIT_CONFIG_GLOBAL": str(tmp_path / "gitconfig"), "GIT_CONFIG_NOSYSTEM": "1",
    }
    for name, value in settings.items():
        monkeypatch.setenv(name, value)
    return dict(os.environ)


@pytest.fixture
def hooks_repo(tmp_path, env):
    """A hook repository holding this checkout's hook definitions, at a commit."""
    repo = tmp_path / "hooks"
    repo.mkdir()
    shutil.copy(ROOT / ".pre-commit-hooks.yaml", repo)
    git(repo, "init", "-q")
    git(repo, "add", ".")
    git(repo, "commit", "-qm", "hooks")
    return repo, git(repo, "rev-parse", "HEAD")


@pytest.fixture
def project(tmp_path, hooks_repo):
    """A model library's repository using both hooks."""
    repo, rev = hooks_repo
    work = tmp_path / "library"
    work.mkdir()
    git(work, "init", "-q")
    (work / ".pre-commit-config.yaml").write_text(
        f"repos:\n- repo: {repo}\n  rev: {rev}\n  hooks:\n"
        "  - id: p21dedup-check\n"
        "  - id: p21dedup\n    stages: [manual]\n")  # the fixer runs only when asked for, by --hook-stage manual
    return work


def pre_commit(work, env, *args):
    git(work, "add", "-A")
    run = subprocess.run(["pre-commit", "run", *args], cwd=work, env=env, capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def add_models(work, names):
    for name in names:
        path = work / name
        path.parent.mkdir(parents=True, exist_ok=True)
        data = MODEL.read_bytes()
        path.write_bytes(gzip.compress(data) if re.search(r"(?i)(z|\.gz)$", name) else data)


def test_the_check_fails_on_a_file_that_would_shrink_and_passes_after_the_fixer(project, env):
    add_models(project, ["models/a.step", "models/b.stp.gz"])
    status, output = pre_commit(project, env, "p21dedup-check", "--all-files")
    assert status == 1, output
    assert "models/a.step: would be 50574 -> 26204 bytes" in output
    assert "models/b.stp.gz: would be 50574 -> 26204 bytes" in output

    status, output = pre_commit(project, env, "--hook-stage", "manual", "p21dedup", "--all-files")
    assert status == 1, output
    assert "files were modified by this hook" in output
    assert "; verified" in output
    assert (project / "models/a.step").stat().st_size == 26204
    assert gzip.decompress((project / "models/b.stp.gz").read_bytes()) == (project / "models/a.step").read_bytes()

    status, output = pre_commit(project, env, "p21dedup-check", "--all-files")
    assert status == 0, output
    status, output = pre_commit(project, env, "--hook-stage", "manual", "p21dedup", "--all-files")
    assert status == 0, output


def test_an_installed_hook_stops_a_commit_until_the_models_are_shrunk(project, env):
    subprocess.run(["pre-commit", "install"], cwd=project, env=env, check=True, capture_output=True)
    add_models(project, ["a.step"])
    git(project, "add", "-A")
    commit = subprocess.run(["git", "commit", "-qm", "a model"], cwd=project, env=env, capture_output=True, text=True)
    assert commit.returncode != 0
    assert "a.step: would be" in commit.stdout + commit.stderr
    pre_commit(project, env, "--hook-stage", "manual", "p21dedup", "--files", "a.step")
    git(project, "add", "-A")
    commit = subprocess.run(["git", "commit", "-qm", "a model"], cwd=project, env=env, capture_output=True, text=True)
    assert commit.returncode == 0, commit.stdout + commit.stderr


def test_a_file_with_a_step_name_that_is_no_step_file_is_reported_and_left_alone(project, env):
    notes = project / "notes.step"
    notes.write_bytes(b"not a model\n")
    for args in (["p21dedup-check"], ["--hook-stage", "manual", "p21dedup"]):
        status, output = pre_commit(project, env, *args, "--all-files")
        assert status == 1, output
        assert "notes.step: not an ISO 10303-21 file; left as it is" in output
        assert "files were modified by this hook" not in output
        assert notes.read_bytes() == b"not a model\n"


@pytest.mark.parametrize("name, checked", [
    ("a.STEP", True), ("b.Stp", True), ("c.p21", True), ("d.stpZ", True), ("e.step.GZ", True), ("f.STP.gz", True),
    ("g.step.bak", False), ("h.stl", False), ("i.gz", False), ("stp", False), ("j.step.orig", False),
])
def test_the_hooks_take_step_names_in_any_case_and_nothing_else(project, env, name, checked):
    add_models(project, [name])
    status, output = pre_commit(project, env, "p21dedup-check", "--all-files")
    assert (status == 1) == checked, output
    assert (f"{name}: would be" in output) == checked, output


def test_the_hooks_pattern_takes_the_names_the_tool_takes(tmp_path):
    names = name_cases()
    taken = names_the_tool_takes(os.environ["P21DEDUP_TOOL"], tmp_path / "names", names, MODEL.read_bytes())
    for hook in yaml.safe_load((ROOT / ".pre-commit-hooks.yaml").read_text()):
        assert {name for name in names if re.search(hook["files"], name)} == taken, hook["id"]


def test_the_ci_snippet_checks_only_the_changed_model_files(project, env):
    """The shell lines of doc/library-ci.md, run on a branch that adds one model
    beside an old one that was never shrunk."""
    snippet = re.search(r"```sh\n(.*?)```", (ROOT / "doc/library-ci.md").read_text(), re.S).group(1)
    add_models(project, ["old/unshrunk.step"])
    git(project, "add", "-A")
    git(project, "commit", "-qm", "old", "--no-verify")
    base = git(project, "rev-parse", "HEAD")
    add_models(project, ["new/Model.STEP"])
    (project / "new/readme.txt").write_text("text\n")
    git(project, "add", "-A")
    git(project, "commit", "-qm", "new", "--no-verify")

    def run_snippet():
        return subprocess.run(["bash", "-euo", "pipefail", "-c", snippet], cwd=project, capture_output=True, text=True,
                              env={**env, "BASE": base})

    run = run_snippet()
    assert run.returncode != 0, run.stdout + run.stderr
    assert "new/Model.STEP: would be" in run.stdout
    assert "unshrunk" not in run.stdout + run.stderr

    subprocess.run(["p21dedup", "--in-place", "new"], cwd=project, env=env, check=True, capture_output=True)
    git(project, "commit", "-qam", "shrunk", "--no-verify")
    run = run_snippet()
    assert run.returncode == 0, run.stdout + run.stderr
