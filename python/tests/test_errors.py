"""Every non-zero status is raised as the exception of its status, naming the call; the context
manager releases the card whatever happens."""
import pytest

import mv2840
from mv2840 import _library


def set_attr(target, name, value):
    setattr(target, name, value)


@pytest.mark.parametrize("action, error, status, text", [
    (lambda c: set_attr(c, "record_length", 132001), mv2840.InvalidValueError, 32, "SetRecordLength(132001) returned 32 (INVALID_VALUE)"),
    (lambda c: c.channel(3).sensitivity, mv2840.InvalidChannelError, 16, "GetSensitivity(3, &0.0) returned 16 (INVALID_CHANNEL)"),
    (lambda c: set_attr(c.channel(3), "auto_ranging", 7), mv2840.InvalidChannelError, 48, "SetAutoRanging(3, 7) returned 48 (INVALID_CHANNEL + INVALID_VALUE)"),
    (lambda c: set_attr(c, "external_clock", True), mv2840.NotAvailableError, 4, "SetExternalClock(1) returned 4"),
    (lambda c: set_attr(c, "square_wave_frequency", 1000), mv2840.NoGeneratorError, 8, "SetSquareWaveGenFrequency(&1000) returned 8"),
    (lambda c: c.generator.amplitude, mv2840.NoGeneratorError, 8, "GetFuncGenAmplitude"),
    (lambda c: set_attr(c, "trigger_source", mv2840.TriggerSource.ANALOG_EXTERNAL), mv2840.NotAvailableError, 4, "SetTriggerSource(8)"),
    (lambda c: set_attr(c, "trigger_mode", 7), mv2840.InvalidValueError, 32, "SetTriggerMode(7)"),
    (lambda c: set_attr(c.ch1, "trigger_level", 0.9), mv2840.InvalidValueError, 32, "SetTriggerLevel(1, 0.9)"),
    (lambda c: c.set_motor_on(), mv2840.NotAvailableError, 4, "SetMotorOn(0, 0)"),
])
def test_a_refusal_raises_the_error_of_its_status_naming_the_call(card, action, error, status, text):
    with pytest.raises(error) as raised:
        action(card)
    assert raised.value.status == status
    assert text in str(raised.value)


def test_a_sum_of_two_statuses_is_both_errors(card):
    with pytest.raises(mv2840.InvalidValueError) as raised:
        card.channel(3).auto_ranging = 7
    assert isinstance(raised.value, mv2840.InvalidChannelError)
    assert raised.value.status == mv2840.Status.INVALID_CHANNEL | mv2840.Status.INVALID_VALUE
    assert raised.value.function == "SetAutoRanging"


def test_measuring_before_the_bring_up_is_not_initialised(library_dir):
    with mv2840.Instrument(simulate=True, initialise=False) as card:
        for action in (card.measure, card.start, card.abort):
            with pytest.raises(mv2840.NotInitialisedError):
                action()
        card.initialise()
        card.measure()


def test_a_failed_bring_up_raises_and_leaves_nothing_loaded(library_dir):
    path = f"{library_dir}/libmv2840sim.so.1"
    with pytest.raises(mv2840.InitFailedError, match=r"InitInstrument\(0\) returned 1"):
        mv2840.Instrument(simulate=True, setup=lambda sim: sim.set_card_count(0))
    assert not _library.is_loaded(path)


def test_the_context_manager_releases_the_card_on_an_error(library_dir):
    path = f"{library_dir}/libmv2840sim.so.1"
    with pytest.raises(ZeroDivisionError):
        with mv2840.Instrument(simulate=True) as card:
            assert (card.sim.registered_cards, card.sim.open_handles) == (1, 1)
            card.record_length = 1000
            1 / 0
    assert card.closed and card.exit_status == 0
    assert card.sim.state_at_exit == mv2840.ExitState(registered_cards=0, open_handles=0)
    assert not _library.is_loaded(path)
    with pytest.raises(mv2840.InstrumentClosedError):
        card.record_length
    card.close()  # closing again does nothing


def test_a_forgotten_instrument_is_closed_when_it_goes(library_dir):
    path = f"{library_dir}/libmv2840sim.so.1"
    card = mv2840.Instrument(simulate=True)
    sim = card.sim
    del card
    assert sim.state_at_exit == mv2840.ExitState(0, 0)
    assert not _library.is_loaded(path)
