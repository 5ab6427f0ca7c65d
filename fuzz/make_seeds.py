#!/usr/bin/env python3
"""Writes the seed corpora of the two fuzz targets into fuzz/corpus/. The export sequences name
their rows as the table in ExportSequenceFuzzer.cpp does; run again after the table changes."""
import os, re, struct

here = os.path.dirname(os.path.abspath(__file__))
rows = re.findall(r'^\s*\{"([^"]+)", \[\]', open(os.path.join(here, 'ExportSequenceFuzzer.cpp')).read(), re.M)
row = {name: i for i, name in enumerate(rows)}

def seq(*steps):
    out = b''
    for step in steps:
        name, args = step[0], b''.join(step[1:])
        out += bytes([row[name]]) + args
    return out

lo, hi, valid = b'\x01', b'\x02', lambda v: b'\x00' + struct.pack('<I', v)
exports = {
    'bringup': seq(('InitInstrument', lo), ('GetSerialNumber',), ('GetCalibrationDate',)),
    'measure': seq(('InitInstrument', lo), ('StartMeasurement', lo), ('GetMeasurement',), ('GetMeasurementRaw',)),
    'polled': seq(('InitInstrument', lo), ('ADC_Start',), ('ADC_Ready',), ('ADC_Triggered',), ('ADC_GetData',), ('ADC_GetDataVolt',)),
    'settings': seq(('InitInstrument', lo), ('SetRecordLength', valid(64)), ('SetPostSamples', valid(32)),
                    ('SetSampleFrequency', valid(1000000)), ('SetSensitivity', hi + b'\x02'), ('SetTriggerLevel', lo + b'\x05'),
                    ('SetMeasureMode', valid(3)), ('StartMeasurement', lo), ('GetMeasurement',)),
    'vanish': seq(('InitInstrument', lo), ('vanish after', valid(300)), ('StartMeasurement', lo), ('ADC_GetData',)),
    'stuck': seq(('InitInstrument', lo), ('stuck busy', b'\x01'), ('StartMeasurement', lo), ('ADC_Start',), ('ADC_GetData',)),
    'flat': seq(('signal', lo + b'\x00'), ('InitInstrument', lo), ('SetTriggerTimeOut', hi), ('StartMeasurement', lo)),
    'no-driver': seq(('driver present', b'\x00'), ('InitInstrument', lo), ('StartMeasurement', lo), ('ExitInstrument',), ('GetRecordLength',)),
    'exit-reload': seq(('InitInstrument', lo), ('ExitInstrument',), ('StartMeasurement',), ('load afresh',), ('InitInstrument', lo)),
}
driver = {
    'sound-vanished': b'',
    'no-device': struct.pack('<H', 1) + b'\x03',
    'raw-scan': struct.pack('<H', 8) + b'\x00\x00\x00\x02' + b'\xff' * 4,
    'one-field': struct.pack('<H', 12) + b'\x00\x00\x00\x00\x00\x01\x07\x01\x00\x00\x00\x00',
    'no-registration': struct.pack('<H', 6) + b'\x00\x00\x00\x00\x00\x03',
}
for target, seeds in (('exports', exports), ('driver', driver)):
    os.makedirs(os.path.join(here, 'corpus', target), exist_ok=True)
    for name, data in seeds.items():
        open(os.path.join(here, 'corpus', target, 'seed-' + name), 'wb').write(data)
