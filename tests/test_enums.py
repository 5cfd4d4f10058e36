from dorv._enums import FailureCategory, ValidationProfile


def test_profiles_round_trip_through_their_codes():
    codes = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"]
    assert [p.value for p in ValidationProfile] == codes
    for code in codes:
        assert ValidationProfile(code).value == code


def test_categories():
    assert FailureCategory("metadata").value == "metadata"
    assert FailureCategory("conformance").value == "conformance"
