"""The surface of the _dorv module: names, classes, functions, argument errors, input
errors and the interpreter lock."""

import errno
import inspect
import os
import sys
import threading
import time
import types

import pytest

import _dorv
import dorv._enums
from fresh_interpreter import run_python

NAMES = [
    "ValidationError",
    "ParseError",
    "SafetyLimitError",
    "ProfileError",
    "SafetyLimits",
    "PdfObjectId",
    "ValidationFailure",
    "ValidationCounts",
    "ValidationCheckCounts",
    "PdfDocument",
    "ValidationReport",
    "is_pdf_compliant",
    "is_pdf_compliant_bytes",
    "validate_pdf",
    "validate_pdf_bytes",
]
CLASSES = NAMES[4:11]
EXCEPTIONS = NAMES[:4]
PATH_FUNCTIONS = [_dorv.validate_pdf, _dorv.is_pdf_compliant]
BYTES_FUNCTIONS = [_dorv.validate_pdf_bytes, _dorv.is_pdf_compliant_bytes]
FUNCTIONS = PATH_FUNCTIONS + BYTES_FUNCTIONS

GARBAGE = b"this is not a PDF file at all"


def first_name(function):
    return "path" if function in PATH_FUNCTIONS else "data"


# -- names, documentation, classes ---------------------------------------------------


def test_module_lists_its_names_in_order():
    assert _dorv.__all__ == NAMES
    assert [name for name in vars(_dorv) if name in NAMES] == NAMES
    assert _dorv.__doc__ == ""


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_functions_have_text_signatures_and_no_doc(function):
    first = first_name(function)
    assert function.__doc__ is None
    assert function.__text_signature__ == f"({first}, *, profile=None, limits=None)"
    assert function.__module__ == "_dorv"
    assert type(function) is types.BuiltinFunctionType
    parameters = inspect.signature(function).parameters
    assert [(p.name, p.kind, p.default) for p in parameters.values()] == [
        (first, inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty),
        ("profile", inspect.Parameter.KEYWORD_ONLY, None),
        ("limits", inspect.Parameter.KEYWORD_ONLY, None),
    ]


def test_exception_classes():
    for name in EXCEPTIONS:
        cls = getattr(_dorv, name)
        assert cls.__name__ == name
        assert cls.__qualname__ == name
        assert cls.__module__ == "_dorv"
        assert cls.__doc__ is None
    assert _dorv.ValidationError.__bases__ == (Exception,)
    for name in EXCEPTIONS[1:]:
        assert getattr(_dorv, name).__bases__ == (_dorv.ValidationError,)
    error = _dorv.ParseError("x")
    assert error.args == ("x",)


def test_classes_and_exceptions_are_created_once_per_process():
    result = run_python(
        "import sys, _dorv\n"
        "first = [getattr(_dorv, n) for n in _dorv.__all__[:11]]\n"
        "del sys.modules['_dorv']\n"
        "import _dorv as again\n"
        "assert again is not _dorv\n"
        "assert [getattr(again, n) for n in again.__all__[:11]] == first\n"
        "assert all(a is b for a, b in zip(first, [getattr(again, n) for n in again.__all__]))\n"
    )
    assert result.returncode == 0, result.stderr


def test_module_refuses_subinterpreters():
    try:
        import _interpreters as interpreters  # 3.13
    except ImportError:
        interpreters = pytest.importorskip("_xxsubinterpreters")  # 3.12
    interp = interpreters.create()
    try:
        failure = interpreters.run_string(interp, "import _dorv")
    except Exception as error:  # 3.12 raises, 3.13 returns the failure
        failure = error
    finally:
        interpreters.destroy(interp)
    assert failure is not None
    assert "_dorv" in str(failure) and "subinterpreter" in str(failure)


@pytest.mark.parametrize("name", CLASSES)
def test_class_names_and_modules(name):
    cls = getattr(_dorv, name)
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):

        class Derived(cls):  # noqa: F841 - subclassing must fail
            pass

    if name != "SafetyLimits":
        with pytest.raises(TypeError):
            cls()


def test_view_class_attributes_are_undocumented_read_only_properties():
    attributes = {
        "PdfObjectId": ["object_number", "generation"],
        "ValidationCounts": ["total", "passed", "failed"],
        "ValidationCheckCounts": ["failed"],
        "ValidationFailure": ["rule_id", "message", "object_id", "category"],
        "PdfDocument": ["version", "encrypted", "page_count", "object_count"],
        "ValidationReport": [
            "source", "profile", "is_compliant", "rules", "checks", "document", "failures"
        ],
    }
    for class_name, names in attributes.items():
        cls = getattr(_dorv, class_name)
        found = [n for n, v in vars(cls).items() if isinstance(v, types.GetSetDescriptorType)]
        assert found == names
        for attribute in names:
            assert vars(cls)[attribute].__doc__ is None
    to_json = _dorv.ValidationReport.to_json
    assert to_json.__doc__ is None
    assert to_json.__text_signature__ == "($self)"


def test_the_enumerations_are_imported_by_the_first_call_with_a_profile():
    result = run_python(
        "import sys, _dorv\n"
        "assert 'dorv._enums' not in sys.modules\n"
        "try:\n"
        "    _dorv.validate_pdf_bytes(b'x', profile='1b')\n"
        "except _dorv.ParseError:\n"
        "    pass\n"
        "assert 'dorv._enums' in sys.modules\n"
    )
    assert result.returncode == 0, result.stderr


# -- argument errors -----------------------------------------------------------------


def argument_errors(function):
    name = function.__name__ + "()"
    first = first_name(function)
    valid = "x.pdf" if first == "path" else b"x"
    return [
        ((), {}, f"{name} missing 1 required positional argument: '{first}'"),
        ((), {"profile": "1b"}, f"{name} missing 1 required positional argument: '{first}'"),
        ((valid, "1b"), {}, f"{name} takes 1 positional arguments but 2 were given"),
        ((valid, 1, 2), {}, f"{name} takes 1 positional arguments but 3 were given"),
        ((valid,), {"mode": 1}, f"{name} got an unexpected keyword argument 'mode'"),
        ((valid,), {"Profile": 1}, f"{name} got an unexpected keyword argument 'Profile'"),
        ((valid,), {first: valid}, f"{name} got multiple values for argument '{first}'"),
    ]


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_argument_count_and_keyword_errors(function):
    for args, kwargs, message in argument_errors(function):
        with pytest.raises(TypeError) as info:
            function(*args, **kwargs)
        assert str(info.value) == message
        assert not hasattr(info.value, "__notes__")


class BytesPath:
    def __fspath__(self):
        return b"/tmp/x.pdf"


@pytest.mark.parametrize(
    "function, value, message",
    [
        (f, v, m)
        for f in PATH_FUNCTIONS
        for v, m in [
            (b"/tmp/x.pdf", "'bytes' object is not an instance of 'str'"),
            (BytesPath(), "'bytes' object is not an instance of 'str'"),
            (12, "expected str, bytes or os.PathLike object, not int"),
            (None, "expected str, bytes or os.PathLike object, not NoneType"),
        ]
    ]
    + [
        (f, v, m)
        for f in BYTES_FUNCTIONS
        for v, m in [
            (bytearray(b"%PDF-1.4"), "'bytearray' object is not an instance of 'bytes'"),
            (memoryview(b"%PDF-1.4"), "'memoryview' object is not an instance of 'bytes'"),
            ("%PDF-1.4", "'str' object is not an instance of 'bytes'"),
            (None, "'None' is not an instance of 'bytes'"),
        ]
    ],
    ids=repr,
)
def test_first_argument_conversion_errors_carry_a_note(function, value, message):
    with pytest.raises(TypeError) as info:
        function(value)
    assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{first_name(function)}'"]


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
@pytest.mark.parametrize(
    "limits, message",
    [
        ({}, "'dict' object is not an instance of 'SafetyLimits'"),
        (5, "'int' object is not an instance of 'SafetyLimits'"),
        (_dorv.SafetyLimits, "'type' object is not an instance of 'SafetyLimits'"),
    ],
    ids=["dict", "int", "class"],
)
def test_limits_conversion_errors_carry_a_note(function, limits, message):
    first = "missing.pdf" if function in PATH_FUNCTIONS else b"x"
    with pytest.raises(TypeError) as info:
        function(first, limits=limits)
    assert str(info.value) == message
    assert info.value.__notes__ == ["while processing 'limits'"]


def test_first_argument_is_checked_before_limits_and_profile():
    with pytest.raises(TypeError) as info:
        _dorv.validate_pdf_bytes(bytearray(), profile=3, limits={})
    assert info.value.__notes__ == ["while processing 'data'"]
    with pytest.raises(TypeError) as info:
        _dorv.validate_pdf_bytes(b"", profile=3, limits={})
    assert info.value.__notes__ == ["while processing 'limits'"]


def test_first_argument_by_keyword(tmp_path):
    with pytest.raises(FileNotFoundError):
        _dorv.validate_pdf(path=tmp_path / "missing.pdf", profile=None, limits=None)
    with pytest.raises(FileNotFoundError):
        _dorv.is_pdf_compliant(limits=_dorv.SafetyLimits(), path=str(tmp_path / "missing.pdf"))
    with pytest.raises(_dorv.ParseError):
        _dorv.validate_pdf_bytes(data=GARBAGE)
    with pytest.raises(_dorv.ParseError):
        _dorv.is_pdf_compliant_bytes(profile="ua1", data=GARBAGE)


def test_bytes_subclass_is_accepted():
    class Data(bytes):
        pass

    with pytest.raises(_dorv.ParseError):
        _dorv.validate_pdf_bytes(Data(GARBAGE))


# -- profiles ------------------------------------------------------------------------


@pytest.mark.parametrize("function", BYTES_FUNCTIONS, ids=lambda f: f.__name__)
@pytest.mark.parametrize(
    "profile, error, message",
    [
        (1, TypeError, "profile must be a ValidationProfile, a string, or None"),
        (b"1b", TypeError, "profile must be a ValidationProfile, a string, or None"),
        (dorv._enums.FailureCategory.METADATA, TypeError,
         "profile must be a ValidationProfile, a string, or None"),
        ("2x", ValueError, "unknown validation profile: 2x"),
        ("", ValueError, "unknown validation profile: "),
        (" pdfua ", ValueError, "unknown validation profile:  pdfua "),
        ("PDF/A-1B\0", ValueError, "unknown validation profile: PDF/A-1B\0"),
    ],
    ids=repr,
)
def test_profile_errors(function, profile, error, message):
    with pytest.raises(error) as info:
        function(GARBAGE, profile=profile)
    assert str(info.value) == message
    assert not hasattr(info.value, "__notes__")


def test_profile_with_lone_surrogate_raises_the_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        _dorv.validate_pdf_bytes(GARBAGE, profile="1b\udc80")


@pytest.mark.parametrize(
    "profile",
    [" PDF/A-2b ", "pdfa_1B", "PDF/UA-1", "PDF/A-UA1", dorv._enums.ValidationProfile.PDF_A_3U],
    ids=repr,
)
def test_valid_profiles_reach_the_validation(profile):
    class Name(str):
        pass

    for value in [profile, Name(profile)] if isinstance(profile, str) else [profile]:
        with pytest.raises(_dorv.ParseError):
            _dorv.validate_pdf_bytes(GARBAGE, profile=value)


def fake_enums(monkeypatch, **attributes):
    module = types.ModuleType("dorv._enums")
    for name, value in attributes.items():
        setattr(module, name, value)
    monkeypatch.setitem(sys.modules, "dorv._enums", module)


def test_profile_parsing_needs_the_enumeration_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "dorv._enums", None)
    for profile in ["1b", dorv._enums.ValidationProfile.PDF_A_1B]:
        with pytest.raises(ImportError):
            _dorv.validate_pdf_bytes(GARBAGE, profile=profile)
    with pytest.raises(_dorv.ParseError):
        _dorv.validate_pdf_bytes(GARBAGE)


def test_profile_class_missing_from_the_enumeration_module(monkeypatch):
    fake_enums(monkeypatch)
    with pytest.raises(AttributeError):
        _dorv.validate_pdf_bytes(GARBAGE, profile="1b")


def test_profile_member_value_must_be_text(monkeypatch):
    class ValidationProfile:
        def __init__(self, value):
            self.value = value

    fake_enums(monkeypatch, ValidationProfile=ValidationProfile)
    with pytest.raises(TypeError) as info:
        _dorv.validate_pdf_bytes(GARBAGE, profile=ValidationProfile(1))
    assert str(info.value) == "'int' object is not an instance of 'str'"
    with pytest.raises(ValueError) as info:
        _dorv.validate_pdf_bytes(GARBAGE, profile=ValidationProfile(" 9z"))
    assert str(info.value) == "unknown validation profile:  9z"
    with pytest.raises(_dorv.ParseError):
        _dorv.validate_pdf_bytes(GARBAGE, profile=ValidationProfile("PDF/A-2u"))


def test_isinstance_errors_of_the_profile_class_propagate(monkeypatch):
    class Meta(type):
        def __instancecheck__(cls, instance):
            raise LookupError("instance check failed")

    fake_enums(monkeypatch, ValidationProfile=Meta("ValidationProfile", (), {}))
    with pytest.raises(LookupError):
        _dorv.validate_pdf_bytes(GARBAGE, profile=object())


# -- input errors --------------------------------------------------------------------


@pytest.mark.parametrize("function", PATH_FUNCTIONS, ids=lambda f: f.__name__)
def test_missing_file_raises_file_not_found(function, tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        function(tmp_path / "missing.pdf")
    text = f"{os.strerror(errno.ENOENT)} (os error 2)"
    assert info.value.args == (text,)
    assert str(info.value) == text
    assert info.value.errno is None and info.value.filename is None
    assert not isinstance(info.value, _dorv.ValidationError)


@pytest.mark.parametrize("function", PATH_FUNCTIONS, ids=lambda f: f.__name__)
def test_unreadable_input_raises_os_error(function, tmp_path):
    with pytest.raises(OSError) as info:
        function(str(tmp_path))
    assert type(info.value) is OSError
    assert info.value.args == (f"{os.strerror(errno.EISDIR)} (os error {errno.EISDIR})",)
    with pytest.raises(OSError) as info:
        function(str(tmp_path / "a\0b.pdf"))
    assert type(info.value) is OSError
    assert info.value.args == ("file name contained an unexpected NUL byte",)


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_unparseable_input_raises_parse_error(function, tmp_path):
    path = tmp_path / "garbage.pdf"
    path.write_bytes(GARBAGE)
    argument = path if function in PATH_FUNCTIONS else GARBAGE
    for profile in [None, "1b"]:
        with pytest.raises(_dorv.ParseError) as info:
            function(argument, profile=profile)
        assert info.value.args[0].startswith("PDF parser rejected the input: ")
        assert len(info.value.args) == 1


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_input_size_limit(function, tmp_path):
    path = tmp_path / "input.pdf"
    path.write_bytes(GARBAGE)
    argument = path if function in PATH_FUNCTIONS else GARBAGE
    size = len(GARBAGE)
    with pytest.raises(_dorv.SafetyLimitError) as info:
        function(argument, limits=_dorv.SafetyLimits(max_input_size=10))
    assert info.value.args == (f"input is {size} bytes, exceeding the 10-byte limit",)
    with pytest.raises(_dorv.SafetyLimitError) as info:
        function(argument, profile="1b", limits=_dorv.SafetyLimits(max_input_size=size - 1))
    assert str(info.value) == f"input is {size} bytes, exceeding the {size - 1}-byte limit"
    # A limit equal to the size admits the input; parsing then refuses it.
    with pytest.raises(_dorv.ParseError):
        function(argument, limits=_dorv.SafetyLimits(max_input_size=size))


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_validation_errors_chain_to_the_exception_being_handled(function, tmp_path):
    # Raised inside an except block, they carry the handled exception as their context
    # like any other exception.
    argument = tmp_path / "missing.pdf" if function in PATH_FUNCTIONS else GARBAGE
    try:
        raise KeyError("outer")
    except KeyError as outer:
        with pytest.raises((OSError, _dorv.ValidationError)) as info:
            function(argument)
        assert info.value.__context__ is outer


def test_path_like_objects_are_accepted(tmp_path):
    class PathLike:
        def __fspath__(self):
            return str(tmp_path / "missing.pdf")

    for path in [tmp_path / "missing.pdf", PathLike()]:
        with pytest.raises(FileNotFoundError):
            _dorv.validate_pdf(path)


# -- allocation failures -------------------------------------------------------------

# Runs `attempt()` with one failing allocation at each position in turn: the call
# either raises MemoryError or gives the full result, never a partial one.
ONE_FAILED_ALLOCATION = """
import sys, _testcapi, _dorv, importlib.util

def attempt_with_failure(position):
    _testcapi.set_nomemory(position, position + 1)
    try:
        return attempt()
    except MemoryError:
        return None
    finally:
        _testcapi.remove_mem_hooks()

expected = attempt()
for position in range(400):
    result = attempt_with_failure(position)
    assert result is None or result == expected, (position, result)
"""


def run_with_failed_allocations(attempt):
    pytest.importorskip("_testcapi")
    result = run_python(attempt + ONE_FAILED_ALLOCATION)
    assert result.returncode == 0, result.stderr[-3000:]
    assert "Exception ignored" not in result.stderr, result.stderr[-3000:]


def test_module_execution_survives_a_failed_allocation():
    run_with_failed_allocations(
        "def attempt():\n"
        "    module = importlib.util.module_from_spec(_dorv.__spec__)\n"
        "    _dorv.__spec__.loader.exec_module(module)\n"
        "    return module.__all__, [n for n in module.__all__ if hasattr(module, n)]\n"
    )


def test_limits_constructor_survives_a_failed_allocation():
    run_with_failed_allocations(
        "def attempt():\n"
        "    return repr(_dorv.SafetyLimits(max_input_size=5, max_table_span=7))\n"
    )


# -- limits borrowed across a call, interpreter lock ----------------------------------


def test_limits_stay_borrowed_while_a_call_runs(monkeypatch):
    limits = _dorv.SafetyLimits()
    seen = []

    class Meta(type):
        def __instancecheck__(cls, instance):
            # Runs during the call, after the limits were checked.
            try:
                limits.max_input_size = 5
            except RuntimeError as error:
                seen.append(str(error))
            seen.append(limits.max_input_size)
            return True

    fake_enums(monkeypatch, ValidationProfile=Meta("ValidationProfile", (), {}))
    with pytest.raises(_dorv.ParseError):
        _dorv.validate_pdf_bytes(GARBAGE, profile=types.SimpleNamespace(value="1b"), limits=limits)
    assert seen == ["Already borrowed", limits.DEFAULT_MAX_INPUT_SIZE]
    # Released again on the way out, also after errors.
    limits.max_input_size = 7
    with pytest.raises(ValueError):
        _dorv.validate_pdf_bytes(GARBAGE, profile=types.SimpleNamespace(value="no"), limits=limits)
    limits.max_input_size = 8
    assert limits.max_input_size == 8


def test_interpreter_lock_is_released_while_reading(tmp_path):
    # A large file of zeros (sparse on disk) takes a while to read; the library reads
    # it with the lock released, so this thread keeps running meanwhile.
    path = tmp_path / "large.pdf"
    with open(path, "wb") as handle:
        handle.truncate(64 * 1024 * 1024)
    window = {}

    def validate():
        window["start"] = time.perf_counter()
        try:
            _dorv.validate_pdf(path, profile="1b")
        except _dorv.ValidationError:
            pass
        window["end"] = time.perf_counter()

    ticks = []
    worker = threading.Thread(target=validate)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    # Held for the whole read, the lock would leave one gap as long as the call.
    inside = [window["start"]] + [t for t in ticks if window["start"] < t < window["end"]]
    inside.append(window["end"])
    longest_gap = max(b - a for a, b in zip(inside, inside[1:]))
    duration = window["end"] - window["start"]
    assert duration > 0.02, "reading was too quick to tell"
    assert longest_gap < duration / 2
