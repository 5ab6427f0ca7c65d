"""Settings as properties in SI units, with the caller codes as enumerations."""
import datetime

import pytest

import mv2840
from mv2840 import Coupling, MeasureMode, TriggerMode, TriggerSource

# (what to set, the value, what reads back); "ch1.x" is a property of channel 1.
ROUND_TRIPS = [
    ("sample_frequency", 10e6, 10_000_000),
    ("sample_frequency", 1e6, 1_000_000),
    ("record_length", 2000, 2000),
    ("post_samples", 100, 100),
    ("measure_mode", MeasureMode.CH1, MeasureMode.CH1),
    ("resolution", 8, 8),
    ("trigger_source", TriggerSource.XOR, TriggerSource.XOR),
    ("trigger_mode", TriggerMode.FALLING, TriggerMode.FALLING),
    ("trigger_timeout", 1.5, 1.5),
    ("trigger_timeout", 0, 0.0),
    ("trigger_timeout", None, None),
    ("pxi_trigger_slopes", 0xA5, 0xA5),
    ("pxi_trigger_enables", 0x3C, 0x3C),
    ("ch1.sensitivity", 0.5, 0.4),  # the nearest range
    ("ch2.sensitivity", 100.0, 80.0),
    ("ch1.coupling", Coupling.DC, Coupling.DC),
    ("ch2.auto_ranging", True, True),
    ("ch1.dc_level", -1.5, -1.5),
    ("ch1.trigger_level", 0.4, 0.4),
    ("ch1.trigger_level", -0.799, -0.79375),  # kept in steps of 1/128 of the range
    ("ch2.trigger_hysteresis", 0.7, 0.7),
]


def target(card, name):
    if name.startswith("ch"):
        channel, name = name.split(".")
        return getattr(card, channel), name
    return card, name


@pytest.mark.parametrize("name, value, expected", ROUND_TRIPS)
def test_a_setting_reads_back_in_its_units(card, name, value, expected):
    obj, attribute = target(card, name)
    setattr(obj, attribute, value)
    read = getattr(obj, attribute)
    assert read == pytest.approx(expected) if isinstance(expected, float) else read == expected
    if isinstance(expected, (MeasureMode, TriggerSource, TriggerMode, Coupling)):
        assert type(read) is type(expected)


def test_the_defaults_and_the_identity_of_the_virtual_card(card):
    assert (card.sample_frequency, card.record_length, card.post_samples, card.pre_samples) == (25_000_000, 512, 256, 256)
    assert (card.ch1.sensitivity, card.ch2.coupling, card.ch1.auto_ranging) == (0.8, Coupling.AC, False)
    assert card.trigger_timeout == 1.0
    assert card.ch1.trigger_hysteresis == pytest.approx(0.0625)
    assert card.serial_number == 2840
    assert card.calibration_date == datetime.date(2004, 3, 17)
    assert card.available_sensitivities == [80, 40, 20, 8, 4, 2, 0.8, 0.4, 0.2, 0.1]
    assert card.available_resolutions == [8]
    assert (card.max_sample_frequency, card.max_record_length) == (100_000_000, 65520)
    assert card.dc_level_available
    assert not card.square_wave_available and not card.generator.available


def test_a_trigger_level_in_volts_follows_the_range(card):
    card.ch1.trigger_level = 0.4
    card.ch1.sensitivity = 8.0
    assert card.ch1.trigger_level == pytest.approx(4.0)


def test_set_sample_frequency_returns_the_frequency_the_clock_makes(card):
    assert card.set_sample_frequency(60e6) == card.sample_frequency
    assert card.ch1.set_sensitivity(3.0) == card.ch1.sensitivity


@pytest.mark.parametrize("name, value", [
    ("record_length", -1),
    ("sample_frequency", 2 ** 32),
    ("trigger_timeout", -0.001),
])
def test_a_value_that_the_c_argument_cannot_hold_is_a_value_error(card, name, value):
    before = getattr(card, name)
    with pytest.raises(ValueError):
        setattr(card, name, value)
    assert getattr(card, name) == before
