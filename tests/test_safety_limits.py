"""_dorv.SafetyLimits: constructor, conversion, assignment, constants and repr."""

import pytest

import _dorv

SafetyLimits = _dorv.SafetyLimits

DEFAULTS = {
    "max_input_size": 268435456,
    "max_decoded_stream_size": 33554432,
    "max_total_decoded_content_size": 268435456,
    "max_form_invocations": 10000,
    "max_object_count": 1000000,
    "max_reference_depth": 256,
    "max_xref_revisions": 1024,
    "max_table_span": 1024,
    "max_table_grid_rows": 1024,
    "max_table_grid_columns": 1024,
    "max_table_grid_cells": 1000000,
    "max_unicode_cmap_mappings": 1000000,
}
FIELDS = list(DEFAULTS)
MAX = 2**64 - 1


def expected_repr(values):
    return "SafetyLimits(" + ", ".join(f"{k}={values[k]}" for k in FIELDS) + ")"


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_defaults_and_class_constants():
    limits = SafetyLimits()
    explicit_none = SafetyLimits(**{name: None for name in FIELDS})
    constants = [name for name in vars(SafetyLimits) if name.startswith("DEFAULT_")]
    assert constants == ["DEFAULT_" + name.upper() for name in FIELDS]
    for name, value in DEFAULTS.items():
        constant = getattr(SafetyLimits, "DEFAULT_" + name.upper())
        assert type(constant) is int and constant == value
        assert getattr(limits, name) == value
        assert getattr(explicit_none, name) == value
    assert repr(limits) == str(limits) == expected_repr(DEFAULTS)


def test_fields_are_properties_in_order():
    properties = [name for name, value in vars(SafetyLimits).items() if hasattr(value, "__set__")]
    assert properties == FIELDS
    for name in FIELDS:
        assert vars(SafetyLimits)[name].__doc__ is None


def test_constructor_takes_every_field_by_keyword():
    values = {name: index * 7 for index, name in enumerate(FIELDS)}
    limits = SafetyLimits(**values)
    assert {name: getattr(limits, name) for name in FIELDS} == values
    assert repr(limits) == expected_repr(values)


@pytest.mark.parametrize(
    "value, stored",
    [(0, 0), (MAX, MAX), (True, 1), (False, 0), (Index(12), 12), (2**63, 2**63)],
    ids=repr,
)
def test_accepted_values(value, stored):
    for name in FIELDS:
        assert getattr(SafetyLimits(**{name: value}), name) == stored
        limits = SafetyLimits()
        setattr(limits, name, value)
        assert getattr(limits, name) == stored
        assert type(getattr(limits, name)) is int


@pytest.mark.parametrize(
    "value, error",
    [
        (-1, OverflowError),
        (2**64, OverflowError),
        (-(2**70), OverflowError),
        (Index(-3), OverflowError),
        (1.5, TypeError),
        (1.0, TypeError),
        ("5", TypeError),
        (b"5", TypeError),
        ([], TypeError),
    ],
    ids=repr,
)
def test_refused_values_name_the_field(value, error):
    for name in ["max_input_size", "max_table_span", "max_unicode_cmap_mappings"]:
        with pytest.raises(error) as info:
            SafetyLimits(**{name: value})
        assert info.value.__notes__ == [f"while processing '{name}'"]
        limits = SafetyLimits(**{name: 3})
        with pytest.raises(error) as info:
            setattr(limits, name, value)
        assert info.value.__notes__ == [f"while processing '{name}'"]
        assert getattr(limits, name) == 3


def test_index_errors_propagate_with_the_note():
    class Broken:
        def __index__(self):
            raise ZeroDivisionError("no index")

    with pytest.raises(ZeroDivisionError) as info:
        SafetyLimits(max_form_invocations=Broken())
    assert info.value.__notes__ == ["while processing 'max_form_invocations'"]


def test_constructor_converts_in_signature_order():
    # The keyword order of the call does not matter; the first field in the
    # signature that fails is the one reported.
    with pytest.raises(OverflowError) as info:
        SafetyLimits(max_table_span="x", max_input_size=-1, max_object_count=1.5)
    assert info.value.__notes__ == ["while processing 'max_input_size'"]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "SafetyLimits.__new__() takes 0 positional arguments but 1 was given"),
        ((1, 2), {}, "SafetyLimits.__new__() takes 0 positional arguments but 2 were given"),
        (
            (),
            {"max_size": 1},
            "SafetyLimits.__new__() got an unexpected keyword argument 'max_size'",
        ),
        (
            (),
            {"max_input_size": 1, "MAX_TABLE_SPAN": 1},
            "SafetyLimits.__new__() got an unexpected keyword argument 'MAX_TABLE_SPAN'",
        ),
    ],
    ids=repr,
)
def test_constructor_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        SafetyLimits(*args, **kwargs)
    assert str(info.value) == message
    assert not hasattr(info.value, "__notes__")


def test_deleting_a_field_fails():
    limits = SafetyLimits(max_table_span=4)
    with pytest.raises(AttributeError) as info:
        del limits.max_table_span
    assert str(info.value) == "property has no deleter"
    assert limits.max_table_span == 4


def test_unlimited():
    for limits in [SafetyLimits.unlimited(), SafetyLimits().unlimited()]:
        assert type(limits) is SafetyLimits
        assert all(getattr(limits, name) == MAX for name in FIELDS)
        assert repr(limits) == expected_repr({name: MAX for name in FIELDS})
        assert repr(limits).count("18446744073709551615") == 12
    assert SafetyLimits.unlimited() is not SafetyLimits.unlimited()
    assert SafetyLimits.unlimited.__doc__ == (
        "Disable all configurable safety limits. Use only with trusted files."
    )
    assert SafetyLimits.unlimited.__text_signature__ == "()"
    with pytest.raises(TypeError):
        SafetyLimits.unlimited(1)


def test_constructor_signature_and_identity():
    assert SafetyLimits.__text_signature__ == (
        "(*, " + ", ".join(f"{name}=None" for name in FIELDS) + ")"
    )
    a, b = SafetyLimits(), SafetyLimits()
    assert a != b and a == a
    with pytest.raises(TypeError):
        a < b
