"""Measuring: both channels as numpy arrays with their time axis, blocking or polled."""
import numpy as np
import pytest

import mv2840
from mv2840 import Coupling, Signal


@pytest.mark.parametrize("frequency, sensitivity", [(10e6, 0.8), (25e6, 2.0)])
def test_a_known_signal_is_measured_on_both_channels(card, frequency, sensitivity):
    card.sim.set_signal(1, Signal.SINE, amplitude=0.5, frequency=1e6)
    card.sim.set_signal(2, Signal.DC, offset=-0.3)
    card.ch1.coupling = card.ch2.coupling = Coupling.DC
    card.ch1.sensitivity = card.ch2.sensitivity = sensitivity
    card.sample_frequency = frequency
    card.record_length = 1000
    card.post_samples = 800
    m = card.measure()
    # The trigger (channel 1 rising through 0 V) is at time 0: from there on the sine's own time.
    after = m.time >= 0
    assert after.sum() == 800
    one_code = sensitivity / 128
    np.testing.assert_allclose(m.ch1[after], 0.5 * np.sin(2 * np.pi * 1e6 * m.time[after]), atol=one_code)
    np.testing.assert_allclose(m.ch2[after], -0.3, atol=one_code)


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
    card.sim.set_signal(1, Signal.TRIANGLE, amplitude=1.5, frequency=200e3)
    card.sim.set_signal(2, Signal.SQUARE, amplitude=0.3, frequency=300e3)
    card.ch1.sensitivity = 2.0
    card.ch2.sensitivity = 0.4
    volts = card.measure()
    assert np.ptp(volts.ch1) > 2.5 and np.ptp(volts.ch2) > 0.5
    raw = card.last_record(raw=True)
    assert raw.ch1.dtype == np.uint16 and raw.raw and not volts.raw
    np.testing.assert_array_equal(volts.ch1, (raw.ch1.astype(np.int64) - 32767) * 2.0 / 32768)
    np.testing.assert_array_equal(volts.ch2, (raw.ch2.astype(np.int64) - 32767) * 0.4 / 32768)
    assert card.sample(5) == (volts.ch1[5], volts.ch2[5])
    assert card.sample(5, raw=True) == (raw.ch1[5], raw.ch2[5])


def test_a_channel_the_mode_does_not_read_keeps_its_record(card):
    card.sim.set_signal(2, Signal.DC, offset=0.4)
    card.ch2.coupling = Coupling.DC
    card.post_samples = card.record_length  # the whole record after the trigger
    card.trigger_timeout = 0.01
    first = card.measure()
    card.sim.set_signal(2, Signal.DC, offset=-0.4)
    card.measure_mode = mv2840.MeasureMode.CH1
    np.testing.assert_array_equal(card.measure().ch2, first.ch2)
    card.measure_mode = mv2840.MeasureMode.CHOP
    assert card.measure().ch2 == pytest.approx(np.full(512, -0.4), abs=0.8 / 128)


def test_a_shorter_record_delivers_that_many_samples(card):
    card.post_samples = 10
    card.record_length = 50
    card.trigger_timeout = 0
    assert [len(a) for a in card.measure()] == [50, 50, 50]


def test_the_polled_interface(card):
    card.sim.set_signal(1, Signal.SINE, amplitude=0.5, frequency=1e6)
    card.start()
    assert card.running and not card.ready
    assert card.wait(polls=100_000)
    assert card.triggered != 0
    record = card.read()
    assert not card.running
    assert len(record) == card.record_length
    t0 = int(np.argmin(np.abs(record.time)))
    assert record.ch1[t0] == pytest.approx(0, abs=0.8 / 128) and record.ch1[t0 + 1] > record.ch1[t0]
    raw = card.last_record(raw=True)
    np.testing.assert_array_equal(record.ch1, (raw.ch1.astype(np.int64) - 32767) * card.ch1.sensitivity / 32768)


def test_without_a_trigger_the_polled_acquisition_waits_until_abandoned(card):
    card.start()  # a DC input never triggers, and polling forces nothing
    assert not card.wait(polls=20_000)
    assert card.triggered == 0
    card.abort()
    assert not card.running and not card.ready
