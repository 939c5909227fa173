"""The plug-in's work on a board, with no user interface: find the 3D models
of the board's footprints, shrink those inside the project's folder with the
p21dedup tool (`--in-place --verify`, a separate program), copy models from
outside the project into it when asked, compress to `.step.gz` when asked,
and point the footprints at the new files. Nothing here imports wx, so that
it runs (and is tested) under plain Python with pcbnew.

A model outside the project's folder (a library's, often owned by a package
and read-only) is never written to."""

import gzip
import os
import platform
import re
import shutil
import stat
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import pcbnew

# The names the tool takes in place, lower case; KiCad reads every one. (A
# test holds them to the tool's own list, src/api/step_file_names.def.)
STEP_SUFFIXES = (".stp", ".step", ".p21", ".stpz", ".stp.gz", ".step.gz")
# Plain names that KiCad also reads gzip-compressed, as NAME.gz.
COMPRESSIBLE_SUFFIXES = (".stp", ".step")
# Where copies of models from outside the project go, in the project's folder.
PROJECT_MODEL_FOLDER = "3dmodels"


def has_step_name(path):
    return str(path).lower().endswith(STEP_SUFFIXES)


@dataclass
class ModelUse:
    """One entry of a footprint's model list."""
    footprint: object  # pcbnew.FOOTPRINT
    index: int

    @property
    def reference(self):
        return self.footprint.GetReference()

    def filename(self):
        return self.footprint.Models()[self.index].m_Filename

    def repoint(self, filename):
        # Indexing gives the footprint's own entry; iterating would give copies.
        self.footprint.Models()[self.index].m_Filename = filename


@dataclass
class Model:
    """A model file and every footprint entry that names it."""
    written: str          # the path as the first footprint writes it
    path: Path            # resolved: absolute, variables expanded
    uses: list = field(default_factory=list)

    def references(self):
        return sorted({use.reference for use in self.uses})


@dataclass
class Outcome:
    """What became of one model."""
    model: Model
    status: str           # shrunk, unchanged, outside, missing, skipped, failed
    message: str = ""
    before: int = 0       # bytes on disk before and after
    after: int = 0
    new_path: Path = None  # the file the footprints now name, if they were repointed

    @property
    def failed(self):
        return self.status in ("missing", "failed")


@dataclass
class Report:
    outcomes: list
    project: Path

    @property
    def before(self):
        return sum(o.before for o in self.outcomes if o.status in ("shrunk", "unchanged"))

    @property
    def after(self):
        return sum(o.after for o in self.outcomes if o.status in ("shrunk", "unchanged"))

    @property
    def failures(self):
        return [o for o in self.outcomes if o.failed]

    @property
    def repointed(self):
        return any(o.new_path is not None for o in self.outcomes)


def project_folder(board):
    name = board.GetFileName()
    if not name:
        raise ValueError("the board has not been saved yet, so it has no project folder")
    return Path(os.path.abspath(name)).parent


def resolve(filename, board, project):
    """The file a footprint's model path names, as KiCad finds it: variables
    expanded as KiCad expands them (${KIPRJMOD}, ${KICAD6_3DMODEL_DIR}, the
    environment's), a relative path taken from the project's folder. None
    when a variable is left that KiCad does not know."""
    expanded = pcbnew.ExpandEnvVarSubstitutions(filename, board.GetProject())
    if "${" in expanded or "$(" in expanded:
        return None
    path = Path(expanded)
    if not path.is_absolute():
        path = project / path
    return Path(os.path.normpath(path))


def reference_order(footprint):
    """R2 before R10, as people read references."""
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", footprint.GetReference())]


def find_models(board):
    """Every distinct model file of the board's footprints, in the order
    first met in the order of their references, each with all the entries
    that name it."""
    project = project_folder(board)
    models = {}
    for footprint in sorted(board.GetFootprints(), key=reference_order):
        for index in range(footprint.Models().size()):
            use = ModelUse(footprint, index)
            written = use.filename()
            if not written:
                continue
            path = resolve(written, board, project)
            key = path if path is not None else written
            if key not in models:
                models[key] = Model(written, path)
            models[key].uses.append(use)
    return list(models.values())


def is_inside(path, project):
    """Whether the file, links followed, lies in the project's folder: a link
    in the project that leads to a library's file is outside."""
    try:
        Path(os.path.realpath(path)).relative_to(os.path.realpath(project))
        return True
    except ValueError:
        return False


def bundled_tool():
    """The tool the package carries for this system, made runnable (an
    archive's extraction may drop the mode), or None."""
    system = {"linux": "linux", "win32": "windows", "darwin": "macos"}.get(sys.platform, sys.platform)
    name = "p21dedup.exe" if system == "windows" else "p21dedup"
    tool = Path(__file__).resolve().parent / "bin" / f"{system}-{platform.machine().lower()}" / name
    if not tool.is_file():
        return None
    if system != "windows" and not os.access(tool, os.X_OK):
        tool.chmod(tool.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return tool


def find_tool():
    """The package's own tool, else a p21dedup on PATH."""
    tool = bundled_tool()
    if tool is not None:
        return tool
    found = shutil.which("p21dedup")
    if found is None:
        raise FileNotFoundError("the p21dedup tool is neither in the plug-in's package nor on PATH")
    return Path(found)


def run_tool(tool, *args):
    flags = subprocess.CREATE_NO_WINDOW if sys.platform == "win32" else 0
    return subprocess.run([str(tool), *args], capture_output=True, text=True, errors="replace",
                          creationflags=flags)


def shrink_in_place(tool, model, path):
    """Shrinks one file in place with --verify: the tool checks the new text
    against the old before it replaces the file."""
    before = path.stat().st_size
    run = run_tool(tool, "--in-place", "--verify", str(path))
    lines = [line for line in (run.stdout + run.stderr).splitlines() if line and not line.startswith("total (")]
    if run.returncode != 0:
        return Outcome(model, "failed", "\n".join(lines) or f"p21dedup ended with status {run.returncode}", before,
                       before)
    after = path.stat().st_size
    said = lines[0] if lines else ""
    if said.endswith(": unchanged"):
        return Outcome(model, "unchanged", "already as small as the tool makes it", before, after)
    if not said.endswith("; verified"):
        return Outcome(model, "failed", f"the tool did not say the file was verified: {said}", before, after)
    return Outcome(model, "shrunk", "shrunk and verified", before, after)


def unique_destination(folder, name, source):
    """A free name in the folder for a copy of source: its own name, or, if a
    different file has it, the name with a number. A file there with the same
    bytes is taken as the copy made earlier."""
    stem, suffix = split_step_name(name)
    candidate = folder / name
    number = 1
    while candidate.exists():
        if same_bytes(candidate, source):
            return candidate
        number += 1
        candidate = folder / f"{stem}-{number}{suffix}"
    return candidate


def split_step_name(name):
    lower = name.lower()
    for suffix in sorted(STEP_SUFFIXES, key=len, reverse=True):
        if lower.endswith(suffix):
            return name[: -len(suffix)], name[-len(suffix):]
    return Path(name).stem, Path(name).suffix


def same_bytes(a, b):
    if a.stat().st_size != b.stat().st_size:
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return same_stream(fa, fb)


def same_stream(a, b):
    """Whether two open files read the same bytes to their ends."""
    while True:
        chunk = a.read(1 << 20)
        if b.read(len(chunk) or 1) != chunk:
            return False
        if not chunk:
            return True


def copy_into_project(model, project):
    """Copies a model from outside into the project's model folder and points
    its footprints at the copy; the original is only read."""
    folder = project / PROJECT_MODEL_FOLDER
    folder.mkdir(exist_ok=True)
    destination = unique_destination(folder, model.path.name, model.path)
    if not destination.exists():
        temporary = destination.with_name(destination.name + ".copying")
        shutil.copyfile(model.path, temporary)
        os.replace(temporary, destination)
    repoint(model, "${KIPRJMOD}/" + PROJECT_MODEL_FOLDER + "/" + destination.name)
    return destination


def repoint(model, filename):
    for use in model.uses:
        use.repoint(filename)


def compress_next_to(path):
    """Writes PATH.gz beside a plain model, checked by reading it back; the
    plain file stays (another board may name it). An existing PATH.gz is
    kept when it holds the same text, and otherwise refused."""
    target = path.with_name(path.name + ".gz")
    if target.exists():
        with gzip.open(target, "rb") as existing, open(path, "rb") as plain:
            if same_stream(existing, plain):
                return target
        raise FileExistsError(f"{target.name} exists already and holds another text; left as it is")
    handle, temporary = tempfile.mkstemp(prefix=".p21dedup-kicad-", dir=path.parent)
    try:
        with os.fdopen(handle, "wb") as raw, gzip.GzipFile(filename=path.name, mode="wb", fileobj=raw,
                                                          compresslevel=9) as out, open(path, "rb") as plain:
            shutil.copyfileobj(plain, out, 1 << 20)
        with gzip.open(temporary, "rb") as back, open(path, "rb") as plain:
            if not same_stream(plain, back):
                raise IOError(f"{target.name}: the compressed file does not read back as the model")
        os.chmod(temporary, path.stat().st_mode & 0o777)
        os.replace(temporary, target)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    return target


def shrink_board_models(board, tool=None, copy_outside=False, compress=False):
    """Shrinks the models of the board's footprints that lie in the project's
    folder. copy_outside: copy each model from outside the folder into its
    3D folder first and point the footprints at the copy. compress: write
    each plain .step/.stp model as .step.gz beside it and point the
    footprints there. The board is changed in memory only (the editor, or
    the caller, saves it)."""
    tool = Path(tool) if tool else find_tool()
    project = project_folder(board)
    outcomes = []
    for model in find_models(board):
        outcomes.append(shrink_model(tool, model, project, copy_outside, compress))
    return Report(outcomes, project)


def shrink_model(tool, model, project, copy_outside, compress):
    if model.path is None:
        return Outcome(model, "missing", "its path names a variable KiCad does not know")
    if not model.path.is_file():
        return Outcome(model, "missing", f"no such file: {model.path}")
    if model.path.suffix.lower() == ".wrl":
        return shrink_step_twin(tool, model, project)
    if not has_step_name(model.path):
        return Outcome(model, "skipped", "not a STEP model (the tool shrinks STEP files only)")
    path, new_path = model.path, None
    if not is_inside(path, project):
        if not copy_outside:
            return Outcome(model, "outside", "outside the project's folder; never rewritten (copy it into the "
                           "project to shrink it)")
        try:
            path = new_path = copy_into_project(model, project)
        except OSError as error:
            return Outcome(model, "failed", f"could not copy it into the project: {error}")
    outcome = shrink_in_place(tool, model, path)
    outcome.new_path = new_path
    if new_path is not None:
        outcome.message += f"; copied to {new_path.relative_to(project)}"
    if compress and not outcome.failed and path.name.lower().endswith(COMPRESSIBLE_SUFFIXES):
        try:
            compressed = compress_next_to(path)
        except OSError as error:
            outcome.status, outcome.message = "failed", f"{outcome.message}; not compressed: {error}"
            return outcome
        for use in model.uses:  # each entry keeps its own way of writing the path
            use.repoint(compressed_filename(use.filename(), compressed.name))
        outcome.new_path, outcome.after = compressed, compressed.stat().st_size
        if outcome.status == "unchanged":
            outcome.status = "shrunk"
        outcome.message += f"; compressed to {compressed.name} (the plain file is kept)"
    return outcome


def step_twin(path):
    """The STEP file that KiCad's STEP export takes in place of a VRML model
    (a VRML file is for the 3D viewer) when told to substitute similarly
    named models: the first that exists of its names, in the order kicad2step
    tries them."""
    for suffix in ("stp", "step", "STP", "STEP", "Stp", "Step", "stpz", "stpZ", "STPZ", "step.gz", "stp.gz"):
        twin = path.with_name(f"{path.stem}.{suffix}")
        if twin.is_file():
            return twin
    return None


def shrink_step_twin(tool, model, project):
    """A VRML model is not the tool's, but its STEP twin is what a STEP export
    that substitutes models holds: shrunk in place when it lies in the project. It keeps its name,
    so the footprint stays as it is (and it is never copied or compressed)."""
    twin = step_twin(model.path)
    if twin is None:
        return Outcome(model, "skipped", "a VRML model with no STEP twin beside it (the tool shrinks STEP files only)")
    if not is_inside(twin, project):
        return Outcome(model, "outside", f"a VRML model whose STEP twin {twin.name} is outside the project's "
                       "folder; never rewritten")
    outcome = shrink_in_place(tool, model, twin)
    outcome.message = f"its STEP twin {twin.name} (what a STEP export substituting models takes): {outcome.message}"
    return outcome


def compressed_filename(written, compressed_name):
    """The footprint's path for the compressed file, written as the old one
    was (${KIPRJMOD}/..., relative or absolute): only its last part changes."""
    cut = max(written.rfind("/"), written.rfind("\\"))
    return written[: cut + 1] + compressed_name


def describe(report):
    """The report as text, a line per model, then the total."""
    lines = []
    for o in report.outcomes:
        where = o.model.written
        users = ", ".join(o.model.references()) or "no reference"
        if o.status in ("shrunk", "unchanged"):
            saved = o.before - o.after
            share = 100.0 * saved / o.before if o.before else 0.0
            lines.append(f"{where} ({users}): {o.before} -> {o.after} bytes ({share:.1f}% saved); {o.message}")
        else:
            label = {"missing": "FAILED, missing", "failed": "FAILED", "outside": "left as it is",
                     "skipped": "skipped"}[o.status]
            lines.append(f"{where} ({users}): {label}: {o.message}")
    saved = report.before - report.after
    share = 100.0 * saved / report.before if report.before else 0.0
    lines.append(f"In all: {report.before} -> {report.after} bytes ({share:.1f}% saved) over "
                 f"{sum(o.status in ('shrunk', 'unchanged') for o in report.outcomes)} models; "
                 f"{len(report.failures)} failed")
    return "\n".join(lines)
