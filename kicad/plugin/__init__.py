"""KiCad action plug-in "Shrink 3D models" (p21dedup)."""

from .action import ShrinkModelsPlugin

ShrinkModelsPlugin().register()
