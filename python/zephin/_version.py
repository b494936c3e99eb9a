"""The package's version: the library's, whose one place is zephin.h
(ZEPHIN_VERSION_MAJOR, _MINOR and _PATCH), written out here for pip's
metadata (pyproject.toml reads it) and for a package that has no library
yet. python/tests/test_read.py fails when it differs from the header's."""
__version__ = "2.1.0"
