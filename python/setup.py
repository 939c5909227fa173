"""The p21dedup wheel: the Python module and the library's shared C
interface beside it. build_wheel.sh stages both and sets the version and
the platform the shared library was built for."""
import os

from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class LibraryDistribution(Distribution):
    def has_ext_modules(self):
        return True  # the shared library inside: installed as platform files


class LibraryWheel(bdist_wheel):
    """py3-none-PLATFORM: the module calls the library through ctypes, so
    one wheel serves every CPython 3 on the platform the library is for."""

    def get_tag(self):
        return "py3", "none", os.environ["P21DEDUP_WHEEL_PLATFORM"]


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "README.md"), encoding="utf-8") as readme:
    long_description = readme.read()

setup(
    name="p21dedup",
    version=os.environ["P21DEDUP_VERSION"],
    description="Makes ISO 10303-21 (STEP) files smaller by merging identical entity instances",
    long_description=long_description,
    long_description_content_type="text/markdown",
    license="MIT",
    packages=["p21dedup"],
    package_data={"p21dedup": ["libp21dedup_c.so", "p21dedup_c.dll"]},
    python_requires=">=3.7",
    distclass=LibraryDistribution,
    cmdclass={"bdist_wheel": LibraryWheel},
    zip_safe=False,
    classifiers=[
        "Programming Language :: Python :: 3",
        "License :: OSI Approved :: MIT License",
        "Topic :: Scientific/Engineering",
    ],
)
