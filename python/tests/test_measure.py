"""Measuring: both channels as numpy arrays with their time axis, blocking or polled."""
import numpy as np
import pytest


def test_a_record_has_its_time_axis_with_zero_at_the_trigger(card):
    card.sample_frequency = 10e6
    card.record_length = 1000
    card.post_samples = 400
    t, ch1, ch2 = card.measure()
    assert len(t) == len(ch1) == len(ch2) == 1000
    assert ch1.dtype == ch2.dtype == np.float64
    assert t[600] == 0.0
    assert t[0] == pytest.approx(-600 / 10e6)
    assert np.diff(t) == pytest.approx(np.full(999, 1 / 10e6))


def test_volts_are_the_raw_samples_times_the_range(card):
    card.ch1.sensitivity = 2.0
    card.ch2.sensitivity = 0.4
    volts = card.measure()
    raw = card.last_record(raw=True)
    assert raw.ch1.dtype == np.uint16 and raw.raw and not volts.raw
    np.testing.assert_array_equal(volts.ch1, (raw.ch1.astype(np.int64) - 32767) * 2.0 / 32768)
    np.testing.assert_array_equal(volts.ch2, (raw.ch2.astype(np.int64) - 32767) * 0.4 / 32768)
    assert card.sample(5) == (volts.ch1[5], volts.ch2[5])
    assert card.sample(5, raw=True) == (raw.ch1[5], raw.ch2[5])


def test_a_shorter_record_delivers_that_many_samples(card):
    card.post_samples = 10
    card.record_length = 50
    assert [len(a) for a in card.measure()] == [50, 50, 50]


def test_the_polled_interface(card):
    card.start()
    assert card.running
    assert card.wait()
    assert card.ready
    record = card.read()
    assert not card.running
    assert len(record) == card.record_length
    raw = card.last_record(raw=True)
    np.testing.assert_array_equal(record.ch1, (raw.ch1.astype(np.int64) - 32767) * card.ch1.sensitivity / 32768)
    card.start()
    card.abort()
    assert not card.running
