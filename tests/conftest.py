import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLES = ROOT.parent / "shared" / "samples"

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
