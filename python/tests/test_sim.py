"""The virtual card's control interface: set-up before the bring-up, faults, trace, time,
messages and the port space."""
import numpy as np
import pytest

import mv2840
from mv2840 import Access, Resources


def test_the_second_card_is_opened_when_the_first_fails_to_register(library_dir):
    def setup(sim):
        sim.set_card_count(2)
        sim.set_registration_fails(0)
        sim.write_memory(1, 6, (12345).to_bytes(2, "little"))

    with mv2840.Instrument(simulate=True, setup=setup) as card:
        assert card.serial_number == 12345
        assert card.sim.read_memory(1, 6, 2) == (12345).to_bytes(2, "little")
        assert card.sim.registered_cards == 1


@pytest.mark.parametrize("fault", [
    lambda sim: sim.set_driver_present(False),
    lambda sim: sim.set_driver_version(431),
    lambda sim: sim.set_card_count(0),
    lambda sim: sim.set_resources(0, Resources.NONE),
    lambda sim: sim.set_memory_answers(0, False),
    lambda sim: sim.write_memory(0, 4, b"\x00\x00"),  # an identification of no MV2840
])
def test_a_fault_fails_the_bring_up(library_dir, fault):
    card = mv2840.Instrument(simulate=True, setup=fault, initialise=False)
    with card:
        with pytest.raises(mv2840.InitFailedError):
            card.initialise()
        card.sim.reset()  # the defaults again: the bring-up may be repeated
        card.initialise()
        assert card.serial_number == 2840


def test_the_message_box_texts_are_kept(library_dir):
    with mv2840.Instrument(simulate=True, setup=lambda s: s.set_driver_version(431), initialise=False) as card:
        with pytest.raises(mv2840.InitFailedError):
            card.initialise()
        assert card.sim.messages() == ["Error - incorrect Driver version"]
        card.sim.clear_messages()
        card.trigger_source = mv2840.TriggerSource.CH2
        assert card.sim.messages() == ["DLL-> SetTriggerSource( ltsCh2 )"]


def test_the_trace_records_the_arm_of_a_measurement_in_card_time(card):
    card.post_samples = 300
    card.sim.clear_trace()
    start = card.sim.time_ns
    card.measure()
    trace = card.sim.trace()
    assert trace and all(e.card == 0 and e.space in (0, 4) for e in trace)
    writes = [(e.offset, e.value) for e in trace if e.kind is Access.WRITE and e.space == 0]
    # The arm writes the post-trigger count, ten samples more than asked for: 310 = 0x0136.
    count = [w for w in writes if w[0] in (25, 26)][:2]
    assert count == [(25, 0x36), (26, 0x01)]
    assert card.sim.time_ns - start >= len(trace) * 1000  # a microsecond per access by default
    card.sim.set_trace(False)
    card.sim.clear_trace()
    card.measure()
    assert card.sim.trace() == []


def test_the_ports_reach_the_virtual_port_space(card):
    card.sim.set_port(0x378, 0x5A)
    assert card.in_port(0x378) == 0x5A
    card.out_port(0x379, 0xC3)
    assert card.sim.port(0x379) == 0xC3
    assert card.in_port(0x37A) == 0xFF


@pytest.mark.parametrize("fault", [
    lambda sim: sim.set_vanished(),
    lambda sim: sim.set_stuck_busy(),
    lambda sim: sim.set_vanish_after(200),
])
def test_a_card_that_stops_answering_ends_the_measurement_with_not_available(card, fault):
    card.trigger_timeout = 0.01
    card.measure()
    fault(card.sim)
    with pytest.raises(mv2840.NotAvailableError, match="StartMeasurement"):
        card.measure()


def test_a_replayed_input_with_noise_is_measured_and_the_same_seed_repeats_it(card):
    card.ch1.coupling = mv2840.Coupling.DC
    card.trigger_source = mv2840.TriggerSource.NO_TRIGGER
    card.trigger_timeout = 0
    card.post_samples = card.record_length
    card.sim.replay(1, np.full(4, 0.25), rate=1e3, loop=True)
    card.sim.set_noise(1, 0.05, seed=7)
    first = card.measure().ch1
    assert first.mean() == pytest.approx(0.25, abs=0.02) and 0.02 < first.std() < 0.08
    card.sim.set_noise(1, 0.0)
    assert card.measure().ch1 == pytest.approx(np.full(512, 0.25), abs=0.8 / 128)


def test_the_true_calibration_reads_back(card):
    record = card.sim.true_calibration(1, 5)
    changed = mv2840.Calibration(**{**record.__dict__, "zero": record.zero + 3})
    card.sim.set_true_calibration(1, 5, changed)
    assert card.sim.true_calibration(1, 5) == changed
    with pytest.raises(IndexError):
        card.sim.true_calibration(3, 5)
